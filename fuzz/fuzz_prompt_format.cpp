// Prompt substitution: the input up to the first NUL byte is the template, the rest the
// document text. Either the substitution succeeds or it throws qm::Error; with a template free
// of braces other than {text}, {{ and }}, the document appears in the result unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "base/unicode.h"
#include "fuzz_support.h"
#include "prompt/prompt_format.h"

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
        if (prompt_template.find("{text}") != std::string_view::npos)
            QM_FUZZ_CHECK(prompt.find(text) != std::string::npos);
    } catch (const qm::Error& e) {
        QM_FUZZ_CHECK(qm::is_valid_utf8(e.what()));
    }
    return 0;
}
