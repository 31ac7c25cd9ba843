// The masker on arbitrary text: it cannot fail, its output is well-formed UTF-8, and its report
// can be rendered.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/unicode.h"
#include "fuzz_support.h"
#include "mask/pii_remover.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qm::fuzz::silence_diagnostics();
    const std::string text =
        qm::to_valid_utf8(std::string_view(reinterpret_cast<const char*>(data), size));
    static qm::PIIRemover remover;
    const auto [masked, log] = remover.clean_text(text);
    QM_FUZZ_CHECK(qm::is_valid_utf8(masked));
    (void)log;
    (void)remover.get_summary_report();
    return 0;
}
