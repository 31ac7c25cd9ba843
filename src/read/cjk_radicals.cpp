/*
 * Copies UTF-8 text while replacing CJK radical characters that have a table entry with their
 * ideographs, so only code points from the radical blocks cost a binary search.
 */
#include "read/cjk_radicals.h"

#include <algorithm>

#include "base/unicode.h"

namespace qm {

namespace {

bool in_radical_blocks(char32_t cp) {
    return cp >= 0x2E80 && cp <= 0x2FDF;
}

} // namespace

std::string unify_cjk_radicals(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const std::size_t start = pos;
        const char32_t cp = next_code_point(utf8, pos);
        if (in_radical_blocks(cp)) {
            const auto& table = detail::kRadicalToIdeograph;
            auto it = std::lower_bound(
                table.begin(), table.end(), cp,
                [](const detail::RadicalMapping& m, char32_t value) { return m.radical < value; });
            // lower_bound needs the table ascending by radical and may stop at a neighbouring
            // entry, so equality is tested; an unmapped radical falls through and keeps its bytes.
            if (it != table.end() && it->radical == cp) {
                append_utf8(out, it->ideograph);
                continue;
            }
        }
        out.append(utf8.substr(start, pos - start));
    }
    return out;
}

} // namespace qm
