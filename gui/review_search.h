#pragma once

#include <optional>
#include <vector>

#include <QString>

namespace qm::gui {

// Number of code points in a UTF-16 string (a surrogate pair is one; a lone surrogate one).
qsizetype code_point_count(const QString& text);

// Positions in code points over one UTF-16 text. Only the places of surrogate pairs are kept,
// so a text of the Basic Multilingual Plane costs nothing beyond the text itself.
class CodePointText {
public:
    explicit CodePointText(const QString& text);

    const QString& text() const { return text_; }
    qsizetype size() const { return size_; }
    // The UTF-16 offset of code point `position`, 0 <= position <= size().
    qsizetype utf16_offset(qsizetype position) const;
    // The code points [from, to), clamped to the text.
    QString mid(qsizetype from, qsizetype to) const;
    // Whether the code points from `position` on begin with `word` (false when that would
    // reach outside the text).
    bool has_at(qsizetype position, const QString& word, qsizetype word_length) const;

private:
    QString text_;
    qsizetype size_ = 0;
    std::vector<qsizetype> pairs_; // code-point positions of surrogate pairs, ascending
};

// The review screen's hit list: positions (code points) of the search word in the editor's
// text and the index of the current hit. Positions come from the last search and are moved by
// deletions; they go stale when the text is edited by hand or the search word changes, and a
// deletion inside overlapping hits moves the later ones off their occurrences. Stale hits are
// never used to read or remove characters: before a hit is shown or deleted, the list is
// checked against the current text and word, and when any hit no longer starts an occurrence
// of the word the search is made again (see refresh).
class ReviewSearch {
public:
    // Every occurrence of word in text, overlapping ones included, each search resuming one
    // code point after the last hit. Exact comparison: no case, width or kana folding.
    static std::vector<long long> find_occurrences(const QString& text, const QString& word);

    // What the result line shows for the current hit.
    struct HitView {
        long long number = 0; // counted from 1
        long long total = 0;
        long long position = 0;
        QString context; // up to 50 code points each side of the hit, the hit between them
    };
    static constexpr long long kContext = 50;

    // The three lines of the result line for a hit.
    static QString describe(const HitView& view);

    // Brings the hit list up to date with the text and word: when every hit starts an
    // occurrence of the word, nothing changes (the index is only kept within the list).
    // Otherwise the word is searched again in the text and the current hit becomes the first
    // hit at or after the stale current position (or the last hit). An empty word empties the
    // list. Returns true when the list was searched again.
    static bool refresh(const CodePointText& text, const QString& word,
                        std::vector<long long>& hits, long long& index);

    // The current hit of an up-to-date list, or nothing for an empty list.
    static std::optional<HitView> view(const CodePointText& text, const QString& word,
                                       const std::vector<long long>& hits, long long index);

    // The characters that deleting the current hit removes, in UTF-16 offsets of the text.
    struct Removal {
        qsizetype utf16_start = 0;
        qsizetype utf16_length = 0;
    };
    // Deletes the current hit of an up-to-date, non-empty list: returns what to remove from
    // the text (the word's length from the hit, stopping at the end of the text), removes the
    // hit from the list, moves every following hit back by the word's length and keeps the
    // index within the list. The list may be stale afterwards (overlapping hits); refresh it
    // against the new text.
    static Removal remove_current(const CodePointText& text, const QString& word,
                                  std::vector<long long>& hits, long long& index);
};

} // namespace qm::gui
