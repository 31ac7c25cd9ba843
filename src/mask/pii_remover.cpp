#include "mask/pii_remover.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <optional>

#include "base/parallel.h"
#include "base/unicode.h"
#include "mask/prefecture_address.h"
#include "mask/regex_engine.h"
#include "mask/rule_patterns.h"
#include "mask/rule_scan.h"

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

using masking::always;
using masking::apply_rule;
using masking::Decision;
using masking::find_prefecture_address;
using masking::Finder;
using masking::FinderFactory;
using masking::holds_other_digits;
using masking::next_piece_cut;
using masking::Patterns;
using masking::patterns_for;
using masking::Replacement;
using masking::ScanSettings;
using masking::search_with;
using masking::test_at_start;
using masking::token;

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
// PIIRemover

PIIRemover::PIIRemover()
    : PIIRemover(MatchLimits::kDefaultMatchLimit) {}

PIIRemover::PIIRemover(std::uint32_t match_limit)
    : PIIRemover(match_limit, available_cores()) {}

PIIRemover::~PIIRemover() = default;
PIIRemover::PIIRemover(PIIRemover&&) noexcept = default;
PIIRemover& PIIRemover::operator=(PIIRemover&&) noexcept = default;

PIIRemover::PIIRemover(std::uint32_t match_limit, unsigned threads, std::size_t part_bytes,
                       std::size_t piece_bytes)
    : limits_(std::make_shared<const MatchLimits>(match_limit))
    , pool_(std::make_unique<WorkerPool>(threads))
    , part_bytes_(part_bytes)
    , piece_bytes_(piece_bytes) {
    patterns_for(false); // compile on first construction rather than inside the first scan
}

std::pair<std::string, ReplacementLog> PIIRemover::clean_text(std::string_view text) {
    return clean_owned_text(std::string(text));
}

// What the passes of one masking share: the patterns and limits, how a rule's scan is cut up,
// the log the rules append to, and the buffer they build their results in (see apply_rule).
// The rules are counted in the order the passes make them; only those in [from_rule, to_rule)
// are applied.
struct PIIRemover::Masking {
    Masking(const Patterns& patterns, const MatchLimits& limits, ScanSettings scan,
            ReplacementLog& log, std::string& spare)
        : patterns(patterns)
        , limits(limits)
        , scan(scan)
        , log(log)
        , spare(spare) {}

    const Patterns& patterns;
    const MatchLimits& limits;
    ScanSettings scan;
    ReplacementLog& log;
    std::string& spare;
    std::size_t from_rule = 0;
    std::size_t to_rule = std::numeric_limits<std::size_t>::max();
    std::size_t next_rule = 0; // the count of rules made so far
    bool stopped = false;      // some rule's scan stopped at the engine's limits

    void rule(std::string& text, std::string_view category, const FinderFactory& make_finder,
              const Decision& decide) {
        const std::size_t index = next_rule++;
        if (index < from_rule || index >= to_rule)
            return;
        if (apply_rule(text, spare, category, make_finder, decide, log, scan))
            stopped = true;
    }
};

std::pair<std::string, ReplacementLog> PIIRemover::clean_owned_text(std::string text) {
    replacement_log = ReplacementLog();
    if (!is_valid_utf8(text, pool_->threads()))
        text = to_valid_utf8(text);
    // Decided once: the rules never write a digit, so no pass adds one (see Digits).
    const bool other_digits = holds_other_digits(text, *pool_);
    if (!mask_in_pieces(text, other_digits))
        mask_whole(text, other_digits, 0);
    return {std::move(text), replacement_log};
}

void PIIRemover::all_passes(std::string& text, Masking& masking) {
    birthdates_pass(text, masking);
    phone_numbers_pass(text, masking);
    addresses_pass(text, masking);
    medical_ids_pass(text, masking);
    names_pass(text, masking);
}

void PIIRemover::mask_whole(std::string& text, bool other_digits, std::size_t from_rule) {
    std::string spare;
    Masking masking{
        patterns_for(other_digits), *limits_, {*pool_, part_bytes_}, replacement_log, spare};
    masking.from_rule = from_rule;
    all_passes(text, masking);
}

