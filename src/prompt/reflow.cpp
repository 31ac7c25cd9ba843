#include "prompt/reflow.h"

#include <array>
#include <cstring>

namespace qm {
namespace {

// White space for trimming, as UTF-8: U+0009..U+000D, U+001C..U+001F, U+0020 (one byte);
// U+0085, U+00A0 (two bytes); U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000
// (three bytes). U+200B and U+FEFF are not white space.
bool is_ascii_space(unsigned char b) {
    return (b >= 0x09 && b <= 0x0D) || (b >= 0x1C && b <= 0x20);
}

bool is_two_byte_space(unsigned char b0, unsigned char b1) {
    return b0 == 0xC2 && (b1 == 0x85 || b1 == 0xA0);
}

bool is_three_byte_space(unsigned char b0, unsigned char b1, unsigned char b2) {
    switch (b0) {
    case 0xE1:
        return b1 == 0x9A && b2 == 0x80; // U+1680
    case 0xE2:
        if (b1 == 0x80)
            return b2 <= 0x8A ? b2 >= 0x80                              // U+2000..U+200A
                              : b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF; // U+2028, 2029, 202F
        return b1 == 0x81 && b2 == 0x9F;                                // U+205F
    case 0xE3:
        return b1 == 0x80 && b2 == 0x80; // U+3000
    default:
        return false;
    }
}

// Byte length of the white-space character at the start of s, or 0.
std::size_t leading_space(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    if (s.empty())
        return 0;
    if (is_ascii_space(p[0]))
        return 1;
    if (s.size() >= 2 && is_two_byte_space(p[0], p[1]))
        return 2;
    if (s.size() >= 3 && is_three_byte_space(p[0], p[1], p[2]))
        return 3;
    return 0;
}

// Byte length of the white-space character at the end of s, or 0.
std::size_t trailing_space(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    if (n == 0)
        return 0;
    if (is_ascii_space(p[n - 1]))
        return 1;
    if (n >= 2 && is_two_byte_space(p[n - 2], p[n - 1]))
        return 2;
    if (n >= 3 && is_three_byte_space(p[n - 3], p[n - 2], p[n - 1]))
        return 3;
    return 0;
}

std::string_view trim(std::string_view line) {
    while (std::size_t n = leading_space(line))
        line.remove_prefix(n);
    while (std::size_t n = trailing_space(line))
        line.remove_suffix(n);
    return line;
}

constexpr std::array<std::string_view, 12> kStartMarkers{"・", "○",  "●",  "※",  "■", "□",
                                                         "【", "1.", "2.", "3.", "-", "*"};
constexpr std::array<std::string_view, 2> kEndMarkers{"：", ":"};

// Whether the line has fewer than kReflowThreshold code points; stops counting there.
bool is_short(std::string_view line) {
    if (line.size() < kReflowThreshold)
        return true; // fewer bytes than the threshold means fewer code points too
    std::size_t code_points = 0;
    for (unsigned char b : line)
        if ((b & 0xC0) != 0x80 && ++code_points >= kReflowThreshold)
            return false;
    return true;
}

bool is_standalone(std::string_view line) {
    if (is_short(line))
        return true;
    for (std::string_view marker : kStartMarkers)
        if (line.starts_with(marker))
            return true;
    for (std::string_view marker : kEndMarkers)
        if (line.ends_with(marker))
            return true;
    return false;
}

} // namespace

std::string reflow_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool first_output_line = true;
    bool paragraph_open = false;
    const auto start_output_line = [&] {
        if (!first_output_line)
            out += '\n';
        first_output_line = false;
    };

    // Lines are walked straight from the input. Collapsing a run of k >= 2 line feeds to two
    // leaves one empty line where the input has k - 1 between them, so an empty line that lies
    // between two line feeds is dropped when the line before it did too.
    std::size_t begin = 0;
    bool previous_between_line_feeds = false;
    while (true) {
        const void* found = std::memchr(text.data() + begin, '\n', text.size() - begin);
        const std::size_t end =
            found ? static_cast<std::size_t>(static_cast<const char*>(found) - text.data())
                  : text.size();
        const std::string_view raw = text.substr(begin, end - begin);
        const bool between_line_feeds = raw.empty() && begin > 0 && found;
        const bool collapsed = between_line_feeds && previous_between_line_feeds;
        previous_between_line_feeds = between_line_feeds;

        if (!collapsed) {
            const std::string_view line = trim(raw);
            if (line.empty() || is_standalone(line)) {
                paragraph_open = false;
                start_output_line();
                out.append(line);
            } else {
                if (!paragraph_open) {
                    start_output_line();
                    paragraph_open = true;
                }
                out.append(line);
            }
        }
        if (!found)
            break;
        begin = end + 1;
    }
    return out;
}

} // namespace qm
