// Provider text on the terminal: quillmere-cli summarize shows the control characters of an
// answer or an error body as visible escapes, so the terminal never executes them; the result
// file keeps the answer as it came.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/file_write.h"
#include "fake_provider_server.h"
#include "scoped_environment.h"
#include "test_support.h"

using qm::test::FakeProviderServer;
using qm::test::run_cli;
using qm::test::ScopedEnvironment;
using qm::test::TempDir;

namespace {

// Sets the window title, rings the bell, then clears the screen.
constexpr const char* kHostile = "\x1b]0;owned\x07\x1b[2J";
constexpr const char* kShown = "\\x1b]0;owned\\x07\\x1b[2J";

class CliProviderText : public ::testing::Test {
protected:
    TempDir home;
    FakeProviderServer server;
    ScopedEnvironment home_variable{"HOME", home.path().string()};
    ScopedEnvironment provider{"AI_PROVIDER", "anthropic"};
    ScopedEnvironment model{"AI_MODEL", std::nullopt};
    ScopedEnvironment anthropic_key{"ANTHROPIC_API_KEY", qm::test::kAnthropicKey};
    ScopedEnvironment anthropic_url{"ANTHROPIC_BASE_URL", server.base_url()};
    ScopedEnvironment no_proxy{"no_proxy", "127.0.0.1"};
    std::filesystem::path letter = home.write("letter.txt", "経過：安定。\n");
};

bool has_raw_controls(const std::string& text) {
    for (const char c : text)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t') || c == 0x7f)
            return true;
    return false;
}

} // namespace

TEST_F(CliProviderText, ErrorBodyControlsAreShownNotExecuted) {
    // Not JSON (a proxy's page, say), so the bytes reach the message as they are.
    qm::test::ScriptedResponse raw;
    raw.status = 400;
    raw.headers = {{"content-type", "text/plain"}};
    raw.body = std::string("Bad Request ") + kHostile;
    server.add(raw);
    const auto result = run_cli({"summarize", "--preset", "medical_history", letter.string()});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_FALSE(has_raw_controls(result.err)) << result.err;
    EXPECT_NE(result.err.find(kShown), std::string::npos) << result.err;
}

TEST_F(CliProviderText, AnswerControlsAreShownButSavedAsTheyCame) {
    const std::string answer = std::string("経過：安定。") + kHostile;
    server.add(qm::test::anthropic_message(answer));
    const auto result = run_cli({"summarize", "--preset", "medical_history", letter.string()});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, std::string("経過：安定。") + kShown);
    std::string saved_path = result.err;
    while (!saved_path.empty() && saved_path.back() == '\n')
        saved_path.pop_back();
    saved_path = saved_path.substr(saved_path.rfind('\n') + 1);
    // Printed in UTF-8; saved with the platform's line endings.
    const std::filesystem::path saved = std::filesystem::u8path(saved_path);
    ASSERT_TRUE(std::filesystem::is_regular_file(saved)) << result.err;
    EXPECT_EQ(qm::test::read_bytes(saved), qm::to_platform_line_endings(answer));
    std::filesystem::remove(saved);
}