// A long text is cut into pieces (see next_piece_cut), one for each thread, and the rules are
// applied to every piece on its own, one rule after another; the texts are joined and the logs
// merged rule by rule, which gives the text and the log of the whole text masked at once. When
// a rule's scan stops at the engine's limits in some piece, that rule masks everything to the
// end of the whole text: the pieces as they were before it are joined, and the whole text goes
// on from that rule at once. False when the text is not cut.
bool PIIRemover::mask_in_pieces(std::string& text, bool other_digits) {
    const unsigned threads = pool_->threads();
    const std::size_t least = piece_bytes_ > 0 ? piece_bytes_ : kLeastPieceBytes;
    if (threads < 2 || text.size() / 2 < least)
        return false;
    const std::size_t count = std::min<std::size_t>(threads, text.size() / least);
    std::vector<std::size_t> bounds{0};
    for (std::size_t i = 1; i < count; ++i) {
        const std::size_t from = std::max(bounds.back(), text.size() / count * i);
        const std::size_t cut = next_piece_cut(text, from, text.size() / count * (i + 1));
        if (cut != std::string_view::npos && cut < text.size())
            bounds.push_back(cut);
    }
    if (bounds.size() < 2)
        return false;
    bounds.push_back(text.size());

    struct Piece {
        std::string text, spare;
        ReplacementLog log;
        std::vector<std::size_t> rule_ends; // the log's size after each rule
        bool replaced = false;              // whether the latest rule rewrote the text
        bool stopped = false;
    };
    std::vector<Piece> pieces(bounds.size() - 1);
    pool_->run(pieces.size(), [&](std::size_t i) {
        pieces[i].text.assign(text, bounds[i], bounds[i + 1] - bounds[i]);
    });
    std::string().swap(text); // the pieces hold it now

    const Patterns& patterns = patterns_for(other_digits);
    const auto merged_log = [&](std::size_t rules) {
        std::vector<ReplacementLog::Run> runs;
        runs.reserve(rules * pieces.size());
        for (std::size_t rule = 0; rule < rules; ++rule)
            for (std::size_t i = 0; i < pieces.size(); ++i)
                runs.push_back(
                    {i, rule == 0 ? 0 : pieces[i].rule_ends[rule - 1], pieces[i].rule_ends[rule]});
        std::vector<ReplacementLog> logs;
        logs.reserve(pieces.size());
        for (Piece& piece : pieces)
            logs.push_back(std::move(piece.log));
        return ReplacementLog::merged(std::move(logs), runs);
    };
    // The texts of `which(piece)` joined, on every thread.
    const auto join = [&](const auto& which) {
        std::vector<std::size_t> at{0};
        for (Piece& piece : pieces)
            at.push_back(at.back() + which(piece).size());
        text.resize(at.back());
        pool_->run(pieces.size(), [&](std::size_t i) {
            std::string& piece_text = which(pieces[i]);
            std::copy(piece_text.begin(), piece_text.end(), text.begin() + at[i]);
            std::string().swap(pieces[i].text);
            std::string().swap(pieces[i].spare);
        });
    };

    for (std::size_t rule = 0;; ++rule) {
        std::atomic<bool> more_rules{false};
        pool_->run(pieces.size(), [&](std::size_t i) {
            Piece& piece = pieces[i];
            WorkerPool one_thread(1);
            Masking masking{patterns, *limits_, {one_thread, 0}, piece.log, piece.spare};
            masking.from_rule = rule;
            masking.to_rule = rule + 1;
            const std::size_t before = piece.log.size();
            all_passes(piece.text, masking);
            piece.replaced = piece.log.size() != before;
            piece.stopped = masking.stopped;
            piece.rule_ends.push_back(piece.log.size());
            if (masking.next_rule > rule + 1)
                more_rules = true;
        });
        if (std::any_of(pieces.begin(), pieces.end(), [](const Piece& p) { return p.stopped; })) {
            // Each piece as it was before this rule: the spare buffer holds it when the rule
            // rewrote the piece.
            replacement_log = merged_log(rule);
            join([](Piece& p) -> std::string& { return p.replaced ? p.spare : p.text; });
            mask_whole(text, other_digits, rule);
            return true;
        }
        if (!more_rules)
            break;
    }
    for (Piece& piece : pieces)
        std::string().swap(piece.spare);
    replacement_log = merged_log(pieces.front().rule_ends.size());
    join([](Piece& p) -> std::string& { return p.text; });
    return true;
}

