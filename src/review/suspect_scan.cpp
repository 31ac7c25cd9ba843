#include "review/suspect_scan.h"

#include <iterator>

#include "base/parallel.h"
#include "base/unicode.h"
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

// Clinical compounds that the analyser cuts into pieces it takes for names, places or
// organisations ("著明" -> "明", "陳旧性" -> "陳", "肝門部" -> "門部", "ナースステーション"), and
// words of clinical prose it takes for proper nouns ("毎日", "ステント"). Like the masker's
// medical terms, nothing inside one of them is a suspect.
// clang-format off
constexpr std::string_view kClinicalCompounds[] = {
    "著明", "重篤", "不眠", "眠剤", "郭清", "清拭", "陳旧", "間質", "汎発", "伸側", "屈側",
    "上安静", "安静", "末梢", "生検", "透亮", "濾胞", "嚢腫", "潮紅", "肝門", "門脈", "舌区",
    "上区", "下区", "肺野", "上葉", "中葉", "下葉", "下大静脈", "上大静脈", "粘液産生",
    "強陽性", "弱陽性", "吉草酸", "日光曝露", "日光過敏", "グラム陰性", "グラム陽性", "イムノ",
    "コリン性", "フィッシャー比", "ステント", "ナースコール", "ナースステーション", "毎日",
    "心房細動", "洞徐脈", "腸動", "胸水", "腹水", "浮腫", "発赤", "皮疹", "結節", "腫瘤",
};
// clang-format on

