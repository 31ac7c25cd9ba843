// The suspect detector's bounds on long lines and long runs of one kind of character: what
// the analyser is given, where a long line is cut, and the heap the detection holds at most.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "base/unicode.h"
#include "review/suspect_detector.h"
#include "review/suspect_scan.h"

// Every allocation of the process counted, to know the most the heap held during a call
// (not under AddressSanitizer, which keeps the allocator to itself, nor on Windows, where a
// replaced operator new serves this program alone: blocks the C++ runtime's DLL allocates would
// come back to the replaced operator delete).
#if !defined(__SANITIZE_ADDRESS__) && !defined(_WIN32)
#define QM_COUNTS_ALLOCATIONS 1
namespace {
std::atomic<std::size_t> g_in_use{0};
std::atomic<std::size_t> g_peak{0};
std::atomic<bool> g_counting{false};

void* counted_alloc(std::size_t size) {
    void* p = std::malloc(size + 16);
    if (!p)
        throw std::bad_alloc();
    *static_cast<std::size_t*>(p) = size;
    if (g_counting.load(std::memory_order_relaxed)) {
        const std::size_t now = g_in_use.fetch_add(size, std::memory_order_relaxed) + size;
        std::size_t peak = g_peak.load(std::memory_order_relaxed);
        while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
        }
    } else {
        size = 0;
    }
    *static_cast<std::size_t*>(p) = size; // what to take back when freed
    return static_cast<char*>(p) + 16;
}

void counted_free(void* p) noexcept {
    if (!p)
        return;
    char* block = static_cast<char*>(p) - 16;
    g_in_use.fetch_sub(*reinterpret_cast<std::size_t*>(block), std::memory_order_relaxed);
    std::free(block);
}
} // namespace

void* operator new(std::size_t size) {
    return counted_alloc(size);
}
void* operator new[](std::size_t size) {
    return counted_alloc(size);
}
void operator delete(void* p) noexcept {
    counted_free(p);
}
void operator delete[](void* p) noexcept {
    counted_free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    counted_free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    counted_free(p);
}
#endif

