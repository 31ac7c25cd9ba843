#include "base/unicode.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/parallel.h"

namespace qm {
namespace {

// Length of the well-formed sequence at `pos`, or 0 when it is ill-formed.
std::size_t valid_sequence_length(std::string_view s, std::size_t pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[pos + i]); };
    const std::size_t left = s.size() - pos;
    const unsigned char b0 = byte(0);
    if (b0 < 0x80)
        return 1;
    const auto cont = [&](std::size_t i) { return i < left && (byte(i) & 0xC0) == 0x80; };
    if (b0 >= 0xC2 && b0 <= 0xDF)
        return cont(1) ? 2 : 0;
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        if (left < 3 || !cont(1) || !cont(2))
            return 0;
        if (b0 == 0xE0 && byte(1) < 0xA0)
            return 0; // overlong
        if (b0 == 0xED && byte(1) >= 0xA0)
            return 0; // surrogate
        return 3;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        if (left < 4 || !cont(1) || !cont(2) || !cont(3))
            return 0;
        if (b0 == 0xF0 && byte(1) < 0x90)
            return 0; // overlong
        if (b0 == 0xF4 && byte(1) >= 0x90)
            return 0; // above U+10FFFF
        return 4;
    }
    return 0;
}

} // namespace

std::size_t first_invalid_utf8_offset(std::string_view bytes) {
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        // Most text the program handles is ASCII-heavy: step over eight ASCII bytes at a time.
        while (pos + 8 <= bytes.size()) {
            std::uint64_t chunk;
            std::memcpy(&chunk, bytes.data() + pos, sizeof chunk);
            if (chunk & 0x8080808080808080ULL)
                break;
            pos += 8;
        }
        if (pos == bytes.size())
            break;
        // Japanese text is mostly three-byte sequences whose lead byte puts no limit on the
        // second byte (E1..EC, EE, EF); they are checked here without the general case.
        const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
        while (pos + 3 <= bytes.size()) {
            const unsigned char b0 = s[pos];
            if (b0 < 0xE1 || b0 > 0xEF || b0 == 0xED || (s[pos + 1] & 0xC0) != 0x80 ||
                (s[pos + 2] & 0xC0) != 0x80)
                break;
            pos += 3;
        }
        if (pos == bytes.size())
            break;
        const std::size_t n = valid_sequence_length(bytes, pos);
        if (n == 0)
            return pos;
        pos += n;
    }
    return bytes.size();
}

bool is_valid_utf8(std::string_view bytes) {
    return first_invalid_utf8_offset(bytes) == bytes.size();
}

std::size_t first_invalid_utf8_offset(std::string_view bytes, unsigned threads) {
    // The parts begin at bytes that are not continuation bytes, so no well-formed sequence is
    // cut: while the parts before it are well-formed, a check of the whole input reaches a
    // part's first byte at a sequence boundary and then sees what the part's own check sees.
    // The first ill-formed part thus holds the first ill-formed sequence, at the same offset.
    constexpr std::size_t kPart = std::size_t{2} << 20;
    const auto boundary = [&](std::size_t pos) {
        while (pos < bytes.size() && (static_cast<unsigned char>(bytes[pos]) & 0xC0) == 0x80)
            ++pos;
        return std::min(pos, bytes.size());
    };
    const std::size_t parts = bytes.size() / kPart + 1;
    std::vector<std::size_t> first_bad(parts, bytes.size());
    run_in_parallel(parts, threads, [&](std::size_t i) {
        // The first part begins at the first byte, whatever it is.
        const std::size_t begin = i == 0 ? 0 : boundary(i * kPart);
        const std::size_t end = boundary((i + 1) * kPart);
        if (begin >= end)
            return;
        const std::size_t bad = first_invalid_utf8_offset(bytes.substr(begin, end - begin));
        if (bad != end - begin)
            first_bad[i] = begin + bad;
    });
    return *std::min_element(first_bad.begin(), first_bad.end());
}

bool is_valid_utf8(std::string_view bytes, unsigned threads) {
    return first_invalid_utf8_offset(bytes, threads) == bytes.size();
}

std::size_t count_code_points(std::string_view utf8) {
    std::size_t count = 0;
    for (unsigned char c : utf8)
        count += (c & 0xC0) != 0x80;
    return count;
}

char32_t next_code_point(std::string_view utf8, std::size_t& pos) {
    const auto b0 = static_cast<unsigned char>(utf8[pos]);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    const std::size_t n = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : 2;
    char32_t cp = b0 & (0x7F >> n);
    for (std::size_t i = 1; i < n && pos + i < utf8.size(); ++i)
        cp = (cp << 6) | (static_cast<unsigned char>(utf8[pos + i]) & 0x3F);
    pos += n;
    return cp;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string to_valid_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t pos = 0; pos < bytes.size();) {
        const std::size_t n = valid_sequence_length(bytes, pos);
        if (n == 0) {
            append_utf8(out, U'\uFFFD');
            ++pos;
        } else {
            out.append(bytes.substr(pos, n));
            pos += n;
        }
    }
    return out;
}

bool is_white_space(char32_t code_point) {
    for (const CodePointRange& range : kWhiteSpaceRanges)
        if (code_point >= range.first && code_point <= range.last)
            return true;
    return false;
}

std::string_view trim_white_space(std::string_view text) {
    // White space is at most three bytes long in UTF-8.
    const auto white_at = [&](std::size_t pos, std::size_t length) {
        if (valid_sequence_length(text, pos) != length)
            return false;
        std::size_t next = pos;
        return is_white_space(next_code_point(text, next));
    };
    for (;;) {
        std::size_t length = 0;
        for (std::size_t n = 1; n <= 3 && length == 0 && n <= text.size(); ++n)
            if (white_at(0, n))
                length = n;
        if (length == 0)
            break;
        text.remove_prefix(length);
    }
    for (;;) {
        std::size_t length = 0;
        for (std::size_t n = 1; n <= 3 && length == 0 && n <= text.size(); ++n)
            if (white_at(text.size() - n, n))
                length = n;
        if (length == 0)
            break;
        text.remove_suffix(length);
    }
    return text;
}

} // namespace qm
