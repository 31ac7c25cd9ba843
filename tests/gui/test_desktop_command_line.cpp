// The desktop program's --version and --help answer on the terminal: they work where no
// window can open (no display at all), and open none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quillmere_version.h"
#include "test_support.h"

using qm::test::run_program;

namespace {

// The X11 platform with no display to reach: any attempt to open the window fails the program.
const std::vector<std::string> kNoDisplay{"QT_QPA_PLATFORM=xcb", "DISPLAY=", "WAYLAND_DISPLAY="};

} // namespace

TEST(DesktopCommandLine, VersionIsTheProjectVersion) {
    const auto result = run_program(QM_DESKTOP_PATH, {"--version"}, {}, kNoDisplay);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, std::string("quillmere ") + QM_VERSION + "\n");
    EXPECT_EQ(result.err, "");
}

TEST(DesktopCommandLine, HelpGoesToStandardOutput) {
    for (const char* option : {"--help", "-h"}) {
        const auto result = run_program(QM_DESKTOP_PATH, {option}, {}, kNoDisplay);
        EXPECT_EQ(result.exit_code, 0) << option << ": " << result.err;
        EXPECT_EQ(result.out.rfind("usage: quillmere [--version | --help]\n", 0), 0u) << result.out;
        EXPECT_EQ(result.err, "") << option;
    }
}

TEST(DesktopCommandLine, WithoutThoseOptionsTheProgramNeedsTheDisplay) {
#ifdef _WIN32
    GTEST_SKIP() << "a Windows program always has a desktop to open its window on";
#endif
    // The control case: the same environment makes the window's start fail, so the answers
    // above did not come from a program that opened it.
    const auto result = run_program(QM_DESKTOP_PATH, {}, {}, kNoDisplay);
    EXPECT_NE(result.exit_code, 0);
    EXPECT_EQ(result.out, "");
}
