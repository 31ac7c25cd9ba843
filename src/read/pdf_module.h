#pragma once

#include <string>
#include <vector>

#include "base/cancellation.h"
#include "base/module.h"
#include "read/pdf_text.h"

namespace qm {

// The PDF text extractor's module (on Poppler): what pdf_text needs of it.
struct PdfModule {
    ModuleTable header;
    // The text of every page of a document in memory within `limits`, as the extractor gives it
    // without its page terminators (see pdf_page_texts); throws as pdf_page_texts does.
    std::vector<std::string> (*page_texts)(std::string bytes, const CancellationToken* cancel,
                                           const PdfLimits& limits);
};

} // namespace qm

extern "C" const qm::ModuleTable* quillmere_pdf_module();
