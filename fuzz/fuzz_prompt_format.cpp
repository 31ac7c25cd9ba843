// Prompt substitution: the input up to the first NUL byte is the template, the rest the
// document text. Either the substitution succeeds or it throws qm::Error; with a template free
// of braces other than {text}, {{ and }} that holds {text} as a placeholder (not inside a doubled
// brace), the document appears in the result unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "base/unicode.h"
#include "fuzz_support.h"
#include "prompt/prompt_format.h"

namespace {

// Whether the template holds {text} as a placeholder: read from the left, a doubled brace is a
// literal one, so "{{text}}" is the literal text {text} and holds none.
bool has_placeholder(std::string_view prompt_template) {
    for (std::size_t i = 0; i < prompt_template.size(); ++i) {
        const std::string_view rest = prompt_template.substr(i);
        if (rest.starts_with("{{") || rest.starts_with("}}"))
            ++i;
        else if (rest.starts_with("{text}"))
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input =
        qm::to_valid_utf8(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::size_t split = input.find('\0');
    const std::string_view prompt_template =
        std::string_view(input).substr(0, split == std::string::npos ? input.size() : split);
    const std::string_view text =
        split == std::string::npos ? std::string_view() : std::string_view(input).substr(split + 1);
    try {
        const std::string prompt = qm::format_prompt(prompt_template, text);
        QM_FUZZ_CHECK(qm::is_valid_utf8(prompt));
        if (has_placeholder(prompt_template))
            QM_FUZZ_CHECK(prompt.find(text) != std::string::npos);
    } catch (const qm::Error& e) {
        QM_FUZZ_CHECK(qm::is_valid_utf8(e.what()));
    }
    return 0;
}
