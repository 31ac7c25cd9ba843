/*
 * Builds random documents piece by piece and later recovers where their labelled passages ended
 * up. ReviewCorpus::next() chooses a document type, whose method appends plain text with put() and
 * personal details with label(), both into doc_. All choices draw on one generator state, so the
 * order and number of draws decide the whole corpus. After the caller has masked the text,
 * resolve_labels() needs the same RawDocument again, because a marker carries just a label's index
 * and the kind is in the kinds list.
 */
#pragma once

// Generator of a labelled corpus for the review assist: synthetic, wholly fictitious referral
// letters and discharge summaries in which personal details stand where the fixed masking rules
// do not look (a name without a label, a facility, a town with its block number, the remainder
// of a mobile number, an e-mail address, a date in a form the rules leave, a high age), each
// with its label, and documents of ordinary clinical prose without any personal details.
//
// A document is generated as raw text in which every labelled passage stands between two
// markers of its own (private-use code points, one pair per label). The caller masks the raw
// text, then calls resolve_labels() on the masked text: it takes the markers out and gives each
// label's place in the clean masked text. A label whose markers or content the masking touched
// is dropped (the rules found it after all).
//
// Header-only and deterministic: the same seed gives the same corpus on every platform.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace qm::tools {

// The kinds of labels, named as the detector's kinds are.
inline constexpr std::string_view kLabelKinds[] = {"name",    "organization", "place", "number",
                                                   "contact", "date",         "age"};

// Positions count code points, not bytes: a kanji counts as 1 here though it takes three bytes in
// the UTF-8 of text. To cut the label out of the masked string, decode that string first.
struct Label {
    std::string kind;
    std::size_t start = 0;  // code points in the clean masked text
    std::size_t length = 0; // code points
    std::string text;
};

// Keep this object until the masked text is resolved; without kinds the markers can't be told from
// other characters or given a meaning.
struct RawDocument {
    std::string text;               // with markers
    std::vector<std::string> kinds; // the kind of label i (markers 2i and 2i+1)
    bool prose_only = false;        // ordinary clinical prose without personal details
};

// Labels stand in the order they were generated, without the dropped ones, so an index here need
// not equal the index in RawDocument::kinds.
struct LabelledDocument {
    std::string masked; // the masked text without markers
    std::vector<Label> labels;
    bool prose_only = false;
};

