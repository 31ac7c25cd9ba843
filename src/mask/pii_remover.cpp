#include "mask/pii_remover.h"

#include <algorithm>
#include <atomic>
#include <bitset>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string.h>

#include "base/parallel.h"
#include "base/unicode.h"
#include "mask/regex_engine.h"

namespace qm {

const std::array<std::string_view, 60> MEDICAL_TERMS{
    // diagnoses and symptoms
    "統合失調症", "双極性障害", "うつ病", "不安障害", "適応障害", "認知症", "てんかん",
    "パーキンソン病", "糖尿病", "高血圧", "脂質異常症", "気管支喘息", "慢性閉塞性肺疾患", "心不全",
    "狭心症", "心筋梗塞", "脳梗塞", "脳出血", "くも膜下出血", "頭痛", "発熱", "咳嗽", "呼吸困難",
    "胸痛", "腹痛", "幻聴", "妄想", "幻覚", "被害念慮", "抑うつ", "不安",
    // drugs
    "リスペリドン", "オランザピン", "クエチアピン", "アリピプラゾール", "パリペリドン",
    "ハロペリドール", "レボメプロマジン", "リチウム", "バルプロ酸", "カルバマゼピン",
    "ラモトリギン", "フルボキサミン", "パロキセチン", "セルトラリン", "エスシタロプラム",
    "デュロキセチン", "ミルタザピン", "ボルチオキセチン", "ロラゼパム", "クロナゼパム",
    "ジアゼパム", "エチゾラム",
    // words for persons
    "医師", "看護師", "薬剤師", "患者", "家族", "母", "父"};

namespace {

// ---------------------------------------------------------------------------------------------
// Patterns

// The members of white space as the rules use \s (kWhiteSpaceRanges), as the body of a
// character class. PCRE2's own \s (with UCP) lacks U+001C..U+001F and includes U+180E, so it is
// written out.
std::string white_space_members() {
    const auto hex = [](char32_t c) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "\\x{%X}", static_cast<unsigned>(c));
        return std::string(buffer);
    };
    std::string members;
    for (const CodePointRange& range : kWhiteSpaceRanges)
        members +=
            range.first == range.last ? hex(range.first) : hex(range.first) + "-" + hex(range.last);
    return members;
}

// The members of a word character as the rules use \w: letters, digits and other numeric
// characters (circled numbers included), and the underscore. PCRE2 10.42's \w under UCP is
// exactly this, but later releases add combining marks and connector punctuation, so it is
// written out; \b is written out on top of it.
constexpr std::string_view kWordMembers = R"(\p{L}\p{N}_)";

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
std::string for_pcre2(std::string_view pattern, Digits digits) {
    const std::string space = white_space_members(), word(kWordMembers);
    const std::string boundary =
        "(?:(?<=[" + word + "])(?![" + word + "])|(?<![" + word + "])(?=[" + word + "]))";
    std::string out;
    bool in_class = false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const std::string_view rest = pattern.substr(i);
        if (rest.starts_with(R"(\s)")) {
            out += in_class ? space : "[" + space + "]";
            i += 1;
        } else if (rest.starts_with(R"(\w)")) {
            out += in_class ? word : "[" + word + "]";
            i += 1;
        } else if (rest.starts_with(R"(\d)") && digits == Digits::ascii) {
            out += in_class ? "0-9" : "[0-9]";
            i += 1;
        } else if (rest.starts_with(R"(\b)") && !in_class) {
            out += boundary;
            i += 1;
        } else if (rest.starts_with(R"(\u3000)")) {
            out += R"(\x{3000})";
            i += 5;
        } else if (rest.front() == '\\' && rest.size() > 1) {
            out += rest.substr(0, 2); // an escaped character is never a class bracket
            i += 1;
        } else {
            if (rest.front() == '[')
                in_class = true;
            else if (rest.front() == ']')
                in_class = false;
            out += rest.front();
        }
    }
    return out;
}

