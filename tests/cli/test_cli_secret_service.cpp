// Without a reachable secret service, a command that reads both keys reports it in one line.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "scoped_environment.h"
#include "test_support.h"

using qm::test::run_cli;
using qm::test::ScopedEnvironment;
using qm::test::TempDir;

TEST(CliSecretService, UnreachableStoreIsReportedOnce) {
#ifdef _WIN32
    GTEST_SKIP()
        << "the credential store on Windows is the Credential Manager, not a D-Bus service";
#else
    TempDir home;
    home.write(".config/Quillmere/config.json", R"({"ai_provider": "anthropic"})");
    ScopedEnvironment home_variable{"HOME", home.path().string()};
    const auto result =
        run_cli({"config"}, {},
                {"DBUS_SESSION_BUS_ADDRESS=unix:path=" + (home.path() / "no-bus").string()});
    EXPECT_EQ(result.exit_code, 1) << result.err; // no key: the configuration is not valid
    std::istringstream lines(result.err);
    std::string line;
    int reported = 0;
    while (std::getline(lines, line))
        if (line.rfind("設定の読み込みに失敗しました: ", 0) == 0) {
            ++reported;
            EXPECT_NE(line.find("システムの資格情報ストアに接続できないため"), std::string::npos)
                << line;
        }
    EXPECT_EQ(reported, 1) << result.err;
#endif
}
