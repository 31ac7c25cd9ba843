#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// A small wrapper around PCRE2 (8-bit code units, UTF-8 subjects) for the masker's rules.
//
// Patterns are compiled with UTF and UCP (Unicode classes for \d, \w and \b), line feed as the
// only newline, and JIT-compiled when the platform allows it. A compiled `Regex` is immutable and
// may be shared by any number of threads; each search brings its own `RegexMatch` and
// `MatchLimits`.
//
// Subjects must be well-formed UTF-8: searches pass PCRE2_NO_UTF_CHECK, because PCRE2 would
// otherwise re-validate the whole subject on every call and a scan over all matches of a long
// text would become quadratic. Callers validate once (`is_valid_utf8`) before the first search.

struct pcre2_real_code_8;
struct pcre2_real_match_data_8;
struct pcre2_real_match_context_8;

namespace qm {

// A byte range [begin, end) of the subject.
struct ByteSpan {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t size() const { return end - begin; }
};

// The resource limits of every search run with it. A search that reaches a limit stops and
// reports `SearchStatus::limit_exceeded`; what the text holds from there on is then unknown.
class MatchLimits {
public:
    // `match_limit` bounds the backtracking work of one search (PCRE2's match limit, which the
    // JIT and the interpreter both honour); the interpreter's heap use is bounded as well.
    explicit MatchLimits(std::uint32_t match_limit = kDefaultMatchLimit);
    ~MatchLimits();
    MatchLimits(const MatchLimits&) = delete;
    MatchLimits& operator=(const MatchLimits&) = delete;

    // Far above what any rule needs on real text, whatever its length (a 3 MB line needs a tiny
    // fraction of it), yet a runaway search stops after about 0.15 s on a current desktop.
    static constexpr std::uint32_t kDefaultMatchLimit = 100'000'000;

    pcre2_real_match_context_8* context() const { return context_; }

private:
    pcre2_real_match_context_8* context_;
};

// The outcome of one search.
enum class SearchStatus { found, not_found, limit_exceeded };

// The capture groups of the latest successful search; reusable across searches.
class RegexMatch {
public:
    RegexMatch();
    ~RegexMatch();
    RegexMatch(const RegexMatch&) = delete;
    RegexMatch& operator=(const RegexMatch&) = delete;

    // Group 0 is the whole match. A group that did not take part is reported as not `matched`.
    bool matched(std::size_t group) const;
    ByteSpan span(std::size_t group = 0) const;

private:
    friend class Regex;
    // The limits' match context with an offset limit of its own, for searches bounded by a
    // last start; copied from `bounded_from_` on first use.
    pcre2_real_match_context_8* bounded_context(const MatchLimits& limits, std::size_t last_start);

    pcre2_real_match_data_8* data_;
    std::size_t groups_set_ = 0; // ovector pairs the latest search set
    pcre2_real_match_context_8* bounded_ = nullptr;
    const MatchLimits* bounded_from_ = nullptr;
};

class Regex {
public:
    // Compiles the pattern; with `anchored` every match must begin at the search's start
    // offset. A pattern that fails to compile is a programming error: std::logic_error.
    explicit Regex(std::string_view pattern, bool anchored = false);
    ~Regex();
    Regex(Regex&& other) noexcept;
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;

    // Finds the leftmost match that begins at or after byte offset `start` of `subject`, which
    // must be well-formed UTF-8 with `start` on a code point boundary. With `last_start`, only a
    // match that begins at or before that offset is found (it may end after it), so a search
    // can be confined to one part of a text while its context stays the whole text.
    SearchStatus search(std::string_view subject, std::size_t start, RegexMatch& match,
                        const MatchLimits& limits, std::size_t last_start = kNoLastStart) const;

    static constexpr std::size_t kNoLastStart = static_cast<std::size_t>(-1);

private:
    pcre2_real_code_8* code_;
};

} // namespace qm
