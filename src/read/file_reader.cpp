/*
 * Reads a list of documents into one text. Each path is dispatched by extension to the text
 * decoder, the PDF text layer or OCR, and the results gain headers and are joined in list order.
 * With two or more images, a worker pool starts recognising them before the loop begins, and the
 * loop collects each outcome when it reaches that path. Ordinary failures gather message prefixes
 * on their way up and are set aside per file, whereas Cancelled passes through each layer
 * unchanged and ends the whole call.
 */
#include "read/file_reader.h"

#include <array>
#include <chrono>
#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "base/app_paths.h"
#include "base/diagnostics.h"
#include "base/display_text.h"
#include "base/errors.h"
#include "base/file_bytes.h"
#include "base/unicode.h"
#include "mask/pii_remover.h"
#include "read/file_kinds.h"
#include "read/ocr.h"
#include "read/ocr_setup.h"
#include "read/pdf_text.h"
#include "read/text_decoding.h"

namespace qm {

namespace {

const std::string kSeparator(60, '=');

// The extension as the file kinds know it: from the file name's last full stop, lower-cased;
// none for a name without one or whose only full stop starts it (".profile").
std::string lower_extension(const std::filesystem::path& path) {
    std::string extension = path_text(path.filename().extension());
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return extension;
}

bool is_image_extension(const std::string& extension) {
    return is_one_of(extension, kImageExtensions);
}

bool file_exists(const std::filesystem::path& path) {
    std::error_code ec;
    // The error_code overload does not throw on a failed query; it returns false, so a path that
    // cannot be examined is reported as not found.
    return std::filesystem::exists(path, ec);
}

[[noreturn]] void fail_not_found(const std::filesystem::path& path) {
    throw Error("ファイルが見つかりません: " + path_text(path));
}

TesseractSetup setup_and_print() {
    TesseractSetup setup = locate_tesseract(executable_path());
    for (const auto& line : setup.lines)
        print_diagnostic(line);
    return setup;
}

// read_image_file after the engine has been located: the existence test, then recognition.
std::string recognise_located(const std::filesystem::path& path, const std::string& language,
                              OcrEngineConfig engine, const CancellationToken* cancel) {
    if (!file_exists(path))
        fail_not_found(path);
    // The configuration arrives by value, so each call sets the language on its own copy; "jpn"
    // becomes "jpn+eng".
    engine.language = language + "+eng";
    try {
        return std::string(trim_white_space(recognize_image(path, engine, cancel)));
    } catch (const Cancelled&) {
        // Cancelled must be caught ahead of std::exception, or it could be wrapped as an OCR error
        // and the read would carry on with the next file.
        throw;
    } catch (const std::exception& e) {
        throw Error(std::string("OCR処理エラー: ") + e.what());
    }
}

// Recognises the images of a file list in the background, on a small pool of workers, while
// the list is read in order. Each image's outcome (text or failure) waits in its slot until the
// reader reaches that path; the diagnostics are printed then, so the output is the same as
// reading one file after another.
class ImagePrefetch {
public:
    ImagePrefetch(const std::vector<std::filesystem::path>& paths, const ReadOptions& options)
        : user_cancel_(options.cancel)
        , recognised_(options.recognised) {
        // The index kept is the position in the whole list, not among the images: for a.txt,
        // b.png, c.jpg the jobs hold 1 and 2. take() matches on it.
        for (std::size_t i = 0; i < paths.size(); ++i)
            if (is_image_extension(lower_extension(paths[i])))
                jobs_.push_back({i, paths[i], {}, {}});
        // A single image gains nothing from a pool. With no jobs, take() returns nothing and the
        // caller recognises the image itself.
        if (jobs_.size() < 2) {
            jobs_.clear();
            return;
        }
        // Every image would locate the same engine; locate it once for the workers.
        engine_ = locate_tesseract(executable_path()).engine;
        // The futures are taken and the job list is complete before a thread starts. From then on
        // jobs_ must not change size, because workers read its size and hold references into it
        // without a lock.
        for (auto& job : jobs_)
            job.outcome = job.promise.get_future();
        std::vector<std::filesystem::path> images;
        for (const auto& job : jobs_)
            images.push_back(job.path);
        const std::size_t workers = ocr_worker_count(images);
        try {
            for (std::size_t w = 0; w < workers; ++w)
                workers_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            // The system gave fewer threads: the ones started share the work.
        }
        if (workers_.empty())
            jobs_.clear(); // every image is read on the caller's thread instead
    }

    ~ImagePrefetch() {
        // Cancelling comes before joining, so an early exit does not wait for the full backlog:
        // unstarted jobs are marked cancelled and running ones see the token. The joins are
        // required, since destroying a joinable std::thread terminates the program.
        stop_.cancel();
        for (auto& worker : workers_)
            worker.join();
    }

    ImagePrefetch(const ImagePrefetch&) = delete;
    ImagePrefetch& operator=(const ImagePrefetch&) = delete;

