#include <gtest/gtest.h>

#include "base/unicode.h"

namespace {

struct Utf8Case {
    const char* bytes;
    bool valid;
};

TEST(Unicode, RecognisesWellFormedUtf8) {
    const Utf8Case cases[] = {
        {"", true},
        {"abc", true},
        {"田中太郎", true},
        {"\xF0\x9F\x93\x9D", true},  // U+1F4DD
        {"caf\xE9", false},          // Latin-1 é
        {"\xC0\xAF", false},         // overlong '/'
        {"\xED\xA0\x80", false},     // surrogate U+D800
        {"\xF4\x90\x80\x80", false}, // above U+10FFFF
        {"\xE7\x94", false},         // truncated 田
        {"\x80", false},             // lone continuation byte
    };
    for (const auto& c : cases)
        EXPECT_EQ(qm::is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

TEST(Unicode, CountsCodePointsNotBytes) {
    EXPECT_EQ(qm::count_code_points(""), 0u);
    EXPECT_EQ(qm::count_code_points("a田\xF0\x9F\x93\x9D"), 3u);
}

TEST(Unicode, RoundTripsCodePoints) {
    std::string text;
    for (char32_t cp : {U'a', U'\u00E9', U'\u7530', U'\U0001F4DD'})
        qm::append_utf8(text, cp);
    std::size_t pos = 0;
    EXPECT_EQ(qm::next_code_point(text, pos), U'a');
    EXPECT_EQ(qm::next_code_point(text, pos), U'\u00E9');
    EXPECT_EQ(qm::next_code_point(text, pos), U'\u7530');
    EXPECT_EQ(qm::next_code_point(text, pos), U'\U0001F4DD');
    EXPECT_EQ(pos, text.size());
}

TEST(Unicode, ReplacesIllFormedBytes) {
    EXPECT_EQ(qm::to_valid_utf8("caf\xE9!"), "caf\xEF\xBF\xBD!");
    EXPECT_EQ(qm::to_valid_utf8("田中"), "田中");
}

} // namespace

TEST(Unicode, FindsTheFirstIllFormedByte) {
    // Long ASCII runs are skipped in blocks; the offset must still be exact around them.
    const std::string ascii(21, 'a');
    EXPECT_EQ(qm::first_invalid_utf8_offset(ascii), ascii.size());
    EXPECT_EQ(qm::first_invalid_utf8_offset(ascii + "\xE9" + ascii), ascii.size());
    EXPECT_EQ(qm::first_invalid_utf8_offset("田中" + ascii + "\xE7\x94"), 6 + ascii.size());
    EXPECT_EQ(qm::first_invalid_utf8_offset("\x80"), 0u);
}
