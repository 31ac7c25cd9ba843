// Masking a text in parts on several threads gives, byte for byte, what one thread gives: the
// same masked text and the same log, also where matches cross the parts' borders, where the
// parts' scans fall out of step with the whole text's, and where a search stops at its limits;
// and so does masking a text cut into pieces, each masked on its own by all the rules.
#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "mask/pii_remover.h"
#include "mask/rule_scan.h"
#include "tools/adversarial_masker_inputs.h"
#include "tools/synthetic_document.h"

namespace qm::tools {
void PrintTo(const AdversarialInput& input, std::ostream* os) {
    *os << input.name;
}
} // namespace qm::tools

namespace {

using qm::PIIRemover;

constexpr std::uint32_t kDefaultLimit = 100'000'000;
// Pieces of this size are never cut from a text, so each rule scans the whole text in parts.
constexpr std::size_t kNoPieces = std::numeric_limits<std::size_t>::max();

struct Masked {
    std::string text;
    qm::ReplacementLog log;
};

Masked mask(PIIRemover& remover, const std::string& input) {
    auto [text, log] = remover.clean_text(input);
    return {std::move(text), std::move(log)};
}

// Compares the first difference of two logs, so a failure shows where the scans parted.
void expect_same(const Masked& one_thread, const Masked& in_parts, const std::string& input,
                 std::size_t part_bytes) {
    ASSERT_EQ(in_parts.text, one_thread.text) << "parts of " << part_bytes << " bytes: " << input;
    ASSERT_EQ(in_parts.log.size(), one_thread.log.size()) << "parts of " << part_bytes;
    for (std::size_t i = 0; i < one_thread.log.size(); ++i)
        ASSERT_EQ(in_parts.log[i], one_thread.log[i])
            << "entry " << i << ", parts of " << part_bytes;
}

// Texts built from the pieces the rules look for, so that matches begin, end and overlap at
// every position, including across any border.
std::string random_text(std::mt19937& random, std::size_t pieces) {
    static const std::vector<std::string> kPieces = {
        "0",      "1",      "2",          "3",        "4",        "5",    "6",      "7",
        "8",      "9",      "03",         "090",      "1234",     "-",    "-",      "/",
        ".",      "(",      ")",          "_",        " ",        "\n",   "\u3000", "：",
        ":",      "年",     "月",         "日",       "明",       "昭和", "平成",   "令和",
        "R",      "S",      "H",          "生年月日", "〒",       "住所", "東京都", "大阪",
        "横浜",   "市",     "区",         "町",       "本町",     "ID",   "患者ID", "カルテ番号",
        "診察券", "[ID]",   "[患者番号]", "氏名",     "患者氏名", "田中", "太郎",   "花子",
        "ヤマダ", "タロウ", "うつ病",     "医師",     "の",       "に",   "a",      "Z",
        "١",      "①",      "Ⅻ",          "é"};
    std::string text;
    for (std::size_t i = 0; i < pieces; ++i)
        text += kPieces[random() % kPieces.size()];
    return text;
}

TEST(ParallelMasking, RandomTextsInSmallPartsMaskAsOnOneThread) {
    std::mt19937 random(20261221);
    PIIRemover one_thread(kDefaultLimit, 1);
    std::vector<std::pair<std::size_t, PIIRemover>> in_parts;
    for (const std::size_t part_bytes : {1, 5, 17, 64})
        in_parts.emplace_back(part_bytes, PIIRemover(kDefaultLimit, 4, part_bytes));
    std::size_t entries = 0;
    for (int round = 0; round < 400; ++round) {
        const std::string input = random_text(random, 1 + random() % 200);
        const Masked expected = mask(one_thread, input);
        entries += expected.log.size();
        for (auto& [part_bytes, remover] : in_parts) {
            if (part_bytes > 1 || round % 10 == 0) // parts of one byte are slow to run
                expect_same(expected, mask(remover, input), input, part_bytes);
        }
    }
    EXPECT_GT(entries, 1000u); // the texts do give the rules work
}

TEST(ParallelMasking, ClinicalDocumentMasksAsOnOneThread) {
    const std::string input = qm::tools::synthetic_clinical_document(std::size_t{3} << 20);
    PIIRemover one_thread(kDefaultLimit, 1);
    const Masked expected = mask(one_thread, input);
    ASSERT_GT(expected.log.size(), 10'000u);
    for (const std::size_t part_bytes : {std::size_t{4093}, std::size_t{0}}) {
        PIIRemover in_parts(kDefaultLimit, 6, part_bytes, kNoPieces);
        expect_same(expected, mask(in_parts, input), "(clinical document)", part_bytes);
    }
    // Cut into pieces: of the default least size on six threads, and smaller ones on fifteen.
    for (const auto& [threads, piece_bytes] :
         {std::pair<unsigned, std::size_t>{6, 0}, {15, std::size_t{64} << 10}}) {
        PIIRemover in_pieces(kDefaultLimit, threads, 0, piece_bytes);
        expect_same(expected, mask(in_pieces, input), "(clinical document in pieces)", piece_bytes);
    }
}

// The backtracking inputs, with the default limits and with limits so low that searches stop
// (the rest of the text is then masked from where the stopped search began).
class ParallelMaskingAdversarial
    : public testing::TestWithParam<std::tuple<qm::tools::AdversarialInput, std::uint32_t>> {};

TEST_P(ParallelMaskingAdversarial, MasksAsOnOneThread) {
    const auto& [adversarial, limit] = GetParam();
    const std::string input = adversarial.build(std::size_t{256} << 10);
    PIIRemover one_thread(limit, 1);
    const Masked expected = mask(one_thread, input);
    for (const std::size_t part_bytes : {std::size_t{997}, std::size_t{65536}}) {
        PIIRemover in_parts(limit, 5, part_bytes, kNoPieces);
        expect_same(expected, mask(in_parts, input), adversarial.name, part_bytes);
    }
    // In pieces where the text has places to cut; a search stopped in one piece masks the rest
    // of the whole text, as above.
    PIIRemover in_pieces(limit, 5, 0, 4096);
    expect_same(expected, mask(in_pieces, input), adversarial.name, 4096);
}

INSTANTIATE_TEST_SUITE_P(Inputs, ParallelMaskingAdversarial,
                         testing::Combine(testing::ValuesIn(qm::tools::kAdversarialMaskerInputs),
                                          testing::Values(kDefaultLimit, std::uint32_t{200})),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_limit" +
                                    std::to_string(std::get<1>(info.param));
                         });

TEST(ParallelMasking, SearchStoppedAtItsLimitsMasksFromWhereItBegan) {
    // With so low a limit the first digit-led search stops; wherever the parts are cut, the
    // text from that search's start on is one entry, as on one thread.
    const std::string input = "紹介状\n" + std::string(5000, '1') + "\n以上";
    PIIRemover one_thread(20, 1);
    const Masked expected = mask(one_thread, input);
    ASSERT_FALSE(expected.log.empty());
    ASSERT_NE(expected.text, input);
    for (const std::size_t part_bytes : {std::size_t{1}, std::size_t{100}, std::size_t{4999}}) {
        PIIRemover in_parts(20, 3, part_bytes, kNoPieces);
        expect_same(expected, mask(in_parts, input), "(digits)", part_bytes);
    }
    // Cut after the digits' line: also in pieces, what one thread gives.
    ASSERT_NE(qm::masking::next_piece_cut(input, 10, input.size()), std::string::npos);
    PIIRemover in_pieces(20, 3, 0, 16);
    expect_same(expected, mask(in_pieces, input), "(digits in pieces)", 16);
}

TEST(ParallelMasking, SearchStoppedInOnePieceMasksTheRestOfTheWholeText) {
    // With these limits a search stops partway through the document, in a birthdate, an address
    // and a name rule: that rule's entry holds the rest of the whole text, what the other pieces
    // held included, and the later rules see the text as one thread leaves it.
    const std::string input = qm::tools::synthetic_clinical_document(std::size_t{64} << 10);
    for (const std::uint32_t limit : {2u, 5u, 10u}) {
        PIIRemover one_thread(limit, 1);
        const Masked expected = mask(one_thread, input);
        ASSERT_GT(expected.log.size(), 10u) << limit;
        ASSERT_LT(expected.text.size(), input.size() / 100) << limit; // the stop took the rest
        PIIRemover in_pieces(limit, 6, 0, 4096);
        expect_same(expected, mask(in_pieces, input),
                    "(document, limit " + std::to_string(limit) + ")", 4096);
    }
}

TEST(ParallelMasking, SearchStoppedInOnePieceOnlyMasksFromWhereTheWholeTextsSearchBegan) {
    // Plain lines over several pieces, then a run of digits over which, at this limit, a digit-led
    // rule's search stops (the postal code's, or the telephone number's after a telephone
    // number): the whole text's search that stops began after that rule's last match before the
    // digits, pieces earlier, and everything from there on is one entry, the pieces after the
    // digits too; the matches before it stay as they were.
    std::string plain;
    while (plain.size() < 20000)
        plain += "経過は良好である。\n";
    const std::string digits = std::string(5000, '1') + "\n";
    const std::vector<std::string> inputs = {
        plain + digits + plain,
        "〒123-4567\n" + plain + digits + plain,
        "電話 03-1234-5678\n" + plain + "〒100-0001\n" + plain + digits + plain,
    };
    for (const std::string& input : inputs) {
        PIIRemover one_thread(2, 1);
        const Masked expected = mask(one_thread, input);
        ASSERT_FALSE(expected.log.empty());
        const std::string_view rest = expected.log.back().text;
        ASSERT_TRUE(input.ends_with(rest));
        ASSERT_GE(rest.size(), plain.size() + digits.size() + plain.size());
        ASSERT_TRUE(expected.text.ends_with("[" + std::string(expected.log.back().category) + "]"));
        // Cut where the digits' piece is not the first.
        ASSERT_LT(qm::masking::next_piece_cut(input, 4096, input.size()), input.find(digits));
        for (const unsigned threads : {2u, 6u}) {
            PIIRemover in_pieces(2, threads, 0, 4096);
            expect_same(expected, mask(in_pieces, input), "(digits after plain lines)", threads);
        }
    }
}

// The pieces a long text was masked in, joined, are the masked text; when a search stops at its
// limits the whole text goes on at once, so it comes as one piece.
TEST(ParallelMasking, MaskedPiecesJoinedAreTheMaskedText) {
    const std::string document = qm::tools::synthetic_clinical_document(std::size_t{64} << 10);
    struct Case {
        std::uint32_t limit;
        bool several_pieces;
    };
    for (const Case c : {Case{kDefaultLimit, true}, Case{5, false}}) {
        PIIRemover one_thread(c.limit, 1);
        const Masked expected = mask(one_thread, document);
        PIIRemover in_pieces(c.limit, 4, 0, 4096);
        const auto [pieces, log] = in_pieces.clean_owned_text_in_pieces(document);
        std::string joined;
        for (const std::string& piece : pieces)
            joined += piece;
        expect_same(expected, Masked{joined, log}, "(document in pieces)", c.limit);
        EXPECT_EQ(pieces.size() > 1, c.several_pieces) << c.limit;
    }
    // A short text is one piece, on one thread as on several.
    for (const unsigned threads : {1u, 4u}) {
        PIIRemover remover(kDefaultLimit, threads);
        const auto [pieces, log] = remover.clean_owned_text_in_pieces("氏名：山田太郎\n");
        ASSERT_EQ(pieces.size(), 1u);
        EXPECT_EQ(pieces.front(), "氏名：[氏名]\n");
    }
}

TEST(ParallelMasking, RandomTextsInSmallPiecesMaskAsOnOneThread) {
    // Line feeds are frequent among the fragments, so texts are cut at many places, also just
    // after labels, parentheses, kanji and katakana where a match may go on over the line feed.
    std::mt19937 random(20261222);
    PIIRemover one_thread(kDefaultLimit, 1);
    std::vector<std::pair<std::size_t, PIIRemover>> in_pieces;
    for (const std::size_t piece_bytes : {1, 8, 40})
        in_pieces.emplace_back(piece_bytes, PIIRemover(kDefaultLimit, 4, 0, piece_bytes));
    std::size_t entries = 0;
    for (int round = 0; round < 600; ++round) {
        std::string input = random_text(random, 1 + random() % 200);
        for (std::size_t at = random() % 7; at < input.size(); at += 1 + random() % 13)
            if ((static_cast<unsigned char>(input[at]) & 0xC0) != 0x80)
                input.insert(at, "\n");
        const Masked expected = mask(one_thread, input);
        entries += expected.log.size();
        for (auto& [piece_bytes, remover] : in_pieces)
            expect_same(expected, mask(remover, input), input, piece_bytes);
    }
    EXPECT_GT(entries, 1000u); // the texts do give the rules work
}

// Where a text may be cut into pieces: after a line feed, unless the last character before it
// other than white space may be continued over white space by some rule's match.
TEST(PieceCut, OnlyAfterALineFeedNoMatchCanCross) {
    constexpr std::size_t npos = std::string::npos;
    struct Case {
        std::string text;
        std::size_t from, expected;
    };
    const std::vector<Case> cases = {
        {"紹介状です。\n次の行", 0, 19},
        {"abc \u3000\r\n次", 0, 9},       // white space before the line feed is passed over
        {"氏名：\n田中 太郎\n", 0, npos}, // label's colon, then a name's kanji
        {"氏名：\n田中 太郎様。\n", 0, 30},
        {"住所:\n東京都\n。\n", 0, 22},   // ASCII colon, then kanji; after "。"
        {"患者ID \n1234\nx", 0, 15},      // "ID" then its value's digits
        {"(03)\n1234-5678\n", 0, 15},     // an area code's parenthesis
        {"タロウ\nー\n", 0, npos},        // katakana and the long vowel mark
        {"生年月日\n 1990/1/1\n", 0, 23}, // the date ends in a digit
        {"田中\n\n\nabc\n", 7, 13},       // looks back over the earlier line feeds to "中"
        {"abc\n\n\n", 5, 6},
        {"住所\n東京\nabc\n", 1, 18}, // from inside "住": the search starts at "所"
        {"abc\ndef\n", 0, 4},
        {"abc\ndef", 4, npos}, // no line feed at or after `from`
    };
    for (const Case& c : cases)
        EXPECT_EQ(qm::masking::next_piece_cut(c.text, c.from, c.text.size()), c.expected)
            << c.text << " from " << c.from;
    // Nothing at or after `until`.
    EXPECT_EQ(qm::masking::next_piece_cut("abc def\nx", 0, 7), npos);
    EXPECT_EQ(qm::masking::next_piece_cut("abc def\nx", 0, 8), 8u);
}

} // namespace
