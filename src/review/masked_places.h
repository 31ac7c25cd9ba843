#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "mask/replacement_log.h"

// The way back from a replacement of the masking: where each replacement stands in the masked
// text, which of them look like over-masking, and where the removed text can go back after the
// reviewer has edited the text.

namespace qm {

// The mark of a replacement that may have taken more than personal information.
inline constexpr std::string_view kPossibleOverMasking = "過剰な削除の可能性";

// One replacement as it stands in the masked text.
struct MaskedPlace {
    std::string category;   // the log's category: "氏名", "住所", ...
    std::string removed;    // what goes back: the removed text as the log holds it
    std::string token;      // what stands in its place: "[氏名]", "住所：[住所]", ...
    std::size_t entry = 0;  // the index of its entry in the log
    std::size_t start = 0;  // of the token in the masked text, in UTF-16 code units
    std::size_t length = 0; // of the token, in UTF-16 code units
    std::size_t code_point_start = 0; // of the token, in code points
    std::size_t line = 1;             // the line of the token, counted from 1
    bool possibly_over_masked = false;
    bool operator==(const MaskedPlace&) const = default;
};

// Where the replacements of one masking stand.
struct MaskedPlaces {
    std::vector<MaskedPlace> places; // in text order
    // Log entries with no place of their own: their token was taken into a later replacement,
    // or the text allows more than one reading of where it stood.
    std::size_t unplaced = 0;
};

// Finds the place of each replacement that `log` records for the masking of `original` into
// `masked`. A token is placed only when every way of reading `masked` as `original` with the
// log's removals put back agrees on what stood there; a token that may be literal text of the
// original, or may stand for different removals, is left unplaced, so that nothing is ever put
// back at a wrong place. Texts that are not well-formed UTF-8 give no places.
MaskedPlaces locate_masked_places(std::string_view original, std::string_view masked,
                                  const ReplacementLog& log);

// Whether a removal looks like more than personal information: a 住所 or 氏名 removal of more
// than 12 letters, one with hiragana (hiragana place names aside), or a 氏名 removal that
// begins with a counter (歳, 日目, 回, 台 ...), such as 「歳　男性」 after an age.
bool looks_over_masked(std::string_view category, std::string_view removed);

// The UTF-16 form of a UTF-8 text (as an editor counts its positions).
std::u16string to_utf16(std::string_view utf8);

// Follows the masked places through the reviewer's edits and decides where a removed text may
// go back. Positions are the editor's, in UTF-16 code units.
class RestoreTracker {
public:
    enum class State {
        masked,   // the token stands at its place
        restored, // the removed text stands there instead
        gone,     // an edit changed the token; its place is no longer known
    };

    // What a restore writes: the stretch [start, start + length) of the editor's text becomes
    // `text`.
    struct Restore {
        std::size_t start = 0;
        std::size_t length = 0;
        std::u16string text;
    };
    // A restore, or why there is none (`message` for the reviewer).
    struct Decision {
        bool allowed = false;
        Restore restore;
        std::string message;
    };

    explicit RestoreTracker(std::vector<MaskedPlace> places);

    const std::vector<MaskedPlace>& places() const { return places_; }
    State state(std::size_t index) const { return tracked_[index].state; }
    // The place's current start in the editor's text.
    std::size_t start(std::size_t index) const { return tracked_[index].start; }

    // Whether an edit of `removed` units at `position` touches a place (only then does
    // on_change read the text).
    bool touches(std::size_t position, std::size_t removed) const;

    // An edit of the editor: at `position`, `removed` units were replaced by `added` units;
    // `text` is the editor's whole text after the edit.
    void on_change(std::size_t position, std::size_t removed, std::size_t added,
                   std::u16string_view text);

    // Whether place `index` can be put back in `text` (the editor's current text), and how.
    Decision restore(std::size_t index, std::u16string_view text) const;

private:
    struct Tracked {
        std::size_t start = 0;
        std::u16string token;
        std::u16string removed;
        State state = State::masked;
    };
    std::vector<MaskedPlace> places_;
    std::vector<Tracked> tracked_;
};

} // namespace qm
