#include "review/suspect_detector.h"

#include <algorithm>
#include <initializer_list>

#include "base/parallel.h"
#include "base/unicode.h"
#include "review/morphology.h"
#include "review/suspect_scan.h"

namespace qm {

std::string_view suspect_kind_id(SuspectKind kind) {
    switch (kind) {
    case SuspectKind::Name:
        return "name";
    case SuspectKind::Organization:
        return "organization";
    case SuspectKind::Place:
        return "place";
    case SuspectKind::Number:
        return "number";
    case SuspectKind::Contact:
        return "contact";
    case SuspectKind::Date:
        return "date";
    case SuspectKind::Age:
        return "age";
    }
    return "name";
}

std::string_view suspect_kind_label(SuspectKind kind) {
    switch (kind) {
    case SuspectKind::Name:
        return "人名";
    case SuspectKind::Organization:
        return "組織・施設";
    case SuspectKind::Place:
        return "地名・住所";
    case SuspectKind::Number:
        return "番号";
    case SuspectKind::Contact:
        return "連絡先";
    case SuspectKind::Date:
        return "日付";
    case SuspectKind::Age:
        return "年齢";
    }
    return "人名";
}

namespace {

using suspects::Candidate;
using suspects::ScannedText;

// Which suspect wins when two overlap: the lower value.
int precedence(SuspectKind kind) {
    switch (kind) {
    case SuspectKind::Contact:
        return 0;
    case SuspectKind::Date:
        return 1;
    case SuspectKind::Age:
        return 2;
    case SuspectKind::Organization:
        return 3;
    case SuspectKind::Place:
        return 4;
    case SuspectKind::Name:
        return 5;
    case SuspectKind::Number:
        return 6;
    }
    return 7;
}

// The suspects among the candidates: none that touches a mask token, and where candidates
// overlap, one of them.
std::vector<Suspect> resolve(const ScannedText& scan, const std::vector<Candidate>& candidates) {
    const suspects::CodePoints& text = scan.text();
    const std::vector<bool>& in_token = scan.in_token();
    std::vector<Candidate> order;
    for (const Candidate& c : candidates) {
        bool touches_token = false;
        for (std::size_t k = c.begin; k < c.end && !touches_token; ++k)
            touches_token = in_token[k];
        if (!touches_token)
            order.push_back(c);
    }
    // The longer passage wins; of two as long, the kind that is more certain.
    std::stable_sort(order.begin(), order.end(), [](const Candidate& x, const Candidate& y) {
        if (x.end - x.begin != y.end - y.begin)
            return x.end - x.begin > y.end - y.begin;
        return precedence(x.kind) < precedence(y.kind);
    });
    std::vector<Candidate> taken;
    std::vector<bool> used(text.size(), false);
    for (const Candidate& c : order) {
        bool free = true;
        for (std::size_t k = c.begin; k < c.end && free; ++k)
            free = !used[k];
        if (!free)
            continue;
        std::fill(used.begin() + static_cast<std::ptrdiff_t>(c.begin),
                  used.begin() + static_cast<std::ptrdiff_t>(c.end), true);
        taken.push_back(c);
    }
    std::sort(taken.begin(), taken.end(),
              [](const Candidate& x, const Candidate& y) { return x.begin < y.begin; });
    std::vector<Suspect> suspects;
    suspects.reserve(taken.size());
    for (const Candidate& c : taken)
        suspects.push_back({c.begin, c.end - c.begin, c.kind, text.utf8(c.begin, c.end)});
    return suspects;
}

// The suspects of one piece of text.
std::vector<Suspect> scan_piece(const ScannedText& scan) {
    std::vector<Candidate> candidates;
    suspects::find_names(scan, candidates);
    suspects::find_organizations(scan, candidates);
    suspects::find_places(scan, candidates);
    suspects::find_numbers(scan, candidates);
    suspects::find_contacts(scan, candidates);
    suspects::find_dates_and_ages(scan, candidates);
    return resolve(scan, candidates);
}

// The ends of the pieces a text is analysed in: each piece holds whole lines, and one piece ends
// after the first line break at least `piece_bytes` after its start (a line longer than that
// stays whole). No rule looks across a line break, so the pieces give the suspects that the
// whole text gives.
std::vector<std::size_t> piece_ends(std::string_view text, std::size_t piece_bytes) {
    std::vector<std::size_t> ends;
    std::size_t start = 0;
    while (text.size() - start > piece_bytes) {
        std::size_t at = start + piece_bytes;
        // The byte that ends the first line break from `at` on: LF, CR, U+2028 or U+2029.
        while (at < text.size()) {
            const auto c = static_cast<unsigned char>(text[at]);
            if (c == '\n' || c == '\r')
                break;
            if (c == 0xE2 && at + 2 < text.size() &&
                static_cast<unsigned char>(text[at + 1]) == 0x80 &&
                (static_cast<unsigned char>(text[at + 2]) == 0xA8 ||
                 static_cast<unsigned char>(text[at + 2]) == 0xA9)) {
                at += 2;
                break;
            }
            ++at;
        }
        if (at >= text.size())
            break;
        ends.push_back(at + 1);
        start = at + 1;
    }
    if (ends.empty() || ends.back() != text.size())
        ends.push_back(text.size());
    return ends;
}

// The suspects of a well-formed text, found piece by piece on up to `max_threads` threads:
// only the pieces being analysed have their working data at any time.
std::vector<Suspect> detect(std::string_view text, const MorphologicalAnalyzer& analyzer,
                            unsigned max_threads) {
    const std::vector<std::size_t> ends = piece_ends(text, SuspectDetector::kPieceBytes);
    if (ends.size() == 1)
        return scan_piece(ScannedText(text, analyzer, max_threads));

    struct Piece {
        std::vector<Suspect> suspects;
        std::size_t code_points = 0;
    };
    std::vector<Piece> pieces(ends.size());
    const unsigned threads =
        static_cast<unsigned>(std::min<std::size_t>({max_threads, available_cores(), ends.size()}));
    run_in_parallel(ends.size(), threads, [&](std::size_t k) {
        const std::size_t begin = k == 0 ? 0 : ends[k - 1];
        // A line many pieces long is analysed on threads of its own as well.
        const std::size_t size = ends[k] - begin;
        const ScannedText scan(text.substr(begin, size), analyzer,
                               size > 8 * SuspectDetector::kPieceBytes ? max_threads : 1);
        pieces[k].code_points = scan.code_points();
        pieces[k].suspects = scan_piece(scan);
    });

    std::size_t count = 0;
    for (const Piece& piece : pieces)
        count += piece.suspects.size();
    std::vector<Suspect> suspects;
    suspects.reserve(count);
    std::size_t offset = 0;
    for (Piece& piece : pieces) {
        for (Suspect& s : piece.suspects) {
            s.start += offset;
            suspects.push_back(std::move(s));
        }
        std::vector<Suspect>().swap(piece.suspects);
        offset += piece.code_points;
    }
    return suspects;
}

} // namespace

SuspectDetector::SuspectDetector(const std::filesystem::path& dictionary_dir, unsigned max_threads)
    : analyzer_(std::make_unique<MorphologicalAnalyzer>(dictionary_dir))
    , max_threads_(std::max(1u, max_threads)) {}

SuspectDetector::~SuspectDetector() = default;

std::vector<Suspect> SuspectDetector::find_suspects(std::string_view masked_text) const {
    if (is_valid_utf8(masked_text))
        return detect(masked_text, *analyzer_, max_threads_);
    const std::string repaired = to_valid_utf8(masked_text);
    return detect(repaired, *analyzer_, max_threads_);
}

} // namespace qm
