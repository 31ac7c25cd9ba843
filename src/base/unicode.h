#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qm {

// UTF-8 helpers. Every length and position the program computes counts code points.

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Byte offset of the first ill-formed sequence; the size of the input when there is none.
std::size_t first_invalid_utf8_offset(std::string_view bytes);

// Number of code points in well-formed UTF-8.
std::size_t count_code_points(std::string_view utf8);

// Decodes the code point that starts at byte `pos` of well-formed UTF-8 and advances `pos`
// past it.
char32_t next_code_point(std::string_view utf8, std::size_t& pos);

// Appends the UTF-8 form of a code point.
void append_utf8(std::string& out, char32_t code_point);

// Replaces every ill-formed sequence with U+FFFD, so the result is well-formed UTF-8.
std::string to_valid_utf8(std::string_view bytes);

} // namespace qm
