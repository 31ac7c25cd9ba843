#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "mask/regex_engine.h"

// Applying one masking rule to a text: its left-to-right scan of matches, found in parts on the
// pool's threads for a long text, and the rewrite that replaces the accepted matches and logs
// them.

namespace qm {
class ReplacementLog;
class WorkerPool;
} // namespace qm

namespace qm::masking {

// What an accepted match turns into.
struct Replacement {
    std::string text;        // written in place of the match
    bool logs_group = false; // the log entry is the match's first group, not the whole match
};

// A rule's acceptance test and replacement: given the match and its first group (empty when
// the pattern has none), the replacement, or nullopt when the match is rejected and stays.
using Decision =
    std::function<std::optional<Replacement>(std::string_view match, std::string_view group)>;

// Finds a rule's leftmost match that begins at or after byte offset `start` and at or before
// `last_start` (Regex::kNoLastStart: anywhere after `start`).
using Finder = std::function<SearchStatus(std::string_view text, std::size_t start,
                                          std::size_t last_start, RegexMatch&)>;

// Makes the finder of one thread's part of a scan; a finder may remember what it found, so
// each thread has its own, and its searches must begin at ascending offsets.
using FinderFactory = std::function<Finder()>;

// The token a category is written as: "[" category "]".
std::string token(std::string_view category);

// How a text is cut for scanning: parts of about `part_bytes`, as many at once as the pool
// has threads.
struct ScanSettings {
    WorkerPool& pool;
    std::size_t part_bytes = 0; // 0: chosen from the text's length
};

// What one rule did to a text.
struct RuleOutcome {
    bool replaced = false; // some match was replaced: the result was written
    bool stopped = false;  // the scan stopped at the engine's limits
};

// Replaces all matches of one left-to-right scan of `in`: an accepted match is replaced and
// logged, a rejected one stays. Only when some match was replaced is the result written to
// `out` (its buffer reused, so the rules of a masking take turns with two buffers instead of
// allocating one each), which must not overlap `in`; otherwise `out` is left as it was. A scan
// that stopped at the engine's limits replaces the rest of the text by the category's token (see
// PIIRemover).
RuleOutcome rewrite_with_rule(std::string_view in, std::string& out, std::string_view category,
                              const FinderFactory& make_finder, const Decision& decide,
                              ReplacementLog& log, ScanSettings settings);

// The finder of a rule that is searched plainly with `regex`.
FinderFactory search_with(const Regex& regex, const MatchLimits& limits);

// Accepts every match: writes `replacement` and logs the whole match.
Decision always(std::string replacement);

// Runs an anchored acceptance test on a match. A test that could not finish counts as the
// answer that masks the match.
SearchStatus test_at_start(const Regex& test, std::string_view text, const MatchLimits& limits);

// The first place at or after `from` and before `until` where a text may be cut into pieces that
// are masked on their own (npos when there is none): just after a line feed whose last preceding
// character other than white space cannot be continued over white space by a rule's match (a
// label's last character or separator, a closing parenthesis, a kanji or katakana). No rule's
// match holds a line feed except over white space after such a character, so every match lies
// in one piece; and at the cut a rule sees before it only what it sees at the start of a text (a
// line feed is no word character).
std::size_t next_piece_cut(std::string_view text, std::size_t from, std::size_t until);

// The position of the first code point that begins at or after `pos`.
std::size_t code_point_boundary(std::string_view text, std::size_t pos);

} // namespace qm::masking
