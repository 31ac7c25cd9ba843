#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/cancellation.h"

namespace qm {

// The text layer of each page of a PDF, in document order, one entry per page (pages without
// text give an empty or blank entry). The text is UTF-8 in the order the page draws it (no column
// padding), without the extractor's trailing form feed, and with look-alike radicals turned back
// into ideographs (see cjk_radicals.h).
//
// Throws qm::Error whose message is the extractor's or the system's description of the failure
// (unreadable file, damaged or password-protected document), without a prefix. When `cancel` is
// set, stops between pages and throws qm::Cancelled ("読み込みを中止しました").
std::vector<std::string> pdf_page_texts(const std::filesystem::path& path,
                                        const CancellationToken* cancel = nullptr);

} // namespace qm