    // The prefetched read of the path at `index`, or nothing when it is not prefetched.
    std::optional<std::string> take(std::size_t index) {
        for (auto& job : jobs_) {
            if (job.index != index)
                continue;
            // The engine's diagnostics are printed here, on the reader's thread, once per image,
            // just as an unprefetched read would print them.
            setup_and_print();
            if (user_cancel_) {
                // Pass a cancellation on to the workers while waiting.
                while (job.outcome.wait_for(std::chrono::milliseconds(20)) !=
                       std::future_status::ready)
                    if (user_cancel_->cancelled())
                        stop_.cancel();
            }
            // Blocks until the worker delivers, then returns the text or rethrows the worker's
            // exception. A future gives its result once, so an index may be taken only once.
            return job.outcome.get();
        }
        return std::nullopt;
    }

private:
    struct Job {
        std::size_t index;
        std::filesystem::path path;
        std::promise<std::string> promise;
        std::future<std::string> outcome;
    };

    void work() {
        for (;;) {
            // The atomic increment hands each job to exactly one worker. With three jobs and two
            // workers, the values 0, 1 and 2 are work, and 3 and 4 tell the workers to finish.
            const std::size_t next = next_job_++;
            if (next >= jobs_.size())
                return;
            Job& job = jobs_[next];
            if (stop_.cancelled() || is_cancelled(user_cancel_)) {
                // The promise is still fulfilled, and the loop goes on to the remaining jobs,
                // because a promise left unset would keep take() waiting.
                job.promise.set_exception(std::make_exception_ptr(Cancelled(kReadingCancelled)));
                continue;
            }
            try {
                // Recognition watches stop_ rather than the user's token, so one signal covers
                // both a user's cancellation, passed on by take(), and the destructor.
                std::string text = recognise_located(job.path, "jpn", engine_, &stop_);
                // Runs before the promise is set, so the callback has returned by the time the
                // reader gets the text. Several workers may call it at once, and an exception it
                // throws becomes this image's outcome.
                if (recognised_)
                    recognised_(job.path);
                job.promise.set_value(std::move(text));
            } catch (...) {
                job.promise.set_exception(std::current_exception());
            }
        }
    }

    const CancellationToken* user_cancel_;
    std::function<void(const std::filesystem::path&)> recognised_;
    std::vector<Job> jobs_;
    OcrEngineConfig engine_;
    std::atomic<std::size_t> next_job_{0};
    CancellationToken stop_; // set when the reader stops waiting (cancelled or finished)
    std::vector<std::thread> workers_;
};

std::string pdf_content(const std::filesystem::path& path, const CancellationToken* cancel) {
    if (!file_exists(path))
        fail_not_found(path);
    try {
        const auto pages = pdf_page_texts(path, cancel);
        std::string content;
        for (std::size_t i = 0; i < pages.size(); ++i) {
            if (trim_white_space(pages[i]).empty())
                continue;
            if (!content.empty())
                content += "\n\n";
            // Page numbers count the skipped blank pages too: text on pages 1 and 3 gives the
            // headings "Page 1" and "Page 3".
            content += "--- Page " + std::to_string(i + 1) + " ---\n" + pages[i];
        }
        return content;
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& e) {
        throw Error(std::string("PDF読み込みエラー: ") + e.what());
    }
}

using ImageReader = std::function<std::string(const std::filesystem::path&)>;

// The caller supplies the image reader, so single reads and prefetched reads share the dispatch
// and the error wrapping. An OCR failure in scan.png ends up as "ファイル読み込みエラー (scan.png): OCR処理エラー:
// ...", and the unsupported-format error thrown inside the try gets the same outer prefix.
std::pair<std::string, std::string> read_file_with(const std::filesystem::path& path,
                                                   const ImageReader& read_image,
                                                   const CancellationToken* cancel) {
    const std::string extension = lower_extension(path);
    try {
        if (is_one_of(extension, kTextExtensions))
            return {FileReader::read_text_file(path), "text"};
        if (is_one_of(extension, kPdfExtensions))
            return {pdf_content(path, cancel), "pdf"};
        if (is_image_extension(extension))
            return {read_image(path), "image"};
        throw Error("サポートされていないファイル形式: " + extension +
                    "\n対応形式: " + supported_extensions_text());
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& e) {
        throw Error("ファイル読み込みエラー (" + path_text(path.filename()) + "): " + e.what());
    }
}

// Emits one diagnostic per line, so "a\nb" makes two calls. Empty text, or text after a final line
// feed, still makes one call with an empty line.
void print_lines(std::string_view text) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        print_diagnostic(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos)
            return;
        start = end + 1;
    }
}

} // namespace

namespace {

[[noreturn]] void throw_undecodable(const std::filesystem::path& path) {
    throw Error("ファイル " + path_text(path) +
                " を読み込めませんでした。エンコーディングを確認してください。");
}

} // namespace

