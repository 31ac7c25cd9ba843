// quillmere-cli summarize with a streamed answer: on a terminal the text appears as it arrives;
// into a pipe or file the whole answer is written at the end, as before. quillmere-cli history
// lists what was sent.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "fake_provider_server.h"
#include "scoped_environment.h"
#include "test_support.h"

extern char** environ;

using namespace std::chrono_literals;
using qm::test::FakeProviderServer;
using qm::test::run_cli;
using qm::test::ScopedEnvironment;
using qm::test::TempDir;

namespace {

constexpr const char* kAnthropicKey = qm::test::kPrefixedAnthropicKey;
constexpr const char* kLetter = "診療情報提供書\n患者氏名：山田 太郎 様\n"
                                "2023年春頃より抑うつ気分が出現し、同年6月に当院を初診した。\n";

constexpr const char* kStreamedAnswer = "うつ病。2023年春より抑うつ。";
constexpr const char* kShortAnswer = "うつ病（ストリーム）。";

class CliStreamingTest : public ::testing::Test {
protected:
    TempDir home;
    FakeProviderServer server;
    ScopedEnvironment home_variable{"HOME", home.path().string()};
    ScopedEnvironment provider{"AI_PROVIDER", "anthropic"};
    ScopedEnvironment model{"AI_MODEL", "claude-haiku-4-5-20251001"};
    ScopedEnvironment anthropic_key{"ANTHROPIC_API_KEY", kAnthropicKey};
    ScopedEnvironment anthropic_url{"ANTHROPIC_BASE_URL", server.base_url()};
    ScopedEnvironment no_proxy{"no_proxy", "127.0.0.1"};
    std::filesystem::path letter = home.write("紹介状.txt", kLetter);

    // The result files these tests' answers were saved in (beside the program, as for the
    // other command tests); other tests' files are left alone.
    void TearDown() override {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(
                 std::filesystem::path(QM_CLI_PATH).parent_path() / "output", ignored)) {
            const std::string content = qm::test::read_bytes(entry.path());
            if (content == kStreamedAnswer || content == kShortAnswer)
                std::filesystem::remove(entry.path(), ignored);
        }
    }
};

// Reads from fd until `wanted` has appeared in `seen` or the fd ends; false on the end.
bool read_until(int fd, std::string& seen, const std::string& wanted) {
    while (seen.find(wanted) == std::string::npos) {
        pollfd pfd{fd, POLLIN, 0};
        if (poll(&pfd, 1, 20'000) <= 0)
            return false;
        char buffer[4096];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        seen.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

} // namespace

TEST_F(CliStreamingTest, OnATerminalTheAnswerAppearsAsItArrives) {
    // The last pieces come two seconds after the first.
    auto steps = qm::test::anthropic_stream_events({"うつ病。", "2023年春より", "抑うつ。"});
    steps[steps.size() - 4].delay = 2s;
    server.add(qm::test::event_stream(steps));

    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, slave, 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::string program = QM_CLI_PATH;
    std::vector<std::string> args{program, "summarize", "--preset", "medical_history",
                                  letter.string()};
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(slave);

    std::string seen;
    ASSERT_TRUE(read_until(master, seen, "うつ病。")) << seen;
    // The first piece is on the terminal while the stream is still going.
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0);
    EXPECT_EQ(seen.find("抑うつ。"), std::string::npos);
    EXPECT_TRUE(read_until(master, seen, "抑うつ。")) << seen;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    close(master);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Each piece once, in order.
    EXPECT_NE(seen.find("うつ病。2023年春より抑うつ。"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("うつ病。", seen.find("うつ病。") + 1), std::string::npos) << seen;
}

TEST_F(CliStreamingTest, IntoAPipeTheWholeAnswerComesAtTheEnd) {
    server.add(qm::test::event_stream(
        qm::test::anthropic_stream_events({"うつ病。", "2023年春より", "抑うつ。"}, "end_turn",
                                          /*thinking=*/true)));
    const auto result = run_cli({"summarize", "--preset", "medical_history", letter.string()});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "うつ病。2023年春より抑うつ。");
}

TEST_F(CliStreamingTest, HistoryListsEachRequestWithoutTextOrKey) {
    server.add(qm::test::event_stream(qm::test::anthropic_stream_events({kShortAnswer})));
    server.add(qm::test::anthropic_error(401, "authentication_error", "invalid x-api-key"));
    ASSERT_EQ(run_cli({"summarize", "--preset", "medical_history", letter.string()}).exit_code, 0);
    ASSERT_EQ(run_cli({"summarize", "--preset", "summary", letter.string()}).exit_code, 1);

    const auto history = run_cli({"history"});
    ASSERT_EQ(history.exit_code, 0) << history.err;
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < history.out.size();) {
        const std::size_t end = history.out.find('\n', start);
        lines.push_back(history.out.substr(start, end - start));
        start = end + 1;
    }
    ASSERT_EQ(lines.size(), 2u) << history.out;
    const auto fields = [](const std::string& line) {
        std::vector<std::string> parts;
        std::size_t start = 0;
        for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            parts.push_back(line.substr(start, tab - start));
        parts.push_back(line.substr(start));
        return parts;
    };
    const auto first = fields(lines[0]);
    ASSERT_EQ(first.size(), 10u) << lines[0];
    EXPECT_EQ(first[1], "anthropic");
    EXPECT_EQ(first[2], "127.0.0.1:" + std::to_string(server.port()));
    EXPECT_EQ(first[3], "claude-haiku-4-5-20251001");
    EXPECT_EQ(first[4], "medical_history");
    EXPECT_EQ(first[6].size(), 64u);
    EXPECT_EQ(first[7], "success");
    EXPECT_EQ(first[8], "412/187");
    EXPECT_TRUE(first[9].starts_with("病歴欄用_")) << first[9];
    const auto second = fields(lines[1]);
    ASSERT_EQ(second.size(), 10u) << lines[1];
    EXPECT_EQ(second[4], "summary");
    EXPECT_EQ(second[7], "failed (status 401)");
    EXPECT_EQ(second[9], "-");
    EXPECT_EQ(history.out.find("抑うつ"), std::string::npos);
    EXPECT_EQ(history.out.find("sk-ant"), std::string::npos);
}

TEST_F(CliStreamingTest, AKeyQuotedByTheServerNeverReachesTheTerminal) {
    // A proxy that quotes the key it was sent in its refusal.
    server.add(qm::test::anthropic_error(401, "authentication_error",
                                         std::string("invalid x-api-key: ") + kAnthropicKey));
    const auto result = run_cli({"summarize", "--preset", "medical_history", letter.string()});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err.find(kAnthropicKey), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("invalid x-api-key: sk-ant-****9Zq1"), std::string::npos)
        << result.err;
}
