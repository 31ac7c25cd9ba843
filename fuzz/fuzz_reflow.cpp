// The line-break reflow on arbitrary bytes: it cannot fail; for well-formed UTF-8 its output is
// well-formed too, and no output line begins or ends with a blank or a tab (every line is
// trimmed).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/unicode.h"
#include "fuzz_support.h"
#include "prompt/reflow.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string out = qm::reflow_text(bytes);
    if (!qm::is_valid_utf8(bytes))
        return 0;
    QM_FUZZ_CHECK(qm::is_valid_utf8(out));
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = out.find('\n', start);
        const std::string_view line =
            std::string_view(out).substr(start, end == std::string::npos ? end : end - start);
        if (!line.empty()) {
            QM_FUZZ_CHECK(line.front() != ' ' && line.front() != '\t');
            QM_FUZZ_CHECK(line.back() != ' ' && line.back() != '\t');
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return 0;
}
