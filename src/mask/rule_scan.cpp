#include "mask/rule_scan.h"

#include <algorithm>
#include <vector>

#include "base/parallel.h"
#include "base/unicode.h"
#include "mask/replacement_log.h"

namespace qm::masking {

std::string token(std::string_view category) {
    // Appended piece by piece: GCC 12 at -O3 takes "[" + std::string(...) for overlapping copies
    // (-Wrestrict).
    std::string text;
    text.reserve(category.size() + 2);
    text += '[';
    text += category;
    text += ']';
    return text;
}

std::size_t code_point_boundary(std::string_view text, std::size_t pos) {
    while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80)
        ++pos;
    return std::min(pos, text.size());
}

namespace {

// Characters after which a rule's match can go on over white space, line feeds included: the
// labels' last characters and separators ("生年月日", "住所", "患者ID", "氏名", "：", ":"), the
// closing parenthesis of an area code, and the kanji and katakana of names.
bool continues_over_white_space(char32_t c) {
    return c == U':' || c == U'\uFF1A' || c == U')' || c == U'D' ||
           (c >= 0x30A0 && c <= 0x30FF) ||                                 // katakana, ー
           (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || // CJK ideographs
           (c >= 0x20000 && c <= 0x3FFFF);
}

// ---------------------------------------------------------------------------------------------
// Scanning a text for a rule's matches, in parallel
//
// A rule scans the text left to right: it searches from the start, takes the match, and
// searches again from the end of the match (or one code point on, after an empty match), until
// a search finds nothing or reaches the engine's limits. Which matches the scan takes depends
// on the text alone, not on what the rule then does with them, so the scan can be found first
// and the text rewritten afterwards.
//
// For a long text the scan is found on several threads. The text is cut into parts at code
// point boundaries, and each part is scanned on its own, from its first byte, by searches that
// only take matches beginning inside the part (a match may reach past its end; every search
// sees the whole text, so lookbehinds and lookaheads see what they would). Then the parts' scans
// are joined in order, following the one true scan:
//
// - A search from position `at` finds the first match beginning at or after `at`. If a part's
//   scan searched from some `from` <= `at` and took a match beginning at `begin` >= `at`, no
//   match begins in [from, begin), so the true search from `at` takes that same match: the true
//   scan is in step with the part's scan and takes its next matches too.
// - A part's last search from `from` that found nothing means no match begins in [from, end of
//   part): a true scan that gets there goes on with the next part.
// - Otherwise (the true scan's position fell inside a match the part's scan took, after a match
//   that reached into the part from before) the searches are made again from the true
//   position until the two scans are in step once more or the part ends.
//
// Whether a search reaches the engine's limits depends only on the positions it tries (PCRE2
// counts its work afresh at each start position), so a part's search that stopped there stands
// for the true search only when both began at the same position; otherwise the search is made
// again from the true position. So the joined scan is, search for search, the scan one thread
// would make: the same matches and the same limit, hence the same masked text and log.

// One search of a scan that took a match or reached the engine's limits.
struct Found {
    SearchStatus status = SearchStatus::found; // found or limit_exceeded
    std::size_t from = 0;                      // where the search began
    ByteSpan whole;                            // the match
    ByteSpan group;                            // its first group (empty when it has none)
    std::size_t next = 0;                      // where the scan goes on after the match
    std::optional<Replacement> replacement;    // the rule's decision on a non-empty match
};

// The scan of one part [begin, end): the searches that took a match or stopped at the limits,
// and where its last search that found nothing began (npos when its last search stopped at the
// limits, or when it ended because the scan left the part).
struct PartScan {
    std::vector<Found> found;
    std::size_t nothing_from = std::string_view::npos;
};

// Runs one search; a match (with the rule's decision on it) or a stop at the limits is
// described as a Found. The decision depends on the match alone, so it is taken by whichever
// thread found the match.
SearchStatus search_once(const Finder& find, const Decision& decide, std::string_view text,
                         std::size_t from, std::size_t last_start, RegexMatch& match,
                         Found& found) {
    const SearchStatus status = find(text, from, last_start, match);
    found = Found{status, from, {}, {}, from, std::nullopt};
    if (status != SearchStatus::found)
        return status;
    found.whole = match.span(0);
    found.group = match.span(1);
    found.next = found.whole.end;
    if (found.whole.size() == 0) {
        // No rule's pattern matches the empty text; should one ever do so, the scan steps over
        // one code point rather than loop.
        found.next = found.whole.begin;
        if (found.next < text.size())
            next_code_point(text, found.next);
        return status;
    }
    found.replacement = decide(text.substr(found.whole.begin, found.whole.size()),
                               text.substr(found.group.begin, found.group.size()));
    return status;
}

// The last start of a search confined to a part that ends at `end`.
std::size_t last_start_before(std::string_view text, std::size_t end) {
    return end >= text.size() ? Regex::kNoLastStart : end - 1;
}

// Scans one part into `scan`, whose buffer is reused.
void scan_part(std::string_view text, const Finder& find, const Decision& decide, std::size_t begin,
               std::size_t end, PartScan& scan) {
    scan.found.clear();
    scan.nothing_from = std::string_view::npos;
    RegexMatch match;
    const std::size_t last_start = last_start_before(text, end);
    std::size_t pos = begin;
    while (pos < end) {
        Found found;
        const SearchStatus status = search_once(find, decide, text, pos, last_start, match, found);
        if (status == SearchStatus::not_found) {
            scan.nothing_from = pos;
            break;
        }
        pos = found.next;
        scan.found.push_back(std::move(found));
        if (status == SearchStatus::limit_exceeded)
            break;
    }
}

// Finds a rule's scan of a whole text, window by window: each window is cut into parts that are
// scanned in parallel and then joined, so what is held at once is one window's matches.
class RuleScan {
public:
    RuleScan(std::string_view text, const FinderFactory& make_finder, const Decision& decide,
             ScanSettings settings)
        : text_(text)
        , make_finder_(make_finder)
        , decide_(decide)
        , own_finder_(make_finder())
        , pool_(settings.pool) {
        part_bytes_ = settings.part_bytes;
        if (part_bytes_ == 0) {
            constexpr std::size_t kMinPart = std::size_t{256} << 10,
                                  kMaxPart = std::size_t{1} << 20;
            part_bytes_ = std::clamp(text.size() / pool_.threads() + 1, kMinPart, kMaxPart);
        }
        if (pool_.threads() == 1)
            part_bytes_ =
                std::max<std::size_t>(text.size(), 1); // the whole text, one search after another
    }

    // Hands each search of the scan that took a match or stopped at the limits, in order, to
    // `take`; a search that stopped at the limits is the last.
    using Taker = std::function<void(Found&)>;
    void run(const Taker& take) {
        while (!stopped_ && std::max(pos_, scanned_to_) < text_.size())
            scan_window(take);
    }

private:
    struct Part {
        std::size_t begin, end;
    };

    void scan_window(const Taker& take) {
        std::vector<Part> parts;
        // Every position in [pos_, scanned_to_) is known to begin no match.
        std::size_t begin = std::max(pos_, scanned_to_);
        for (unsigned i = 0; i < pool_.threads() && begin < text_.size(); ++i) {
            const std::size_t end =
                code_point_boundary(text_, std::min(text_.size(), begin + part_bytes_));
            parts.push_back({begin, end == begin ? text_.size() : end});
            begin = parts.back().end;
        }
        // The parts' buffers serve every window, so memory is not taken anew for each.
        scans_.resize(std::max(scans_.size(), parts.size()));
        if (parts.size() == 1) {
            scan_part(text_, make_finder_(), decide_, parts[0].begin, parts[0].end, scans_[0]);
        } else {
            pool_.run(parts.size(), [&](std::size_t i) {
                const Finder find = make_finder_();
                scan_part(text_, find, decide_, parts[i].begin, parts[i].end, scans_[i]);
            });
        }
        for (std::size_t i = 0; i < parts.size() && !stopped_; ++i)
            join(parts[i], scans_[i], take);
        scanned_to_ = parts.back().end;
    }

    // Follows the true scan through one part (see above).
    void join(const Part& part, PartScan& scan, const Taker& take) {
        if (pos_ >= part.end)
            return;
        // No match begins in [pos_, part.begin): the part before, or the window before, ended
        // with a search that found nothing there.
        std::size_t at = std::max(pos_, part.begin);
        std::size_t index = 0;
        const std::size_t last_start = last_start_before(text_, part.end);
        while (at < part.end) {
            const auto begins = [](const Found& f) {
                return f.status == SearchStatus::found ? f.whole.begin : f.from;
            };
            while (index < scan.found.size() && begins(scan.found[index]) < at)
                ++index;
            Found found;
            if (index < scan.found.size() && scan.found[index].from <= at &&
                (scan.found[index].status == SearchStatus::found || scan.found[index].from == at)) {
                found = std::move(scan.found[index++]); // in step with the part's scan
            } else if (index == scan.found.size() && scan.nothing_from <= at) {
                break; // nothing more begins in this part
            } else if (search_once(own_finder_, decide_, text_, at, last_start, match_, found) ==
                       SearchStatus::not_found) {
                break;
            }
            if (found.status == SearchStatus::limit_exceeded) {
                found.from = pos_; // the true search began here; none began in [pos_, at)
                stopped_ = true;
                take(found);
                return;
            }
            pos_ = at = found.next;
            take(found);
        }
    }

    std::string_view text_;
    const FinderFactory& make_finder_;
    const Decision& decide_;
    Finder own_finder_;
    RegexMatch match_;
    WorkerPool& pool_;
    std::size_t part_bytes_ = 0;
    std::vector<PartScan> scans_;
    std::size_t pos_ = 0;        // where the true scan's next search begins
    std::size_t scanned_to_ = 0; // the end of the windows scanned so far
    bool stopped_ = false;
};
} // namespace

RuleOutcome rewrite_with_rule(std::string_view in, std::string& out, std::string_view category,
                              const FinderFactory& make_finder, const Decision& decide,
                              ReplacementLog& log, ScanSettings settings) {
    std::size_t copied = 0; // in[0, copied) is already written to out
    RuleOutcome outcome;
    RuleScan scan(in, make_finder, decide, settings);
    scan.run([&](Found& found) {
        if (found.status == SearchStatus::limit_exceeded) {
            // What lies ahead is unknown, so none of it goes out unscanned (see the header).
            const std::size_t pos = found.from;
            if (!outcome.replaced)
                out.clear();
            out.append(in.substr(copied, pos - copied));
            out += token(category);
            log.add(category, in.substr(pos));
            copied = in.size();
            outcome.replaced = true;
            outcome.stopped = true;
            return;
        }
        if (const std::optional<Replacement>& replacement = found.replacement) {
            if (!outcome.replaced) {
                // Room for the text to grow by its replacements, so that the two buffers keep
                // serving every rule instead of being allocated anew whenever the text grew.
                out.clear();
                out.reserve(in.size() + in.size() / 16 + 64);
            }
            out.append(in.substr(copied, found.whole.begin - copied));
            out += replacement->text;
            const ByteSpan logged = replacement->logs_group ? found.group : found.whole;
            log.add(category, in.substr(logged.begin, logged.size()));
            copied = found.whole.end;
            outcome.replaced = true;
        }
    });
    if (outcome.replaced)
        out.append(in.substr(copied));
    return outcome;
}

std::size_t next_piece_cut(std::string_view text, std::size_t from, std::size_t until) {
    from = code_point_boundary(text, from);
    // Whether the last character before `from` other than white space allows a cut.
    bool may_cut = true;
    for (std::size_t back = from; back > 0;) {
        std::size_t start = back - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        std::size_t pos = start;
        const char32_t c = next_code_point(text, pos);
        if (!is_white_space(c)) {
            may_cut = !continues_over_white_space(c);
            break;
        }
        back = start;
    }
    for (std::size_t pos = from; pos < until && pos < text.size();) {
        if (text[pos] == '\n') {
            if (may_cut)
                return pos + 1;
            ++pos;
            continue;
        }
        const char32_t c = next_code_point(text, pos);
        if (!is_white_space(c))
            may_cut = !continues_over_white_space(c);
    }
    return std::string_view::npos;
}

FinderFactory search_with(const Regex& regex, const MatchLimits& limits) {
    return [&regex, &limits]() -> Finder {
        return [&regex, &limits](std::string_view text, std::size_t start, std::size_t last_start,
                                 RegexMatch& match) {
            return regex.search(text, start, match, limits, last_start);
        };
    };
}

Decision always(std::string replacement) {
    return [replacement = std::move(replacement)](std::string_view, std::string_view) {
        return std::optional<Replacement>(Replacement{replacement});
    };
}

SearchStatus test_at_start(const Regex& test, std::string_view text, const MatchLimits& limits) {
    RegexMatch match;
    return test.search(text, 0, match, limits);
}

} // namespace qm::masking
