// `quillmere-cli presets` as a separate process, with its own temporary home directory.
#include <gtest/gtest.h>

#include "test_support.h"

namespace {

// The start-up sequence runs on the per-user settings directory below HOME.
TEST(PresetsCommand, ListsKeysAndNamesInRegistryOrder) {
    qm::test::TempDir home;
    home.write(
        ".config/Quillmere/config.json",
        R"({"custom_presets": {"preset_2": {"name": "二番"}, "preset_1": {"name": "一番"}}})");

    const auto result = qm::test::run_cli({"presets"}, {}, {"HOME=" + home.path().string()});

    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "medical_history\t病歴欄用\n"
                          "symptom_description\t病状記載用\n"
                          "summary\tサマリー用\n"
                          "care_insurance\t介護保険意見書用\n"
                          "format_only\t診療情報提供書の整形\n"
                          "custom_preset_2\t二番\n"
                          "custom_preset_1\t一番\n");
}

TEST(PresetsCommand, TakesNoArguments) {
    const auto result = qm::test::run_cli({"presets", "extra"});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_NE(result.err.find("usage: quillmere-cli presets"), std::string::npos);
    EXPECT_TRUE(result.out.empty());
}

} // namespace
