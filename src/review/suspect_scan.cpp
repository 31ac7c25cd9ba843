#include "review/suspect_scan.h"

#include "base/parallel.h"
#include "mask/pii_remover.h"

namespace qm::suspects {

namespace {

// The categories whose replacement tokens ("[氏名]" ...) the masking writes.
constexpr std::array<std::string_view, 7> kMaskCategories = {
    "生年月日", "電話番号", "郵便番号", "住所", "ID", "患者番号", "氏名"};

// The masker's medical terms as code points, ordered by their first code point.
struct MedicalTerms {
    std::vector<std::u32string> by_first;
    char32_t first_min = 0, first_max = 0;
};

const MedicalTerms& medical_terms() {
    static const MedicalTerms terms = [] {
        MedicalTerms t;
        for (std::string_view term : MEDICAL_TERMS) {
            std::u32string cps;
            for (std::size_t pos = 0; pos < term.size();)
                cps += next_code_point(term, pos);
            t.by_first.push_back(std::move(cps));
        }
        std::stable_sort(
            t.by_first.begin(), t.by_first.end(),
            [](const std::u32string& x, const std::u32string& y) { return x[0] < y[0]; });
        t.first_min = t.by_first.front()[0];
        t.first_max = t.by_first.back()[0];
        return t;
    }();
    return terms;
}

} // namespace

ScannedText::ScannedText(std::string_view utf8, const MorphologicalAnalyzer& analyzer,
                         unsigned max_threads)
    : text_(utf8)
    , in_token_(text_.size(), false)
    , term_end_(text_.size(), 0) {
    find_mask_tokens();
    find_medical_terms();
    analyze(analyzer, max_threads);
}

void ScannedText::find_mask_tokens() {
    const std::string_view utf8 = text_.utf8_view(0, text_.size());
    for (std::size_t at = utf8.find('['); at != std::string_view::npos;
         at = utf8.find('[', at + 1)) {
        for (std::string_view category : kMaskCategories) {
            const std::string_view rest = utf8.substr(at + 1);
            if (rest.size() > category.size() && rest.substr(0, category.size()) == category &&
                rest[category.size()] == ']') {
                const std::size_t begin = text_.cp_of_byte(at);
                const std::size_t end = text_.cp_of_byte(at + category.size() + 2);
                tokens_.push_back({begin, end});
                std::fill(in_token_.begin() + static_cast<std::ptrdiff_t>(begin),
                          in_token_.begin() + static_cast<std::ptrdiff_t>(end), true);
                break;
            }
        }
    }
}

// term_end_[i]: the furthest end of an occurrence of a medical term that holds position i.
void ScannedText::find_medical_terms() {
    const MedicalTerms& terms = medical_terms();
    for (std::size_t i = 0; i < text_.size(); ++i) {
        const char32_t c = text_[i];
        if (c < terms.first_min || c > terms.first_max)
            continue;
        const auto range = std::equal_range(
            terms.by_first.begin(), terms.by_first.end(), std::u32string(1, c),
            [](const std::u32string& x, const std::u32string& y) { return x[0] < y[0]; });
        for (auto term = range.first; term != range.second; ++term) {
            if (!text_.starts_with(i, *term))
                continue;
            const std::size_t end = i + term->size();
            for (std::size_t k = i; k < end; ++k)
                term_end_[k] = std::max(term_end_[k], end);
        }
    }
}

// The analyser sees one line at a time (a name never spans a line break), never a mask
// token, and pieces short enough for its lattice.
void ScannedText::analyze(const MorphologicalAnalyzer& analyzer, unsigned max_threads) {
    constexpr std::size_t kMaxSegment = 2000; // code points
    std::vector<std::pair<std::size_t, std::size_t>> segments;
    std::size_t begin = 0;
    const auto flush = [&](std::size_t end) {
        if (end > begin)
            segments.emplace_back(begin, end);
    };
    for (std::size_t i = 0; i < text_.size();) {
        const char32_t c = text_[i];
        if (in_token_[i]) {
            flush(i);
            while (i < text_.size() && in_token_[i])
                ++i;
            begin = i;
        } else if (c == U'\n' || c == U'\r' || c == U'\u2028' || c == U'\u2029') {
            flush(i);
            begin = ++i;
        } else if (i - begin >= kMaxSegment && !is_kanji(c) && !is_katakana(c) && !is_hiragana(c)) {
            flush(i);
            begin = i++;
        } else if (i - begin >= 2 * kMaxSegment) {
            flush(i);
            begin = i++;
        } else {
            ++i;
        }
    }
    flush(text_.size());

    // A long text is analysed in a few parts at once; the parts end at segment ends, so the
    // words are the same as from one pass.
    constexpr std::size_t kPartSize = 10000; // code points
    const std::size_t threads = std::max<std::size_t>(
        1, std::min<std::size_t>({max_threads, available_cores(), text_.size() / kPartSize}));
    std::vector<std::vector<Word>> parts(threads);
    std::vector<std::size_t> first_segment(threads + 1, segments.size());
    for (std::size_t t = 0, k = 0; t < threads; ++t) {
        first_segment[t] = k;
        const std::size_t limit = text_.size() * (t + 1) / threads;
        while (k < segments.size() && (segments[k].second <= limit || t + 1 == threads))
            ++k;
    }
    run_in_parallel(threads, static_cast<unsigned>(threads), [&](std::size_t t) {
        std::vector<Morpheme> morphemes;
        MorphologicalAnalyzer::Session session = analyzer.session();
        for (std::size_t k = first_segment[t]; k < first_segment[t + 1]; ++k) {
            const auto [from, to] = segments[k];
            morphemes.clear();
            session.analyze(text_.utf8_view(from, to), text_.byte_of(from), morphemes);
            bool first = true;
            for (const Morpheme& m : morphemes) {
                Word w;
                w.begin = text_.cp_of_byte(m.begin, from, to);
                w.end = text_.cp_of_byte(m.end, from, to);
                w.word_class = m.word_class;
                w.unknown = m.unknown;
                w.space_before = m.space_before;
                w.segment_start = first;
                first = false;
                parts[t].push_back(w);
            }
        }
    });
    if (parts.size() == 1) {
        words_ = std::move(parts.front());
        return;
    }
    std::size_t count = 0;
    for (const auto& part : parts)
        count += part.size();
    words_.reserve(count);
    for (auto& part : parts) {
        words_.insert(words_.end(), part.begin(), part.end());
        std::vector<Word>().swap(part);
    }
}

// A name followed directly by a word that makes it part of an eponym ("橋本病",
// "レビー小体型認知症") names a disease, a sign or a method, not a person or place.
bool Finder::eponym(std::size_t i) const {
    static constexpr std::array<std::u32string_view, 28> kEponymWords = {
        U"病",   U"症候群", U"症",   U"脳症",   U"脳炎",   U"動脈炎", U"甲状腺炎",
        U"型",   U"小体",   U"反射", U"徴候",   U"兆候",   U"試験",   U"分類",
        U"病変", U"変性",   U"麻痺", U"法",     U"療法",   U"手術",   U"効果",
        U"現象", U"細胞",   U"線",   U"スコア", U"テスト", U"式",     U"検査"};
    if (i + 1 >= words_.size() || !touching(i + 1))
        return false;
    // "ハミルトンうつ病評価尺度": a diagnosis, symptom or drug of the medical-terms list
    // follows (not a word for a person: "青木医師" is a name).
    static constexpr std::array<std::u32string_view, 7> kPersonWords = {
        U"医師", U"看護師", U"薬剤師", U"患者", U"家族", U"母", U"父"};
    const std::size_t next = words_[i + 1].begin;
    bool person_word = false;
    for (std::u32string_view word : kPersonWords)
        person_word = person_word || text_.starts_with(next, word);
    if (!person_word && term_end_[next] > next && (next == 0 || term_end_[next - 1] <= next))
        return true;
    for (std::u32string_view word : kEponymWords)
        if (text_.starts_with(words_[i + 1].begin, word))
            return true;
    return false;
}

// A name in katakana glued to a katakana word before or after it is part of a longer word

} // namespace qm::suspects
