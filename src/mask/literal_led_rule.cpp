#include "mask/literal_led_rule.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <stdexcept>
#include <string.h>
#include <string>

namespace qm::masking {

namespace {

// A text every match of a piece of pattern begins with; `complete` when the piece is that text
// exactly, so what follows the piece may extend it.
struct Prefix {
    std::string text;
    bool complete = true;
};

// Reads the leading literal texts of a pattern (see literal_prefixes).
class PrefixReader {
public:
    explicit PrefixReader(std::string_view pattern)
        : p_(pattern) {}

    std::vector<Prefix> whole() {
        std::vector<Prefix> prefixes = alternatives();
        if (pos_ < p_.size()) // an unbalanced ")": nothing is known
            return {{"", false}};
        return prefixes;
    }

private:
    // So many texts tell the rule nothing it can use; beyond this nothing is known.
    static constexpr std::size_t kMaxPrefixes = 64;

    bool at_end_of_sequence() const {
        return pos_ >= p_.size() || p_[pos_] == '|' || p_[pos_] == ')';
    }

    // Alternatives up to the ")" that closes the group, or the end of the pattern.
    std::vector<Prefix> alternatives() {
        std::vector<Prefix> all = sequence();
        while (pos_ < p_.size() && p_[pos_] == '|') {
            ++pos_;
            std::vector<Prefix> more = sequence();
            all.insert(all.end(), more.begin(), more.end());
        }
        return all;
    }

    // One alternative: its items joined while they are literal.
    std::vector<Prefix> sequence() {
        std::vector<Prefix> result{{"", true}};
        while (!at_end_of_sequence()) {
            std::optional<std::vector<Prefix>> item = literal_item();
            if (item)
                item = quantified(std::move(*item));
            if (item && item->size() * result.size() > kMaxPrefixes)
                result = {{"", true}}, item.reset();
            if (!item) {
                for (Prefix& prefix : result)
                    prefix.complete = false;
                while (!at_end_of_sequence())
                    skip_item();
                break;
            }
            std::vector<Prefix> joined;
            for (const Prefix& before : result) {
                if (!before.complete) {
                    joined.push_back(before);
                    continue;
                }
                for (const Prefix& after : *item)
                    joined.push_back({before.text + after.text, after.complete});
            }
            result = std::move(joined);
        }
        return result;
    }

    // A literal character or a group of literal alternatives, or nullopt (position unchanged
    // then) for anything else.
    std::optional<std::vector<Prefix>> literal_item() {
        const char c = p_[pos_];
        if (c == '(') {
            const std::size_t at = pos_;
            pos_ += p_.substr(pos_).starts_with("(?:") ? 3 : 1;
            if (pos_ == at + 1 && pos_ < p_.size() && p_[pos_] == '?') {
                pos_ = at; // a lookaround, a named group or an option setting
                return std::nullopt;
            }
            std::vector<Prefix> inner = alternatives();
            if (pos_ >= p_.size() || p_[pos_] != ')') {
                pos_ = at;
                return std::nullopt;
            }
            ++pos_;
            return inner;
        }
        if (c == '\\') {
            if (pos_ + 1 >= p_.size())
                return std::nullopt;
            const unsigned char next = static_cast<unsigned char>(p_[pos_ + 1]);
            if (next < 0x80 && std::isalnum(next))
                return std::nullopt; // a class, an assertion or a coded character
            const std::size_t length = code_point_length(pos_ + 1);
            std::vector<Prefix> item{{std::string(p_.substr(pos_ + 1, length)), true}};
            pos_ += 1 + length;
            return item;
        }
        if (std::string_view("[.^$*+?{").find(c) != std::string_view::npos)
            return std::nullopt;
        const std::size_t length = code_point_length(pos_);
        std::vector<Prefix> item{{std::string(p_.substr(pos_, length)), true}};
        pos_ += length;
        return item;
    }

    // The item as its quantifier leaves it: "?" adds the empty text, "+" keeps the texts but
    // ends them, any other repetition (which may repeat nothing) is not literal.
    std::optional<std::vector<Prefix>> quantified(std::vector<Prefix> item) {
        if (pos_ >= p_.size())
            return item;
        const char q = p_[pos_];
        if (q == '*' || q == '{')
            return std::nullopt;
        if (q != '?' && q != '+')
            return item;
        ++pos_;
        if (pos_ < p_.size() && (p_[pos_] == '?' || p_[pos_] == '+'))
            ++pos_; // lazy or possessive: the same texts can begin a match
        if (q == '?') {
            item.push_back({"", true});
        } else {
            for (Prefix& prefix : item)
                prefix.complete = false;
        }
        return item;
    }

