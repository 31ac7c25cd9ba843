#include "mask/pattern_translation.h"

#include <cstdio>

#include "base/unicode.h"

namespace qm::masking {

namespace {

// The members of white space as the rules use \s (kWhiteSpaceRanges), as the body of a
// character class. PCRE2's own \s (with UCP) lacks U+001C..U+001F and includes U+180E, so it is
// written out.
std::string white_space_members() {
    const auto hex = [](char32_t c) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "\\x{%X}", static_cast<unsigned>(c));
        return std::string(buffer);
    };
    std::string members;
    for (const CodePointRange& range : kWhiteSpaceRanges)
        members +=
            range.first == range.last ? hex(range.first) : hex(range.first) + "-" + hex(range.last);
    return members;
}

// The members of a word character as the rules use \w: letters, digits and other numeric
// characters (circled numbers included), and the underscore. PCRE2 10.42's \w under UCP is
// exactly this, but later releases add combining marks and connector punctuation, so it is
// written out; \b is written out on top of it.
constexpr std::string_view kWordMembers = R"(\p{L}\p{N}_)";

} // namespace

std::string for_pcre2(std::string_view pattern, Digits digits) {
    const std::string space = white_space_members(), word(kWordMembers);
    const std::string boundary =
        "(?:(?<=[" + word + "])(?![" + word + "])|(?<![" + word + "])(?=[" + word + "]))";
    std::string out;
    bool in_class = false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const std::string_view rest = pattern.substr(i);
        if (rest.starts_with(R"(\s)")) {
            out += in_class ? space : "[" + space + "]";
            i += 1;
        } else if (rest.starts_with(R"(\w)")) {
            out += in_class ? word : "[" + word + "]";
            i += 1;
        } else if (rest.starts_with(R"(\d)") && digits == Digits::ascii) {
            out += in_class ? "0-9" : "[0-9]";
            i += 1;
        } else if (rest.starts_with(R"(\b)") && !in_class) {
            out += boundary;
            i += 1;
        } else if (rest.starts_with(R"(\u3000)")) {
            out += R"(\x{3000})";
            i += 5;
        } else if (rest.front() == '\\' && rest.size() > 1) {
            out += rest.substr(0, 2); // an escaped character is never a class bracket
            i += 1;
        } else {
            if (rest.front() == '[')
                in_class = true;
            else if (rest.front() == ']')
                in_class = false;
            out += rest.front();
        }
    }
    return out;
}

} // namespace qm::masking
