#include "review/suspect_detector.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>

#include "base/parallel.h"
#include "base/unicode.h"
#include "mask/pii_remover.h"
#include "review/morphology.h"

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

// The categories whose replacement tokens ("[氏名]" ...) the masking writes.
constexpr std::array<std::string_view, 7> kMaskCategories = {
    "生年月日", "電話番号", "郵便番号", "住所", "ID", "患者番号", "氏名"};

// Words that make the name before them a person's name.
constexpr std::array<std::u32string_view, 9> kHonorifics = {
    U"様", U"さん", U"氏", U"先生", U"君", U"ちゃん", U"くん", U"さま", U"殿"};

// Endings of the names of facilities and organisations.
constexpr std::array<std::u32string_view, 15> kFacilityEndings = {
    U"病院", U"医院",     U"クリニック", U"診療所", U"薬局", U"施設",         U"園",  U"学校",
    U"会社", U"センター", U"ホーム",     U"事業所", U"大学", U"ステーション", U"法人"};

// Forms of a company that stand before its name.
constexpr std::array<std::u32string_view, 3> kCompanyForms = {U"株式会社", U"有限会社",
                                                              U"合同会社"};

// Words that every facility's name may hold ("総合", "内科" ...): they name no facility alone.
// clang-format off
constexpr std::array<std::u32string_view, 79> kFacilityWords = {
    U"市立", U"県立", U"都立", U"府立", U"道立", U"区立", U"町立", U"村立", U"国立", U"医療法人",
    U"社会福祉法人", U"独立行政法人", U"地方独立行政法人", U"総合", U"大学", U"精神", U"精神科",
    U"専門", U"療養", U"介護", U"老人", U"保健", U"入所", U"特別", U"養護", U"グループ", U"保育",
    U"小", U"中", U"高等", U"デイ", U"サービス", U"地域", U"包括", U"支援", U"訪問", U"看護",
    U"調剤", U"院外", U"救命", U"救急", U"がん", U"医療", U"内科", U"外科", U"整形", U"整形外科",
    U"小児科", U"心療", U"歯科", U"眼科", U"皮膚科", U"産婦人科", U"こども", U"メンタル",
    U"リハビリ", U"リハビリテーション", U"記念", U"附属", U"付属", U"公立", U"私立", U"民間",
    U"急性期", U"慢性期", U"回復期", U"一般", U"近く", U"近隣", U"地元", U"近所", U"別", U"他",
    U"前", U"当", U"同", U"某", U"大型", U"周辺"};
// clang-format on

// The prefectures (without 都, 道, 府, 県) and the regions larger than one: places no finer
// than a prefecture.
constexpr std::array<std::u32string_view, 60> kBroadPlaces = {
    U"北海道", U"青森", U"岩手",   U"宮城",   U"秋田",   U"山形", U"福島", U"茨城", U"栃木",
    U"群馬",   U"埼玉", U"千葉",   U"東京",   U"神奈川", U"新潟", U"富山", U"石川", U"福井",
    U"山梨",   U"長野", U"岐阜",   U"静岡",   U"愛知",   U"三重", U"滋賀", U"京都", U"大阪",
    U"兵庫",   U"奈良", U"和歌山", U"鳥取",   U"島根",   U"岡山", U"広島", U"山口", U"徳島",
    U"香川",   U"愛媛", U"高知",   U"福岡",   U"佐賀",   U"長崎", U"熊本", U"大分", U"宮崎",
    U"鹿児島", U"沖縄", U"関東",   U"関西",   U"東北",   U"北陸", U"東海", U"近畿", U"中国",
    U"四国",   U"九州", U"甲信越", U"首都圏", U"日本",   U"全国"};

// Units after a number that make it a quantity, not an identifier.
constexpr std::array<std::u32string_view, 56> kUnits = {
    U"mg", U"g",  U"kg", U"μg", U"µg", U"mL", U"ml",   U"L",    U"dL",   U"cc",   U"kcal", U"cal",
    U"mm", U"cm", U"m",  U"km", U"IU", U"U",  U"mEq",  U"mmol", U"ng",   U"pg",   U"Hz",   U"ms",
    U"/",  U"%",  U"％", U"℃",  U"円", U"回", U"歩",   U"件",   U"人",   U"名",   U"例",   U"倍",
    U"個", U"本", U"枚", U"錠", U"包", U"日", U"週",   U"ヶ月", U"か月", U"カ月", U"年",   U"時間",
    U"分", U"秒", U"歳", U"才", U"点", U"床", U"単位", U"万"};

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

