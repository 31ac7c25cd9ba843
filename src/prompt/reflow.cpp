#include "prompt/reflow.h"

#include <array>
#include <cstring>

#include "base/unicode.h"

namespace qm {
namespace {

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
            const std::string_view line = trim_white_space(raw);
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
