#pragma once

#include <cstddef>
#include <string_view>

#include "mask/regex_engine.h"

namespace qm::masking {

// The prefecture-address rule's search.
//
// Searched plainly, the pattern may backtrack through the whole kana-kanji run after every
// prefecture character it tries to start at, so a long run without a usable municipality
// character can cost time quadratic in its length: PCRE2's interpreter (used where JIT is not
// available) takes minutes on 300 KB of 東. The JIT avoids that on the runs tried, but nothing
// promises it does for all. The search below gives exactly the pattern's matches in linear time
// with either engine, using what the pattern's shape implies:
//
// - The start set and the municipality characters are kanji, so the start character, the
//   optional 都道府県 (itself kanji), the greedy run and the municipality character all lie in
//   one maximal run of the class 一-龯 ぁ-ん ァ-ヴ ー (a "run").
// - A match starting at run index p needs a municipality character at some index k >= p + 2
//   (the start character and at least one run character come first) that is followed by at
//   least one tail character: either a further character of the run, or, after the run's last
//   character, an ASCII digit or "-".
// - So a run can hold a match only if it has such a municipality character; with K the last of
//   them, the leftmost match begins at the first prefecture character at index <= K - 2.
//
// Runs that cannot hold a match are skipped; at the first start that can, the anchored pattern
// takes the match, so its extent is the engine's own.
//
// The leftmost match of the prefecture-address rule that begins at or after `start` and at or
// before `last_start`, as the pattern would find it.
SearchStatus find_prefecture_address(std::string_view text, std::size_t start,
                                     std::size_t last_start, RegexMatch& match,
                                     const MatchLimits& limits);

} // namespace qm::masking
