// Masking a text in parts on several threads gives, byte for byte, what one thread gives: the
// same masked text and the same log, also where matches cross the parts' borders, where the
// parts' scans fall out of step with the whole text's, and where a search stops at its limits.
#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "mask/pii_remover.h"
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
        PIIRemover in_parts(kDefaultLimit, 6, part_bytes);
        expect_same(expected, mask(in_parts, input), "(clinical document)", part_bytes);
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
        PIIRemover in_parts(limit, 5, part_bytes);
        expect_same(expected, mask(in_parts, input), adversarial.name, part_bytes);
    }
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
        PIIRemover in_parts(20, 3, part_bytes);
        expect_same(expected, mask(in_parts, input), "(digits)", part_bytes);
    }
}

} // namespace
