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
using masking::Decision;
using masking::find_prefecture_address;
using masking::Finder;
using masking::FinderFactory;
using masking::holds_other_digits;
using masking::next_piece_cut;
using masking::Patterns;
using masking::patterns_for;
using masking::Replacement;
using masking::rewrite_with_rule;
using masking::RuleOutcome;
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
// the log the rules append to, and the text with the two buffers the rules write their results
// into by turns (see rewrite_with_rule). The text is `source` until a rule rewrites it, then the
// buffer that took the latest result. The rules are counted in the order the passes make them;
// only those in [from_rule, to_rule) are applied.
struct PIIRemover::Masking {
    // A masking of a whole text held in `text`, which ends up holding the result.
    Masking(const Patterns& patterns, const MatchLimits& limits, ScanSettings scan,
            ReplacementLog& log, std::string& text, std::string& spare)
        : patterns(patterns)
        , limits(limits)
        , scan(scan)
        , log(log)
        , buffers{&text, &spare}
        , current(0) {}
    // A masking of `source`, which no rule writes to (see result).
    Masking(const Patterns& patterns, const MatchLimits& limits, ScanSettings scan,
            ReplacementLog& log, std::string_view source, std::string& one, std::string& other)
        : patterns(patterns)
        , limits(limits)
        , scan(scan)
        , log(log)
        , source(source)
        , buffers{&one, &other} {}

    const Patterns& patterns;
    const MatchLimits& limits;
    ScanSettings scan;
    ReplacementLog& log;
    std::string_view source;
    std::array<std::string*, 2> buffers;
    int current = -1; // the buffer that holds the text, -1 while it is `source`
    std::size_t from_rule = 0;
    std::size_t to_rule = std::numeric_limits<std::size_t>::max();
    // When set, no rule from this one on is applied (so that pieces stop early when another
    // piece's rule stopped at the engine's limits, see mask_in_pieces).
    const std::atomic<std::size_t>* skip_from = nullptr;
    // When set, takes the log's size after each rule.
    std::vector<std::size_t>* rule_ends = nullptr;
    std::size_t next_rule = 0;                       // the count of rules made so far
    std::size_t stopped_at = std::string_view::npos; // the first rule whose scan stopped at
                                                     // the engine's limits

    std::string_view text() const {
        return current < 0 ? source : std::string_view(*buffers[static_cast<std::size_t>(current)]);
    }

    void rule(std::string_view category, const FinderFactory& make_finder, const Decision& decide) {
        const std::size_t index = next_rule++;
        if (index >= from_rule && index < to_rule &&
            (skip_from == nullptr || index < skip_from->load(std::memory_order_relaxed))) {
            const int out = current == 0 ? 1 : 0;
            const RuleOutcome outcome =
                rewrite_with_rule(text(), *buffers[static_cast<std::size_t>(out)], category,
                                  make_finder, decide, log, scan);
            if (outcome.replaced)
                current = out;
            if (outcome.stopped && stopped_at == std::string_view::npos)
                stopped_at = index;
        }
        if (rule_ends != nullptr)
            rule_ends->push_back(log.size());
    }

    // The whole text's result in the text given to the constructor.
    void finish_whole() {
        if (current == 1)
            buffers[0]->swap(*buffers[1]);
    }
    // The result of masking `source`: the buffer that holds it (which is left empty), or a copy
    // of `source` when no rule rewrote it.
    std::string result() {
        if (current < 0)
            return std::string(source);
        return std::move(*buffers[static_cast<std::size_t>(current)]);
    }
};

std::pair<std::vector<std::string>, ReplacementLog>
PIIRemover::clean_owned_text_in_pieces(std::string text) {
    if (!is_valid_utf8(text, pool_->threads()))
        text = to_valid_utf8(text);
    return mask_valid(text, &text);
}

std::pair<std::vector<std::string>, ReplacementLog>
PIIRemover::clean_valid_text_in_pieces(std::string_view text) {
    return mask_valid(text, nullptr);
}

std::pair<std::vector<std::string>, ReplacementLog> PIIRemover::mask_valid(std::string_view text,
                                                                           std::string* owned) {
    replacement_log = ReplacementLog();
    // Decided once: the rules never write a digit, so no pass adds one (see Digits).
    const bool other_digits = holds_other_digits(text, *pool_);
    std::vector<std::string> pieces = mask_in_pieces(text, other_digits);
    if (pieces.empty()) {
        std::string whole = owned != nullptr ? std::move(*owned) : std::string(text);
        mask_whole(whole, other_digits, 0);
        pieces.push_back(std::move(whole));
    }
    return {std::move(pieces), replacement_log};
}

