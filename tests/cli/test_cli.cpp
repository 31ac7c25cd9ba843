// The command-line front end's own contract: dispatch and usage errors.
#include <gtest/gtest.h>

#include "quillmere_version.h"
#include "test_support.h"

using qm::test::run_cli;

TEST(Cli, NoArgumentsIsAUsageError) {
    auto result = run_cli({});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_NE(result.err.find("usage: quillmere-cli"), std::string::npos);
    // The usage text must stay off standard output, where a caller piping the result would take it
    // for data.
    EXPECT_TRUE(result.out.empty());
}

TEST(Cli, UnknownCommandIsAUsageError) {
    auto result = run_cli({"frobnicate"});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_NE(result.err.find("unknown command 'frobnicate'"), std::string::npos);
}

TEST(Cli, HelpGoesToStandardOutput) {
    auto result = run_cli({"--help"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_NE(result.out.find("mask [--json] [FILE]"), std::string::npos);
}

TEST(Cli, VersionIsTheProjectVersion) {
    auto result = run_cli({"--version"});
    EXPECT_EQ(result.exit_code, 0);
    // Compared whole rather than searched, so extra text or a missing final line feed fails the
    // test. The expected version comes from the build's QM_VERSION, so a version change needs no
    // edit here.
    EXPECT_EQ(result.out, std::string("quillmere-cli ") + QM_VERSION + "\n");
    EXPECT_TRUE(result.err.empty());
}