// The characters a decimal digit can be: the ASCII digits and everything outside ASCII except
// U+3000..U+9FFF (kana, kanji and CJK punctuation hold no decimal digit).
constexpr std::string_view kPossibleDigits = R"(0-9\x{80}-\x{2FFF}\x{A000}-\x{10FFFF})";

// The prefecture-address pattern; see find_prefecture_address for how it is searched.
constexpr std::string_view kPrefectureAddress =
    R"([東京大阪京都北海道青森岩手宮城秋田山形福島茨城栃木群馬埼玉千葉神奈川新潟富山石川福井山梨長野岐阜静岡愛知三重滋賀兵庫奈良和歌山鳥取島根岡山広島山口徳島香川愛媛高知福岡佐賀長崎熊本大分宮崎鹿児島沖縄][都道府県]{0,1}[一-龯ぁ-んァ-ヴー]+[市区町村郡]{1}[一-龯ぁ-んァ-ヴー0-9\-ー]+)";

// The two name forms shared by the name rules, as the capture group: two parts of one to five
// characters joined by white space, tried first, or one part of two to ten characters; kanji and
// katakana only.
constexpr std::string_view kNameForms =
    R"(([一-龯ァ-ヴー]{1,5}[\s\u3000]+[一-龯ァ-ヴー]{1,5}|[一-龯ァ-ヴー]{2,10}))";

// A rule every match of which begins with one of a few fixed strings (`starts`): the search
// skips to the first place where one of them begins, found by a fast substring search, and the
// pattern is searched from there. No match can begin before that place, so the matches are
// exactly those of a plain search. A plain search would try the pattern at every character
// that shares a first byte with one of the strings, and those are frequent among kanji.
struct LiteralLedRule {
    LiteralLedRule(Regex pattern, std::initializer_list<std::string_view> first_strings)
        : regex(std::move(pattern))
        , starts(first_strings) {}

    Regex regex;
    std::vector<std::string_view> starts;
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

// Every rule's pattern, compiled for one set of digits.
class Patterns {
public:
    explicit Patterns(Digits digits)
        : digits_(digits) {}

private:
    Regex rule(std::string_view pattern, bool anchored = false) const {
        return Regex(for_pcre2(pattern, digits_), anchored);
    }

    // A rule whose every match begins with a decimal digit, or with one of `also`. The leading
    // lookahead only restates what the pattern's first item requires, so the matches stay the
    // same; but from it PCRE2 can build a table of possible first bytes and skip kana, kanji and
    // ASCII letters without trying a match there, which it cannot do for \d under UCP, nor for
    // a pattern that begins with \b.
    Regex digit_led_rule(std::string_view pattern, std::string_view also = "") const {
        std::string hinted = "(?=[";
        hinted += digits_ == Digits::ascii ? std::string_view("0-9") : kPossibleDigits;
        hinted += also;
        hinted += "])";
        hinted += for_pcre2(pattern, digits_);
        return Regex(hinted);
    }

    Regex name_rule(std::string_view before, std::string_view after, bool anchored = false) const {
        std::string pattern(before);
        pattern += kNameForms;
        pattern += after;
        return rule(pattern, anchored);
    }