std::pair<std::string, ReplacementLog> PIIRemover::clean_owned_text(std::string text) {
    auto [pieces, log] = clean_owned_text_in_pieces(std::move(text));
    return {joined(pieces), std::move(log)};
}

std::string PIIRemover::joined(std::vector<std::string>& pieces) {
    if (pieces.size() == 1)
        return std::move(pieces.front());
    std::vector<std::size_t> at{0};
    for (const std::string& piece : pieces)
        at.push_back(at.back() + piece.size());
    std::string text;
    text.resize(at.back());
    pool_->run(pieces.size(), [&](std::size_t i) {
        std::copy(pieces[i].begin(), pieces[i].end(),
                  text.begin() + static_cast<std::ptrdiff_t>(at[i]));
        std::string().swap(pieces[i]);
    });
    return text;
}

void PIIRemover::all_passes(Masking& masking) {
    birthdates_pass(masking);
    phone_numbers_pass(masking);
    addresses_pass(masking);
    medical_ids_pass(masking);
    names_pass(masking);
}

void PIIRemover::mask_whole(std::string& text, bool other_digits, std::size_t from_rule) {
    std::string spare;
    Masking masking{
        patterns_for(other_digits), *limits_, {*pool_, part_bytes_}, replacement_log, text, spare};
    masking.from_rule = from_rule;
    all_passes(masking);
    masking.finish_whole();
}

// A long text is cut into pieces (see next_piece_cut), several for each thread, so that a thread
// that is held up leaves its share to the others; each thread takes one piece after another and
// applies all the rules to it, one after another. No rule's match crosses a cut and at a cut a
// rule sees what it sees at the start of a text, so the pieces' texts joined and their logs merged
// rule by rule give the text and the log of the whole text masked at once, unless some rule's
// scan stops at the engine's limits in a piece: then that rule masks everything to the end of the
// whole text, from where the whole text's search began (which may lie in an earlier piece). So
// the first such rule (in the rules' order) is found, every piece is masked again from the text
// as given with the rules before it, the pieces are joined, and the whole text goes on from that
// rule at once, as one thread would mask it. Empty when the text is not cut.
std::vector<std::string> PIIRemover::mask_in_pieces(std::string_view text, bool other_digits) {
    const unsigned threads = pool_->threads();
    const std::size_t least = piece_bytes_ > 0 ? piece_bytes_ : kLeastPieceBytes;
    if (threads < 2 || text.size() / 2 < least)
        return {};
    constexpr std::size_t kPiecesPerThread = 8;
    const std::size_t size = std::max(least, text.size() / (threads * kPiecesPerThread));
    // Each search for a cut goes on to the end of the text if need be: one that stopped short
    // would be followed by another that looks back over the same white space (a long run of
    // white-space lines after a label holds no cut at all), so the text is walked once.
    std::vector<std::size_t> bounds{0};
    for (std::size_t from = size; from < text.size();) {
        const std::size_t cut = next_piece_cut(text, from, text.size());
        if (cut == std::string_view::npos || cut >= text.size())
            break;
        bounds.push_back(cut);
        from = cut + size;
    }
    if (bounds.size() < 2)
        return {};
    bounds.push_back(text.size());

    struct Piece {
        std::string text;
        std::size_t worker = 0;             // whose log holds its entries
        std::size_t log_begin = 0;          // where they begin there
        std::vector<std::size_t> rule_ends; // the log's size after each rule
    };
    // Each thread's log and buffers serve every piece it takes.
    struct Worker {
        ReplacementLog log;
        std::string one, other;
    };
    std::vector<Piece> pieces(bounds.size() - 1);
    std::vector<Worker> workers;
    const Patterns& patterns = patterns_for(other_digits);
    // Masks every piece with the rules before `to_rule`; `stop` takes the first rule whose scan
    // stopped in some piece.
    const auto mask_pieces = [&](std::size_t to_rule, std::atomic<std::size_t>* stop) {
        workers = std::vector<Worker>(std::min<std::size_t>(threads, pieces.size()));
        std::atomic<std::size_t> next_piece{0};
        pool_->run(workers.size(), [&](std::size_t w) {
            Worker& worker = workers[w];
            WorkerPool one_thread(1);
            for (std::size_t i; (i = next_piece.fetch_add(1)) < pieces.size();) {
                Piece& piece = pieces[i];
                piece.worker = w;
                piece.log_begin = worker.log.size();
                piece.rule_ends.clear();
                const std::string_view source = text.substr(bounds[i], bounds[i + 1] - bounds[i]);
                Masking masking{patterns, *limits_,   {one_thread, 0}, worker.log,
                                source,   worker.one, worker.other};
                masking.to_rule = to_rule;
                masking.skip_from = stop;
                masking.rule_ends = &piece.rule_ends;
                all_passes(masking);
                if (masking.stopped_at != std::string_view::npos && stop != nullptr) {
                    std::size_t first = stop->load();
                    while (masking.stopped_at < first &&
                           !stop->compare_exchange_weak(first, masking.stopped_at)) {
                    }
                }
                if (stop == nullptr || stop->load() == std::string_view::npos)
                    piece.text = masking.result();
            }
        });
    };
    // The pieces' logs of the rules before `rules`, merged rule by rule.
    const auto merged_log = [&](std::size_t rules) {
        std::vector<ReplacementLog::Run> runs;
        runs.reserve(rules * pieces.size());
        for (std::size_t rule = 0; rule < rules; ++rule)
            for (const Piece& piece : pieces)
                runs.push_back({piece.worker,
                                rule == 0 ? piece.log_begin : piece.rule_ends[rule - 1],
                                piece.rule_ends[rule]});
        std::vector<ReplacementLog> logs;
        logs.reserve(workers.size());
        for (Worker& worker : workers)
            logs.push_back(std::move(worker.log));
        return ReplacementLog::merged(std::move(logs), runs);
    };

    std::atomic<std::size_t> stop{std::string_view::npos};
    mask_pieces(std::numeric_limits<std::size_t>::max(), &stop);
    const std::size_t stopped_at = stop.load();
    if (stopped_at == std::string_view::npos) {
        replacement_log = merged_log(pieces.front().rule_ends.size());
        workers.clear();
        std::vector<std::string> texts;
        texts.reserve(pieces.size());
        for (Piece& piece : pieces)
            texts.push_back(std::move(piece.text));
        return texts;
    }
    mask_pieces(stopped_at, nullptr);
    replacement_log = merged_log(stopped_at);
    workers.clear();
    std::vector<std::string> texts;
    texts.reserve(pieces.size());
    for (Piece& piece : pieces)
        texts.push_back(std::move(piece.text));
    std::vector<std::string> whole;
    whole.push_back(joined(texts));
    mask_whole(whole.front(), other_digits, stopped_at);
    return whole;
}

