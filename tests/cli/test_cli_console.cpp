// The console output's UTF-8 handling: a character cut between two writes waits for the rest.
#include <gtest/gtest.h>

#include <string>

#include "console.h"

TEST(CompleteUtf8Prefix, StopsBeforeASequenceCutShort) {
    const struct {
        const char* name;
        std::string bytes;
        std::size_t ready;
    } cases[] = {
        {"empty", "", 0},
        {"ascii", "mask", 4},
        {"whole kanji", "紹介", 6},
        {"kanji cut after one byte", "紹介\xE7", 6},
        {"kanji cut after two bytes", "紹\xE4\xBB", 3},
        {"two-byte sequence cut", "a\xC3", 1},
        {"two-byte sequence whole", "a\xC3\xA9", 3},
        {"emoji cut after three bytes", "x\xF0\x9F\x98", 1},
        {"emoji whole", "x\xF0\x9F\x98\x80", 5},
        // Nothing will complete a stray continuation byte: it goes out (as a replacement).
        {"stray continuation bytes", "\x80\x80\x80\x80\x80", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qm::cli::complete_utf8_prefix(c.bytes), c.ready);
    }
}
