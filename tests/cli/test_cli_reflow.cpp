// `quillmere-cli reflow` as a separate process: the reflow of a file or of standard input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/unicode.h"
#include "prompt/reflow.h"
#include "test_support.h"

namespace {

using qm::reflow_text;

// A line of `length` code points starting with `head`, with no marker at its end.
std::string line_of(std::size_t length, std::string_view head = "") {
    std::string line(head);
    for (std::size_t i = qm::count_code_points(head); i < length; ++i)
        line += "あ";
    return line;
}

const std::string kRun = line_of(40); // a running line
const std::string kRun2 = line_of(35, "い");
const std::string kLetter = "紹介状\n\n\n  " + kRun + "\n" + kRun2 + "\n・服薬中\n";

TEST(ReflowCommand, ReflowsStandardInputWithNothingAdded) {
    const auto result = qm::test::run_cli({"reflow"}, kLetter);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, reflow_text(kLetter));
    EXPECT_EQ(result.out, "紹介状\n\n" + kRun + kRun2 + "\n・服薬中\n");
    EXPECT_TRUE(result.err.empty());
}

TEST(ReflowCommand, ReflowsAFile) {
    qm::test::TempDir dir;
    const auto path = dir.write("letter.txt", "見出し\r\n" + kRun + "\r\n" + kRun2);
    const auto result = qm::test::run_cli({"reflow", path.string()});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "見出し\n" + kRun + kRun2);
}

TEST(ReflowCommand, EmptyInputGivesEmptyOutput) {
    const auto result = qm::test::run_cli({"reflow"}, "");
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "");
}

struct CommandFailure {
    const char* label;
    std::vector<std::string> args;
    std::string input;
    int exit_code;
    std::string message;
};

class ReflowCommandFailures : public testing::TestWithParam<CommandFailure> {};

TEST_P(ReflowCommandFailures, ReportOnStandardError) {
    const auto& c = GetParam();
    const auto result = qm::test::run_cli(c.args, c.input);
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_TRUE(result.out.empty()) << result.out;
}

INSTANTIATE_TEST_SUITE_P(
    Command, ReflowCommandFailures,
    testing::Values(
        CommandFailure{"InvalidUtf8", {"reflow"}, "見出し\n\xff\xfe\n", 1, "UTF-8"},
        CommandFailure{"TruncatedUtf8", {"reflow"}, "見出\xe3\x81", 1, "UTF-8"},
        CommandFailure{
            "MissingFile", {"reflow", "/nonexistent/letter.txt"}, "", 1, "/nonexistent/letter.txt"},
        CommandFailure{"Directory", {"reflow", "/"}, "", 1, "ファイルを読み込めません"},
        CommandFailure{
            "TwoFiles", {"reflow", "a.txt", "b.txt"}, "", 2, "usage: quillmere-cli reflow [FILE]"},
        CommandFailure{
            "UnknownOption", {"reflow", "--json"}, "", 2, "usage: quillmere-cli reflow [FILE]"}),
    [](const testing::TestParamInfo<CommandFailure>& info) { return info.param.label; });

} // namespace
