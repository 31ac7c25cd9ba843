#pragma once

#include <string>
#include <string_view>

namespace qm {

// Substitutes the document text into a prompt template, reading the template once from left to
// right: every "{text}" becomes the document text, "{{" becomes "{" and "}}" becomes "}". The
// document text is inserted as it is and never scanned again, so braces inside it mean nothing.
// Any other use of a brace (another field name, an empty or numbered field, "{text}" with a
// conversion, format options, attribute or index, a lone "{" or "}") throws Error with a
// Japanese message naming the position, counted in code points from 1.
std::string format_prompt(std::string_view prompt_template, std::string_view text);

} // namespace qm