bool is_ascii_digit(char32_t c) {
    return c >= U'0' && c <= U'9';
}
bool is_digit(char32_t c) {
    return is_ascii_digit(c) || (c >= U'０' && c <= U'９');
}
int digit_value(char32_t c) {
    return is_ascii_digit(c) ? static_cast<int>(c - U'0') : static_cast<int>(c - U'０');
}
bool is_kanji_numeral(char32_t c) {
    return std::u32string_view(U"〇一二三四五六七八九十").find(c) != std::u32string_view::npos;
}
bool is_numeral(char32_t c) {
    return is_digit(c) || is_kanji_numeral(c);
}
bool is_hyphen(char32_t c) {
    return c == U'-' || c == U'‐' || c == U'‑' || c == U'‒' || c == U'–' || c == U'−' ||
           c == U'－' || c == U'ー';
}
bool is_ascii_letter(char32_t c) {
    return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z');
}
bool is_inline_space(char32_t c) {
    return c == U' ' || c == U'\t' || c == U'\u3000';
}
bool is_hiragana(char32_t c) {
    return c >= U'\u3041' && c <= U'\u309F';
}
bool is_katakana(char32_t c) {
    return (c >= U'\u30A1' && c <= U'\u30FA') || c == U'ー' || c == U'・' ||
           (c >= U'\u31F0' && c <= U'\u31FF');
}
bool is_kanji(char32_t c) {
    return (c >= U'\u4E00' && c <= U'\u9FFF') || (c >= U'\u3400' && c <= U'\u4DBF') ||
           (c >= U'\U00020000' && c <= U'\U0003FFFF') || (c >= U'\uF900' && c <= U'\uFAFF') ||
           c == U'々' || c == U'ヶ' || c == U'〆';
}

enum class Script { Kanji, Katakana, Hiragana, Other };

// The masked text as code points, with the byte offset of each.
class CodePoints {
public:
    explicit CodePoints(std::string_view utf8)
        : utf8_(utf8) {
        cps_.reserve(utf8.size() / 2);
        byte_of_.reserve(utf8.size() / 2 + 1);
        std::size_t pos = 0;
        while (pos < utf8.size()) {
            byte_of_.push_back(pos);
            cps_.push_back(next_code_point(utf8, pos));
        }
        byte_of_.push_back(utf8.size());
    }

    std::size_t size() const { return cps_.size(); }
    char32_t operator[](std::size_t i) const { return i < cps_.size() ? cps_[i] : U'\0'; }
    std::size_t byte_of(std::size_t cp) const { return byte_of_[cp]; }
    // The code point that holds byte `byte` (size() for the end of the text), searched among
    // the code points [from, to].
    std::size_t cp_of_byte(std::size_t byte, std::size_t from, std::size_t to) const {
        const auto first = byte_of_.begin() + static_cast<std::ptrdiff_t>(from);
        const auto last = byte_of_.begin() + static_cast<std::ptrdiff_t>(to) + 1;
        return static_cast<std::size_t>(std::upper_bound(first, last, byte) - byte_of_.begin()) - 1;
    }
    std::size_t cp_of_byte(std::size_t byte) const { return cp_of_byte(byte, 0, cps_.size()); }
    std::u32string_view view(std::size_t begin, std::size_t end) const {
        return std::u32string_view(cps_).substr(begin, end - begin);
    }
    std::string utf8(std::size_t begin, std::size_t end) const {
        return std::string(utf8_.substr(byte_of_[begin], byte_of_[end] - byte_of_[begin]));
    }
    std::string_view utf8_view(std::size_t begin, std::size_t end) const {
        return utf8_.substr(byte_of_[begin], byte_of_[end] - byte_of_[begin]);
    }
    bool starts_with(std::size_t at, std::u32string_view what) const {
        return at <= cps_.size() && view(at, cps_.size()).substr(0, what.size()) == what;
    }
    bool ends_with(std::size_t end, std::u32string_view what) const {
        return end >= what.size() && view(end - what.size(), end) == what;
    }
    Script script(std::size_t begin, std::size_t end) const {
        bool kanji = true, katakana = true, hiragana = true;
        for (std::size_t i = begin; i < end; ++i) {
            kanji = kanji && is_kanji(cps_[i]);
            katakana = katakana && is_katakana(cps_[i]);
            hiragana = hiragana && is_hiragana(cps_[i]);
        }
        if (begin == end)
            return Script::Other;
        return kanji      ? Script::Kanji
               : katakana ? Script::Katakana
               : hiragana ? Script::Hiragana
                          : Script::Other;
    }

private:
    std::string_view utf8_;
    std::u32string cps_;
    std::vector<std::size_t> byte_of_;
};

// A morpheme with its position in code points.
struct Word {
    std::size_t begin = 0;
    std::size_t end = 0;
    WordClass word_class = WordClass::Other;
    bool unknown = false;
    bool space_before = false;
    bool segment_start = false; // a line break, a sentence end or a mask token precedes it
};

struct Candidate {
    std::size_t begin = 0;
    std::size_t end = 0;
    SuspectKind kind = SuspectKind::Name;
};

