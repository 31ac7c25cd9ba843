#pragma once

#include <string>
#include <string_view>

// How the rules' patterns, written with the meanings the masker gives \s, \w, \b and \d, are
// turned into what PCRE2 must see.

namespace qm::masking {

// Which characters a decimal digit (\d) can be in the text being masked. Under UCP, PCRE2's \d
// is every character of the Unicode category Nd; testing that means a lookup of the character's
// properties wherever a rule tries a match, and PCRE2 can then not skip ahead to the few places
// where a match could begin. Most text holds no decimal digit beyond ASCII's 0-9, and on such a
// text \d and [0-9] match exactly the same characters, so the rules are compiled a second time
// with \d written as [0-9], and that set serves every text without another decimal digit. The
// replacements the rules write hold no digit, and a name a rule keeps is already part of the
// text, so a text without other digits stays so through every pass.
enum class Digits { unicode, ascii };

// Turns a rule's pattern, written as the rule states it, into what PCRE2 must see: \s and \w
// become their classes written out (inside a class, just the members), \b the boundary between
// such a word character and anything else (or the ends of the text), and \u3000 becomes
// \x{3000}; with Digits::ascii, \d becomes [0-9]. With UTF and UCP, PCRE2 reads \d (any decimal
// digit) and $ (end of text or before a final line feed) as the rules mean them, and ranges such
// as 一-龯 or 0-9 are code point ranges.
std::string for_pcre2(std::string_view pattern, Digits digits);

// The characters a decimal digit can be: the ASCII digits and everything outside ASCII except
// U+3000..U+9FFF (kana, kanji and CJK punctuation hold no decimal digit).
constexpr std::string_view kPossibleDigits = R"(0-9\x{80}-\x{2FFF}\x{A000}-\x{10FFFF})";

} // namespace qm::masking
