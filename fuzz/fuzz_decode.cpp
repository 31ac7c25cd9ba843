// The text-file decoding chain: each strict decoder on arbitrary bytes, in the reader's order,
// and the line-ending normalisation of the first that takes the bytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/unicode.h"
#include "fuzz_support.h"
#include "read/text_decoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    constexpr std::array kChain{qm::Encoding::Utf8, qm::Encoding::ShiftJis, qm::Encoding::Cp932,
                                qm::Encoding::EucJp, qm::Encoding::Iso2022Jp};
    bool taken = false;
    for (const auto encoding : kChain) {
        const auto text = qm::decode(encoding, bytes);
        if (!text)
            continue;
        // A decoder's output is always well-formed UTF-8.
        QM_FUZZ_CHECK(qm::is_valid_utf8(*text));
        if (!taken) {
            const std::string normalized = qm::normalize_line_endings(*text);
            QM_FUZZ_CHECK(normalized.find('\r') == std::string::npos);
            taken = true;
        }
    }
    // UTF-8 takes exactly the well-formed inputs.
    QM_FUZZ_CHECK(qm::decode(qm::Encoding::Utf8, bytes).has_value() == qm::is_valid_utf8(bytes));
    return 0;
}
