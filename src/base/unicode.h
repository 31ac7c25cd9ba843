#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace qm {

// UTF-8 helpers. Every length and position the program computes counts code points.

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Byte offset of the first ill-formed sequence; the size of the input when there is none.
std::size_t first_invalid_utf8_offset(std::string_view bytes);
// The same, for a long input checked in parts on up to `threads` threads at once.
std::size_t first_invalid_utf8_offset(std::string_view bytes, unsigned threads);
bool is_valid_utf8(std::string_view bytes, unsigned threads);

// Number of code points in well-formed UTF-8.
std::size_t count_code_points(std::string_view utf8);

// Decodes the code point that starts at byte `pos` of well-formed UTF-8 and advances `pos`
// past it.
char32_t next_code_point(std::string_view utf8, std::size_t& pos);

// Appends the UTF-8 form of a code point.
void append_utf8(std::string& out, char32_t code_point);

// Replaces every ill-formed sequence with U+FFFD, so the result is well-formed UTF-8.
std::string to_valid_utf8(std::string_view bytes);

// White space, one set for every rule that trims or matches it (the reader's trimming of
// recognised and PDF text, the reflow's trimming of lines, the masker's \s): U+0009..U+000D,
// U+001C..U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F and
// U+3000. U+180E, U+200B and U+FEFF are not white space.
struct CodePointRange {
    char32_t first;
    char32_t last;
};
inline constexpr std::array<CodePointRange, 10> kWhiteSpaceRanges{{{0x09, 0x0D},
                                                                   {0x1C, 0x20},
                                                                   {0x85, 0x85},
                                                                   {0xA0, 0xA0},
                                                                   {0x1680, 0x1680},
                                                                   {0x2000, 0x200A},
                                                                   {0x2028, 0x2029},
                                                                   {0x202F, 0x202F},
                                                                   {0x205F, 0x205F},
                                                                   {0x3000, 0x3000}}};

bool is_white_space(char32_t code_point);

// The text without the white space at its start and end. Ill-formed bytes are not white space
// and stay where they are.
std::string_view trim_white_space(std::string_view text);

} // namespace qm
