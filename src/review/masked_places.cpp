#include "review/masked_places.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "base/unicode.h"

namespace qm {

namespace {

constexpr std::string_view kAddress = "住所";
constexpr std::string_view kBirthdate = "生年月日";
constexpr std::string_view kName = "氏名";
constexpr std::string_view kFullWidthColon = "：";

// How far the reading of a text may branch before the places are given up: the readings of
// one token's neighbourhood are few, so a wide layer means a text built to be ambiguous.
constexpr std::size_t kMaxLayerWidth = 64;
constexpr std::size_t kMaxEnds = 16;
// How much of the literal text after a token is compared before a removal is looked up.
constexpr std::size_t kAfterBytes = 16;

std::string bracketed(std::string_view category) {
    std::string token = "[";
    token += category;
    token += ']';
    return token;
}

// The removed texts of one category, for looking up a stretch of the original.
struct Candidates {
    std::unordered_set<std::string_view> plain; // texts without a token in them
    std::set<std::size_t> plain_lengths;        // their lengths in bytes
    std::vector<std::string_view> with_tokens;  // texts that hold a token of an earlier rule
    // The log entries of each text, and how many of them have been given a place.
    std::unordered_map<std::string_view, std::vector<std::size_t>> entries;
    std::unordered_map<std::string_view, std::size_t> placed;
};

using CandidateMap = std::map<std::string, Candidates, std::less<>>;

bool holds_token(std::string_view text, const CandidateMap& candidates) {
    for (const auto& [category, unused] : candidates)
        if (text.find(bracketed(category)) != std::string_view::npos)
            return true;
    return false;
}

bool same_at(std::string_view text, std::size_t at, std::string_view part) {
    return at <= text.size() && text.size() - at >= part.size() &&
           text.compare(at, part.size(), part) == 0;
}

// The ends of the plain candidates of `candidates` found in `original` at `at`.
void plain_ends(const Candidates& candidates, std::string_view original, std::size_t at,
                std::vector<std::size_t>& ends) {
    for (std::size_t length : candidates.plain_lengths) {
        if (original.size() - at < length)
            break;
        if (candidates.plain.contains(original.substr(at, length)))
            ends.push_back(at + length);
    }
}

// The ends of `removed` read in `original` at `at`, where each token of an earlier rule in
// `removed` stands for one of that category's plain removals.
void removed_ends(std::string_view removed, std::string_view original, std::size_t at,
                  const CandidateMap& candidates, std::vector<std::size_t>& ends) {
    if (ends.size() >= kMaxEnds)
        return;
    // The first token in `removed`, if any.
    std::size_t token_at = std::string_view::npos;
    const Candidates* token_candidates = nullptr;
    std::size_t token_length = 0;
    for (const auto& [category, entry] : candidates) {
        const std::string token = bracketed(category);
        const std::size_t found = removed.find(token);
        if (found < token_at) {
            token_at = found;
            token_candidates = &entry;
            token_length = token.size();
        }
    }
    if (token_at == std::string_view::npos) {
        if (same_at(original, at, removed))
            ends.push_back(at + removed.size());
        return;
    }
    if (!same_at(original, at, removed.substr(0, token_at)))
        return;
    std::vector<std::size_t> inner;
    plain_ends(*token_candidates, original, at + token_at, inner);
    for (std::size_t end : inner)
        removed_ends(removed.substr(token_at + token_length), original, end, candidates, ends);
}

// A replacement token as it stands in the masked text.
struct Token {
    std::string_view category;
    std::size_t start = 0;                         // of the bare "[category]"
    std::size_t labelled = std::string_view::npos; // of "住所：[住所]", "生年月日：[生年月日]"
    std::size_t end = 0;
};

std::vector<Token> find_tokens(std::string_view masked, const CandidateMap& candidates) {
    std::vector<Token> tokens;
    for (const auto& [category, unused] : candidates) {
        const std::string token = bracketed(category);
        std::string label;
        if (category == kAddress || category == kBirthdate)
            label = std::string(category) + std::string(kFullWidthColon);
        for (std::size_t at = masked.find(token); at != std::string_view::npos;
             at = masked.find(token, at + token.size())) {
            Token found{category, at, std::string_view::npos, at + token.size()};
            if (!label.empty() && at >= label.size() &&
                masked.compare(at - label.size(), label.size(), label) == 0)
                found.labelled = at - label.size();
            tokens.push_back(found);
        }
    }
    std::sort(tokens.begin(), tokens.end(),
              [](const Token& a, const Token& b) { return a.start < b.start; });
    return tokens;
}

// One way of reading a token: as literal text of the original, or as a removal.
struct Reading {
    std::size_t from = 0; // position in the original before the token's stretch
    std::size_t to = 0;   // after it
    bool literal = false;
    bool labelled = false; // the token's labelled form
    std::string_view removed;
};

// The possible readings of a token from position `at` in the original, where the masked text's
// stretch before the token begins at `segment`; `after` is the start of the stretch after the
// token, which must follow a removal in the original.
void readings_of(const Token& token, std::size_t segment, std::size_t at, std::string_view original,
                 std::string_view masked, std::string_view after, const CandidateMap& candidates,
                 std::vector<Reading>& out) {
    const Candidates& own = candidates.find(token.category)->second;
    auto as_removal = [&](std::size_t token_start, bool labelled) {
        if (token_start < segment)
            return;
        const std::string_view before = masked.substr(segment, token_start - segment);
        if (!same_at(original, at, before))
            return;
        const std::size_t from = at + before.size();
        std::vector<std::size_t> ends;
        auto admit = [&](std::string_view removed) {
            return !labelled || removed.starts_with(token.category);
        };
        for (std::size_t length : own.plain_lengths) {
            if (original.size() - from < length)
                break;
            if (!same_at(original, from + length, after))
                continue;
            const std::string_view stretch = original.substr(from, length);
            if (own.plain.contains(stretch) && admit(stretch))
                out.push_back({at, from + length, false, labelled, stretch});
        }
        for (std::string_view removed : own.with_tokens) {
            if (!admit(removed))
                continue;
            ends.clear();
            removed_ends(removed, original, from, candidates, ends);
            for (std::size_t end : ends)
                out.push_back({at, end, false, labelled, removed});
        }
    };
    if (token.labelled != std::string_view::npos)
        as_removal(token.labelled, true);
    as_removal(token.start, false);
    const std::string_view through = masked.substr(segment, token.end - segment);
    if (same_at(original, at, through))
        out.push_back({at, at + through.size(), true, false, {}});
}

// Whether two readings of a token put the same text back: the same removal, or a labelled
// removal ("住所：東京都…" for "住所：[住所]") and the bare one after the same label.
bool same_result(const Reading& a, const Reading& b, const Token& token) {
    if (a.literal || b.literal)
        return a.literal == b.literal;
    if (a.labelled == b.labelled)
        return a.removed == b.removed;
    const Reading& labelled = a.labelled ? a : b;
    const Reading& bare = a.labelled ? b : a;
    const std::string label = std::string(token.category) + std::string(kFullWidthColon);
    return labelled.removed.size() == label.size() + bare.removed.size() &&
           labelled.removed.starts_with(label) && labelled.removed.ends_with(bare.removed);
}

// Counts of UTF-16 units, code points and lines up to each byte offset asked for, in order.
class Positions {
public:
    explicit Positions(std::string_view text)
        : text_(text) {}
    void advance_to(std::size_t offset) {
        while (pos_ < offset && pos_ < text_.size()) {
            const char32_t c = next_code_point(text_, pos_);
            units_ += c > 0xFFFF ? 2 : 1;
            ++code_points_;
            if (c == U'\n')
                ++line_;
        }
    }
    std::size_t units() const { return units_; }
    std::size_t code_points() const { return code_points_; }
    std::size_t line() const { return line_; }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t units_ = 0;
    std::size_t code_points_ = 0;
    std::size_t line_ = 1;
};

std::size_t utf16_length(std::string_view utf8) {
    std::size_t units = 0;
    for (std::size_t pos = 0; pos < utf8.size();)
        units += next_code_point(utf8, pos) > 0xFFFF ? 2 : 1;
    return units;
}

bool is_hiragana(char32_t c) {
    return c >= U'\u3041' && c <= U'\u309F';
}
bool is_digit_or_separator(char32_t c) {
    return (c >= U'0' && c <= U'9') || (c >= U'０' && c <= U'９') || c == U'-' || c == U'－' ||
           c == U'ー' || c == U'‐' || c == U'−' || c == U'：' || c == U':' || c == U'、' ||
           c == U'。' || c == U'・' || is_white_space(c);
}

// The numbering of an address block: kanji numerals and 丁目, 番地, 号.
bool is_block_numbering(char32_t c) {
    return std::u32string_view(U"〇一二三四五六七八九十百千丁目番地号").find(c) !=
           std::u32string_view::npos;
}

// Place names written in hiragana, which an address may hold.
constexpr std::array<std::string_view, 14> kHiraganaPlaces = {
    "ひたちなか", "かすみがうら", "つくばみらい", "さいたま", "つくば", "いわき", "みどり",
    "あわじ",     "いちき",       "うきは",       "みやま",   "えびの", "にかほ", "たつの",
};

// Words that count things, which no name begins with.
constexpr std::array<std::string_view, 12> kCounters = {
    "歳", "才", "日目", "病日", "回目", "回", "台", "週目", "時間", "ヶ月", "か月", "年目",
};

} // namespace

std::u16string to_utf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    for (std::size_t pos = 0; pos < utf8.size();) {
        const char32_t c = next_code_point(utf8, pos);
        if (c > 0xFFFF) {
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

bool looks_over_masked(std::string_view category, std::string_view removed) {
    if (category != kAddress && category != kName)
        return false;
    std::string_view body = removed;
    // A labelled address is logged with its label, which the count leaves out.
    if (category == kAddress && body.starts_with(kAddress))
        body.remove_prefix(kAddress.size());
    // An address's prefecture and block numbering do not count towards its length.
    if (category == kAddress) {
        for (std::string_view prefecture : {"都", "道", "府", "県"}) {
            const std::size_t at = body.find(prefecture);
            if (at != std::string_view::npos && at <= 3 * 3) {
                body.remove_prefix(at + prefecture.size());
                break;
            }
        }
    }
    if (category == kName) {
        for (std::string_view counter : kCounters)
            if (body.starts_with(counter))
                return true;
    }
    std::string rest(body);
    for (std::string_view place : kHiraganaPlaces)
        for (std::size_t at = rest.find(place); at != std::string::npos; at = rest.find(place))
            rest.replace(at, place.size(), "市");
    std::size_t letters = 0;
    bool hiragana = false;
    for (std::size_t pos = 0; pos < rest.size();) {
        const char32_t c = next_code_point(rest, pos);
        if (is_hiragana(c))
            hiragana = true;
        if (!is_digit_or_separator(c) && !(category == kAddress && is_block_numbering(c)))
            ++letters;
    }
    return hiragana || letters > 12;
}

MaskedPlaces locate_masked_places(std::string_view original, std::string_view masked,
                                  const ReplacementLog& log) {
    MaskedPlaces result;
    if (log.empty() || !is_valid_utf8(original) || !is_valid_utf8(masked)) {
        result.unplaced = log.size();
        return result;
    }
    CandidateMap candidates;
    for (std::size_t i = 0; i < log.size(); ++i) {
        const LogEntryView entry = log[i];
        Candidates& own = candidates[std::string(entry.category)];
        own.entries[entry.text].push_back(i);
    }
    for (auto& [category, own] : candidates) {
        for (const auto& [text, unused] : own.entries) {
            if (holds_token(text, candidates)) {
                own.with_tokens.push_back(text);
            } else {
                own.plain.insert(text);
                own.plain_lengths.insert(text.size());
            }
        }
        std::sort(own.with_tokens.begin(), own.with_tokens.end());
    }

    const std::vector<Token> tokens = find_tokens(masked, candidates);
    const std::size_t count = tokens.size();
    // The readings of token k are readings[first[k], first[k + 1]); each starts at a position
    // in the original where the stretch after token k - 1 begins.
    std::vector<Reading> readings;
    std::vector<std::size_t> first(count + 1, 0);
    std::vector<std::size_t> layer = {0};
    std::vector<std::size_t> next;
    for (std::size_t k = 0; k < count; ++k) {
        first[k] = readings.size();
        const std::size_t segment = k == 0 ? 0 : tokens[k - 1].end;
        const std::size_t next_start = k + 1 < count ? tokens[k + 1].start : masked.size();
        const std::string_view after = masked.substr(
            tokens[k].end, std::min<std::size_t>(kAfterBytes, next_start - tokens[k].end));
        for (std::size_t at : layer)
            readings_of(tokens[k], segment, at, original, masked, after, candidates, readings);
        next.clear();
        for (std::size_t i = first[k]; i < readings.size(); ++i)
            next.push_back(readings[i].to);
        std::sort(next.begin(), next.end());
        next.erase(std::unique(next.begin(), next.end()), next.end());
        if (next.empty() || next.size() > kMaxLayerWidth) {
            result.unplaced = log.size();
            return result;
        }
        layer.swap(next);
    }
    first[count] = readings.size();
    // Which readings lead to the whole original: from the end backwards.
    std::vector<bool> leads(readings.size(), false);
    const std::size_t tail_start = count == 0 ? 0 : tokens.back().end;
    const std::string_view tail = masked.substr(tail_start);
    std::vector<std::size_t> good; // positions after token k from which the rest can be read
    for (std::size_t at : layer)
        if (original.size() - at == tail.size() && same_at(original, at, tail))
            good.push_back(at);
    for (std::size_t k = count; k-- > 0;) {
        std::vector<std::size_t> before;
        for (std::size_t i = first[k]; i < first[k + 1]; ++i) {
            if (std::find(good.begin(), good.end(), readings[i].to) != good.end()) {
                leads[i] = true;
                before.push_back(readings[i].from);
            }
        }
        std::sort(before.begin(), before.end());
        before.erase(std::unique(before.begin(), before.end()), before.end());
        good.swap(before);
    }
    if (std::find(good.begin(), good.end(), std::size_t{0}) == good.end()) {
        result.unplaced = log.size();
        return result;
    }

    // Forwards again along the readings that lead to the whole original: a token is placed
    // when all of them read it as the same removal.
    std::vector<std::size_t> on_path = {0};
    std::vector<bool> entry_placed(log.size(), false);
    Positions positions(masked);
    for (std::size_t k = 0; k < count; ++k) {
        next.clear();
        const Reading* chosen = nullptr;
        bool agreed = true;
        for (std::size_t i = first[k]; i < first[k + 1]; ++i) {
            const Reading& reading = readings[i];
            if (!leads[i] ||
                std::find(on_path.begin(), on_path.end(), reading.from) == on_path.end())
                continue;
            next.push_back(reading.to);
            if (!chosen) {
                chosen = &reading;
            } else if (!same_result(*chosen, reading, tokens[k])) {
                agreed = false;
            } else if (reading.labelled && !chosen->labelled) {
                chosen = &reading; // the log's own entry, label and all
            }
        }
        std::sort(next.begin(), next.end());
        next.erase(std::unique(next.begin(), next.end()), next.end());
        on_path.swap(next);
        if (!chosen || !agreed || chosen->literal)
            continue;
        const Token& token = tokens[k];
        const std::size_t token_start = chosen->labelled ? token.labelled : token.start;
        MaskedPlace place;
        place.category = std::string(token.category);
        place.removed = std::string(chosen->removed);
        place.token = std::string(masked.substr(token_start, token.end - token_start));
        // The log entry: the first of this text not yet given a place, else the first.
        Candidates& own = candidates.find(token.category)->second;
        const std::vector<std::size_t>& same = own.entries.at(chosen->removed);
        std::size_t& placed = own.placed[chosen->removed];
        const std::size_t entry = placed < same.size() ? same[placed++] : same.front();
        entry_placed[entry] = true;
        place.entry = entry;
        positions.advance_to(token_start);
        place.start = positions.units();
        place.code_point_start = positions.code_points();
        place.line = positions.line();
        place.length = utf16_length(place.token);
        place.possibly_over_masked = looks_over_masked(place.category, place.removed);
        result.places.push_back(std::move(place));
    }
    result.unplaced =
        static_cast<std::size_t>(std::count(entry_placed.begin(), entry_placed.end(), false));
    return result;
}

RestoreTracker::RestoreTracker(std::vector<MaskedPlace> places)
    : places_(std::move(places)) {
    tracked_.reserve(places_.size());
    for (const MaskedPlace& place : places_)
        tracked_.push_back({place.start, to_utf16(place.token), to_utf16(place.removed)});
}

bool RestoreTracker::touches(std::size_t position, std::size_t removed) const {
    for (const Tracked& place : tracked_) {
        if (place.state == State::gone)
            continue;
        const std::size_t length =
            place.state == State::masked ? place.token.size() : place.removed.size();
        if (position + removed > place.start && position < place.start + length)
            return true;
    }
    return false;
}

void RestoreTracker::on_change(std::size_t position, std::size_t removed, std::size_t added,
                               std::u16string_view text) {
    for (Tracked& place : tracked_) {
        if (place.state == State::gone)
            continue;
        const std::u16string& shown = place.state == State::masked ? place.token : place.removed;
        const std::size_t end = place.start + shown.size();
        if (position + removed <= place.start && !(removed == 0 && position == end)) {
            // Wholly before the place (an insertion right at its start included).
            place.start = place.start + added - removed;
            continue;
        }
        if (position >= end)
            continue;
        // The edit touches the place.
        auto stands = [&](const std::u16string& what) {
            return place.start <= text.size() && text.size() - place.start >= what.size() &&
                   text.compare(place.start, what.size(), what) == 0;
        };
        if (removed == added && stands(shown))
            continue; // the same characters again (a change of format only)
        if (position == place.start && removed == shown.size()) {
            const std::u16string& other =
                place.state == State::masked ? place.removed : place.token;
            if (added == other.size() && stands(other)) {
                place.state = place.state == State::masked ? State::restored : State::masked;
                continue;
            }
        }
        place.state = State::gone;
    }
}

RestoreTracker::Decision RestoreTracker::restore(std::size_t index,
                                                 std::u16string_view text) const {
    Decision decision;
    const Tracked& place = tracked_.at(index);
    switch (place.state) {
    case State::restored:
        decision.message = "この箇所はすでに元に戻されています。";
        return decision;
    case State::gone:
        decision.message = "「" + places_[index].token +
                           "」が編集で変わったため、元の位置が分からず元に戻せません。";
        return decision;
    case State::masked:
        break;
    }
    if (place.start > text.size() || text.size() - place.start < place.token.size() ||
        text.compare(place.start, place.token.size(), place.token) != 0) {
        decision.message = "「" + places_[index].token +
                           "」が編集で変わったため、元の位置が分からず元に戻せません。";
        return decision;
    }
    decision.allowed = true;
    decision.restore = {place.start, place.token.size(), place.removed};
    return decision;
}

} // namespace qm
