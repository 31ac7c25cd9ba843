#include "base/display_text.h"

#include "base/unicode.h"

namespace qm {

std::string with_visible_controls(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    const std::string valid = to_valid_utf8(text);
    std::string shown;
    shown.reserve(valid.size());
    for (std::size_t i = 0; i < valid.size(); ++i) {
        const auto byte = static_cast<unsigned char>(valid[i]);
        if ((byte < 0x20 && byte != '\n' && byte != '\t') || byte == 0x7F) {
            shown += "\\x";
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

} // namespace qm