bool is_person(WordClass c) {
    return c == WordClass::Surname || c == WordClass::GivenName || c == WordClass::PersonName;
}
bool is_proper(WordClass c) {
    return is_person(c) || c == WordClass::Organization || c == WordClass::Place ||
           c == WordClass::OtherProperNoun;
}
bool is_noun(WordClass c) {
    switch (c) {
    case WordClass::Prefix:
    case WordClass::Space:
    case WordClass::Symbol:
    case WordClass::Particle:
    case WordClass::Other:
        return false;
    default:
        return true;
    }
}

template <std::size_t N>
bool contains(const std::array<std::u32string_view, N>& words, std::u32string_view word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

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

// Finds the suspects of one text.
class Scan {
public:
    Scan(std::string_view utf8, const MorphologicalAnalyzer& analyzer, unsigned max_threads)
        : text_(utf8)
        , in_token_(text_.size(), false)
        , term_end_(text_.size(), 0) {
        find_mask_tokens();
        find_medical_terms();
        analyze(analyzer, max_threads);
    }

    std::size_t code_points() const { return text_.size(); }

    std::vector<Suspect> run() {
        find_names();
        find_organizations();
        find_places();
        find_numbers();
        find_contacts();
        find_dates_and_ages();
        return resolve();
    }

private:
    // --- Preparation -----------------------------------------------------------------------

    void find_mask_tokens() {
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
    void find_medical_terms() {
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

    bool inside_medical_term(std::size_t begin, std::size_t end) const {
        return begin < end && term_end_[begin] >= end;
    }

    // The analyser sees one line at a time (a name never spans a line break), never a mask
    // token, and pieces short enough for its lattice.
    void analyze(const MorphologicalAnalyzer& analyzer, unsigned max_threads) {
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
            } else if (i - begin >= kMaxSegment && !is_kanji(c) && !is_katakana(c) &&
                       !is_hiragana(c)) {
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

    std::u32string_view word_text(std::size_t i) const {
        return text_.view(words_[i].begin, words_[i].end);
    }
    // Words i and j (i < j, adjacent) stand together: the same segment, at most white space
    // between them.
    bool together(std::size_t j) const { return !words_[j].segment_start; }
    bool touching(std::size_t j) const { return together(j) && !words_[j].space_before; }

    void add(std::size_t begin, std::size_t end, SuspectKind kind) {
        if (begin < end)
            candidates_.push_back({begin, end, kind});
    }

    // --- Names -----------------------------------------------------------------------------

    bool is_honorific(std::size_t i) const { return contains(kHonorifics, word_text(i)); }

    // A name followed directly by a word that makes it part of an eponym ("橋本病",
    // "レビー小体型認知症") names a disease, a sign or a method, not a person or place.
    bool eponym(std::size_t i) const {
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
    // ("ケア" "マネ", "マイ" "スリー").
    bool glued_katakana(std::size_t i) const {
        const Word& w = words_[i];
        if (text_.script(w.begin, w.end) != Script::Katakana)
            return false;
        const auto katakana_word = [&](std::size_t k) {
            const Word& other = words_[k];
            return (other.word_class == WordClass::Noun ||
                    other.word_class == WordClass::VerbalNoun) &&
                   text_.script(other.begin, other.end) == Script::Katakana;
        };
        return (i > 0 && touching(i) && katakana_word(i - 1)) ||
               (i + 1 < words_.size() && touching(i + 1) && katakana_word(i + 1));
    }

    bool name_part(std::size_t i) const {
        const Word& w = words_[i];
        return is_person(w.word_class) && !inside_medical_term(w.begin, w.end) && !eponym(i) &&
               !glued_katakana(i);
    }

    // A proper noun or unknown word directly before an honorific names a person.
    bool named_by_honorific(std::size_t i) const {
        const Word& w = words_[i];
        if (i + 1 >= words_.size() || !together(i + 1) || !is_honorific(i + 1))
            return false;
        const bool candidate =
            w.word_class == WordClass::OtherProperNoun || w.word_class == WordClass::Place ||
            w.word_class == WordClass::Organization || (w.unknown && is_noun(w.word_class));
        const Script script = text_.script(w.begin, w.end);
        // A given name in hiragana ("さくらさん"), but not a polite or family word
        // ("おじいさん", "だんなさん").
        static constexpr std::array<std::u32string_view, 16> kFamilyWords = {
            U"あか", U"だんな", U"みな",   U"みんな", U"ばあ",   U"じい",   U"ねえ",   U"にい",
            U"あね", U"あに",   U"むすこ", U"むすめ", U"おとな", U"こども", U"あなた", U"ぼく"};
        const bool hiragana_name = script == Script::Hiragana && w.end - w.begin >= 2 &&
                                   w.word_class == WordClass::Noun && text_[w.begin] != U'お' &&
                                   text_[w.begin] != U'ご' &&
                                   !contains(kFamilyWords, text_.view(w.begin, w.end));
        return ((candidate && (script == Script::Kanji || script == Script::Katakana)) ||
                hiragana_name) &&
               !inside_medical_term(w.begin, w.end);
    }

    // A word that may be the other half of a name found beside it.
    bool name_partner(std::size_t partner, std::size_t part) const {
        const Word& p = words_[partner];
        const Word& w = words_[part];
        const bool hiragana_noun =
            p.word_class == WordClass::Noun && text_.script(p.begin, p.end) == Script::Hiragana;
        if (!(is_proper(p.word_class) || hiragana_noun || (p.unknown && is_noun(p.word_class))) ||
            inside_medical_term(p.begin, p.end))
            return false;
        const Script script = text_.script(p.begin, p.end);
        const Script own = text_.script(w.begin, w.end);
        // A given name in hiragana after a family name in kanji ("山田 さくら").
        if (script == Script::Hiragana)
            return partner > part && w.word_class == WordClass::Surname && own == Script::Kanji &&
                   p.end - p.begin >= 2 && p.word_class != WordClass::Other;
        return (script == Script::Kanji || script == Script::Katakana) && script == own;
    }

    void find_names() {
        std::vector<bool> part(words_.size());
        for (std::size_t i = 0; i < words_.size(); ++i)
            part[i] = name_part(i) || named_by_honorific(i);
        for (std::size_t i = 0; i < words_.size(); ++i) {
            if (!part[i])
                continue;
            std::size_t first = i, last = i;
            while (last + 1 < words_.size() && part[last + 1] && together(last + 1))
                ++last;
            if (first == last) {
                // One part found: its other half may be a word the dictionary does not know
                // as a name, standing beside it.
                // A family name looks for its given name after it, anything else for its
                // family name before it; then the other way round.
                const bool left = first > 0 && together(first) && name_partner(first - 1, first);
                const bool right =
                    last + 1 < words_.size() && together(last + 1) &&
                    name_partner(last + 1, last) &&
                    !(last + 2 < words_.size() && touching(last + 2) && !is_honorific(last + 2) &&
                      is_noun(words_[last + 2].word_class));
                const bool family = words_[i].word_class == WordClass::Surname;
                if (family ? right : !left && right)
                    ++last;
                else if (left)
                    --first;
            }
            // A kanji the dictionary split off a given name, before an honorific ("悠" "斗" さん).
            if (last + 2 < words_.size() && touching(last + 1) && together(last + 2) &&
                is_honorific(last + 2) && words_[last + 1].end - words_[last + 1].begin == 1 &&
                text_.script(words_[last + 1].begin, words_[last + 1].end) == Script::Kanji &&
                is_noun(words_[last + 1].word_class))
                ++last;
            add(words_[first].begin, words_[last].end, SuspectKind::Name);
            i = last;
        }
        find_kana_readings();
    }

    // The reading of a name after its label ("フリガナ ヤマダ タロウ"): katakana words up to
    // the end of the line.
    void find_kana_readings() {
        static constexpr std::array<std::u32string_view, 5> kLabels = {
            U"フリガナ", U"ふりがな", U"カナ", U"よみがな", U"ヨミガナ"};
        for (std::size_t i = 0; i + 1 < words_.size(); ++i) {
            if (!contains(kLabels, word_text(i)))
                continue;
            std::size_t first = i + 1;
            while (first < words_.size() && together(first) &&
                   words_[first].word_class == WordClass::Symbol)
                ++first;
            std::size_t last = first;
            while (last < words_.size() && together(last) &&
                   text_.script(words_[last].begin, words_[last].end) == Script::Katakana &&
                   last - first < 4)
                ++last;
            if (last > first)
                add(words_[first].begin, words_[last - 1].end, SuspectKind::Name);
            i = last > first ? last - 1 : i;
        }
    }

    // --- Organisations and facilities ------------------------------------------------------

    // A word that names one facility among others: a proper noun, or a noun that is not one
    // of the words every facility's name may hold ("総合", "内科" ...).
    bool distinctive(std::size_t i, std::size_t end) const {
        const Word& w = words_[i];
        const std::size_t stop = std::min(w.end, end);
        if (w.begin >= stop || inside_medical_term(w.begin, stop))
            return false;
        if (is_proper(w.word_class) && w.word_class != WordClass::Country)
            return true;
        if (w.word_class != WordClass::Noun && !(w.unknown && is_noun(w.word_class)))
            return false;
        const std::u32string_view text = text_.view(w.begin, stop);
        const Script script = text_.script(w.begin, stop);
        return text.size() >= 2 && script != Script::Other && !contains(kFacilityWords, text) &&
               !contains(kFacilityEndings, text);
    }

    void find_organizations() {
        for (std::size_t i = 0; i < words_.size(); ++i) {
            const Word& w = words_[i];
            // Only the dictionary's organisations: the analyser guesses 組織 for many unknown
            // words in katakana or Latin letters (drug names, units).
            // Ministries and agencies ("労働省", "消防庁") are public bodies, no one's details.
            const bool public_body = text_.ends_with(w.end, U"省") || text_.ends_with(w.end, U"庁");
            if (w.word_class == WordClass::Organization && !w.unknown && !public_body &&
                !inside_medical_term(w.begin, w.end))
                add(company_start(i), w.end, SuspectKind::Organization);
            if (contains(kCompanyForms, word_text(i))) {
                std::size_t last = i;
                while (last + 1 < words_.size() && together(last + 1) &&
                       is_noun(words_[last + 1].word_class) && (last == i || touching(last + 1)))
                    ++last;
                if (last > i)
                    add(w.begin, words_[last].end, SuspectKind::Organization);
            }
        }
        // Compound nouns that end like a facility's name and hold a word that names it.
        for (std::size_t a = 0; a < words_.size();) {
            std::size_t z = a;
            if (!is_noun(words_[a].word_class) && words_[a].word_class != WordClass::Prefix) {
                ++a;
                continue;
            }
            while (z + 1 < words_.size() && touching(z + 1) &&
                   (is_noun(words_[z + 1].word_class) ||
                    words_[z + 1].word_class == WordClass::Prefix))
                ++z;
            for (std::size_t k = a; k <= z; ++k) {
                const std::size_t end = words_[k].end;
                std::size_t ending_size = 0;
                for (std::u32string_view ending : kFacilityEndings)
                    if (text_.ends_with(end, ending) && end - ending.size() >= words_[a].begin)
                        ending_size = std::max(ending_size, ending.size());
                if (!ending_size)
                    continue;
                const std::size_t name_end = end - ending_size;
                std::size_t d = a;
                while (d <= k && !distinctive(d, name_end))
                    ++d;
                std::size_t begin = 0;
                if (d <= k) {
                    // The name starts with the compound, after the words that only say what
                    // kind of place follows ("紹介先", "当").
                    std::size_t b = a;
                    while (b < d && !part_of_facility_name(b))
                        ++b;
                    begin = words_[b].begin;
                } else {
                    // A name in kana the analyser broke up ("あおぞら薬局"): the run of kana
                    // before the facility's words, standing after punctuation or white space
                    // and not ending in a particle ("すべての病院").
                    begin = words_[a].begin;
                    while (begin > 0 &&
                           (is_hiragana(text_[begin - 1]) || is_katakana(text_[begin - 1])))
                        --begin;
                    std::size_t kana_end = begin;
                    while (kana_end < name_end &&
                           (is_hiragana(text_[kana_end]) || is_katakana(text_[kana_end])))
                        ++kana_end;
                    const bool bounded = begin == 0 || (!is_kanji(text_[begin - 1]) &&
                                                        !is_ascii_letter(text_[begin - 1]) &&
                                                        !is_digit(text_[begin - 1]));
                    const bool after_particle =
                        a > 0 && touching(a) && words_[a - 1].word_class == WordClass::Particle;
                    if (begin == words_[a].begin || kana_end - begin < 2 || !bounded ||
                        after_particle)
                        continue;
                }
                add(begin, end, SuspectKind::Organization);
            }
            a = z + 1;
        }
    }

    bool part_of_facility_name(std::size_t i) const {
        switch (words_[i].word_class) {
        case WordClass::VerbalNoun:
        case WordClass::Prefix:
        case WordClass::Number:
        case WordClass::PersonSuffix:
        case WordClass::PlaceSuffix:
        case WordClass::CounterSuffix:
        case WordClass::OtherSuffix:
            return false;
        default:
            return true;
        }
    }

    // The start of an organisation's name, with a company form before it.
    std::size_t company_start(std::size_t i) const {
        if (i > 0 && together(i) && contains(kCompanyForms, word_text(i - 1)))
            return words_[i - 1].begin;
        return words_[i].begin;
    }

    // --- Places ----------------------------------------------------------------------------

    // The end of a block number ("4-5-6", "3丁目12番地", "一丁目2番3号") starting at `at`;
    // `at` itself when there is none. `strong` tells whether it carries 丁目, 番地 or 番...号.
    std::size_t block_number_end(std::size_t at, bool& strong) const {
        strong = false;
        std::size_t pos = at, end = at;
        bool ban = false;
        int groups = 0;
        while (pos < text_.size() && is_numeral(text_[pos]) && !in_token_[pos]) {
            while (pos < text_.size() && is_numeral(text_[pos]))
                ++pos;
            end = pos;
            strong = strong || ++groups >= 3;
            if (text_.starts_with(pos, U"丁目") || text_.starts_with(pos, U"番地")) {
                strong = true;
                pos += 2;
                end = pos;
            } else if (text_[pos] == U'番') {
                ban = true;
                end = ++pos;
            } else if (text_[pos] == U'号') {
                strong = strong || ban;
                end = ++pos;
            } else if ((is_hyphen(text_[pos]) || text_[pos] == U'の') &&
                       is_numeral(text_[pos + 1])) {
                ++pos;
            } else {
                break;
            }
        }
        return end;
    }

    bool narrow_place(std::size_t i) const {
        const Word& w = words_[i];
        if (w.word_class != WordClass::Place || inside_medical_term(w.begin, w.end) || eponym(i))
            return false;
        return !contains(kBroadPlaces, word_text(i));
    }

    // A name the dictionary does not know as a place, made one by a suffix ("弥生" "町").
    bool place_by_suffix(std::size_t i) const {
        const Word& w = words_[i];
        const Script script = text_.script(w.begin, w.end);
        return i + 1 < words_.size() && touching(i + 1) &&
               words_[i + 1].word_class == WordClass::PlaceSuffix &&
               (w.word_class == WordClass::Noun || w.word_class == WordClass::OtherProperNoun ||
                is_person(w.word_class) || w.unknown) &&
               (script == Script::Kanji || script == Script::Katakana ||
                script == Script::Hiragana) &&
               !inside_medical_term(w.begin, w.end);
    }

    void find_places() {
        for (std::size_t a = 0; a < words_.size(); ++a) {
            const WordClass c = words_[a].word_class;
            const bool by_suffix = c != WordClass::Place && place_by_suffix(a);
            if (c != WordClass::Place && !by_suffix)
                continue;
            std::size_t z = a;
            bool narrow = narrow_place(a) || by_suffix;
            while (z + 1 < words_.size() && touching(z + 1) &&
                   (words_[z + 1].word_class == WordClass::Place ||
                    words_[z + 1].word_class == WordClass::PlaceSuffix)) {
                ++z;
                narrow = narrow || narrow_place(z);
            }
            if (!narrow) {
                a = z;
                continue;
            }
            std::size_t end = words_[z].end;
            bool strong = false;
            end = block_number_end(end, strong);
            // One kanji alone is more often part of a longer word the analyser split
            // ("心房" "細" "動") than a place.
            if (end - words_[a].begin >= 2)
                add(words_[a].begin, end, SuspectKind::Place);
            a = z;
        }
        // A town or street the dictionary does not know, with its block number.
        for (std::size_t i = 1; i < words_.size(); ++i) {
            if (!(is_numeral(text_[words_[i].begin]) && touching(i)))
                continue;
            const Word& town = words_[i - 1];
            const Script script = text_.script(town.begin, town.end);
            if (!is_noun(town.word_class) || town.word_class == WordClass::Number ||
                town.word_class == WordClass::CounterSuffix || script == Script::Other)
                continue;
            bool strong = false;
            const std::size_t end = block_number_end(words_[i].begin, strong);
            if (strong)
                add(town.begin, end, SuspectKind::Place);
        }
        find_residences();
    }

    // The place before "在住" ("恵比寿在住"), unless it is only a word for the area around.
    void find_residences() {
        static constexpr std::array<std::u32string_view, 20> kVague = {
            U"市内", U"都内", U"県内", U"区内", U"町内", U"村内", U"府内",
            U"道内", U"近隣", U"近く", U"近所", U"同市", U"同区", U"同町",
            U"県外", U"市外", U"海外", U"国内", U"地元", U"郊外"};
        for (std::size_t i = 1; i < words_.size(); ++i) {
            if (word_text(i) != U"在住" || !touching(i))
                continue;
            std::size_t first = i;
            while (first > 0 && touching(first) && is_noun(words_[first - 1].word_class) &&
                   words_[first - 1].word_class != WordClass::VerbalNoun && i - first < 3)
                --first;
            if (first == i)
                continue;
            const std::size_t begin = words_[first].begin, end = words_[i - 1].end;
            const Script script = text_.script(begin, end);
            if (script == Script::Other || contains(kVague, text_.view(begin, end)) ||
                inside_medical_term(begin, end))
                continue;
            add(begin, end, SuspectKind::Place);
        }
    }

    // --- Numbers ---------------------------------------------------------------------------

    bool unit_follows(std::size_t at) const {
        if (is_inline_space(text_[at]))
            ++at;
        for (std::u32string_view unit : kUnits)
            if (text_.starts_with(at, unit))
                return true;
        return false;
    }

    void find_numbers() {
        const std::size_t n = text_.size();
        // The remainder of a number directly behind a mask token: "[郵便番号]-6789".
        for (const auto& [begin, end] : tokens_) {
            std::size_t pos = end;
            if (is_hyphen(text_[pos]) && is_digit(text_[pos + 1]))
                ++pos;
            if (!is_digit(text_[pos]))
                continue;
            while (pos < n && !in_token_[pos] &&
                   (is_digit(text_[pos]) || (is_hyphen(text_[pos]) && is_digit(text_[pos + 1]))))
                ++pos;
            add(end, pos, SuspectKind::Number);
        }
        for (std::size_t i = 0; i < n; ++i) {
            if (!is_digit(text_[i]) || in_token_[i])
                continue;
            std::size_t j = i;
            int digits = 0;
            bool hyphen = false;
            while (j < n && !in_token_[j]) {
                if (is_digit(text_[j])) {
                    ++digits;
                    ++j;
                } else if (is_hyphen(text_[j]) && is_digit(text_[j + 1])) {
                    hyphen = true;
                    ++j;
                } else {
                    break;
                }
            }
            const std::size_t begin = i;
            i = j;
            if (digits < 4)
                continue;
            // Decimals and thousands belong to quantities.
            if (begin >= 2 && (text_[begin - 1] == U'.' || text_[begin - 1] == U',') &&
                is_digit(text_[begin - 2]))
                continue;
            if ((text_[j] == U'.' || text_[j] == U',') && is_digit(text_[j + 1]))
                continue;
            if (unit_follows(j))
                continue;
            // A year standing alone ("2015年頃", "2022/4").
            if (!hyphen && digits == 4 &&
                (text_[j] == U'年' || text_[j] == U'/' || text_[j] == U'／' || text_[j] == U'.'))
                continue;
            add(begin, j, SuspectKind::Number);
        }
    }

    // --- Contact data ----------------------------------------------------------------------

    static bool is_mail_local(char32_t c) {
        return is_ascii_letter(c) || is_ascii_digit(c) ||
               std::u32string_view(U"._%+-").find(c) != std::u32string_view::npos;
    }
    static bool is_domain(char32_t c) {
        return is_ascii_letter(c) || is_ascii_digit(c) || c == U'.' || c == U'-';
    }
    static bool is_url(char32_t c) {
        return c > U' ' && c < 0x7F &&
               std::u32string_view(U"<>\"'()[]{}|\\^`").find(c) == std::u32string_view::npos;
    }

    void find_contacts() {
        const std::size_t n = text_.size();
        for (std::size_t i = 0; i < n; ++i) {
            const char32_t c = text_[i];
            if (c == U'@' || c == U'＠') {
                std::size_t begin = i;
                while (begin > 0 && is_mail_local(text_[begin - 1]))
                    --begin;
                std::size_t end = i + 1;
                while (end < n && is_domain(text_[end]))
                    ++end;
                while (end > i + 1 && (text_[end - 1] == U'.' || text_[end - 1] == U'-'))
                    --end;
                const std::u32string_view domain = text_.view(i + 1, end);
                if (begin < i && domain.find(U'.') != std::u32string_view::npos &&
                    domain.front() != U'.')
                    add(begin, end, SuspectKind::Contact);
                continue;
            }
            const bool starts_url =
                (text_.starts_with(i, U"http://") || text_.starts_with(i, U"https://") ||
                 text_.starts_with(i, U"www.")) &&
                (i == 0 || !is_ascii_letter(text_[i - 1]));
            if (!starts_url)
                continue;
            std::size_t end = i;
            while (end < n && is_url(text_[end]))
                ++end;
            while (end > i &&
                   std::u32string_view(U".,;:!?").find(text_[end - 1]) != std::u32string_view::npos)
                --end;
            add(i, end, SuspectKind::Contact);
            i = end > i ? end - 1 : i;
        }
    }

    // --- Dates and ages --------------------------------------------------------------------

    // The end of a run of 1..max digits at `at`; `at` when there is none.
    std::size_t digits_end(std::size_t at, std::size_t max) const {
        std::size_t pos = at;
        while (pos < text_.size() && pos - at < max && is_digit(text_[pos]))
            ++pos;
        if (pos < text_.size() && is_digit(text_[pos]))
            return at; // longer than allowed
        return pos;
    }
    std::size_t skip_spaces(std::size_t at) const {
        while (at < text_.size() && is_inline_space(text_[at]))
            ++at;
        return at;
    }
    static bool is_date_separator(char32_t c) {
        return c == U'/' || c == U'／' || c == U'.' || c == U'．' || c == U'-' || c == U'－';
    }

    // "4月1日", "4.1", "4/1" after an era year or a Western year; returns the end of what
    // matched, or `at`.
    std::size_t month_day_end(std::size_t at, bool kanji_form, bool need_day) const {
        std::size_t pos = skip_spaces(at);
        const std::size_t month = digits_end(pos, 2);
        if (month == pos)
            return at;
        pos = skip_spaces(month);
        const char32_t sep = text_[pos];
        if (!(sep == U'月' || is_date_separator(sep)))
            return at;
        if (kanji_form && sep != U'月')
            return at;
        const std::size_t after_month = pos + 1;
        pos = skip_spaces(after_month);
        const std::size_t day = digits_end(pos, 2);
        if (day == pos)
            return need_day || sep != U'月' ? at : after_month;
        return text_[day] == U'日' ? day + 1 : day;
    }

    void find_dates_and_ages() {
        const std::size_t n = text_.size();
        static constexpr std::array<std::u32string_view, 5> kEraNames = {U"明治", U"大正", U"昭和",
                                                                         U"平成", U"令和"};
        for (std::size_t i = 0; i < n; ++i) {
            if (in_token_[i])
                continue;
            // Japanese-era dates and years: 平成5年3月9日, 昭和五十三年, 昭53年, S53年, R5.4.1.
            const char32_t c = text_[i];
            if (!is_digit(c) &&
                std::u32string_view(U"明大昭平令MTSHR").find(c) == std::u32string_view::npos)
                continue;
            std::size_t year_at = i;
            int form = 0; // 1: era name, 2: one-character era, 3: era initial
            for (std::u32string_view era : kEraNames)
                if (text_.starts_with(i, era)) {
                    year_at = i + 2;
                    form = 1;
                }
            if (!form &&
                std::u32string_view(U"明昭平令").find(text_[i]) != std::u32string_view::npos &&
                (i == 0 || !is_kanji(text_[i - 1]))) {
                year_at = i + 1;
                form = 2;
            }
            if (!form &&
                std::u32string_view(U"MTSHR").find(text_[i]) != std::u32string_view::npos &&
                (i == 0 || !(is_ascii_letter(text_[i - 1]) || is_digit(text_[i - 1])))) {
                year_at = i + 1;
                form = 3;
            }
            if (form) {
                std::size_t pos = form == 1 ? skip_spaces(year_at) : year_at;
                std::size_t year_end = digits_end(pos, 2);
                if (year_end == pos && form == 1) {
                    if (text_[pos] == U'元')
                        year_end = pos + 1;
                    while (year_end < n && is_kanji_numeral(text_[year_end]))
                        ++year_end;
                }
                if (year_end > pos) {
                    const std::size_t after = form == 1 ? skip_spaces(year_end) : year_end;
                    if (text_[after] == U'年') {
                        const std::size_t end = month_day_end(after + 1, true, false);
                        add(i, end, SuspectKind::Date);
                        i = end - 1;
                        continue;
                    }
                    if ((text_[after] == U'.' || text_[after] == U'/') && form != 1) {
                        const std::size_t end = month_day_end(after + 1, false, true);
                        if (end > after + 1) {
                            add(i, end, SuspectKind::Date);
                            i = end - 1;
                            continue;
                        }
                    }
                }
            }
            if (!is_digit(text_[i]) || (i > 0 && is_digit(text_[i - 1])))
                continue;
            // Western full dates the masking left: １９７５年３月９日, 2035/1/1, 1975年 3月 9日.
            const std::size_t year_end = digits_end(i, 4);
            if (year_end == i + 4) {
                const std::size_t pos = skip_spaces(year_end);
                const char32_t sep = text_[pos];
                if (sep == U'年' || is_date_separator(sep)) {
                    const std::size_t end = month_day_end(pos + 1, sep == U'年', true);
                    if (end > pos + 1) {
                        add(i, end, SuspectKind::Date);
                        i = end - 1;
                        continue;
                    }
                }
            }
            // Ages of 90 and over.
            const std::size_t age_end = digits_end(i, 3);
            if (age_end >= i + 2 && (i == 0 || !(text_[i - 1] == U'.' || text_[i - 1] == U','))) {
                int value = 0;
                for (std::size_t k = i; k < age_end; ++k)
                    value = value * 10 + digit_value(text_[k]);
                const char32_t unit = text_[age_end];
                if (value >= 90 && value <= 130 &&
                    (unit == U'歳' || unit == U'才' || unit == U'代'))
                    add(i, age_end + 1, SuspectKind::Age);
            }
        }
    }

    // --- Result ----------------------------------------------------------------------------

    std::vector<Suspect> resolve() {
        std::vector<Candidate> order;
        for (const Candidate& c : candidates_) {
            bool touches_token = false;
            for (std::size_t k = c.begin; k < c.end && !touches_token; ++k)
                touches_token = in_token_[k];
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
        std::vector<bool> used(text_.size(), false);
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
            suspects.push_back({c.begin, c.end - c.begin, c.kind, text_.utf8(c.begin, c.end)});
        return suspects;
    }

    CodePoints text_;
    std::vector<bool> in_token_;
    std::vector<std::size_t> term_end_;
    std::vector<std::pair<std::size_t, std::size_t>> tokens_;
    std::vector<Word> words_;
    std::vector<Candidate> candidates_;
};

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
        return Scan(text, analyzer, max_threads).run();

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
        Scan scan(text.substr(begin, size), analyzer,
                  size > 8 * SuspectDetector::kPieceBytes ? max_threads : 1);
        pieces[k].code_points = scan.code_points();
        pieces[k].suspects = scan.run();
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
