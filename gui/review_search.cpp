/*
 * Finds a word in the review text and keeps the list of hits usable while the text is edited. Hits
 * are counted in code points, whereas Qt strings and cursors count UTF-16 units, so CodePointText
 * translates between the two. The hit list and the current index belong to the caller and are
 * changed in place. Call refresh before view or remove_current, since those two take the positions
 * as they stand. Nothing here edits the text: remove_current returns the range to delete.
 */
#include "gui/review_search.h"

#include <algorithm>

namespace qm::gui {

// A surrogate pair counts as one and a lone surrogate also as one. The constructor below and
// find_occurrences must count the same way, or positions would drift apart.
qsizetype code_point_count(const QString& text) {
    qsizetype count = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i, ++count) {
        if (text.at(i).isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate())
            ++i;
    }
    return count;
}

CodePointText::CodePointText(const QString& text)
    : text_(text) {
    const qsizetype n = text_.size();
    const QChar* data = text_.constData();
    for (qsizetype i = 0; i < n; ++i, ++size_) {
        if (data[i].isHighSurrogate() && i + 1 < n && data[i + 1].isLowSurrogate()) {
            // Holds the code point index of each pair, in ascending order, which the binary search
            // in utf16_offset relies on.
            pairs_.push_back(size_);
            ++i;
        }
    }
}

qsizetype CodePointText::utf16_offset(qsizetype position) const {
    position = std::clamp<qsizetype>(position, 0, size_);
    // Each pair before the position adds one extra unit. With "a😀b", pairs_ is {1}: position 1
    // stays 1, position 2 becomes 3.
    const auto before = std::lower_bound(pairs_.begin(), pairs_.end(), position) - pairs_.begin();
    return position + before;
}

QString CodePointText::mid(qsizetype from, qsizetype to) const {
    from = std::clamp<qsizetype>(from, 0, size_);
    to = std::clamp<qsizetype>(to, from, size_);
    const qsizetype start = utf16_offset(from);
    return text_.mid(start, utf16_offset(to) - start);
}

bool CodePointText::has_at(qsizetype position, const QString& word, qsizetype word_length) const {
    // A negative position can come from remove_current when hits overlap; it counts as no match,
    // which makes refresh search again.
    if (position < 0 || word_length > size_ || position > size_ - word_length)
        return false;
    const qsizetype start = utf16_offset(position);
    return QStringView(text_).mid(start, utf16_offset(position + word_length) - start) == word;
}

// Hits come out ascending and may overlap: "aa" in "aaa" gives 0 and 1.
std::vector<long long> ReviewSearch::find_occurrences(const QString& text, const QString& word) {
    std::vector<long long> hits;
    if (word.isEmpty())
        return hits;
    const QChar* data = text.constData();
    const qsizetype n = text.size();
    qsizetype scanned = 0;  // UTF-16 offset up to which code points were counted
    long long position = 0; // code points before `scanned`
    qsizetype from = 0;
    while (true) {
        const qsizetype found = text.indexOf(word, from, Qt::CaseSensitive);
        if (found < 0)
            break;
        // Counting resumes where the previous match left off, so the text is walked once however
        // many hits there are.
        while (scanned < found) {
            if (data[scanned].isHighSurrogate() && scanned + 1 < n &&
                data[scanned + 1].isLowSurrogate())
                ++scanned;
            ++scanned;
            ++position;
        }
        const qsizetype end = found + word.size();
        // The loop steps over whole pairs, so it passes `found` when that is the low half of one.
        const bool splits_start = scanned != found; // the match starts inside a surrogate pair
        const bool splits_end =
            end < n && data[end].isLowSurrogate() && data[end - 1].isHighSurrogate();
        if (!splits_start && !splits_end)
            hits.push_back(position);
        // Resume one code point after the start of this occurrence.
        from = found +
               ((data[found].isHighSurrogate() && found + 1 < n && data[found + 1].isLowSurrogate())
                    ? 2
                    : 1);
    }
    return hits;
}

QString ReviewSearch::describe(const HitView& view) {
    return QStringLiteral("🔍 %1/%2件目\n位置: %3文字目\n周辺: ...%4...")
        .arg(view.number)
        .arg(view.total)
        .arg(view.position)
        .arg(view.context);
}

// Returns true when the list was replaced or emptied, which tells the caller that the hit last
// shown may no longer be the current one. The index is brought into range even when the result is
// false.
bool ReviewSearch::refresh(const CodePointText& text, const QString& word,
                           std::vector<long long>& hits, long long& index) {
    if (hits.empty()) {
        index = 0;
        return false;
    }
    const long long last = static_cast<long long>(hits.size()) - 1;
    index = std::clamp(index, 0LL, last);
    if (word.isEmpty()) {
        hits.clear();
        index = 0;
        return true;
    }
    const qsizetype length = code_point_count(word);
    const bool current = std::all_of(hits.begin(), hits.end(), [&](long long position) {
        return text.has_at(position, word, length);
    });
    if (current)
        return false;
    const long long anchor = hits[static_cast<std::size_t>(index)];
    hits = find_occurrences(text.text(), word);
    // Stays near the old place: with the old hit at 5 and new hits {1, 4, 8}, the index becomes 2;
    // with none at or after it, the last hit is taken.
    const auto next = std::lower_bound(hits.begin(), hits.end(), anchor);
    index = hits.empty() ? 0
                         : (next == hits.end() ? static_cast<long long>(hits.size()) - 1
                                               : next - hits.begin());
    return true;
}

std::optional<ReviewSearch::HitView> ReviewSearch::view(const CodePointText& text,
                                                        const QString& word,
                                                        const std::vector<long long>& hits,
                                                        long long index) {
    if (hits.empty() || index < 0 || index >= static_cast<long long>(hits.size()))
        return std::nullopt;
    const long long position = hits[static_cast<std::size_t>(index)];
    const long long length = code_point_count(word);
    HitView view;
    view.number = index + 1;
    view.total = static_cast<long long>(hits.size());
    view.position = position;
    view.context = text.mid(std::max(0LL, position - kContext),
                            std::min<long long>(text.size(), position + length + kContext));
    return view;
}

ReviewSearch::Removal ReviewSearch::remove_current(const CodePointText& text, const QString& word,
                                                   std::vector<long long>& hits, long long& index) {
    Removal removal;
    if (hits.empty() || index < 0 || index >= static_cast<long long>(hits.size()))
        return removal;
    const long long length = code_point_count(word);
    const long long position =
        std::clamp<long long>(hits[static_cast<std::size_t>(index)], 0, text.size());
    const long long end = std::min<long long>(text.size(), position + length);
    removal.utf16_start = text.utf16_offset(position);
    removal.utf16_length = text.utf16_offset(end) - removal.utf16_start;
    hits.erase(hits.begin() + index);
    // Later hits move left by the removed length. Overlapping ones can land wrong: {0, 1} for "aa"
    // leaves -1, so refresh must run after the edit.
    for (auto it = hits.begin() + index; it != hits.end(); ++it)
        *it -= length;
    // The index now points at the following hit; after removing the last one it steps back.
    if (index >= static_cast<long long>(hits.size()))
        index = hits.empty() ? 0 : static_cast<long long>(hits.size()) - 1;
    return removal;
}

} // namespace qm::gui
