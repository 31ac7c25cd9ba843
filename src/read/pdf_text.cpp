/*
 * Gets a PDF's page texts from the PDF module's function table and cleans them; the path overload
 * only loads the file and forwards its bytes.
 */
#include "read/pdf_text.h"

#include "base/file_bytes.h"
#include "base/unicode.h"
#include "read/cjk_radicals.h"
#include "read/pdf_module.h"

namespace qm {

std::vector<std::string> pdf_page_texts(const std::filesystem::path& path,
                                        const CancellationToken* cancel, const PdfLimits& limits) {
    return pdf_page_texts_of_data(read_file_bytes(path), cancel, limits);
}

std::vector<std::string> pdf_page_texts_of_data(std::string file, const CancellationToken* cancel,
                                                const PdfLimits& limits) {
    std::vector<std::string> pages =
        QM_MODULE_TABLE(PdfModule, pdf).page_texts(std::move(file), cancel, limits);
    // Pages are rewritten in place, keeping their count and order; UTF-8 repair runs first so the
    // radical replacement gets its result.
    for (std::string& page : pages)
        page = unify_cjk_radicals(to_valid_utf8(page));
    return pages;
}

} // namespace qm
