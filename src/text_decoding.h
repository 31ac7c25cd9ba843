#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qm {

// The strict decoders of the text-file chain.
enum class Encoding { Utf8, ShiftJis, Cp932, EucJp, Iso2022Jp };

// Decodes the whole byte string to UTF-8. Returns nothing when any byte sequence is invalid
// or incomplete for that encoding. Line endings and a byte-order mark are left as they are.
std::optional<std::string> decode(Encoding encoding, std::string_view bytes);

// The name of an encoding as shown in messages ("UTF-8", "Shift_JIS", "CP932", "EUC-JP",
// "ISO-2022-JP").
std::string_view encoding_name(Encoding encoding);

} // namespace qm