std::string PIIRemover::one_pass(std::string_view text, void (PIIRemover::*pass)(Masking&)) {
    std::string out = well_formed(text);
    std::string spare;
    Masking masking{patterns_for(holds_other_digits(out, *pool_)),
                    *limits_,
                    {*pool_, part_bytes_},
                    replacement_log,
                    out,
                    spare};
    (this->*pass)(masking);
    masking.finish_whole();
    return out;
}

std::string PIIRemover::remove_birthdates(std::string_view text) {
    return one_pass(text, &PIIRemover::birthdates_pass);
}

std::string PIIRemover::remove_phone_numbers(std::string_view text) {
    return one_pass(text, &PIIRemover::phone_numbers_pass);
}

std::string PIIRemover::remove_addresses(std::string_view text) {
    return one_pass(text, &PIIRemover::addresses_pass);
}

std::string PIIRemover::remove_medical_ids(std::string_view text) {
    return one_pass(text, &PIIRemover::medical_ids_pass);
}

std::string PIIRemover::remove_names(std::string_view text) {
    return one_pass(text, &PIIRemover::names_pass);
}

void PIIRemover::birthdates_pass(Masking& masking) {
    const Patterns& p = masking.patterns;
    const MatchLimits& limits = masking.limits;
    constexpr std::string_view kCategory = "生年月日";

    // A birthdate after its label: the separators become one full-width colon.
    masking.rule(kCategory, search_with(p.explicit_birthdate, limits),
                 always("生年月日：[生年月日]"));
    // A Western year with its era year in parentheses, then month and day: 2019(R1)/5/1.
    masking.rule(kCategory, search_with(p.complex_date, limits), always(token(kCategory)));
    // A full Western date: only years 1900 to 2029 in ASCII digits.
    masking.rule(kCategory, search_with(p.full_date, limits),
                 [&](std::string_view match, std::string_view) -> std::optional<Replacement> {
                     if (test_at_start(p.year_test, match, limits) == SearchStatus::not_found)
                         return std::nullopt;
                     return Replacement{token(kCategory)};
                 });
    // A Japanese era date: era name, then era initial.
    masking.rule(kCategory, search_with(p.era_name_date, limits), always(token(kCategory)));
    masking.rule(kCategory, search_with(p.era_initial_date, limits), always(token(kCategory)));
}