namespace {

using qm::Suspect;
using qm::SuspectDetector;
using qm::SuspectKind;
using qm::suspects::CodePoints;

const SuspectDetector& detector() {
    static const SuspectDetector instance({}, 4);
    return instance;
}

std::string repeat(std::string_view unit, std::size_t bytes) {
    std::string text;
    while (text.size() < bytes)
        text += unit;
    return text;
}

// The longest run of code points of one kind (digits, Latin letters, katakana ...) in a
// segment, by a kind function of the test's own.
std::size_t longest_run(const CodePoints& text, std::size_t begin, std::size_t end) {
    const auto kind = [](char32_t c) {
        if ((c >= U'0' && c <= U'9') || (c >= U'０' && c <= U'９'))
            return 1;
        if ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'))
            return 2;
        if ((c >= U'ァ' && c <= U'ヺ') || c == U'ー')
            return 3;
        if (c >= U'ぁ' && c <= U'ゟ')
            return 4;
        if (c == U'＝' || c == U'…')
            return 5;
        return 0;
    };
    std::size_t longest = 0, run = 0;
    for (std::size_t i = begin; i < end; ++i) {
        run = i > begin && kind(text[i]) != 0 && kind(text[i]) == kind(text[i - 1]) ? run + 1 : 1;
        longest = std::max(longest, kind(text[i]) ? run : 0);
    }
    return longest;
}

struct RunCase {
    const char* what;
    std::string text;
};

class LongRuns : public testing::TestWithParam<RunCase> {};

// The analyser looks at the whole rest of a run of one kind for each of its positions: it is
// never given more than kMaxRun code points of one kind in a row, and it is given all of the
// text that is neither a line break nor a mask token.
TEST_P(LongRuns, ReachTheAnalyserInShortSegments) {
    const std::string& utf8 = GetParam().text;
    const CodePoints text(utf8);
    const std::vector<bool> in_token(text.size(), false);
    const auto segments = qm::suspects::analysis_segments(text, in_token);
    std::size_t covered = 0, breaks = 0, previous_end = 0;
    for (const auto& [begin, end] : segments) {
        EXPECT_LE(longest_run(text, begin, end), qm::suspects::kMaxRun) << begin;
        EXPECT_GE(begin, previous_end);
        previous_end = end;
        covered += end - begin;
    }
    for (std::size_t i = 0; i < text.size(); ++i)
        breaks += text[i] == U'\n';
    EXPECT_EQ(covered + breaks, text.size());
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, LongRuns,
    testing::Values(RunCase{"digits", repeat("0123456789", 30000)},
                    RunCase{"full-width digits", repeat("０１２３４５６７８９", 3000)},
                    RunCase{"Latin letters", repeat("abcdefghij", 3000)},
                    RunCase{"katakana", repeat("アイウエオカキクケコ", 3000)},
                    RunCase{"hiragana", repeat("あいうえおかきくけこ", 3000)},
                    RunCase{"symbols", repeat("＝…", 3000)},
                    RunCase{"digit lines", repeat(repeat("7", 1000) + "\n", 20000)}),
    [](const testing::TestParamInfo<RunCase>& info) {
        std::string name;
        for (const char* c = info.param.what; *c; ++c)
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

// The search from a hint finds for every byte the code point that the plain search finds,
// whether the bytes come in text order (as the analyser's morphemes do), backwards or jump about,
// and within a part of the text as well as the whole of it.
TEST(CodePoints, SearchFromAHintFindsWhatTheSearchFinds) {
    const CodePoints text("aé漢😀b\n日本語テキスト 12３");
    const std::size_t bytes = text.byte_of(text.size());
    const std::vector<std::pair<std::size_t, std::size_t>> ranges = {
        {0, text.size()}, {2, 7}, {4, 4}};
    for (const auto& [from, to] : ranges) {
        std::vector<std::size_t> order;
        for (std::size_t b = text.byte_of(from); b <= text.byte_of(to) && b <= bytes; ++b)
            order.push_back(b);
        std::vector<std::size_t> backwards(order.rbegin(), order.rend());
        std::vector<std::size_t> jumping;
        for (std::size_t k = 0; k < order.size(); ++k)
            jumping.push_back(order[(k * 7) % order.size()]);
        for (const auto* bytes_in : {&order, &backwards, &jumping}) {
            std::size_t hint = from;
            for (std::size_t b : *bytes_in)
                EXPECT_EQ(text.cp_of_byte_after(b, hint, from, to), text.cp_of_byte(b, from, to))
                    << "byte " << b << " in [" << from << ", " << to << "]";
        }
    }
}

// Ordinary clinical text keeps its segments: one per line.
TEST(LongRuns, OrdinaryLinesStayWhole) {
    const std::string utf8 = "前医：みなと総合病院にて加療。ＷＢＣ１２０００/μL、CRP 3.2mg/dL。\n"
                             "電話 03-1234-5678、ID 0012345678901234。ケアマネジャーと面談。";
    const CodePoints text(utf8);
    const auto segments =
        qm::suspects::analysis_segments(text, std::vector<bool>(text.size(), false));
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[1].second, text.size());
}

// A line of digits many pieces long: numbers in text order that cover it, each no longer
// than the longest piece.
TEST(LongLines, DigitsAreCutIntoPieces) {
    const std::string text = repeat("0123456789", 1 << 20);
    const std::vector<Suspect> found = detector().find_suspects(text);
    ASSERT_GE(found.size(), text.size() / SuspectDetector::kMaxPieceBytes);
    std::size_t next = 0;
    for (const Suspect& s : found) {
        EXPECT_EQ(s.kind, SuspectKind::Number);
        EXPECT_EQ(s.start, next);
        EXPECT_LE(s.length, SuspectDetector::kMaxPieceBytes);
        next = s.start + s.length;
    }
    EXPECT_EQ(next, text.size());
}

// A long line of prose is cut after a sentence mark: every sentence keeps its suspects.
TEST(LongLines, ProseIsCutAfterASentence) {
    const std::string sentence = "前医：みなと総合病院にて加療、付き添いの山本美咲様と来院した。";
    const std::string text = repeat(sentence, 5 * SuspectDetector::kMaxPieceBytes);
    const std::vector<Suspect> one = detector().find_suspects(sentence);
    ASSERT_EQ(one.size(), 2u);
    const std::vector<Suspect> found = detector().find_suspects(text);
    const std::size_t sentences = text.size() / sentence.size();
    ASSERT_EQ(found.size(), one.size() * sentences);
    const std::size_t length = qm::count_code_points(sentence);
    for (std::size_t i = 0; i < found.size(); ++i) {
        const Suspect& expected = one[i % one.size()];
        EXPECT_EQ(found[i].start, expected.start + i / one.size() * length) << i;
        EXPECT_EQ(found[i].text, expected.text) << i;
    }
}

// A line without a sentence mark is cut where it must be, but never inside a mask token: the
// rest of a number behind every token stays a suspect of its own, hyphen included.
TEST(LongLines, HardCutsSpareMaskTokens) {
    const std::string unit = "[郵便番号]-6789";
    const std::string text = repeat(unit, 5 * SuspectDetector::kMaxPieceBytes);
    ASSERT_NE(SuspectDetector::kMaxPieceBytes % unit.size(), 0u);
    const std::vector<Suspect> found = detector().find_suspects(text);
    ASSERT_EQ(found.size(), text.size() / unit.size());
    for (const Suspect& s : found)
        ASSERT_EQ(s.text, "-6789") << s.start;
}

#if defined(QM_COUNTS_ALLOCATIONS)
// However long the lines and the runs of one kind of character, the detection holds at most
// four bytes of heap per byte of text, the suspects themselves included.
TEST(LongLines, HeapStaysWithinFourBytesPerByte) {
    const std::vector<std::pair<const char*, std::string>> inputs = {
        {"one line of digits", repeat("0123456789", 8 << 20)},
        {"one line of katakana", repeat("アイウエオカキクケコ", 8 << 20)},
        {"one line of a telephone number", repeat("090-1234-", 8 << 20)},
        {"one line of Latin letters", repeat("abcdefghij", 8 << 20)}};
    detector().find_suspects("山田太郎様"); // the taggers exist before counting starts
    for (const auto& [what, text] : inputs) {
        g_peak = g_in_use.load();
        const std::size_t before = g_in_use.load();
        g_counting = true;
        const std::vector<Suspect> found = detector().find_suspects(text);
        g_counting = false;
        const double per_byte =
            static_cast<double>(g_peak.load() - before) / static_cast<double>(text.size());
        EXPECT_LE(per_byte, 4.0) << what << ": " << found.size() << " suspects";
    }
}
#elif defined(_WIN32)
TEST(LongLines, HeapStaysWithinFourBytesPerByte) {
    GTEST_SKIP() << "a replaced operator new does not see the C++ runtime DLL's allocations";
}
#endif

} // namespace
