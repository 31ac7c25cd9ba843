#pragma once

#include <initializer_list>
#include <string_view>
#include <vector>

#include "mask/pattern_translation.h"
#include "mask/regex_engine.h"
#include "mask/rule_scan.h"

namespace qm::masking {

// A rule every match of which begins with one of a few fixed strings (`starts`): the search
// skips to the first place where one of them begins, found by a fast substring search, and the
// pattern is searched from there. No match can begin before that place, so the matches are
// exactly those of a plain search. A plain search would try the pattern at every character
// that shares a first byte with one of the strings, and those are frequent among kanji.
//
// That holds only while the strings cover the pattern: a label added to the pattern but not to
// the strings would never be found. So the rule reads the fixed texts every match of its pattern
// must begin with (see literal_prefixes) and refuses, with std::logic_error, strings that leave
// one of them uncovered.
struct LiteralLedRule {
    // `pattern` as the rule states it; it is compiled for `digits` (see for_pcre2).
    LiteralLedRule(std::string_view pattern, std::initializer_list<std::string_view> first_strings,
                   Digits digits);

    Regex regex;
    std::vector<std::string_view> starts;
};

// What the pattern shows about how its matches begin: texts such that every match begins with
// one of them. Read from the pattern's leading literal characters, escaped punctuation and
// groups of literal alternatives (optional ones included); anything else (a class, an escape
// such as \d, a lookaround, a repetition) ends what is known, so a pattern that begins with one
// gives the empty text.
std::vector<std::string> literal_prefixes(std::string_view pattern);

// The finder of a literal-led rule, for one thread's part of a scan: where each first string
// next occurs is remembered, so each is searched for once over the part.
FinderFactory search_with(const LiteralLedRule& rule, const MatchLimits& limits);

} // namespace qm::masking
