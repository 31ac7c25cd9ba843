/*
 * Replaces control characters with readable escapes. Both public functions go through visible()
 * and differ only in whether line feed and tab are kept.
 */
#include "base/display_text.h"

#include "base/unicode.h"

namespace qm {

namespace {

std::string visible(std::string_view text, bool keep_line_breaks) {
    static constexpr char kHex[] = "0123456789abcdef";
    // From here on a C2 byte is followed by a continuation byte of at least 0x80, so the test
    // below needs only the upper bound 0x9F.
    const std::string valid = to_valid_utf8(text);
    std::string shown;
    shown.reserve(valid.size());
    for (std::size_t i = 0; i < valid.size(); ++i) {
        const auto byte = static_cast<unsigned char>(valid[i]);
        const bool kept = keep_line_breaks && (byte == '\n' || byte == '\t');
        if ((byte < 0x20 && !kept) || byte == 0x7F) {
            shown += "\\x";
            // The two halves of the byte index the digits: 0x1B becomes \x1b.
            shown += kHex[byte >> 4];
            shown += kHex[byte & 0xF];
        } else if (byte == 0xC2 && i + 1 < valid.size() &&
                   static_cast<unsigned char>(valid[i + 1]) <= 0x9F) {
            // U+0080 to U+009F: the second byte of their UTF-8 form is 0x80 to 0x9F.
            const auto low = static_cast<unsigned char>(valid[++i]);
            shown += "\\u00";
            shown += kHex[low >> 4];
            shown += kHex[low & 0xF];
        } else {
            shown += valid[i];
        }
    }
    return shown;
}

} // namespace

std::string with_visible_controls(std::string_view text) {
    return visible(text, true);
}

std::string with_every_control_visible(std::string_view text) {
    return visible(text, false);
}

} // namespace qm
