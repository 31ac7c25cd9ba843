// Placeholder until the decoders land: only UTF-8 without validation.
#include "text_decoding.h"

namespace qm {

std::optional<std::string> decode(Encoding encoding, std::string_view bytes) {
    if (encoding == Encoding::Utf8)
        return std::string(bytes);
    return std::nullopt;
}

std::string_view encoding_name(Encoding encoding) {
    switch (encoding) {
    case Encoding::Utf8:
        return "UTF-8";
    case Encoding::ShiftJis:
        return "Shift_JIS";
    case Encoding::Cp932:
        return "CP932";
    case Encoding::EucJp:
        return "EUC-JP";
    case Encoding::Iso2022Jp:
        return "ISO-2022-JP";
    }
    // The switch has no default, so a compiler can warn when a new enumerator lacks a case. This
    // return serves just values outside the enumerators, such as a cast integer.
    return "";
}

} // namespace qm
