#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/cancellation.h"

namespace qm {

// A PDF's streams are compressed: a small file can decode to gigabytes, or draw the same text
// millions of times, and the extractor would work through all of it. What one document may cost:
struct PdfLimits {
    // The bytes that the document's streams decode to, each stream counted once (images, which
    // the text layer never decodes, are left out). A text PDF of a thousand pages with embedded
    // fonts stays far below the default.
    std::uint64_t max_decoded_bytes = 128ull * 1024 * 1024;
    // The characters drawn on one page (a dense printed page has a few thousand). The extractor
    // keeps several hundred bytes for each until the page ends.
    std::uint64_t max_page_characters = 100'000;
    // The font changes on one page: the extractor keeps a record of each and searches them all
    // at the next one (a page of a word processor's document has a few hundred at most).
    std::uint64_t max_page_font_changes = 10'000;
    // The time for the whole document, checking and extraction together.
    std::chrono::milliseconds time_limit = std::chrono::seconds(30);
};

// The text layer of each page of a PDF, in document order, one entry per page (pages without
// text give an empty or blank entry). The text is UTF-8 in the order the page draws it (no column
// padding), without the extractor's trailing form feed, and with look-alike radicals turned back
// into ideographs (see cjk_radicals.h).
//
// Throws qm::Error whose message is the extractor's or the system's description of the failure
// (unreadable file, damaged or password-protected document) or names the limit that the document
// went beyond, without a prefix. When `cancel` is set, stops as soon as it can, also in the
// middle of a page, and throws qm::Cancelled ("読み込みを中止しました").
std::vector<std::string> pdf_page_texts(const std::filesystem::path& path,
                                        const CancellationToken* cancel = nullptr,
                                        const PdfLimits& limits = {});

// The same for a document already in memory (the bytes are taken over).
std::vector<std::string> pdf_page_texts_of_data(std::string bytes,
                                                const CancellationToken* cancel = nullptr,
                                                const PdfLimits& limits = {});

} // namespace qm