    // Steps over one item that is not literal, nested groups and classes included.
    void skip_item() {
        const char c = p_[pos_];
        if (c == '\\') {
            pos_ = std::min(p_.size(), pos_ + 2);
        } else if (c == '[') {
            ++pos_;
            if (pos_ < p_.size() && p_[pos_] == '^')
                ++pos_;
            if (pos_ < p_.size() && p_[pos_] == ']')
                ++pos_; // a leading "]" is a member
            while (pos_ < p_.size() && p_[pos_] != ']')
                pos_ += p_[pos_] == '\\' ? 2 : 1;
            pos_ = std::min(p_.size(), pos_ + 1);
        } else if (c == '(') {
            ++pos_;
            while (pos_ < p_.size() && p_[pos_] != ')') {
                if (p_[pos_] == '|')
                    ++pos_;
                else
                    skip_item();
            }
            pos_ = std::min(p_.size(), pos_ + 1);
        } else {
            ++pos_;
        }
    }

    std::size_t code_point_length(std::size_t at) const {
        const unsigned char lead = static_cast<unsigned char>(p_[at]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        return std::min(length, p_.size() - at);
    }

    std::string_view p_;
    std::size_t pos_ = 0;
};

// The first occurrence of `what` in `text` that begins at or after `from` and at or before
// `last_start`, or npos.
std::size_t find_string(std::string_view text, std::string_view what, std::size_t from,
                        std::size_t last_start) {
    const std::size_t end = last_start >= text.size() - std::min(text.size(), what.size())
                                ? text.size()
                                : last_start + what.size();
    if (from >= end)
        return std::string_view::npos;
#if defined(__GLIBC__) || defined(__APPLE__)
    // The C library's memmem is vectorised; std::string_view::find tries every occurrence of
    // the first byte, which for a kanji is frequent.
    const void* found = memmem(text.data() + from, end - from, what.data(), what.size());
    return found ? static_cast<std::size_t>(static_cast<const char*>(found) - text.data())
                 : std::string_view::npos;
#else
    return text.substr(0, end).find(what, from);
#endif
}

} // namespace

std::vector<std::string> literal_prefixes(std::string_view pattern) {
    std::vector<std::string> texts;
    for (Prefix& prefix : PrefixReader(pattern).whole())
        texts.push_back(std::move(prefix.text));
    return texts;
}

LiteralLedRule::LiteralLedRule(std::string_view pattern,
                               std::initializer_list<std::string_view> first_strings, Digits digits)
    : regex(for_pcre2(pattern, digits))
    , starts(first_strings) {
    for (std::string_view start : starts) {
        if (start.empty())
            throw std::logic_error("a literal-led rule with an empty start string");
    }
    for (const std::string& prefix : literal_prefixes(pattern)) {
        const bool covered = std::any_of(starts.begin(), starts.end(), [&](std::string_view s) {
            return std::string_view(prefix).starts_with(s);
        });
        if (!covered)
            throw std::logic_error("the start strings of a literal-led rule miss matches of " +
                                   std::string(pattern) +
                                   (prefix.empty() ? std::string() : " beginning with " + prefix));
    }
}

// The finder of a literal-led rule, for one thread's part of a scan: where each first string
// next occurs is remembered, so each is searched for once over the part.
FinderFactory search_with(const LiteralLedRule& rule, const MatchLimits& limits) {
    return [&rule, &limits]() -> Finder {
        constexpr std::size_t kNone = std::string_view::npos;
        struct Known {
            std::size_t next = 0;           // the first occurrence at or after the last start
            std::size_t searched_up_to = 0; // with kNone: none begins at or before this
            bool valid = false;
        };
        return [&rule, &limits, known = std::vector<Known>(rule.starts.size())](
                   std::string_view text, std::size_t start, std::size_t last_start,
                   RegexMatch& match) mutable {
            std::size_t first = kNone;
            for (std::size_t k = 0; k < rule.starts.size(); ++k) {
                Known& at = known[k];
                const bool still_true =
                    at.valid &&
                    (at.next == kNone ? last_start <= at.searched_up_to : at.next >= start);
                if (!still_true) {
                    at.next = find_string(text, rule.starts[k], start, last_start);
                    at.searched_up_to = last_start;
                    at.valid = true;
                }
                if (at.next <= last_start)
                    first = std::min(first, at.next);
            }
            if (first == kNone)
                return SearchStatus::not_found;
            return rule.regex.search(text, first, match, limits, last_start);
        };
    };
}

} // namespace qm::masking