    Digits digits_;

public:
    // Pass 1: birthdates and other dates.
    LiteralLedRule explicit_birthdate{
        rule(R"(生年月日[：:\s]*([\d年月日明大昭平令和MTSHR\.\/\-\(\)]{6,}))"), {"生年月日"}};
    Regex complex_date = digit_led_rule(R"(\d{4}\([MTSHR]\d{1,3}\)[/\-\.]\d{1,2}[/\-\.]\d{1,2})");
    Regex full_date = digit_led_rule(R"(\d{4}[年/\-\.]\d{1,2}[月/\-\.]\d{1,2}日?)");
    Regex year_test = rule(R"((19\d{2}|20[0-2]\d))", true);
    Regex era_name_date = rule(R"([明大昭平令和]{1,2}\d{1,3}[年\.]\d{1,2}[月\.]\d{1,2}日?)");
    Regex era_initial_date = rule(R"([MTSHR]\d{1,3}[\.\/]\d{1,2}[\.\/]\d{1,2})");
    // Pass 2: telephone numbers.
    Regex phone_with_parens = rule(R"(\(\d{2,4}\)\s*\d{2,4}-\d{4})");
    Regex phone_with_hyphens = digit_led_rule(R"(\d{2,4}-\d{3,4}-\d{4})");
    Regex mobile_shape_test = rule(R"(\d{3}-\d{4})", true);
    Regex phone_no_hyphens = rule(R"(\b0\d{9,10}\b)");
    // Pass 3: postal codes and addresses.
    Regex postal_code = digit_led_rule(R"(〒?\d{3}-?\d{4})", "〒");
    LiteralLedRule explicit_address{rule(R"(住所[：:\s]*[^\n]+)"), {"住所"}};
    Regex prefecture_address = rule(kPrefectureAddress);
    Regex prefecture_address_here = rule(kPrefectureAddress, true);
    // Pass 4: patient and chart numbers.
    LiteralLedRule labelled_id{rule(R"((?:診察券|患者ID|患者番号|カルテ番号)[：:\s]*[\w\-]+)"),
                               {"診察券", "患者ID", "患者番号", "カルテ番号"}};
    Regex bare_id = rule(R"(ID[：:\s]*[\w\-]+)");
    Regex file_number = digit_led_rule(R"(\b\d{4,8}_)");
    // Pass 5: names.
    LiteralLedRule explicit_name{name_rule(R"((?:患者)?氏名[：:\s]*)", R"((?=\s|$|\n|/))"),
                                 {"患者氏名", "氏名"}};
    Regex filename_name = name_rule("_", "_");
    LiteralLedRule after_id_name{name_rule(R"(\[(?:患者番号|ID)\])", "_"), {"[患者番号]", "[ID]"}};
    Regex after_number_name =
        digit_led_rule(R"(\d+([一-龯]{1,5}[\s\u3000]+[一-龯]{1,5})(?=\s|$|\n))");
};

// The patterns for a text, compiled once per process on first use and shared read-only: those
// with \d as [0-9] unless the text holds a decimal digit outside ASCII.
const Patterns& ascii_digit_patterns() {
    static const Patterns compiled(Digits::ascii);
    return compiled;
}

// The position of the first code point that begins at or after `pos`.
std::size_t code_point_boundary(std::string_view text, std::size_t pos) {
    while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80)
        ++pos;
    return std::min(pos, text.size());
}

const Patterns& unicode_digit_patterns() {
    static const Patterns compiled(Digits::unicode);
    return compiled;
}

const Patterns& patterns_for(bool other_digits) {
    return other_digits ? unicode_digit_patterns() : ascii_digit_patterns();
}

// Whether the text holds a decimal digit outside ASCII; a long text is searched in parts on the
// pool's threads.
bool holds_other_digits(std::string_view text, WorkerPool& pool) {
    static const Regex other_digit(R"((?=[\x{80}-\x{2FFF}\x{A000}-\x{10FFFF}])\d)");
    static const MatchLimits unlimited;
    constexpr std::size_t kPart = std::size_t{4} << 20;
    const std::size_t parts = text.size() / kPart + 1;
    std::atomic<bool> found{false};
    pool.run(parts, [&](std::size_t i) {
        if (found)
            return;
        RegexMatch match;
        const std::size_t begin = code_point_boundary(text, i * kPart);
        const std::size_t end = code_point_boundary(text, (i + 1) * kPart);
        if (begin < end && other_digit.search(text, begin, match, unlimited,
                                              end >= text.size() ? Regex::kNoLastStart : end - 1) ==
                               SearchStatus::found)
            found = true;
    });
    return found;
}

