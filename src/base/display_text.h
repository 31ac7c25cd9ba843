#pragma once

#include <string>
#include <string_view>

namespace qm {

// Text from outside the program (a provider's answer or error body) made safe to show on a
// terminal or in a status line: every control character other than line feed and tab becomes a
// visible escape, so an escape sequence is shown instead of executed. C0 controls and DEL are
// written as \xHH ("\x1b"), C1 controls (U+0080 to U+009F) as \uHHHH ("\u009b"); ill-formed
// UTF-8 becomes U+FFFD first. Everything else is unchanged.
std::string with_visible_controls(std::string_view text);

// The same for a name that must stay on its line (a file name in a header): line feed and tab
// become visible escapes too ("\x0a", "\x09").
std::string with_every_control_visible(std::string_view text);

} // namespace qm
