/*
 * Builds a text by appending whole letters and notes to one buffer until it is long enough. The
 * section writers append to the caller's string, and the small helpers below them return single
 * fragments such as a date or a telephone number. Every random choice advances one shared 32-bit
 * state, so the order of draws is part of the output: adding, removing or reordering a single draw
 * changes all the text that follows it.
 */
#pragma once

// Generator of a large, realistic and wholly fictitious Japanese clinical document for the
// masker's benchmark: referral letters and progress notes with the personal details the masker
// is meant to find (names, birthdates, postal codes and addresses, telephone numbers, patient and
// chart numbers, file names) standing in ordinary clinical prose, doses and measurements.
//
// Header-only and deterministic: the same size and seed give the same text on every platform, so
// the benchmark builds its input in-process and nothing large is committed.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace qm::tools {

// An object carries its position in the random sequence, so a second build() on it continues from
// there instead of starting again.
class SyntheticDocument {
public:
    // Zero is replaced because xorshift maps zero to zero and would never leave it. Seeds 0 and 1
    // therefore give the same text.
    explicit SyntheticDocument(std::uint32_t seed)
        : state_(seed ? seed : 1) {}

    // Letters and notes, one after another, until the text holds at least `min_bytes` bytes.
    std::string build(std::size_t min_bytes) {
        std::string text;
        // The extra room is for the last document, which is appended whole and so runs past
        // min_bytes.
        text.reserve(min_bytes + 4096);
        // The size counts bytes, not characters; a Japanese character takes three in UTF-8. A
        // min_bytes of 0 returns an empty text without a single draw.
        while (text.size() < min_bytes) {
            if (below(3) == 0)
                progress_note(text);
            else
                referral_letter(text);
        }
        return text;
    }

private:
    // xorshift32: small, fast and the same everywhere.
    std::uint32_t next() {
        // The three shifts together form a reversible step, so a nonzero state stays nonzero. Bits
        // shifted out of the 32 are meant to be lost.
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    // Gives 0 to n - 1. n must not be zero, as the remainder would then be undefined.
    std::uint32_t below(std::uint32_t n) { return next() % n; }
    std::string_view pick(const std::vector<std::string_view>& items) {
        return items[below(static_cast<std::uint32_t>(items.size()))];
    }
    // Both ends are included: number(1, 12) adds 0 to 11 to 1. lo must not exceed hi, since the
    // unsigned subtraction would wrap around.
    std::string number(std::uint32_t lo, std::uint32_t hi) {
        return std::to_string(lo + below(hi - lo + 1));
    }
    // Joins the parts; the elements of a braced list are evaluated in order, so the random
    // draws inside them happen in the same order with every compiler.
    static std::string cat(std::initializer_list<std::string> parts) {
        std::string out;
        for (const std::string& part : parts)
            out += part;
        return out;
    }
    // Draws digit by digit and keeps leading zeros: 0, 4, 2 gives "042", where number() would
    // print 42.
    std::string digits(int count) {
        std::string out;
        for (int i = 0; i < count; ++i)
            out += static_cast<char>('0' + below(10));
        return out;
    }

    std::string name() {
        static const std::vector<std::string_view> surnames = {
            "佐藤", "鈴木", "高橋",   "田中", "伊藤", "渡辺", "山本", "中村", "小林", "加藤",
            "吉田", "山田", "佐々木", "松本", "井上", "木村", "林",   "清水", "山崎", "森"};
        static const std::vector<std::string_view> given = {
            "太郎", "一郎", "健太", "翔",     "大輔",   "花子", "美咲", "陽子",   "恵", "由美",
            "誠",   "直樹", "愛",   "さくら", "ケンジ", "裕子", "拓也", "真由美", "浩", "明美"};
        std::string out(pick(surnames));
        // Half the names have no separator, about three in eight an ASCII space and one in eight a
        // full-width space.
        if (below(2) == 0)
            out += below(4) == 0 ? "\u3000" : " ";
        out += pick(given);
        return out;
    }

    std::string western_date(std::uint32_t from_year, std::uint32_t to_year) {
        // Days stop at 28 so that each date exists in February too. The declarators are
        // initialised from left to right, which fixes the order of the three draws.
        const std::string y = number(from_year, to_year), m = number(1, 12), d = number(1, 28);
        switch (below(3)) {
        case 0:
            return cat({y, "年", m, "月", d, "日"});
        case 1:
            return cat({y, "/", m, "/", d});
        default:
            // Only this form pads to two digits: 2023, 6 and 5 give "2023-06-05" here, but
            // "2023/6/5" above.
            return cat({y, "-", m.size() == 1 ? "0" + m : m, "-", d.size() == 1 ? "0" + d : d});
        }
    }

    std::string birthdate() {
        // About one birthdate in four uses the Showa era, whose year n is 1925 + n, so 20 to 63
        // covers 1945 to 1988.
        if (below(4) == 0)
            return cat({"昭和", number(20, 63), "年", number(1, 12), "月", number(1, 28), "日"});
        return western_date(1935, 2005);
    }

    std::string phone() {
        switch (below(4)) {
        case 0:
            return cat({"03-", digits(4), "-", digits(4)});
        case 1:
            // The area code is a zero and two drawn digits, as in "045-123-4567", which makes ten
            // digits like the 03 form; the 090 form has eleven.
            return cat({"0", number(11, 99), "-", digits(3), "-", digits(4)});
        case 2:
            return cat({"(0", number(11, 99), ")", digits(3), "-", digits(4)});
        default:
            return cat({"090-", digits(4), "-", digits(4)});
        }
    }

    std::string address() {
        static const std::vector<std::string_view> places = {"東京都渋谷区神南",
                                                             "東京都新宿区西新宿",
                                                             "神奈川県横浜市港北区日吉本町",
                                                             "大阪府大阪市北区梅田",
                                                             "愛知県名古屋市中区栄",
                                                             "福岡県福岡市博多区博多駅前",
                                                             "北海道札幌市中央区北一条西",
                                                             "京都府京都市左京区岡崎",
                                                             "埼玉県さいたま市浦和区高砂",
                                                             "千葉県千葉市中央区富士見",
                                                             "宮城県仙台市青葉区一番町",
                                                             "広島県広島市中区基町"};
        return cat(
            {std::string(pick(places)), number(1, 9), "-", number(1, 30), "-", number(1, 20)});
    }

    std::string postal_code() { return cat({"〒", digits(3), "-", digits(4)}); }

    // Adds no line break, so callers can run sentences together or end the line themselves. The
    // two symptoms are drawn independently and may coincide.
    void sentence(std::string& out) {
        static const std::vector<std::string_view> openings = {
            "職場の配置転換を契機に", "家族との死別後より",   "昨年秋頃から",   "退職を機に",
            "服薬の自己中断後",       "睡眠不足が続いたのち", "感冒罹患後より", "転居後まもなく"};
        static const std::vector<std::string_view> symptoms = {
            "抑うつ気分", "不眠", "食欲低下", "意欲低下", "希死念慮",     "幻聴",  "被害念慮",
            "不安焦燥感", "頭痛", "動悸",     "易疲労感", "集中力の低下", "物忘れ"};
        static const std::vector<std::string_view> courses = {
            "が出現し、外来にて経過を観察した。",
            "を認め、薬物療法を開始した。",
            "が増悪したため、処方を調整した。",
            "は徐々に改善傾向にある。",
            "が持続しており、日常生活に支障を来している。",
            "について本人と家族に説明し、同意を得た。"};
        out += pick(openings);
        out += pick(symptoms);
        out += "と";
        out += pick(symptoms);
        out += pick(courses);
    }

    // One draw per statement keeps their order fixed. The dose does not depend on the drug drawn.
    void medication(std::string& out) {
        static const std::vector<std::string_view> drugs = {
            "セルトラリン", "ミルタザピン", "エスシタロプラム", "アリピプラゾール",
            "ロラゼパム",   "オランザピン", "炭酸リチウム",     "バルプロ酸ナトリウム",
            "ゾルピデム",   "アムロジピン"};
        static const std::vector<std::string_view> timings = {"朝食後", "夕食後", "就寝前",
                                                              "毎食後", "不安時頓用"};
        out += pick(drugs);
        out += " ";
        out += number(1, 200);
        out += "mg 1日";
        out += number(1, 3);
        out += "回 ";
        out += pick(timings);
        out += "\n";
    }

    // Ends its own line, unlike sentence(), so callers can go straight on to the next section.
    void findings(std::string& out) {
        out += cat({"BP ", number(100, 160), "/", number(60, 100), "mmHg、HR ", number(55, 110),
                    "/分、体温 36.", number(0, 9), "℃。"});
        out += cat(
            {"HbA1c ", number(5, 9), ".", number(0, 9), "%、LDL-C ", number(80, 200), "mg/dL。\n"});
    }

    // Each name, address and telephone number is a fresh draw, so the name in the file heading is
    // not the patient's name further down.
    void referral_letter(std::string& out) {
        out += "==================================================\n";
        out += cat({"ファイル: ", digits(6), "_", name(), "_紹介状.pdf (PDF)\n"});
        out += "==================================================\n";
        out += "診療情報提供書\n\n";
        out += "紹介先医療機関：市立総合病院　精神科　御中\n";
        out += western_date(2018, 2025) + "\n\n";
        out += "紹介元：さくら台メンタルクリニック\n";
        out += cat({postal_code(), " ", address(), "\n"});
        out += cat({"電話 ", phone(), "　FAX ", phone(), "\n"});
        out += "医師氏名：" + name() + "\n\n";
        out += "患者氏名：" + name() + "\n";
        // The age is drawn separately and not worked out from the birthdate.
        out += cat({"生年月日：", birthdate(), "（", number(18, 90), "歳）　",
                    below(2) ? "男性" : "女性", "\n"});
        out += "住所：" + address() + "\n";
        out += "連絡先 " + phone() + "\n";
        out += "カルテ番号：A-" + digits(5) + "\n";
        out += "患者ID: " + digits(6) + "\n\n";
        out += "傷病名：うつ病、不眠症\n\n";
        out += "既往歴：" + number(2000, 2020) + "年頃より高血圧にて近医通院中。\n\n";
        out += "現病歴：\n";
        // 6 to 15 sentences. The count is drawn once before the loop; a draw in the loop condition
        // would be repeated on each pass.
        const std::uint32_t sentences = 6 + below(10);
        for (std::uint32_t i = 0; i < sentences; ++i) {
            if (below(4) == 0)
                out += western_date(2015, 2025) + "、";
            sentence(out);
            // Breaks the line after about a third of the sentences, so paragraphs vary in length.
            if (below(3) == 0)
                out += "\n";
        }
        out += "\n\n検査所見：";
        findings(out);
        out += "\n現在の処方：\n";
        const std::uint32_t drugs = 2 + below(4);
        for (std::uint32_t i = 0; i < drugs; ++i)
            medication(out);
        out += "\n家族歴：父 高血圧。母 糖尿病。\n";
        out += cat({"緊急連絡先（妻）：", name(), "　電話 ", phone(), "\n\n"});
        out += "ご多忙のところ恐縮ですが、よろしくお願い申し上げます。\n\n";
    }

    // Unlike a letter, a note holds no names, addresses or telephone numbers, only a file number
    // and visit dates.
    void progress_note(std::string& out) {
        out += "==================================================\n";
        out += "ファイル: 経過記録_" + digits(8) + ".txt (テキスト)\n";
        out += "==================================================\n";
        const std::uint32_t visits = 3 + below(6);
        for (std::uint32_t i = 0; i < visits; ++i) {
            // Each of the 3 to 8 visits draws its own date, so they do not run in chronological
            // order.
            out += cat({"【", western_date(2019, 2025), " 再診】\n"});
            out += "S) ";
            sentence(out);
            out += "\nO) ";
            findings(out);
            out += cat({"A) 病状は概ね安定。\nP) 処方継続。次回 ", number(2, 8), "週間後。\n\n"});
        }
    }

    // Never zero, which the constructor ensures and next() preserves.
    std::uint32_t state_;
};

// A synthetic clinical document of at least `min_bytes` bytes.
inline std::string synthetic_clinical_document(std::size_t min_bytes, std::uint32_t seed = 2024) {
    // A new generator for each call makes the result depend on the arguments alone. With the same
    // seed, a larger size gives a text that begins with the smaller one.
    return SyntheticDocument(seed).build(min_bytes);
}

} // namespace qm::tools
