#include "read/text_decoding.h"

#include <cstdint>

#include "base/unicode.h"
#include "read/text_decoding_tables.h"

namespace qm {
namespace {

namespace tables = decoding_tables;

// The decoded text, written through a raw pointer. Every decoder turns one input byte into at
// most three bytes of UTF-8 (half-width katakana, U+203E), so the buffer is made room for block
// by block: sizing it at three times the whole input would cost more than the decoding.
class Utf8Output {
public:
    static constexpr std::size_t kBlockBytes = 4096;
    static constexpr std::size_t kBlockRoom = 3 * kBlockBytes;

    explicit Utf8Output(std::size_t input_size)
        : buffer_(input_size + input_size / 2 + kBlockRoom, '\0') {}

    char* begin() { return buffer_.data(); }

    // Makes room for the characters that start in the next kBlockBytes input bytes and
    // returns where writing goes on.
    char* make_room(char* dst) {
        const auto used = static_cast<std::size_t>(dst - buffer_.data());
        if (buffer_.size() - used < kBlockRoom)
            buffer_.resize(buffer_.size() + buffer_.size() / 2 + kBlockRoom);
        return buffer_.data() + used;
    }

    std::string finish(char* dst) {
        buffer_.resize(static_cast<std::size_t>(dst - buffer_.data()));
        return std::move(buffer_);
    }

private:
    std::string buffer_;
};

// Writes a code point of the Basic Multilingual Plane as UTF-8.
inline char* put_utf8(char* out, std::uint16_t cp) {
    if (cp < 0x80) {
        *out++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *out++ = static_cast<char>(0xC0 | (cp >> 6));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *out++ = static_cast<char>(0xE0 | (cp >> 12));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

// Shift_JIS, CP932 and EUC-JP: each first byte says how many bytes its character takes.
std::optional<std::string> decode_multibyte(const tables::MultiByteTable& table,
                                            std::string_view bytes) {
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    Utf8Output out(size);
    char* dst = out.begin();
    std::size_t block_end = Utf8Output::kBlockBytes;
    std::size_t i = 0;
    while (i < size) {
        if (i >= block_end) {
            dst = out.make_room(dst);
            block_end = i + Utf8Output::kBlockBytes;
        }
        const unsigned char lead = in[i];
        const std::uint16_t first = table.first_byte[lead];
        std::uint16_t cp = 0;
        if (first < 0x80) {
            *dst++ = static_cast<char>(first);
            ++i;
            continue;
        }
        if (first < tables::kLeadOfThree) {
            cp = first;
            ++i;
        } else if (first == tables::kLeadOfTwo) {
            if (size - i < 2 || (cp = table.pairs.lookup(lead, in[i + 1])) == 0)
                return std::nullopt;
            i += 2;
        } else if (first == tables::kLeadOfThree) {
            if (size - i < 3 || (cp = table.after_lead_of_three->lookup(in[i + 1], in[i + 2])) == 0)
                return std::nullopt;
            i += 3;
        } else {
            return std::nullopt;
        }
        dst = put_utf8(dst, cp);
    }
    return out.finish(dst);
}

// ISO-2022-JP, decoded the way Python's "iso2022_jp" codec does it. Designations switch the
// G0 set between ASCII (ESC ( B), JIS X 0201 Roman (ESC ( J) and JIS X 0208 (ESC $ B,
// ESC $ @, ESC $ ( B, ESC $ ( @, ESC & @ ESC $ B). Designations of G1 are accepted but never
// used, because shifting is not part of ISO-2022-JP: SO and SI are plain control characters.
// An ESC that starts no designation passes through with the bytes after it, read as
// ISO-8859-1, up to and including the next final byte ('@' or 'A' to 'Z').
constexpr unsigned char kEsc = 0x1B;

enum class CharacterSet { Ascii, JisRoman, JisX0208 };

struct Designation {
    std::size_t length;
    bool of_g0;
    CharacterSet set;
};

bool is_escape_final(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || c == '@';
}

bool starts_designation(unsigned char c) {
    return c == '(' || c == ')' || c == '$' || c == '.' || c == '&';
}

// The designation that starts with the ESC at s[0], or nothing when it is invalid, incomplete
// or names a set that ISO-2022-JP does not use.
std::optional<Designation> parse_designation(const unsigned char* s, std::size_t left) {
    constexpr std::size_t kMaxEscapeLength = 16;
    std::size_t length = 0;
    for (std::size_t k = 1; k < kMaxEscapeLength; ++k) {
        if (k >= left)
            return std::nullopt;
        if (is_escape_final(s[k])) {
            length = k + 1;
            break;
        }
        // The announcer ESC & @ before ESC $ B (JIS X 0208-1990) is skipped over.
        if (k + 1 < left && s[k] == '&' && s[k + 1] == '@')
            k += 2;
    }
    unsigned char final_byte = 0;
    bool double_byte = false;
    bool of_g0 = true;
    switch (length) {
    case 3:
        final_byte = s[2];
        if (s[1] == '$')
            double_byte = true;
        else if (s[1] == ')')
            of_g0 = false;
        else if (s[1] != '(')
            return std::nullopt;
        break;
    case 4:
        if (s[1] != '$' || (s[2] != '(' && s[2] != ')'))
            return std::nullopt;
        final_byte = s[3];
        double_byte = true;
        of_g0 = s[2] == '(';
        break;
    case 6:
        if (s[3] != kEsc || s[4] != '$' || s[5] != 'B')
            return std::nullopt;
        final_byte = 'B';
        double_byte = true;
        break;
    default:
        return std::nullopt;
    }
    if (!double_byte && final_byte == 'B')
        return Designation{length, of_g0, CharacterSet::Ascii};
    if (!double_byte && final_byte == 'J')
        return Designation{length, of_g0, CharacterSet::JisRoman};
    if (double_byte && (final_byte == 'B' || final_byte == '@'))
        return Designation{length, of_g0, CharacterSet::JisX0208};
    return std::nullopt;
}

std::optional<std::string> decode_iso2022_jp(std::string_view bytes) {
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    Utf8Output out(size);
    char* dst = out.begin();
    std::size_t block_end = Utf8Output::kBlockBytes;
    CharacterSet g0 = CharacterSet::Ascii;
    bool in_foreign_escape = false;
    std::size_t i = 0;
    while (i < size) {
        if (i >= block_end) {
            dst = out.make_room(dst);
            block_end = i + Utf8Output::kBlockBytes;
        }
        const unsigned char c = in[i];
        if (in_foreign_escape) {
            dst = put_utf8(dst, c);
            in_foreign_escape = !is_escape_final(c);
            ++i;
        } else if (c == kEsc) {
            if (size - i < 2)
                return std::nullopt;
            if (starts_designation(in[i + 1])) {
                const auto designation = parse_designation(in + i, size - i);
                if (!designation)
                    return std::nullopt;
                if (designation->of_g0)
                    g0 = designation->set;
                i += designation->length;
            } else {
                *dst++ = static_cast<char>(kEsc);
                in_foreign_escape = true;
                ++i;
            }
        } else if (c < 0x20 || (c < 0x80 && g0 == CharacterSet::Ascii)) {
            *dst++ = static_cast<char>(c); // control characters pass through in every set
            ++i;
        } else if (c >= 0x80) {
            return std::nullopt;
        } else if (g0 == CharacterSet::JisRoman) {
            dst = put_utf8(dst, tables::iso2022_jp_roman[c]);
            ++i;
        } else {
            std::uint16_t cp = 0;
            if (size - i < 2 || (cp = tables::iso2022_jp_jisx0208.lookup(c, in[i + 1])) == 0)
                return std::nullopt;
            dst = put_utf8(dst, cp);
            i += 2;
        }
    }
    return out.finish(dst);
}

} // namespace

std::optional<std::string> decode(Encoding encoding, std::string_view bytes) {
    switch (encoding) {
    case Encoding::Utf8:
        if (!is_valid_utf8(bytes))
            return std::nullopt;
        return std::string(bytes);
    case Encoding::ShiftJis:
        return decode_multibyte(tables::shift_jis, bytes);
    case Encoding::Cp932:
        return decode_multibyte(tables::cp932, bytes);
    case Encoding::EucJp:
        return decode_multibyte(tables::euc_jp, bytes);
    case Encoding::Iso2022Jp:
        return decode_iso2022_jp(bytes);
    }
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
    return "";
}

std::string normalize_line_endings(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    for (std::size_t cr; (cr = text.find('\r', pos)) != std::string_view::npos;) {
        out.append(text, pos, cr - pos);
        out += '\n';
        pos = cr + 1;
        if (pos < text.size() && text[pos] == '\n')
            ++pos;
    }
    out.append(text, pos);
    return out;
}

} // namespace qm
