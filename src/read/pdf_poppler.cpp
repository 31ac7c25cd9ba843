// The PDF module: the text layer of PDF documents, on Poppler.
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <memory>
#include <mutex>

#include "base/cancellation.h"
#include "base/errors.h"
#include "quillmere_version.h"
#include "read/pdf_module.h"

namespace qm {

namespace {

// Poppler reports through one process-wide callback. Its messages are kept, per thread, for the
// failure message of the document being read, and never reach the console.
thread_local std::string last_poppler_message;

void keep_poppler_message(const std::string& message, void*) {
    last_poppler_message = message;
}

void route_poppler_messages() {
    static std::once_flag once;
    std::call_once(once, [] { poppler::set_debug_error_function(keep_poppler_message, nullptr); });
}

std::string failure_with_detail(std::string what) {
    if (!last_poppler_message.empty())
        what += " (" + last_poppler_message + ")";
    return what;
}

// Page text as the extractor gives it (UTF-8, unchecked). It ends every line with a line feed
// and the page with a form feed, its page separator; both terminators of the page's end are
// dropped, so a page's text is its lines joined by line feeds.
std::string page_text(const poppler::page& page) {
    const poppler::byte_array utf8 =
        page.text(poppler::rectf(), poppler::page::raw_order_layout).to_utf8();
    std::string text(utf8.begin(), utf8.end());
    if (!text.empty() && text.back() == '\f')
        text.pop_back();
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

std::vector<std::string> page_texts(std::string file, const CancellationToken* cancel) {
    route_poppler_messages();
    last_poppler_message.clear();

    poppler::byte_array bytes(file.begin(), file.end());
    file = std::string();
    // load_from_data takes the bytes over, so the document never refers to freed memory.
    std::unique_ptr<poppler::document> document(poppler::document::load_from_data(&bytes));
    if (!document)
        throw Error(failure_with_detail("PDFを開けませんでした"));
    // A password-protected document loads locked; reading its pages would crash the extractor.
    if (document->is_locked())
        throw Error("パスワードで保護されたPDFは読み込めません");

    const int count = document->pages();
    std::vector<std::string> pages;
    pages.reserve(count > 0 ? static_cast<std::size_t>(count) : 0);
    for (int index = 0; index < count; ++index) {
        throw_if_cancelled(cancel, kReadingCancelled);
        std::unique_ptr<poppler::page> page(document->create_page(index));
        if (!page)
            throw Error(
                failure_with_detail(std::to_string(index + 1) + "ページ目を読み込めませんでした"));
        pages.push_back(page_text(*page));
    }
    return pages;
}

const PdfModule kModule{{sizeof(PdfModule), QM_VERSION}, page_texts};

} // namespace

} // namespace qm

extern "C" QM_MODULE_EXPORT const qm::PdfModule* quillmere_pdf_module() {
    return &qm::kModule;
}
