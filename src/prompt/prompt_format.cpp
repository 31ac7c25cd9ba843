#include "prompt/prompt_format.h"

#include "base/errors.h"
#include "base/unicode.h"

namespace qm {
namespace {

constexpr std::string_view kField = "text";
constexpr std::string_view kPrefix = "プロンプトの書式エラー: ";
constexpr std::string_view kHint = "中括弧を文字として使うには「{{」「}}」と書いてください。";

// 1-based position, in code points, of the byte offset within the template.
std::string position_of(std::string_view prompt_template, std::size_t byte_offset) {
    return std::to_string(count_code_points(prompt_template.substr(0, byte_offset)) + 1);
}

// The field as the message shows it: at most kShownField code points of its name.
constexpr std::size_t kShownField = 30;
std::string shown_field(std::string_view name) {
    std::size_t code_points = 0;
    std::size_t shown = name.size();
    for (std::size_t i = 0; i < name.size(); ++i) {
        if ((static_cast<unsigned char>(name[i]) & 0xC0) != 0x80 && code_points++ == kShownField) {
            shown = i;
            break;
        }
    }
    // Appended piece by piece: GCC 12 at -O3 takes "{" + std::string(...) for overlapping copies
    // (-Wrestrict).
    std::string field;
    field.reserve(shown + 5);
    field += '{';
    field += name.substr(0, shown);
    field += shown < name.size() ? "…}" : "}";
    return field;
}

[[noreturn]] void fail(std::string_view prompt_template, std::size_t byte_offset,
                       std::string_view what) {
    throw Error(std::string(kPrefix) + position_of(prompt_template, byte_offset) + "文字目に" +
                std::string(what) + std::string(kHint));
}

} // namespace

std::string format_prompt(std::string_view prompt_template, std::string_view text) {
    std::string out;
    out.reserve(prompt_template.size() + text.size());
    std::size_t pos = 0;
    while (pos < prompt_template.size()) {
        const std::size_t brace = prompt_template.find_first_of("{}", pos);
        if (brace == std::string_view::npos) {
            out.append(prompt_template.substr(pos));
            break;
        }
        out.append(prompt_template.substr(pos, brace - pos));
        const char c = prompt_template[brace];
        const bool doubled = brace + 1 < prompt_template.size() && prompt_template[brace + 1] == c;
        if (doubled) {
            out += c;
            pos = brace + 2;
            continue;
        }
        if (c == '}')
            fail(prompt_template, brace, "対になる「{」のない「}」があります。");
        // An opening brace starts a field, which runs to the next closing brace.
        const std::size_t close = prompt_template.find_first_of("{}", brace + 1);
        if (close == std::string_view::npos || prompt_template[close] == '{')
            fail(prompt_template, brace, "閉じられていない「{」があります。");
        const std::string_view name = prompt_template.substr(brace + 1, close - brace - 1);
        if (name != kField)
            fail(prompt_template, brace,
                 "使えないフィールド「" + shown_field(name) +
                     "」があります。使えるフィールドは「{text}」だけです。");
        out.append(text);
        pos = close + 1;
    }
    return out;
}

} // namespace qm
