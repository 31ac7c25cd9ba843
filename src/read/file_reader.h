#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/cancellation.h"
#include "mask/pii_remover.h"

namespace qm {

// Progress of read_multiple_files: reported as each file starts ("file 3 of 8").
struct ReadProgress {
    std::size_t file_number = 0; // counted from 1
    std::size_t file_count = 0;
    std::filesystem::path path;
};

// Optional controls for front ends. With no member set, reading behaves exactly as without
// options.
struct ReadOptions {
    std::function<void(const ReadProgress&)> progress;
    // Called when the recognition of an image has finished, possibly on a worker thread, before
    // the reader reaches that file.
    std::function<void(const std::filesystem::path&)> recognised;
    // When it is set, reading stops as soon as it can and qm::Cancelled ("読み込みを中止しました")
    // is thrown.
    const CancellationToken* cancel = nullptr;
    // For text that goes to a terminal: the masked file name in each header shows every control
    // character as a visible escape (with_every_control_visible), line feed and tab included, so a
    // name can neither drive the terminal nor start a line of its own. Otherwise the header holds
    // the masked name as it is.
    bool names_for_terminal = false;
};

// Largest combined text, and so the largest text file read: far beyond any model's context, and
// small enough that masking and review stay quick. The documents' texts count (in UTF-8), not the
// headers and separators the reader puts around them, so a text file of exactly this size is
// read. A file whose text would take the combined text beyond it is reported as unreadable, like
// any other.
inline constexpr std::size_t kMaxCombinedTextBytes = 64u * 1024 * 1024;

// Turns the selected documents into one combined text: plain text in Japanese encodings, the
// text layer of PDFs page by page, the recognised text of JPEG and PNG scans. Each file's entry
// is headed by its masked file name and kind. Every failure is a qm::Error carrying the
// user-facing message with the prefixes of the layers it passed.
class FileReader {
public:
    // The combined text of the files in the given order; unreadable files are reported with the
    // warning diagnostic and skipped. Throws when no file at all could be read. Several images
    // are recognised in parallel; the text and the diagnostics come out in the order of paths.
    // The file names in the headers are masked with `masker` (its log then holds the names'
    // replacements); the form without one uses a masker of its own for the call.
    static std::string read_multiple_files(const std::vector<std::filesystem::path>& paths);
    static std::string read_multiple_files(const std::vector<std::filesystem::path>& paths,
                                           PIIRemover& masker, const ReadOptions& options = {});

    // The file's content and kind ("text", "pdf" or "image"), chosen by its lower-cased
    // extension.
    static std::pair<std::string, std::string> read_file(const std::filesystem::path& path);

    // Decoded with the first of UTF-8, Shift_JIS, CP932, EUC-JP and ISO-2022-JP that takes the
    // whole file; line endings become line feeds; a byte-order mark stays.
    static std::string read_text_file(const std::filesystem::path& path);

    // The same text handed to `write` piece by piece as it is decoded, so that it is never held
    // whole. A file that does not decode throws the same error as read_text_file, before any
    // piece is written.
    static void write_text_file(const std::filesystem::path& path,
                                const std::function<void(std::string_view)>& write);

    // The page pieces "--- Page {n} ---\n{text}" of the pages with text, joined by two line feeds.
    static std::string read_pdf_file(const std::filesystem::path& path);

    // The recognised text of an image with the languages "{language}+eng", trimmed.
    static std::string read_image_file(const std::filesystem::path& path,
                                       const std::string& language = "jpn");

    // Locates the OCR engine and prints its diagnostic lines; true when the packaged engine
    // is used, false for the system's (see ocr_setup.h).
    static bool _setup_tesseract();
};

} // namespace qm