std::string PIIRemover::remove_birthdates(std::string_view text) {
    std::string out = well_formed(text);
    std::string spare;
    Masking masking{patterns_for(holds_other_digits(out, *pool_)),
                    *limits_,
                    {*pool_, part_bytes_},
                    replacement_log,
                    spare};
    birthdates_pass(out, masking);
    return out;
}

std::string PIIRemover::remove_phone_numbers(std::string_view text) {
    std::string out = well_formed(text);
    std::string spare;
    Masking masking{patterns_for(holds_other_digits(out, *pool_)),
                    *limits_,
                    {*pool_, part_bytes_},
                    replacement_log,
                    spare};
    phone_numbers_pass(out, masking);
    return out;
}

std::string PIIRemover::remove_addresses(std::string_view text) {
    std::string out = well_formed(text);
    std::string spare;
    Masking masking{patterns_for(holds_other_digits(out, *pool_)),
                    *limits_,
                    {*pool_, part_bytes_},
                    replacement_log,
                    spare};
    addresses_pass(out, masking);
    return out;
}

std::string PIIRemover::remove_medical_ids(std::string_view text) {
    std::string out = well_formed(text);
    std::string spare;
    Masking masking{patterns_for(holds_other_digits(out, *pool_)),
                    *limits_,
                    {*pool_, part_bytes_},
                    replacement_log,
                    spare};
    medical_ids_pass(out, masking);
    return out;
}

std::string PIIRemover::remove_names(std::string_view text) {
    std::string out = well_formed(text);
    std::string spare;
    Masking masking{patterns_for(holds_other_digits(out, *pool_)),
                    *limits_,
                    {*pool_, part_bytes_},
                    replacement_log,
                    spare};
    names_pass(out, masking);
    return out;
}

void PIIRemover::birthdates_pass(std::string& text, Masking& masking) {
    const Patterns& p = masking.patterns;
    const MatchLimits& limits = masking.limits;
    constexpr std::string_view kCategory = "生年月日";

    // A birthdate after its label: the separators become one full-width colon.
    masking.rule(text, kCategory, search_with(p.explicit_birthdate, limits),
                 always("生年月日：[生年月日]"));
    // A Western year with its era year in parentheses, then month and day: 2019(R1)/5/1.
    masking.rule(text, kCategory, search_with(p.complex_date, limits), always(token(kCategory)));
    // A full Western date: only years 1900 to 2029 in ASCII digits.
    masking.rule(text, kCategory, search_with(p.full_date, limits),
                 [&](std::string_view match, std::string_view) -> std::optional<Replacement> {
                     if (test_at_start(p.year_test, match, limits) == SearchStatus::not_found)
                         return std::nullopt;
                     return Replacement{token(kCategory)};
                 });
    // A Japanese era date: era name, then era initial.
    masking.rule(text, kCategory, search_with(p.era_name_date, limits), always(token(kCategory)));
    masking.rule(text, kCategory, search_with(p.era_initial_date, limits),
                 always(token(kCategory)));
}