void PIIRemover::phone_numbers_pass(Masking& masking) {
    const Patterns& p = masking.patterns;
    const MatchLimits& limits = masking.limits;
    constexpr std::string_view kCategory = "電話番号";

    // A telephone number with its area code in parentheses.
    masking.rule(kCategory, search_with(p.phone_with_parens, limits), always(token(kCategory)));
    // A telephone number with hyphens: the 3-4-4 shape of mobile numbers is left to the later
    // passes.
    masking.rule(kCategory, search_with(p.phone_with_hyphens, limits),
                 [&](std::string_view match, std::string_view) -> std::optional<Replacement> {
                     if (test_at_start(p.mobile_shape_test, match, limits) == SearchStatus::found)
                         return std::nullopt;
                     return Replacement{token(kCategory)};
                 });
    // A telephone number without separators.
    masking.rule(kCategory, search_with(p.phone_no_hyphens, limits), always(token(kCategory)));
}

void PIIRemover::addresses_pass(Masking& masking) {
    const Patterns& p = masking.patterns;
    const MatchLimits& limits = masking.limits;

    // A postal code.
    masking.rule("郵便番号", search_with(p.postal_code, limits), always("[郵便番号]"));
    // An address after its label: a line whose postal code is already masked is left to the
    // prefecture rule.
    masking.rule("住所", search_with(p.explicit_address, limits),
                 [](std::string_view match, std::string_view) -> std::optional<Replacement> {
                     if (match.find("[住所]") != std::string_view::npos ||
                         match.find("[郵便番号]") != std::string_view::npos)
                         return std::nullopt;
                     return Replacement{"住所：[住所]"};
                 });
    // An address that starts with a prefecture.
    masking.rule(
        "住所",
        [&limits]() -> Finder {
            return [&limits](std::string_view t, std::size_t start, std::size_t last_start,
                             RegexMatch& match) {
                return find_prefecture_address(t, start, last_start, match, limits);
            };
        },
        always("[住所]"));
}

void PIIRemover::medical_ids_pass(Masking& masking) {
    const Patterns& p = masking.patterns;
    const MatchLimits& limits = masking.limits;

    // Labelled IDs, bare IDs, then file numbers.
    masking.rule("ID", search_with(p.labelled_id, limits), always("[ID]"));
    masking.rule("ID", search_with(p.bare_id, limits), always("[ID]"));
    masking.rule("患者番号", search_with(p.file_number, limits), always("[患者番号]"));
}

void PIIRemover::names_pass(Masking& masking) {
    const Patterns& p = masking.patterns;
    const MatchLimits& limits = masking.limits;
    constexpr std::string_view kCategory = "氏名";

    // A name after its label.
    masking.rule(kCategory, search_with(p.explicit_name, limits), name_decision());
    // A name inside a file name.
    masking.rule(kCategory, search_with(p.filename_name, limits), name_decision("_[氏名]_"));
    // A name after an ID.
    masking.rule(kCategory, search_with(p.after_id_name, limits), name_decision());
    // A name after a number.
    masking.rule(kCategory, search_with(p.after_number_name, limits), name_decision());
}

std::string PIIRemover::get_summary_report() const {
    if (replacement_log.empty())
        return "個人情報は検出されませんでした。";

    // Categories in the order of their first entry; texts in log order, repeats included.
    constexpr std::size_t kShown = 3;
    const std::vector<ReplacementLog::Tally> groups = replacement_log.tally(kShown);
    std::string report = "=== 削除した個人情報 ===";
    for (const ReplacementLog::Tally& group : groups) {
        report += "\n\n";
        report += group.category;
        report += ": " + std::to_string(group.count) + "件";
        for (std::size_t i = 0; i < group.first.size(); ++i) {
            report += "\n  " + std::to_string(i + 1) + ". ";
            report += replacement_log[group.first[i]].text;
        }
        if (group.count > kShown)
            report += "\n  ... 他 " + std::to_string(group.count - kShown) + "件";
    }
    return report;
}

} // namespace qm