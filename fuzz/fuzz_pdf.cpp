// PDF text of an in-memory document: page texts or qm::Error, never a crash or a hang; every
// page text is well-formed UTF-8.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/errors.h"
#include "base/unicode.h"
#include "fuzz_support.h"
#include "read/pdf_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Tighter than the program's limits, so that each run stays quick; the same code checks both.
    qm::PdfLimits limits;
    limits.max_decoded_bytes = 8 * 1024 * 1024;
    limits.max_page_characters = 20'000;
    limits.time_limit = std::chrono::seconds(2);
    try {
        const auto pages = qm::pdf_page_texts_of_data(
            std::string(reinterpret_cast<const char*>(data), size), nullptr, limits);
        for (const auto& page : pages)
            QM_FUZZ_CHECK(qm::is_valid_utf8(page));
    } catch (const qm::Error& e) {
        QM_FUZZ_CHECK(qm::is_valid_utf8(e.what()));
    }
    return 0;
}
