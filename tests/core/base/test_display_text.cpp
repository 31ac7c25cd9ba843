// Provider text made safe for a terminal or a status line.
#include <gtest/gtest.h>

#include <string>

#include "base/display_text.h"

namespace {

struct ShownCase {
    const char* name;
    std::string text;
    std::string shown;
};

class VisibleControls : public ::testing::TestWithParam<ShownCase> {};

} // namespace

INSTANTIATE_TEST_SUITE_P(
    Cases, VisibleControls,
    ::testing::Values(
        ShownCase{"plain_japanese_with_line_feed_and_tab", "診断名：\t肺炎\n経過",
                  "診断名：\t肺炎\n経過"},
        // Sets the window title, then clears the screen.
        ShownCase{"terminal_escapes", "\x1b]0;pwned\x07\x1b[2J", "\\x1b]0;pwned\\x07\\x1b[2J"},
        ShownCase{"carriage_return_and_backspace", "ok\r\bX", "ok\\x0d\\x08X"},
        ShownCase{"nul_and_delete", std::string("a\0b\x7f", 4), "a\\x00b\\x7f"},
        // U+009B is the one-character form of ESC [.
        ShownCase{"c1_controls",
                  "\xc2\x9b"
                  "2J\xc2\x85",
                  "\\u009b2J\\u0085"},
        ShownCase{"latin1_letters_stay", "caf\xc3\xa9 \xc2\xa0", "caf\xc3\xa9 \xc2\xa0"},
        // A lone 0x9B byte would be CSI on an 8-bit terminal.
        ShownCase{"ill_formed_bytes",
                  "a\x9b"
                  "b",
                  "a\xef\xbf\xbd"
                  "b"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(VisibleControls, ShowsEveryControlExceptLineFeedAndTab) {
    EXPECT_EQ(qm::with_visible_controls(GetParam().text), GetParam().shown);
}

// A name on its line: line feed and tab are shown too, so a file name cannot start a line of its
// own; everything else as above.
TEST(VisibleControlsInAName, LineFeedAndTabAreShownToo) {
    EXPECT_EQ(qm::with_every_control_visible("a\n=====\nファイル: b\tc.txt"),
              "a\\x0a=====\\x0aファイル: b\\x09c.txt");
    EXPECT_EQ(qm::with_every_control_visible("\x1b]0;pwned\x07\xc2\x9b"),
              "\\x1b]0;pwned\\x07\\u009b");
    EXPECT_EQ(qm::with_every_control_visible("紹介状_2024.pdf"), "紹介状_2024.pdf");
}
