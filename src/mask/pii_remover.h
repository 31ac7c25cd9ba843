#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mask/replacement_log.h"

namespace qm {

class MatchLimits;
class WorkerPool;

// Words that protect a candidate name from being masked.
extern const std::array<std::string_view, 60> MEDICAL_TERMS;

// Rule-based masker of personal information in Japanese medical text (UTF-8).
//
// The rules' patterns are compiled once per process and shared read-only by every masker; a
// masker holds only the log of its latest clean_text call, so one masker serves one caller at
// a time.
//
// Input that is not well-formed UTF-8 (callers normally validate first) is not rejected: every
// ill-formed byte sequence is replaced by U+FFFD before the rules run, so the result is always
// well-formed UTF-8 and the engine never reads a broken sequence.
//
// Should a search ever exceed the engine's match limits, the rule cannot tell what the rest of
// the text holds, so it does not let that text through: everything from the position where the
// search stopped to the end of the text is replaced by the rule's token ("[住所]", ...) and
// logged under the rule's category, so the report shows what was taken out.
class PIIRemover {
public:
    PIIRemover();
    ~PIIRemover();
    PIIRemover(PIIRemover&&) noexcept;
    PIIRemover& operator=(PIIRemover&&) noexcept;
    // A masker whose searches stop after `match_limit` units of backtracking work (see
    // MatchLimits); the default constructor uses MatchLimits::kDefaultMatchLimit.
    explicit PIIRemover(std::uint32_t match_limit);
    // A masker that works on a long text on up to `threads` threads at once: clean_text cuts a
    // text of at least twice `piece_bytes` (0: kLeastPieceBytes) into pieces of at least that
    // size where no rule's match can cross, several for each thread, and masks each piece on its
    // own, all the rules one after another; a rule's scan of a text that is not cut is found in
    // parts of about `part_bytes` (0: chosen from the text's length). The result never depends
    // on any of them. The other constructors use every core.
    PIIRemover(std::uint32_t match_limit, unsigned threads, std::size_t part_bytes = 0,
               std::size_t piece_bytes = 0);

    static constexpr std::size_t kLeastPieceBytes = std::size_t{64} << 10;

    // Runs the five passes in order; returns the masked text and this call's log (a copy:
    // later calls never change it). Never fails.
    std::pair<std::string, ReplacementLog> clean_text(std::string_view text);
    // The same for a text the caller gives up: its buffer becomes the masked text's, so the
    // whole text is never copied.
    std::pair<std::string, ReplacementLog> clean_owned_text(std::string text);
    // The same, but the masked text comes as the pieces it was masked in (one piece for a text
    // that was not cut), in order: their concatenation is clean_owned_text's text. For a caller
    // that writes the text out, so that it is never joined into one string.
    std::pair<std::vector<std::string>, ReplacementLog>
    clean_owned_text_in_pieces(std::string text);
    // The same for a text the caller keeps, already known to be well-formed UTF-8 (see
    // is_valid_utf8; it is not checked again): a text cut into pieces is never copied whole.
    std::pair<std::vector<std::string>, ReplacementLog>
    clean_valid_text_in_pieces(std::string_view text);

    // The report for the log of the latest clean_text call.
    std::string get_summary_report() const;

    // The passes; each appends to replacement_log.
    std::string remove_birthdates(std::string_view text);
    std::string remove_phone_numbers(std::string_view text);
    std::string remove_addresses(std::string_view text);
    std::string remove_medical_ids(std::string_view text);
    std::string remove_names(std::string_view text);

    ReplacementLog replacement_log;

private:
    struct Masking;

    // The five passes over one text from the rule `from_rule` on (counted from 0 in the order
    // the passes apply them), or over each of its pieces (see mask_in_pieces).
    void mask_whole(std::string& text, bool other_digits, std::size_t from_rule);
    std::vector<std::string> mask_in_pieces(std::string_view text, bool other_digits);
    // Masks a well-formed text; `owned` (when given) holds it and may be given up for it.
    std::pair<std::vector<std::string>, ReplacementLog> mask_valid(std::string_view text,
                                                                   std::string* owned);
    void all_passes(Masking& masking);
    // The texts joined, on every thread; the pieces are freed as they are copied.
    std::string joined(std::vector<std::string>& pieces);

    // The passes, on the text a Masking holds, already known to be well-formed UTF-8.
    void birthdates_pass(Masking& masking);
    void phone_numbers_pass(Masking& masking);
    void addresses_pass(Masking& masking);
    void medical_ids_pass(Masking& masking);
    void names_pass(Masking& masking);
    // One pass over a whole text given by a caller of remove_birthdates and the like.
    std::string one_pass(std::string_view text, void (PIIRemover::*pass)(Masking&));

    std::shared_ptr<const MatchLimits> limits_;
    std::unique_ptr<WorkerPool> pool_; // its threads start with the first long text
    std::size_t part_bytes_;
    std::size_t piece_bytes_;
};

} // namespace qm