std::string FileReader::read_text_file(const std::filesystem::path& path) {
    // The file is read once; each candidate encoding is tried on the same bytes.
    if (auto text = decode_text_file(read_file_bytes(path, kMaxCombinedTextBytes)))
        return std::move(*text);
    throw_undecodable(path);
}

void FileReader::write_text_file(const std::filesystem::path& path,
                                 const std::function<void(std::string_view)>& write) {
    if (!decode_text_file_in_pieces(read_file_bytes(path, kMaxCombinedTextBytes), write))
        throw_undecodable(path);
}

std::string FileReader::read_pdf_file(const std::filesystem::path& path) {
    return pdf_content(path, nullptr);
}

std::string FileReader::read_image_file(const std::filesystem::path& path,
                                        const std::string& language) {
    const TesseractSetup setup = setup_and_print();
    return recognise_located(path, language, setup.engine, nullptr);
}

bool FileReader::_setup_tesseract() {
    return setup_and_print().packaged_engine;
}

std::pair<std::string, std::string> FileReader::read_file(const std::filesystem::path& path) {
    return read_file_with(
        path, [](const std::filesystem::path& image) { return read_image_file(image); }, nullptr);
}

std::string FileReader::read_multiple_files(const std::vector<std::filesystem::path>& paths) {
    PIIRemover masker;
    return read_multiple_files(paths, masker);
}

std::string FileReader::read_multiple_files(const std::vector<std::filesystem::path>& paths,
                                            PIIRemover& masker, const ReadOptions& options) {
    // Recognition starts here, ahead of the loop. Its destructor runs on each way out, a thrown
    // Cancelled included, so no worker outlives this call.
    ImagePrefetch prefetch(paths, options);
    std::vector<std::string> entries;
    std::vector<std::string> errors;
    std::size_t combined_size = 0;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const auto& path = paths[i];
        throw_if_cancelled(options.cancel, kReadingCancelled);
        if (options.progress)
            options.progress(ReadProgress{i + 1, paths.size(), path});
        // Uses the prefetched outcome if there is one; otherwise it does the same work in place:
        // diagnostics, recognition, then the callback, which is skipped when recognition throws.
        const auto read_image = [&](const std::filesystem::path& image) {
            if (auto text = prefetch.take(i))
                return std::move(*text);
            const TesseractSetup setup = setup_and_print();
            std::string text = recognise_located(image, "jpn", setup.engine, options.cancel);
            if (options.recognised)
                options.recognised(image);
            return text;
        };
        // A file name need not be UTF-8 (names from old archives are often Shift_JIS); the
        // masker and the combined text take well-formed UTF-8 only.
        const std::string masked_name =
            masker.clean_text(to_valid_utf8(path_text(path.filename()))).first;
        try {
            const auto [content, kind] = read_file_with(path, read_image, options.cancel);
            // The documents' texts count, not the headers and separators around them, so one
            // text file of the limit's size is read.
            if (combined_size + content.size() > kMaxCombinedTextBytes) {
                const std::string limit =
                    "上限（" + std::to_string(kMaxCombinedTextBytes / (1024 * 1024)) + " MiB）";
                throw Error("ファイル読み込みエラー (" + path_text(path.filename()) + "): " +
                            (combined_size == 0
                                 ? "このファイルのテキストだけで" + limit + "を超えます（UTF-8で " +
                                       std::to_string(content.size()) + " バイト）"
                                 : "読み込んだテキストの合計が" + limit + "を超えます"));
            }
            // Only accepted texts are counted, so a rejected file leaves room for later ones:
            // after 40 MiB, a 30 MiB text is refused but a following 20 MiB one still fits.
            combined_size += content.size();
            const std::string header_name =
                options.names_for_terminal ? with_every_control_visible(masked_name) : masked_name;
            std::string entry = kSeparator + "\nファイル: " + header_name + " (種別: " + kind +
                                ")\n" + kSeparator + "\n" + content + "\n";
            entries.push_back(std::move(entry));
        } catch (const Cancelled&) {
            throw;
        } catch (const std::exception& e) {
            errors.push_back("❌ " + masked_name + ": " + e.what());
        }
    }

    std::string error_lines;
    for (const auto& line : errors)
        error_lines += (error_lines.empty() ? "" : "\n") + line;
    // An empty path list leaves both vectors empty, so it gives an empty string rather than an
    // error. The exception needs at least one failure and no success.
    if (!errors.empty()) {
        if (entries.empty())
            throw Error("すべてのファイルの読み込みに失敗しました:\n" + error_lines);
        print_lines("⚠️  一部のファイルの読み込みに失敗しました:\n" +
                    error_lines);
    }

    // Entries already end with a line feed, so the two added here leave two empty lines before the
    // next header.
    std::string combined;
    for (const auto& entry : entries)
        combined += (combined.empty() ? "" : "\n\n") + entry;
    return combined;
}

} // namespace qm
