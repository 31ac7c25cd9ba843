#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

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

namespace {

// The one white-space set: every member is trimmed from both ends, and the characters just
// outside it (and the look-alikes U+180E, U+200B, U+FEFF) are not.
TEST(WhiteSpace, TrimmingTakesExactlyTheSetsMembers) {
    const char32_t members[] = {0x09,   0x0A,   0x0D,   0x1C,   0x1F,   0x20,   0x85,   0xA0,
                                0x1680, 0x2000, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    const char32_t others[] = {0x08,   0x0E,   0x1B,   0x21,   0x84,   0x86,   0x180E,
                               0x1FFF, 0x200B, 0x2027, 0x202A, 0x205E, 0x3001, 0xFEFF};
    const auto utf8 = [](char32_t c) {
        std::string out;
        qm::append_utf8(out, c);
        return out;
    };
    for (char32_t c : members) {
        EXPECT_TRUE(qm::is_white_space(c)) << std::hex << static_cast<unsigned>(c);
        EXPECT_EQ(qm::trim_white_space(utf8(c) + "本文" + utf8(c) + utf8(c)), "本文")
            << std::hex << static_cast<unsigned>(c);
    }
    for (char32_t c : others) {
        EXPECT_FALSE(qm::is_white_space(c)) << std::hex << static_cast<unsigned>(c);
        const std::string padded = utf8(c) + "本文" + utf8(c);
        EXPECT_EQ(qm::trim_white_space(padded), padded) << std::hex << static_cast<unsigned>(c);
    }
}

TEST(WhiteSpace, IllFormedBytesAreNotWhiteSpace) {
    // A lone lead byte of U+3000 and a truncated U+2000 stay; the well-formed spaces go.
    EXPECT_EQ(qm::trim_white_space("\xE3\x80 本文 \xE2\x80"), "\xE3\x80 本文 \xE2\x80");
    EXPECT_EQ(qm::trim_white_space("\xE3\x80\x80\xFF\xE3\x80\x80"), "\xFF");
    EXPECT_EQ(qm::trim_white_space(" \t\r\n"), "");
    EXPECT_EQ(qm::trim_white_space(""), "");
}

// A long input is checked in parts of 2 MiB on several threads; the first ill-formed sequence
// is found where a check of the whole input finds it, also when it straddles a part's border
// or lies in a later part than another one.
TEST(Utf8Validation, InPartsFindsTheSameFirstIllFormedSequence) {
    constexpr std::size_t kPart = std::size_t{2} << 20;
    std::string text;
    while (text.size() < 3 * kPart + 100)
        text += "田中太郎 abc ";
    const std::vector<std::pair<std::size_t, std::string>> damages = {
        {0, "\xB4"},                         // a continuation byte first of all
        {kPart - 1, "\xE7\x94"},             // a truncated kanji across the first border
        {kPart, "\x80"},                     // a stray continuation byte at the border
        {2 * kPart + 5, "\xF4\x90\x80\x80"}, // above U+10FFFF in the third part
        {text.size() - 1, "\xE9"},           // at the very end
    };
    EXPECT_EQ(qm::first_invalid_utf8_offset(text, 4), text.size());
    for (const auto& [where, bytes] : damages) {
        std::string damaged = text;
        damaged.replace(where, bytes.size(), bytes);
        EXPECT_EQ(qm::first_invalid_utf8_offset(damaged, 4), qm::first_invalid_utf8_offset(damaged))
            << where;
        // With a second damage further on, the first still counts.
        damaged.replace(damaged.size() - 2, 1, "\xFF");
        EXPECT_EQ(qm::first_invalid_utf8_offset(damaged, 4), qm::first_invalid_utf8_offset(damaged))
            << where;
    }
}

} // namespace