namespace detail {

// Label 3 opens with 0xF0006 and closes with 0xF0007. The masking has to pass these characters
// through unchanged for a label to survive.
inline constexpr char32_t kMarkerBase = 0xF0000; // supplementary private use area A

// The value decides the length: up to 0x7F one byte, up to 0x7FF two, up to 0xFFFF three, above
// that four, as the markers need. For example 東 (0x6771) becomes E6 9D B1.
inline void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Decodes well-formed UTF-8 (the masker's output always is).
inline std::u32string decode(std::string_view s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        // The first byte gives the length of the sequence, and its remaining low bits start the
        // value. E6 9D B1 has length 3 and goes from 6 to 0x19D to 0x6771.
        const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
        // The second condition stops a sequence cut off at the end from reading past the string.
        for (int k = 1; k < n && i + k < s.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out += c;
        i += static_cast<std::size_t>(n);
    }
    return out;
}

} // namespace detail

// Takes the markers out of a masked document and places its labels.
inline LabelledDocument resolve_labels(const RawDocument& raw, std::string_view masked) {
    // Works on code points so that each marker is a single element and positions can be counted
    // directly.
    const std::u32string cps = detail::decode(masked);
    const std::size_t count = raw.kinds.size();
    // npos means the marker has not been seen, which is how a marker removed by the masking is
    // noticed later.
    std::vector<std::size_t> open(count, std::u32string::npos), close(count, std::u32string::npos);
    std::u32string clean;
    std::vector<std::size_t> clean_pos(cps.size() + 1);
    for (std::size_t i = 0; i < cps.size(); ++i) {
        // Records how many kept characters come before this one. A marker thus gets the position
        // of the next kept character: with four characters, an opening marker, two characters and
        // a closing marker, the markers map to 4 and 6, which gives start 4 and length 2.
        clean_pos[i] = clean.size();
        const char32_t c = cps[i];
        // The upper bound depends on this document's label count, so other private-use characters
        // in the text are kept as ordinary content. An even distance from the base opens a label,
        // an odd one closes it.
        if (c >= detail::kMarkerBase && c < detail::kMarkerBase + 2 * count) {
            const std::size_t index = (c - detail::kMarkerBase) / 2;
            ((c - detail::kMarkerBase) % 2 == 0 ? open : close)[index] = i;
        } else {
            clean += c;
        }
    }
    clean_pos[cps.size()] = clean.size();

    LabelledDocument doc;
    doc.prose_only = raw.prose_only;
    for (char32_t c : clean)
        detail::append_utf8(doc.masked, c);
    for (std::size_t k = 0; k < count; ++k) {
        // Both markers must have survived in order; otherwise the passage has no reliable bounds
        // and the label is dropped.
        if (open[k] == std::u32string::npos || close[k] == std::u32string::npos ||
            open[k] > close[k])
            continue;
        const std::size_t begin = clean_pos[open[k]], end = clean_pos[close[k]];
        // The markers survived but nothing is left between them.
        if (begin == end)
            continue;
        // A square bracket is taken as the sign of a masking token, so a passage handed to label()
        // must not contain one itself, or its label would be lost.
        const std::u32string_view content = std::u32string_view(clean).substr(begin, end - begin);
        if (content.find(U'[') != std::u32string_view::npos ||
            content.find(U']') != std::u32string_view::npos)
            continue; // the masking took part of it
        Label label;
        label.kind = raw.kinds[k];
        label.start = begin;
        label.length = end - begin;
        for (char32_t c : content)
            detail::append_utf8(label.text, c);
        doc.labels.push_back(std::move(label));
    }
    return doc;
}

// Generates one document after another from a single seed. A document depends on all the draws
// before it, so the tenth one can't be had without generating the first nine.
class ReviewCorpus {
public:
    // Zero would stay zero through every shift and exclusive-or, so it is replaced by 1. Seeds 0
    // and 1 therefore give the same corpus.
    explicit ReviewCorpus(std::uint32_t seed)
        : state_(seed ? seed : 1) {}

    // The next document: two letters or summaries out of three, one prose document out of three.
    RawDocument next() {
        // The last call moved doc_ away, so it starts afresh here. label() relies on an empty
        // kinds list to number its markers from 0.
        doc_ = RawDocument{};
        switch (below(3)) {
        case 0:
            referral_letter();
            break;
        case 1:
            discharge_summary();
            break;
        default:
            doc_.prose_only = true;
            prose_document();
            break;
        }
        return std::move(doc_);
    }

private:
    using Items = std::vector<std::string_view>;