void PIIRemover::phone_numbers_pass(std::string& text, Masking& masking) {
    const Patterns& p = masking.patterns;
    const MatchLimits& limits = masking.limits;
    constexpr std::string_view kCategory = "電話番号";

    // A telephone number with its area code in parentheses.
    masking.rule(text, kCategory, search_with(p.phone_with_parens, limits),
                 always(token(kCategory)));
    // A telephone number with hyphens: the 3-4-4 shape of mobile numbers is left to the later
    // passes.
    masking.rule(text, kCategory, search_with(p.phone_with_hyphens, limits),
                 [&](std::string_view match, std::string_view) -> std::optional<Replacement> {
                     if (test_at_start(p.mobile_shape_test, match, limits) == SearchStatus::found)
                         return std::nullopt;
                     return Replacement{token(kCategory)};
                 });
    // A telephone number without separators.
    masking.rule(text, kCategory, search_with(p.phone_no_hyphens, limits),
                 always(token(kCategory)));
}

void PIIRemover::addresses_pass(std::string& text, Masking& masking) {
    const Patterns& p = masking.patterns;
    const MatchLimits& limits = masking.limits;

    // A postal code.
    masking.rule(text, "郵便番号", search_with(p.postal_code, limits), always("[郵便番号]"));
    // An address after its label: a line whose postal code is already masked is left to the
    // prefecture rule.
    masking.rule(text, "住所", search_with(p.explicit_address, limits),
                 [](std::string_view match, std::string_view) -> std::optional<Replacement> {
                     if (match.find("[住所]") != std::string_view::npos ||
                         match.find("[郵便番号]") != std::string_view::npos)
                         return std::nullopt;
                     return Replacement{"住所：[住所]"};
                 });
    // An address that starts with a prefecture.
    masking.rule(
        text, "住所",
        [&limits]() -> Finder {
            return [&limits](std::string_view t, std::size_t start, std::size_t last_start,
                             RegexMatch& match) {
                return find_prefecture_address(t, start, last_start, match, limits);
            };
        },
        always("[住所]"));
}

void PIIRemover::medical_ids_pass(std::string& text, Masking& masking) {
    const Patterns& p = masking.patterns;
    const MatchLimits& limits = masking.limits;

    // Labelled IDs, bare IDs, then file numbers.
    masking.rule(text, "ID", search_with(p.labelled_id, limits), always("[ID]"));
    masking.rule(text, "ID", search_with(p.bare_id, limits), always("[ID]"));
    masking.rule(text, "患者番号", search_with(p.file_number, limits), always("[患者番号]"));
}

void PIIRemover::names_pass(std::string& text, Masking& masking) {
    const Patterns& p = masking.patterns;
    const MatchLimits& limits = masking.limits;
    constexpr std::string_view kCategory = "氏名";

    // A name after its label.
    masking.rule(text, kCategory, search_with(p.explicit_name, limits), name_decision());
    // A name inside a file name.
    masking.rule(text, kCategory, search_with(p.filename_name, limits), name_decision("_[氏名]_"));
    // A name after an ID.
    masking.rule(text, kCategory, search_with(p.after_id_name, limits), name_decision());
    // A name after a number.
    masking.rule(text, kCategory, search_with(p.after_number_name, limits), name_decision());
}

std::string PIIRemover::get_summary_report() const {
    if (replacement_log.empty())
        return "個人情報は検出されませんでした。";

    // Categories in the order of their first entry; texts in log order, repeats included.
    struct Group {
        std::string_view category;
        std::size_t count = 0;
        std::array<std::string_view, 3> first{};
    };
    std::vector<Group> groups;
    for (const LogEntryView entry : replacement_log) {
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const Group& g) { return g.category == entry.category; });
        if (group == groups.end())
            group = groups.insert(groups.end(), Group{entry.category});
        if (group->count < group->first.size())
            group->first[group->count] = entry.text;
        ++group->count;
    }

    std::string report = "=== 削除した個人情報 ===";
    for (const Group& group : groups) {
        report += "\n\n";
        report += group.category;
        report += ": " + std::to_string(group.count) + "件";
        for (std::size_t i = 0; i < group.count && i < group.first.size(); ++i) {
            report += "\n  " + std::to_string(i + 1) + ". ";
            report += group.first[i];
        }
        if (group.count > 3)
            report += "\n  ... 他 " + std::to_string(group.count - 3) + "件";
    }
    return report;
}

} // namespace qm