const MedicalTerms& medical_terms() {
    static const MedicalTerms terms = [] {
        MedicalTerms t;
        std::vector<std::string_view> all(std::begin(MEDICAL_TERMS), std::end(MEDICAL_TERMS));
        all.insert(all.end(), std::begin(kClinicalCompounds), std::end(kClinicalCompounds));
        for (std::string_view term : all) {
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

// The kinds of code points whose runs the analyser takes as one unknown word: for each position
// in such a run it looks at the whole rest of the run, so a run is cut for it after kMaxRun
// code points. Kanji and white space are not grouped so.
enum class RunKind { None, Digit, Latin, Katakana, Hiragana, KanjiNumeral, Other };

RunKind run_kind_of(char32_t c) {
    if (is_digit(c))
        return RunKind::Digit;
    if (is_ascii_letter(c) || (c >= U'Ａ' && c <= U'Ｚ') || (c >= U'ａ' && c <= U'ｚ'))
        return RunKind::Latin;
    if (is_katakana(c))
        return RunKind::Katakana;
    if (is_hiragana(c))
        return RunKind::Hiragana;
    if (is_kanji_numeral(c))
        return RunKind::KanjiNumeral;
    if (is_kanji(c) || is_inline_space(c) || c < U' ')
        return RunKind::None;
    return RunKind::Other;
}

} // namespace

std::vector<std::pair<std::size_t, std::size_t>>
analysis_segments(const CodePoints& text, const std::vector<bool>& in_token) {
    constexpr std::size_t kMaxSegment = 2000; // code points
    std::vector<std::pair<std::size_t, std::size_t>> segments;
    std::size_t begin = 0;
    const auto flush = [&](std::size_t end) {
        if (end > begin)
            segments.emplace_back(begin, end);
    };
    // The run of code points of one kind that ends at i, and its kind.
    std::size_t run = 0;
    RunKind run_kind = RunKind::None;
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = text[i];
        const RunKind kind = run_kind_of(c);
        run = kind == run_kind ? run + 1 : 1;
        run_kind = kind;
        if (in_token[i]) {
            flush(i);
            while (i < text.size() && in_token[i])
                ++i;
            begin = i;
            run = 0;
            run_kind = RunKind::None;
        } else if (c == U'\n' || c == U'\r' || c == U'\u2028' || c == U'\u2029') {
            flush(i);
            begin = ++i;
        } else if (kind != RunKind::None && run > kMaxRun) {
            flush(i);
            begin = i++;
            run = 1;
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
    flush(text.size());
    return segments;
}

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

namespace {

bool is_narrow_kana(char32_t c) {
    return c >= U'\uFF61' && c <= U'\uFF9F';
}

bool has_narrow_kana(const CodePoints& text, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
        if (is_narrow_kana(text[i]))
            return true;
    return false;
}

// The full-width form of a half-width katakana or punctuation mark (U+FF61 to U+FF9D).
char32_t wide_kana(char32_t c) {
    static constexpr std::u32string_view kWide =
        U"。「」、・ヲァィゥェォャュョッーアイウエオカキクケコサシスセソタチツテトナニヌネノ"
        U"ハヒフヘホマミムメモヤユヨラリルレロワン";
    return kWide[c - U'\uFF61'];
}

// The kana with a voiced (ﾞ) or semi-voiced (ﾟ) mark joined to it, or 0 when the mark does not
// join it.
char32_t with_mark(char32_t c, char32_t mark) {
    const bool ha_row = c >= U'ハ' && c <= U'ホ' && (c - U'ハ') % 3 == 0;
    if (mark == U'\uFF9E') {
        if (c == U'ウ')
            return U'ヴ';
        if ((c >= U'カ' && c <= U'チ' && (c - U'カ') % 2 == 0) ||
            (c >= U'ツ' && c <= U'ト' && (c - U'ツ') % 2 == 0) || ha_row)
            return c + 1;
    } else if (mark == U'\uFF9F' && ha_row) {
        return c + 2;
    }
    return 0;
}

// `wide`: the stretch [from, to) with its half-width katakana in full width, a voiced or
// semi-voiced mark joined to the kana before it (ｶﾞ -> ガ, ﾊﾟ -> パ, ｳﾞ -> ヴ), as the analyser
// knows the words; `origin[b]`: the code point of the stretch where the character at byte b
// of `wide` came from (and `to` at its end).
void widen_kana(const CodePoints& text, std::size_t from, std::size_t to, std::string& wide,
                std::vector<std::size_t>& origin) {
    wide.clear();
    origin.clear();
    for (std::size_t i = from; i < to; ++i) {
        const std::size_t source = i;
        char32_t c = text[i];
        if (c >= U'\uFF61' && c <= U'\uFF9D') {
            c = wide_kana(c);
            if (i + 1 < to) {
                if (const char32_t joined = with_mark(c, text[i + 1])) {
                    c = joined;
                    ++i;
                }
            }
        } else if (c == U'\uFF9E' || c == U'\uFF9F') {
            c = c == U'\uFF9E' ? U'゛' : U'゜';
        }
        append_utf8(wide, c);
        origin.resize(wide.size(), source);
    }
    origin.push_back(to);
}

} // namespace

// The analyser sees one line at a time (a name never spans a line break), never a mask
// token, and pieces short enough for its lattice.
void ScannedText::analyze(const MorphologicalAnalyzer& analyzer, unsigned max_threads) {
    const std::vector<std::pair<std::size_t, std::size_t>> segments =
        analysis_segments(text_, in_token_);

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
        std::string wide;
        std::vector<std::size_t> wide_origin;
        MorphologicalAnalyzer::Session session = analyzer.session();
        for (std::size_t k = first_segment[t]; k < first_segment[t + 1]; ++k) {
            const auto [from, to] = segments[k];
            morphemes.clear();
            const bool narrow = has_narrow_kana(text_, from, to);
            if (narrow) {
                widen_kana(text_, from, to, wide, wide_origin);
                session.analyze(wide, 0, morphemes);
            } else {
                session.analyze(text_.utf8_view(from, to), text_.byte_of(from), morphemes);
            }
            bool first = true;
            // The morphemes come in text order, so each one's code points are looked for from
            // where the one before ended.
            std::size_t hint = from;
            for (const Morpheme& m : morphemes) {
                Word w;
                w.begin =
                    narrow ? wide_origin[m.begin] : text_.cp_of_byte_after(m.begin, hint, from, to);
                w.end = narrow ? wide_origin[m.end] : text_.cp_of_byte_after(m.end, hint, from, to);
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