    // xorshift32: small, fast and the same everywhere.
    std::uint32_t next_random() {
        // The shift distances and their order define the sequence; changing one changes every
        // corpus. From state 1 the steps give 0x2001, 0x2001 again and 0x42021, which is 270369.
        // That leaves 0 when divided by 3, so seed 1 begins with a referral letter.
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    // Gives 0 to n - 1 and uses one draw. n must not be zero.
    std::uint32_t below(std::uint32_t n) { return next_random() % n; }
    // True about once in `in` calls: chance(3) is true for one draw out of three.
    bool chance(std::uint32_t in) { return below(in) == 0; }
    // The list must not be empty, since its size is the divisor in below(). A list of one entry
    // would still use a draw.
    std::string pick(const Items& items) {
        return std::string(items[below(static_cast<std::uint32_t>(items.size()))]);
    }
    // Both ends are included, and lo must not exceed hi: number(1, 28) is 1 plus a value from 0 to
    // 27. There is no padding with zeros.
    std::string number(std::uint32_t lo, std::uint32_t hi) {
        return std::to_string(lo + below(hi - lo + 1));
    }
    // Draws each digit on its own, so leading zeros are kept and the length is exact, as in
    // "0042"; number() can't give that.
    std::string digits(int count) {
        std::string out;
        for (int i = 0; i < count; ++i)
            out += static_cast<char>('0' + below(10));
        return out;
    }
    // Turns digits and hyphens into their full-width forms, 7 into ７, and passes other characters
    // on unchanged. Each char is treated as a whole code point, so the input has to be ASCII.
    static std::string wide(std::string_view ascii) {
        std::string out;
        for (char c : ascii)
            detail::append_utf8(out, c >= '0' && c <= '9' ? U'０' + (c - '0')
                                     : c == '-'           ? U'－'
                                                          : static_cast<char32_t>(c));
        return out;
    }
    // Joins the parts; the elements of a braced list are evaluated in order, so the random
    // draws inside them happen in the same order with every compiler.
    static std::string cat(std::initializer_list<std::string> parts) {
        std::string out;
        for (const std::string& part : parts)
            out += part;
        return out;
    }

    // Appends `text` as a labelled passage of the given kind.
    void label(std::string_view kind, std::string_view text) {
        // The index is the size of kinds before the new entry, so markers and kinds stay in step
        // as long as the entry is added exactly once per pair. The first label gets 0xF0000 and
        // 0xF0001.
        const auto index = static_cast<char32_t>(doc_.kinds.size());
        detail::append_utf8(doc_.text, detail::kMarkerBase + 2 * index);
        doc_.text += text;
        detail::append_utf8(doc_.text, detail::kMarkerBase + 2 * index + 1);
        doc_.kinds.emplace_back(kind);
    }
    // Text added here carries no label. A personal detail that the masking would leave must go
    // through label() instead, or the corpus would count it as ordinary text.
    void put(std::string_view text) { doc_.text += text; }

    // --- Vocabulary (fictitious combinations) ---------------------------------------------

    std::string surname() {
        // Adding, removing or reordering entries, here or in the other lists, changes what a given
        // seed produces.
        static const Items items = {
            "佐藤", "鈴木", "高橋",   "田中", "伊藤", "渡辺", "山本", "中村", "小林",   "加藤",
            "吉田", "山田", "佐々木", "松本", "井上", "木村", "清水", "山崎", "池田",   "橋本",
            "阿部", "石川", "山下",   "中島", "石井", "小川", "前田", "岡田", "長谷川", "藤田",
            "後藤", "近藤", "村上",   "遠藤", "青木", "坂本", "斉藤", "福田", "太田",   "西村",
            "藤井", "金子", "岡本",   "藤原", "三浦", "中野", "原田", "松田", "竹内",   "小野"};
        return pick(items);
    }
    std::string given_name() {
        // Holds kanji, hiragana and katakana names of one to three characters, so a name can't be
        // recognised by its script alone.
        static const Items items = {
            "太郎",   "一郎",   "健太",   "大輔",   "花子", "美咲", "陽子", "由美", "直樹", "拓也",
            "真由美", "明美",   "和也",   "翔太",   "裕子", "恵子", "幸子", "達也", "修",   "正樹",
            "智子",   "久美子", "浩二",   "健一",   "隆",   "洋子", "美穂", "亮",   "彩",   "千尋",
            "さくら", "ひかり", "みゆき", "ケンジ", "絵里", "舞",   "誠一", "哲也", "悠斗", "結衣"};
        return pick(items);
    }
    std::string kana_name() {
        static const Items family = {"ヤマダ",   "タナカ",   "スズキ", "サトウ", "ワタナベ",
                                     "コバヤシ", "ナカムラ", "イトウ", "カトウ", "ヨシダ"};
        static const Items given = {"タロウ", "ハナコ", "ミサキ", "ケンタ", "ユミ",
                                    "ナオキ", "アキラ", "マユミ", "ヒロシ", "サクラ"};
        // The two parts are always separated here, by an ideographic space or a blank, unlike in
        // full_name().
        return cat({pick(family), chance(2) ? "\u3000" : " ", pick(given)});
    }
    // A full name, its parts joined directly or by a blank or an ideographic space.
    std::string full_name() {
        // The surname is drawn into a variable first, which fixes the order of the draws. The
        // separator then comes out as nothing, a blank or an ideographic space, about a third
        // each.
        const std::string family = surname();
        const std::string separator = below(3) == 0 ? "" : chance(2) ? " " : "\u3000";
        return family + separator + given_name();
    }
    std::string facility() {
        static const Items stems = {"みなと",   "さくら台", "青葉",   "ひまわり", "東都",
                                    "若葉",     "緑ヶ丘",   "港南",   "北斗",     "白樺",
                                    "あおぞら", "城南",     "いずみ", "もみじ",   "富士見",
                                    "光が丘",   "つばさ",   "朝日",   "望月",     "西条"};
        static const Items kinds = {"総合病院",     "病院",
                                    "内科医院",     "メンタルクリニック",
                                    "クリニック",   "診療所",
                                    "薬局",         "訪問看護ステーション",
                                    "保育園",       "小学校",
                                    "整形外科医院", "こどもクリニック",
                                    "記念病院",     "リハビリテーション病院"};
        // One in six is named after a surname, one in six is a company, and the other four combine
        // a stem with a kind. The first sort puts a person's name inside an organization label.
        switch (below(6)) {
        case 0:
            return surname() + pick({"内科医院", "クリニック", "医院", "整形外科医院"});
        case 1:
            return cat({"株式会社", pick({"タカギ", "ミドリ商事", "アサヒ物流", "ミナト精機"})});
        default:
            return pick(stems) + pick(kinds);
        }
    }
    std::string town() {
        static const Items items = {"日吉本町", "桜ヶ丘", "神南",   "十日市場町", "緑町",
                                    "本郷",     "千石",   "弥生町", "鶴見",       "戸塚町",
                                    "中山",     "白金台", "恵比寿", "大森",       "荻窪"};
        return pick(items);
    }
    std::string block_number() {
        // Three ways to write the same sort of number, for example 3-12-5, 3丁目12番地 and 3丁目12番5号.
        switch (below(3)) {
        case 0:
            return cat({number(1, 9), "-", number(1, 30), "-", number(1, 20)});
        case 1:
            return cat({number(1, 9), "丁目", number(1, 30), "番地"});
        default:
            return cat({number(1, 9), "丁目", number(1, 30), "番", number(1, 20), "号"});
        }
    }
    std::string email() {
        // Users are both personal and role names, such as info and office; either is labelled as a
        // contact by the caller. The domains are example names, and new entries should be too.
        static const Items users = {"taro.yamada", "h-suzuki", "info",   "renraku",
                                    "m.tanaka",    "office",   "sato_k", "kenta1980"};
        static const Items domains = {"example.com", "example.org", "mail.example.jp",
                                      "clinic.example", "example.net"};
        return cat({pick(users), "@", pick(domains)});
    }
    std::string url() {
        static const Items hosts = {"www.example.org", "example.com", "clinic.example",
                                    "www.example.jp"};
        // The path is a bare slash or a short one, so the address always ends in ASCII before the
        // Japanese text that follows.
        return cat({chance(2) ? "https://" : "http://", pick(hosts), chance(2) ? "/" : "/access"});
    }
    // A date in a form the rules leave.
    std::string remaining_date() {
        // Drawn before the form is chosen, so forms without a month or day use these draws too.
        // Days stop at 28 so that the date exists in every month.
        const std::string m = number(1, 12), d = number(1, 28);
        // Four eras appear, written out or as one letter, with or without month and day, such as
        // 昭和45年 or S45年. The last two use the western year, once in full-width digits and once
        // with blanks after 年 and 月.
        switch (below(7)) {
        case 0:
            return cat({"平成", number(1, 30), "年", m, "月", d, "日"});
        case 1:
            return cat({"昭和", number(20, 63), "年"});
        case 2:
            return cat({"S", number(20, 63), "年"});
        case 3:
            return cat({"大正", number(2, 14), "年", m, "月"});
        case 4:
            return cat({"R", number(1, 6), "年", m, "月", d, "日"});
        case 5:
            return wide(number(1930, 2005)) + "年" + wide(m) + "月" + wide(d) + "日";
        default:
            return cat({number(1930, 2005), "年 ", m, "月 ", d, "日"});
        }
    }
    std::string relation() {
        // Relations are put as plain text around names and in family histories; by themselves they
        // are not labelled.
        return pick({"妻", "夫", "長男", "長女", "次男", "次女", "母", "父", "姉", "兄"});
    }

    // --- Clinical prose --------------------------------------------------------------------

    std::string symptom() {
        static const Items items = {
            "抑うつ気分", "不眠",         "食欲低下",   "意欲低下", "希死念慮", "幻聴",
            "被害念慮",   "不安焦燥感",   "頭痛",       "動悸",     "易疲労感", "物忘れ",
            "めまい",     "倦怠感",       "呼吸困難",   "胸痛",     "腹痛",     "発熱",
            "咳嗽",       "下肢の浮腫",   "歩行障害",   "手指振戦", "便秘",     "体重減少",
            "不安",       "集中力の低下", "興味の喪失", "中途覚醒", "早朝覚醒", "妄想"};
        return pick(items);
    }
    std::string drug() {
        static const Items items = {
            "セルトラリン",     "ミルタザピン",     "エスシタロプラム", "アリピプラゾール",
            "ロラゼパム",       "オランザピン",     "炭酸リチウム",     "バルプロ酸ナトリウム",
            "ゾルピデム",       "アムロジピン",     "メトホルミン",     "ラメルテオン",
            "ブロチゾラム",     "クエチアピン",     "ドネペジル",       "レボドパ",
            "ランソプラゾール", "酸化マグネシウム", "アトルバスタチン", "フロセミド"};
        return pick(items);
    }
    std::string diagnosis() {
        static const Items items = {"うつ病",
                                    "双極性障害",
                                    "統合失調症",
                                    "不眠症",
                                    "アルツハイマー型認知症",
                                    "パーキンソン病",
                                    "2型糖尿病",
                                    "高血圧症",
                                    "脂質異常症",
                                    "慢性心不全",
                                    "気管支喘息",
                                    "適応障害",
                                    "パニック障害",
                                    "アルコール使用障害",
                                    "脳梗塞後遺症",
                                    "慢性腎臓病",
                                    "骨粗鬆症",
                                    "てんかん"};
        return pick(items);
    }

    std::string eponym() {
        // These disease names stand in unlabelled prose, and some look like surnames: 橋本病 begins
        // with 橋本, which surname() also offers. A detector that marks them is counted wrong.
        static const Items items = {"橋本病",
                                    "川崎病",
                                    "バセドウ病",
                                    "メニエール病",
                                    "クッシング症候群",
                                    "ギラン・バレー症候群",
                                    "ベーチェット病",
                                    "クローン病",
                                    "シェーグレン症候群",
                                    "高安動脈炎",
                                    "ウェルニッケ脳症",
                                    "コルサコフ症候群",
                                    "レビー小体型認知症",
                                    "ハンチントン病",
                                    "アスペルガー症候群",
                                    "ウィルソン病",
                                    "ホルネル症候群",
                                    "ブルガダ症候群",
                                    "マロリー・ワイス症候群",
                                    "ヘルペス脳炎"};
        return pick(items);
    }

    void prose_sentence() {
        // Each of the 22 values is equally likely; 15 has no case of its own and falls to the
        // default. All the cases use put() alone, so nothing written here is labelled, however
        // much it looks like a name, date or number.
        switch (below(22)) {
        case 16:
            put(cat({"鑑別として", eponym(), "や", eponym(), "が挙げられるが、",
                     pick({"否定的である。", "現時点では可能性は低い。", "精査を予定した。"})}));
            return;
        case 17:
            put(cat({"ICD-10 F", number(10, 99), ".", number(0, 9), "、DSM-5の診断基準を満たす。",
                     "GCS E", number(1, 4), "V", number(1, 5), "M", number(1, 6), "、JCS ",
                     pick({"0", "I-1", "II-10"}), "。"}));
            return;
        case 18:
            put(cat({"1日の歩数は約", number(1000, 9000), "歩、飲水量は",
                     pick({"1,000", "1,500", "2,000"}), "mL程度である。"}));
            return;
        case 19:
            put(cat({"術後", number(1, 14), "日目に離床し、", number(8, 11), "時", number(10, 50),
                     "分よりリハビリテーションを開始した。"}));
            return;
        case 20:
            // Ages in the prose stop at 89, while missed_detail_line() labels ages from 90 up.
            // Raising the limit here would leave high ages without a label.
            put(cat({number(60, 89), "歳の", pick({"女性", "男性"}), "。",
                     pick({"夫", "妻", "長男"}), "と二人暮らしで、",
                     pick({"ADLは自立している。", "屋内は伝い歩きである。",
                           "入浴に一部介助を要する。"})}));
            return;
        case 21:
            put(cat({"NYHA ", pick({"I", "II", "III"}), "度、CHADS2スコア ", number(0, 6),
                     "点、左室駆出率 ", number(25, 70), "%。ホルター心電図で",
                     pick({"心室性期外収縮", "発作性心房細動", "洞停止"}), "を認めた。"}));
            return;
        case 0:
            // A year and month of an illness is ordinary content, unlike the birth dates from
            // remaining_date(), which are labelled.
            put(cat({number(2010, 2024), "年", number(1, 12), "月頃より", symptom(), "と",
                     symptom(), "が出現した。"}));
            break;
        case 1:
            put(cat({"約", number(2, 10), "年前から", diagnosis(), "にて近医通院中であった。"}));
            break;
        case 2:
            put(cat({drug(), " ", number(1, 100), "mg/日より開始し、", number(2, 8),
                     "週後に増量した。"}));
            break;
        case 3:
            // Decimals are joined from two whole numbers, 12 and 4 giving 12.4. The CRP part has
            // no padding, so 5 gives 0.5 and 50 gives 0.50.
            put(cat({"血液検査ではWBC ", number(3000, 12000), "/μL、Hb ", number(9, 16), ".",
                     number(0, 9), "g/dL、PLT ", number(10, 40), ".", number(0, 9), "万/μL、CRP 0.",
                     number(1, 99), "mg/dLであった。"}));
            break;
        case 4:
            put(cat({"BP ", number(100, 170), "/", number(55, 100), "mmHg、HR ", number(50, 110),
                     "/分、体温 ", number(35, 38), ".", number(0, 9), "℃、SpO2 ", number(92, 99),
                     "%。"}));
            break;
        case 5:
            put(cat({"HDS-R ", number(10, 30), "点、MMSE ", number(12, 30),
                     "/30点と軽度の認知機能低下を認める。"}));
            break;
        case 6:
            put(cat({"頭部MRIではT2強調像で", pick({"両側大脳白質", "側脳室周囲", "基底核"}),
                     "に散在性の高信号域を認めた。"}));
            break;
        case 7:
            put(cat({"入院後は", symptom(), "が持続したが、", drug(), "の調整により第",
                     number(5, 40), "病日には改善した。"}));
            break;
        case 8:
            // A relation followed by a blank and a diagnosis resembles the lines that put a name
            // after a relation, but there is no name here to label.
            put(cat({"家族歴：", relation(), " ", diagnosis(), "。", relation(), " ", diagnosis(),
                     "。"}));
            break;
        case 9:
            put(cat({"要介護", number(1, 5), "の認定を受け、週", number(1, 3),
                     "回デイサービスを利用している。"}));
            break;
        case 10:
            // A general word for a hospital, as opposed to the named ones from facility(), so it
            // stays unlabelled.
            put(cat({number(20, 89), "歳頃に", diagnosis(),
                     "と診断され、総合病院の専門外来で加療を受けた。"}));
            break;
        case 11:
            put(cat({"本人と家族に病状を説明し、入院治療について同意を得た。"}));
            break;
        case 12:
            put(cat({"食事摂取量は", number(3, 9), "割程度で、体重は", number(38, 90), ".",
                     number(0, 9), "kgと前回より", number(1, 4), "kg減少した。"}));
            break;
        case 13:
            put(cat({"心電図は洞調律で、胸部X線では心胸郭比", number(45, 60),
                     "%と心拡大を認めなかった。"}));
            break;
        case 14:
            // Names a department of the writer's own hospital without naming the hospital, so
            // there is no organization to label.
            put(cat({"当院精神科外来にて", diagnosis(), "として", drug(), "を継続している。"}));
            break;
        default:
            put(cat({"HbA1c ", number(5, 10), ".", number(0, 9), "%、eGFR ", number(20, 90),
                     "mL/分/1.73m2、LDL-C ", number(60, 200), "mg/dL。"}));
            break;
        }
    }
    // About one sentence in three is followed by a line break and the rest run on, so a line can
    // hold several sentences. The last break closes the paragraph even when one was just written.
    void prose(int sentences) {
        for (int i = 0; i < sentences; ++i) {
            prose_sentence();
            if (chance(3))
                put("\n");
        }
        put("\n");
    }

    // --- Documents --------------------------------------------------------------------------

    // Personal details the rules do take (so the masked text holds their tokens).
    void masked_header() {
        // A name the labelled-name rule takes whole: kanji only, no iteration mark.
        static const Items family = {"佐藤", "高橋", "田中", "伊藤", "山本", "中村", "小林"};
        static const Items given = {"太郎", "花子", "健一", "洋子", "直樹", "恵子", "隆"};
        // These lines use put(), without labels, because the masking is expected to replace their
        // details. Change their form only together with the rules: a detail they no longer take
        // would remain in the masked text unlabelled.
        put(cat({"患者氏名：", pick(family), " ", pick(given), "\n"}));
        put(cat(
            {"生年月日：", number(1935, 2005), "年", number(1, 12), "月", number(1, 28), "日\n"}));
        put(cat({"住所：東京都", pick({"渋谷区神南", "新宿区西新宿", "杉並区荻窪"}), number(1, 9),
                 "-", number(1, 30), "-", number(1, 20), "\n"}));
        put(cat({"電話 03-", digits(4), "-", digits(4), "\n"}));
        put(cat({"カルテ番号：A-", digits(5), "\n\n"}));
    }

    void missed_name_line() {
        // Eight settings for a name, each written with exactly one label. The words around it,
        // including titles such as 先生, さん and 様, stay outside the markers, so a label covers the
        // bare name.
        switch (below(8)) {
        case 0:
            put(cat({"緊急連絡先（", relation(), "）："}));
            label("name", full_name());
            put("\n");
            break;
        case 1:
            put(cat({"キーパーソンは", relation(), "の"}));
            // A given name alone, without the surname beside it; two of the other cases use the
            // surname alone.
            label("name", given_name());
            put("さんである。\n");
            break;
        case 2:
            put("主治医：");
            label("name", surname());
            put("先生\n");
            break;
        case 3:
            put("担当看護師 ");
            label("name", full_name());
            put("、");
            put(pick({"病棟にて対応。\n", "夜勤帯に観察。\n"}));
            break;
        case 4:
            put("付き添いの");
            label("name", full_name());
            put("氏より病歴を聴取した。\n");
            break;
        case 5:
            put("フリガナ ");
            // The reading of a name in katakana is labelled as a name as well.
            label("name", kana_name());
            put("\n");
            break;
        case 6:
            put("ご紹介いただいた");
            label("name", surname());
            put(cat({pick({"先生", "医師"}), "に御礼申し上げます。\n"}));
            break;
        default:
            put("本人の希望により、");
            label("name", full_name());
            put("様の同席のもと面談した。\n");
            break;
        }
    }

    void missed_detail_line() {
        // Twelve equally likely lines, each with exactly one label: three organizations, three
        // numbers, two places, two contacts, one date and one age. Adding a case shifts this
        // balance and needs a larger argument to below().
        switch (below(12)) {
        case 0:
            put("紹介先：");
            label("organization", facility());
            put("　御中\n");
            break;
        case 1:
            put("前医：");
            label("organization", facility());
            put("にて加療されていた。\n");
            break;
        case 2:
            put("自宅は");
            // Town and block number form one label. If the masking takes a part and leaves its
            // bracketed token, the whole label is dropped.
            label("place", town() + block_number());
            put("。\n");
            break;
        case 3:
            // The first two groups are plain text for the rules to take, and just the last group
            // is labelled, with its hyphen: in 090-1234-5678 the label is "-5678".
            put(cat({"携帯 ", "0", pick({"9", "8", "7"}), "0-", digits(4)}));
            label("number", "-" + digits(4));
            put("\n");
            break;
        case 4:
            put("連絡先 ");
            // The whole number is turned into full-width characters, hyphens included, as in
            // ０６－１２３４－５６７８.
            label("number", wide(cat({"0", number(3, 9), "-", digits(4), "-", digits(4)})));
            put("\n");
            break;
        case 5:
            put("e-mail: ");
            label("contact", email());
            put("\n");
            break;
        case 6:
            put("詳細は");
            label("contact", url());
            // The blank after the address separates it from the Japanese text, so the label ends
            // where the address does.
            put(" を参照。\n");
            break;
        case 7:
            put("生まれは");
            label("date", remaining_date());
            put("。\n");
            break;
        case 8:
            put("（");
            // The label takes in the unit, as in 93歳, but not the sex that follows it.
            label("age", number(90, 104) + "歳");
            put(pick({"、女性）\n", "、男性）\n"}));
            break;
        case 9:
            put("直通 ");
            // Ten digits grouped 4-2-4, as in 0123-45-6789.
            label("number", cat({"0", number(100, 999), "-", number(10, 99), "-", digits(4)}));
            put("\n");
            break;
        case 10:
            put("勤務先：");
            label("organization", facility());
            put("（事務職）\n");
            break;
        default:
            // The town stands alone, without a block number, and begins the line, so nothing
            // before it hints at a place.
            label("place", town());
            put(pick({"在住。\n", "の自宅で独居。\n"}));
            break;
        }
    }

    void prescription() {
        put("現在の処方：\n");
        static const Items timings = {"朝食後", "夕食後", "就寝前", "毎食後", "不安時頓用"};
        // The bound is drawn again before every pass, which gives 2 to 5 lines with the short
        // lists more likely. Moving it into a variable would change both that distribution and all
        // later draws.
        for (int i = 0; i < 2 + static_cast<int>(below(4)); ++i)
            put(cat(
                {drug(), " ", number(1, 200), "mg 1日", number(1, 3), "回 ", pick(timings), "\n"}));
        put("\n");
    }

    void referral_letter() {
        put("診療情報提供書\n\n");
        masked_header();
        // One to three names and then two to five details, with bounds redrawn as in
        // prescription(). With the name after the prescription, a letter has between 4 and 9
        // labels.
        for (int i = 0; i < 1 + static_cast<int>(below(3)); ++i)
            missed_name_line();
        for (int i = 0; i < 2 + static_cast<int>(below(4)); ++i)
            missed_detail_line();
        put("\n現病歴：\n");
        // The argument is evaluated once, so this is an even choice of 3 to 6 sentences.
        prose(3 + static_cast<int>(below(4)));
        prescription();
        // A name far from the header, after long text without labels.
        missed_name_line();
        put("\nご多忙のところ恐縮ですが、よろしくお願い申し上げます。\n\n");
    }

    void discharge_summary() {
        put("退院時サマリー\n\n");
        masked_header();
        put(cat({"診断名：", diagnosis(), "\n"}));
        // One to three details here, then a name and one or two more details at the end, make 3 to
        // 6 labels for a summary.
        for (int i = 0; i < 1 + static_cast<int>(below(3)); ++i)
            missed_detail_line();
        put("\n入院後経過：\n");
        // 4 to 8 sentences, none of which adds a label.
        prose(4 + static_cast<int>(below(5)));
        put("退院時");
        prescription();
        missed_name_line();
        for (int i = 0; i < 1 + static_cast<int>(below(2)); ++i)
            missed_detail_line();
        put("\n");
    }

    // Calls neither label() nor masked_header(), so kinds stays empty, as prose_only promises.
    // Anything a detector finds in such a document is a false alarm. Keep personal details out of
    // whatever is added here.
    void prose_document() {
        put(pick({"経過記録\n", "看護記録\n", "外来診療録\n"}));
        // 5 to 12 sentences; about half of these documents also get a prescription.
        prose(5 + static_cast<int>(below(8)));
        if (chance(2))
            prescription();
        put("\n");
    }

    // Carries over from one document to the next and is never zero.
    std::uint32_t state_;
    // The document being built; next() moves it out when it is complete.
    RawDocument doc_;
};

} // namespace qm::tools
