#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qm {

// The strict decoders of the text-file chain.
enum class Encoding { Utf8, ShiftJis, Cp932, EucJp, Iso2022Jp };

// Decodes the whole byte string to UTF-8. Returns nothing when any byte sequence is invalid
// or incomplete for that encoding. Line endings and a byte-order mark are left as they are.
//
// The Japanese decoders agree exactly with the published mapping tables as Python's strict
// codecs "shift_jis", "cp932", "euc_jp" and "iso2022_jp" implement them: Shift_JIS is
// JIS X 0208 with ASCII and half-width katakana (0x8160 is U+301C); CP932 adds the NEC and
// IBM extensions, the user-defined area (U+E000 onward) and the single bytes 0x80, 0xA0 and
// 0xFD to 0xFF; EUC-JP adds JIS X 0212 after 0x8F and half-width katakana after 0x8E.
std::optional<std::string> decode(Encoding encoding, std::string_view bytes);

// The encodings a text file is tried with, in this order.
inline constexpr std::array kTextFileEncodings{Encoding::Utf8, Encoding::ShiftJis, Encoding::Cp932,
                                               Encoding::EucJp, Encoding::Iso2022Jp};

// A text file's bytes decoded with the first of kTextFileEncodings that takes them whole, with
// every CR LF pair and every lone CR turned into LF; nothing when no encoding takes them.
std::optional<std::string> decode_text_file(std::string_view bytes);

// Takes each piece of a decoded text in turn.
using TextPieceWriter = std::function<void(std::string_view)>;

// The same text as decode_text_file, handed to `write` in pieces as it is decoded, so that it is
// never held whole; returns the encoding that took the bytes. Each piece ends between two
// characters and holds at most 8 MiB. The bytes are checked whole before the first piece: when no
// encoding takes them, nothing is written and the result is nothing. A long input is checked and
// decoded on every usable core.
std::optional<Encoding> decode_text_file_in_pieces(std::string_view bytes,
                                                   const TextPieceWriter& write);

// The name of an encoding as shown in messages ("UTF-8", "Shift_JIS", "CP932", "EUC-JP",
// "ISO-2022-JP").
std::string_view encoding_name(Encoding encoding);

// Turns every CR LF pair and every lone CR into LF.
std::string normalize_line_endings(std::string_view text);

} // namespace qm