// ---------------------------------------------------------------------------------------------
// Applying a rule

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

std::string token(std::string_view category) {
    return "[" + std::string(category) + "]";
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

// How a text is cut for scanning: parts of about `part_bytes`, as many at once as the pool
// has threads.
struct ScanSettings {
    WorkerPool& pool;
    std::size_t part_bytes = 0; // 0: chosen from the text's length
};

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

// Replaces all matches of one left-to-right scan: an accepted match is replaced and logged, a
// rejected one stays. The text is rewritten only when some match was replaced; the result is
// built in `spare`, which then takes the old text, so the rules of a pass reuse two buffers
// instead of allocating one each.
void apply_rule(std::string& text, std::string& spare, std::string_view category,
                const FinderFactory& make_finder, const Decision& decide, ReplacementLog& log,
                ScanSettings settings) {
    const std::string_view in = text;
    std::string& out = spare;
    std::size_t copied = 0; // in[0, copied) is already written to out
    bool replaced = false;
    RuleScan scan(in, make_finder, decide, settings);
    scan.run([&](Found& found) {
        if (found.status == SearchStatus::limit_exceeded) {
            // What lies ahead is unknown, so none of it goes out unscanned (see the header).
            const std::size_t pos = found.from;
            if (!replaced)
                out.clear();
            out.append(in.substr(copied, pos - copied));
            out += token(category);
            log.add(category, in.substr(pos));
            copied = in.size();
            replaced = true;
            return;
        }
        if (const std::optional<Replacement>& replacement = found.replacement) {
            if (!replaced) {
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
            replaced = true;
        }
    });
    if (!replaced)
        return;
    out.append(in.substr(copied));
    text.swap(out);
}

FinderFactory search_with(const Regex& regex, const MatchLimits& limits) {
    return [&regex, &limits]() -> Finder {
        return [&regex, &limits](std::string_view text, std::size_t start, std::size_t last_start,
                                 RegexMatch& match) {
            return regex.search(text, start, match, limits, last_start);
        };
    };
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

// Accepts every match: writes `replacement` and logs the whole match.
Decision always(std::string replacement) {
    return [replacement = std::move(replacement)](std::string_view, std::string_view) {
        return std::optional<Replacement>(Replacement{replacement});
    };
}

// Runs an anchored acceptance test on a match. A test that could not finish counts as the
// answer that masks the match.
SearchStatus test_at_start(const Regex& test, std::string_view text, const MatchLimits& limits) {
    RegexMatch match;
    return test.search(text, 0, match, limits);
}

// ---------------------------------------------------------------------------------------------
// The prefecture-address rule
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

// Byte length of the UTF-8 sequence that begins with `lead`.
std::size_t sequence_length(unsigned char lead) {
    return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// Every character of the run class (U+3041..U+9FAF) takes three bytes with a lead byte from
// E3 to E9; this decodes such a character at `pos` of well-formed UTF-8.
char32_t three_byte_character(std::string_view text, std::size_t pos) {
    const auto byte = [&](std::size_t i) {
        return static_cast<char32_t>(static_cast<unsigned char>(text[pos + i]));
    };
    return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
}

bool may_be_in_run(unsigned char lead) {
    return lead >= 0xE3 && lead <= 0xE9;
}

constexpr char32_t kKanjiFirst = U'\u4E00', kKanjiLast = U'\u9FAF'; // the range 一-龯

bool in_run_class(char32_t c) {
    return (c >= kKanjiFirst && c <= kKanjiLast) || (c >= U'\u3041' && c <= U'\u3093') ||
           (c >= U'\u30A1' && c <= U'\u30F4') || c == U'\u30FC';
}

bool is_municipality(char32_t c) {
    return c == U'市' || c == U'区' || c == U'町' || c == U'村' || c == U'郡';
}

// The pattern's first class: the characters of the forty-seven prefecture names, all kanji.
bool starts_prefecture(char32_t c) {
    static const std::bitset<kKanjiLast - kKanjiFirst + 1> starts = [] {
        std::bitset<kKanjiLast - kKanjiFirst + 1> set;
        for (char32_t s : std::u32string_view(
                 U"東京大阪都北海道青森岩手宮城秋田山形福島茨栃木群馬埼玉千葉神奈川新潟富石井梨長野"
                 U"岐阜静岡愛知三重滋賀兵庫良和歌鳥取根広口徳香媛高佐崎熊本分鹿児沖縄"))
            set.set(s - kKanjiFirst);
        return set;
    }();
    return c >= kKanjiFirst && c <= kKanjiLast && starts.test(c - kKanjiFirst);
}

SearchStatus find_prefecture_address(std::string_view text, std::size_t start,
                                     std::size_t last_start, RegexMatch& match,
                                     const MatchLimits& limits) {
    // The pattern holds no \d, so either set of patterns has it.
    const Patterns& p = ascii_digit_patterns();
    const auto lead = [&](std::size_t pos) { return static_cast<unsigned char>(text[pos]); };
    std::size_t pos = start;
    while (pos < text.size() && pos <= last_start) {
        // Walk one run: its length and the index of its last usable municipality character.
        const std::size_t run_begin = pos;
        std::size_t length = 0;                     // code points in the run
        std::optional<std::size_t> last_inner_city; // last municipality index not at the run's end
        bool last_is_city = false;
        while (pos < text.size() && may_be_in_run(lead(pos))) {
            const char32_t c = three_byte_character(text, pos);
            if (!in_run_class(c))
                break;
            if (last_is_city)
                last_inner_city = length - 1;
            last_is_city = is_municipality(c);
            pos += 3;
            ++length;
        }
        if (length == 0) { // not a run character: step over it
            pos += sequence_length(lead(pos));
            continue;
        }
        const bool tail_goes_on =
            pos < text.size() && ((text[pos] >= '0' && text[pos] <= '9') || text[pos] == '-');
        std::optional<std::size_t> last_city = last_inner_city;
        if (last_is_city && tail_goes_on)
            last_city = length - 1;
        if (!last_city || *last_city < 2)
            continue; // no match can begin in this run
        for (std::size_t index = 0; index + 2 <= *last_city; ++index) {
            const std::size_t candidate = run_begin + 3 * index;
            if (candidate > last_start)
                return SearchStatus::not_found;
            if (starts_prefecture(three_byte_character(text, candidate))) {
                const SearchStatus status =
                    p.prefecture_address_here.search(text, candidate, match, limits);
                if (status != SearchStatus::not_found)
                    return status;
                // Unreachable while the reasoning above holds; should it not, fall back to the
                // plain search, which is slow but never misses an address.
                return p.prefecture_address.search(text, start, match, limits, last_start);
            }
        }
    }
    return SearchStatus::not_found;
}

// ---------------------------------------------------------------------------------------------
// Names

bool is_medical_term(std::string_view name) {
    for (std::string_view term : MEDICAL_TERMS) {
        if (name.find(term) != std::string_view::npos)
            return true;
    }
    return false;
}

// The text with every occurrence of `what`, left to right and not overlapping, replaced.
std::string replace_all(std::string_view text, std::string_view what, std::string_view with) {
    std::string out;
    std::size_t pos = 0;
    for (std::size_t hit; (hit = text.find(what, pos)) != std::string_view::npos;) {
        out.append(text.substr(pos, hit - pos));
        out.append(with);
        pos = hit + what.size();
    }
    out.append(text.substr(pos));
    return out;
}

// The name rules' acceptance test and replacement: the captured name is checked against
// MEDICAL_TERMS and logged alone; `fixed` (when given) is written instead of the match,
// otherwise the match with the name replaced by "[氏名]".
Decision name_decision(std::optional<std::string_view> fixed = std::nullopt) {
    return [fixed](std::string_view match, std::string_view name) -> std::optional<Replacement> {
        if (is_medical_term(name))
            return std::nullopt;
        std::string text = fixed ? std::string(*fixed) : replace_all(match, name, "[氏名]");
        return Replacement{std::move(text), true};
    };
}

// Ill-formed input is repaired before any rule sees it (see the header).
std::string well_formed(std::string_view text) {
    return is_valid_utf8(text) ? std::string(text) : to_valid_utf8(text);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// ReplacementLog

ReplacementLog::ReplacementLog(std::initializer_list<LogEntry> entries) {
    for (const LogEntry& entry : entries)
        add(entry.category, entry.text);
}

void ReplacementLog::add(std::string_view category, std::string_view text) {
    if (!data_)
        data_ = std::make_shared<Data>();
    else if (data_.use_count() > 1)
        data_ = std::make_shared<Data>(*data_); // a copy shares the entries until one changes
    Data& data = *data_;
    // Entries come in runs of one category, so the last one is tried first.
    std::uint32_t index = 0;
    if (!data.entries.empty() && data.categories[data.entries.back().category] == category) {
        index = data.entries.back().category;
    } else {
        const auto known = std::find(data.categories.begin(), data.categories.end(), category);
        index = static_cast<std::uint32_t>(known - data.categories.begin());
        if (known == data.categories.end())
            data.categories.emplace_back(category);
    }
    // The texts go into blocks that never move, so the log grows without copying itself.
    constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
    if (data.texts.empty() ||
        data.texts.back().capacity() - data.texts.back().size() < text.size()) {
        data.texts.emplace_back();
        data.texts.back().reserve(std::max(kBlockBytes, text.size()));
    }
    std::string& block = data.texts.back();
    data.entries.push_back(
        {block.size(), text.size(), index, static_cast<std::uint32_t>(data.texts.size() - 1)});
    block += text;
}

LogEntryView ReplacementLog::operator[](std::size_t i) const {
    const Entry& entry = data_->entries[i];
    return {data_->categories[entry.category],
            std::string_view(data_->texts[entry.block]).substr(entry.offset, entry.length)};
}

bool ReplacementLog::operator==(const ReplacementLog& other) const {
    return std::equal(begin(), end(), other.begin(), other.end());
}

// ---------------------------------------------------------------------------------------------
// PIIRemover

PIIRemover::PIIRemover()
    : PIIRemover(MatchLimits::kDefaultMatchLimit) {}

PIIRemover::PIIRemover(std::uint32_t match_limit)
    : PIIRemover(match_limit, available_cores()) {}

PIIRemover::~PIIRemover() = default;
PIIRemover::PIIRemover(PIIRemover&&) noexcept = default;
PIIRemover& PIIRemover::operator=(PIIRemover&&) noexcept = default;

PIIRemover::PIIRemover(std::uint32_t match_limit, unsigned threads, std::size_t part_bytes)
    : limits_(std::make_shared<const MatchLimits>(match_limit))
    , pool_(std::make_unique<WorkerPool>(threads))
    , part_bytes_(part_bytes) {
    ascii_digit_patterns(); // compile on first construction rather than inside the first scan
}

std::pair<std::string, ReplacementLog> PIIRemover::clean_text(std::string_view text) {
    return clean_owned_text(std::string(text));
}

std::pair<std::string, ReplacementLog> PIIRemover::clean_owned_text(std::string text) {
    replacement_log = ReplacementLog();
    if (!is_valid_utf8(text, pool_->threads()))
        text = to_valid_utf8(text);
    {
        // Decided once: the rules never write a digit, so no pass adds one (see Digits).
        const bool other_digits = holds_other_digits(text, *pool_);
        std::string spare;
        birthdates_pass(text, spare, other_digits);
        phone_numbers_pass(text, spare, other_digits);
        addresses_pass(text, spare, other_digits);
        medical_ids_pass(text, spare, other_digits);
        names_pass(text, spare, other_digits);
    } // the spare buffer is given back before the log is copied
    return {std::move(text), replacement_log};
}

std::string PIIRemover::remove_birthdates(std::string_view text) {
    std::string out = well_formed(text);
    std::string spare;
    birthdates_pass(out, spare, holds_other_digits(out, *pool_));
    return out;
}

std::string PIIRemover::remove_phone_numbers(std::string_view text) {
    std::string out = well_formed(text);
    std::string spare;
    phone_numbers_pass(out, spare, holds_other_digits(out, *pool_));
    return out;
}

std::string PIIRemover::remove_addresses(std::string_view text) {
    std::string out = well_formed(text);
    std::string spare;
    addresses_pass(out, spare, holds_other_digits(out, *pool_));
    return out;
}

std::string PIIRemover::remove_medical_ids(std::string_view text) {
    std::string out = well_formed(text);
    std::string spare;
    medical_ids_pass(out, spare, holds_other_digits(out, *pool_));
    return out;
}

std::string PIIRemover::remove_names(std::string_view text) {
    std::string out = well_formed(text);
    std::string spare;
    names_pass(out, spare, holds_other_digits(out, *pool_));
    return out;
}

void PIIRemover::birthdates_pass(std::string& text, std::string& spare, bool other_digits) {
    const Patterns& p = patterns_for(other_digits);
    const MatchLimits& limits = *limits_;
    const ScanSettings scan{*pool_, part_bytes_};
    constexpr std::string_view kCategory = "生年月日";
    ReplacementLog& log = replacement_log;

    // A birthdate after its label: the separators become one full-width colon.
    apply_rule(text, spare, kCategory, search_with(p.explicit_birthdate, limits),
               always("生年月日：[生年月日]"), log, scan);
    // A Western year with its era year in parentheses, then month and day: 2019(R1)/5/1.
    apply_rule(text, spare, kCategory, search_with(p.complex_date, limits),
               always(token(kCategory)), log, scan);
    // A full Western date: only years 1900 to 2029 in ASCII digits.
    apply_rule(
        text, spare, kCategory, search_with(p.full_date, limits),
        [&](std::string_view match, std::string_view) -> std::optional<Replacement> {
            if (test_at_start(p.year_test, match, limits) == SearchStatus::not_found)
                return std::nullopt;
            return Replacement{token(kCategory)};
        },
        log, scan);
    // A Japanese era date: era name, then era initial.
    apply_rule(text, spare, kCategory, search_with(p.era_name_date, limits),
               always(token(kCategory)), log, scan);
    apply_rule(text, spare, kCategory, search_with(p.era_initial_date, limits),
               always(token(kCategory)), log, scan);
}

void PIIRemover::phone_numbers_pass(std::string& text, std::string& spare, bool other_digits) {
    const Patterns& p = patterns_for(other_digits);
    const MatchLimits& limits = *limits_;
    const ScanSettings scan{*pool_, part_bytes_};
    constexpr std::string_view kCategory = "電話番号";
    ReplacementLog& log = replacement_log;

    // A telephone number with its area code in parentheses.
    apply_rule(text, spare, kCategory, search_with(p.phone_with_parens, limits),
               always(token(kCategory)), log, scan);
    // A telephone number with hyphens: the 3-4-4 shape of mobile numbers is left to the later
    // passes.
    apply_rule(
        text, spare, kCategory, search_with(p.phone_with_hyphens, limits),
        [&](std::string_view match, std::string_view) -> std::optional<Replacement> {
            if (test_at_start(p.mobile_shape_test, match, limits) == SearchStatus::found)
                return std::nullopt;
            return Replacement{token(kCategory)};
        },
        log, scan);
    // A telephone number without separators.
    apply_rule(text, spare, kCategory, search_with(p.phone_no_hyphens, limits),
               always(token(kCategory)), log, scan);
}

void PIIRemover::addresses_pass(std::string& text, std::string& spare, bool other_digits) {
    const Patterns& p = patterns_for(other_digits);
    const MatchLimits& limits = *limits_;
    const ScanSettings scan{*pool_, part_bytes_};
    ReplacementLog& log = replacement_log;

    // A postal code.
    apply_rule(text, spare, "郵便番号", search_with(p.postal_code, limits), always("[郵便番号]"),
               log, scan);
    // An address after its label: a line whose postal code is already masked is left to the
    // prefecture rule.
    apply_rule(
        text, spare, "住所", search_with(p.explicit_address, limits),
        [](std::string_view match, std::string_view) -> std::optional<Replacement> {
            if (match.find("[住所]") != std::string_view::npos ||
                match.find("[郵便番号]") != std::string_view::npos)
                return std::nullopt;
            return Replacement{"住所：[住所]"};
        },
        log, scan);
    // An address that starts with a prefecture.
    apply_rule(
        text, spare, "住所",
        [&limits]() -> Finder {
            return [&limits](std::string_view t, std::size_t start, std::size_t last_start,
                             RegexMatch& match) {
                return find_prefecture_address(t, start, last_start, match, limits);
            };
        },
        always("[住所]"), log, scan);
}

void PIIRemover::medical_ids_pass(std::string& text, std::string& spare, bool other_digits) {
    const Patterns& p = patterns_for(other_digits);
    const MatchLimits& limits = *limits_;
    const ScanSettings scan{*pool_, part_bytes_};
    ReplacementLog& log = replacement_log;

    // Labelled IDs, bare IDs, then file numbers.
    apply_rule(text, spare, "ID", search_with(p.labelled_id, limits), always("[ID]"), log, scan);
    apply_rule(text, spare, "ID", search_with(p.bare_id, limits), always("[ID]"), log, scan);
    apply_rule(text, spare, "患者番号", search_with(p.file_number, limits), always("[患者番号]"),
               log, scan);
}

void PIIRemover::names_pass(std::string& text, std::string& spare, bool other_digits) {
    const Patterns& p = patterns_for(other_digits);
    const MatchLimits& limits = *limits_;
    const ScanSettings scan{*pool_, part_bytes_};
    constexpr std::string_view kCategory = "氏名";
    ReplacementLog& log = replacement_log;

    // A name after its label.
    apply_rule(text, spare, kCategory, search_with(p.explicit_name, limits), name_decision(), log,
               scan);
    // A name inside a file name.
    apply_rule(text, spare, kCategory, search_with(p.filename_name, limits),
               name_decision("_[氏名]_"), log, scan);
    // A name after an ID.
    apply_rule(text, spare, kCategory, search_with(p.after_id_name, limits), name_decision(), log,
               scan);
    // A name after a number.
    apply_rule(text, spare, kCategory, search_with(p.after_number_name, limits), name_decision(),
               log, scan);
}

std::string PIIRemover::get_summary_report() const {
    if (replacement_log.empty())
        return "個人情報は検出されませんでした。";

    // Categories in the order of their first entry; texts in log order, repeats included.
    std::vector<std::pair<std::string_view, std::vector<std::string_view>>> groups;
    for (const LogEntryView entry : replacement_log) {
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const auto& g) { return g.first == entry.category; });
        if (group == groups.end())
            group = groups.insert(groups.end(), {entry.category, {}});
        group->second.push_back(entry.text);
    }

    std::string report = "=== 削除した個人情報 ===";
    for (const auto& [category, texts] : groups) {
        report += "\n\n";
        report += category;
        report += ": " + std::to_string(texts.size()) + "件";
        for (std::size_t i = 0; i < texts.size() && i < 3; ++i) {
            report += "\n  " + std::to_string(i + 1) + ". ";
            report += texts[i];
        }
        if (texts.size() > 3)
            report += "\n  ... 他 " + std::to_string(texts.size() - 3) + "件";
    }
    return report;
}

} // namespace qm
