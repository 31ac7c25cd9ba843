#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "read/text_decoding.h"
#include "test_support.h"

namespace {

using qm::Encoding;

std::string hex(std::string_view bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) {
        if (!out.empty())
            out += ' ';
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
    return out;
}

std::string describe(const std::optional<std::string>& result) {
    return result ? "\"" + *result + "\" (" + hex(*result) + ")" : "rejected";
}

// One entry of a test vector: the input and the reference decoder's result.
struct VectorCase {
    std::string input;
    std::optional<std::string> expected;
};

// Reads a test vector written by tools/gen_decoding_tables.py (format described there).
class VectorReader {
public:
    explicit VectorReader(std::string data)
        : data_(std::move(data)) {}

    std::vector<VectorCase> read_all() {
        std::vector<VectorCase> cases;
        while (pos_ < data_.size()) {
            const char kind = static_cast<char>(byte());
            if (kind == 'E') {
                const std::string prefix = bytes(byte());
                const unsigned suffix_len = byte();
                if (suffix_len < 1 || suffix_len > 2)
                    throw std::runtime_error("bad suffix length");
                const std::uint32_t count = suffix_len == 1 ? 0x100 : 0x10000;
                for (std::uint32_t n = 0; n < count; ++n) {
                    std::string input = prefix;
                    if (suffix_len == 2)
                        input += static_cast<char>(n >> 8);
                    input += static_cast<char>(n & 0xFF);
                    cases.push_back({std::move(input), result()});
                }
            } else if (kind == 'L') {
                std::uint32_t count = 0;
                for (int shift = 0; shift < 32; shift += 8)
                    count |= static_cast<std::uint32_t>(byte()) << shift;
                for (std::uint32_t n = 0; n < count; ++n) {
                    std::string input = bytes(byte());
                    cases.push_back({std::move(input), result()});
                }
            } else {
                throw std::runtime_error("bad section kind");
            }
        }
        return cases;
    }

private:
    unsigned byte() {
        if (pos_ >= data_.size())
            throw std::runtime_error("truncated test vector");
        return static_cast<unsigned char>(data_[pos_++]);
    }
    std::string bytes(std::size_t n) {
        if (data_.size() - pos_ < n)
            throw std::runtime_error("truncated test vector");
        std::string out = data_.substr(pos_, n);
        pos_ += n;
        return out;
    }
    std::optional<std::string> result() {
        const unsigned length = byte();
        if (length == 0xFF)
            return std::nullopt;
        return bytes(length);
    }

    std::string data_;
    std::size_t pos_ = 0;
};

struct VectorFile {
    Encoding encoding;
    const char* file;
    std::size_t min_cases; // every section the generator writes, so a cut file fails
};

void PrintTo(const VectorFile& file, std::ostream* os) {
    *os << file.file;
}

class DecodingVector : public testing::TestWithParam<VectorFile> {};

// The reference results cover every 1- and 2-byte sequence of each encoding, the 3-byte
// JIS X 0212 space of EUC-JP, ISO-2022-JP after each designation, and pseudo-random
// sequences across character boundaries.
TEST_P(DecodingVector, AgreesWithTheReferenceDecoderOnEverySequence) {
    const VectorFile& param = GetParam();
    const auto cases =
        VectorReader(qm::test::read_bytes(qm::test::fixture(std::string("decoding/") + param.file)))
            .read_all();
    ASSERT_GE(cases.size(), param.min_cases);
    int mismatches = 0;
    for (const auto& c : cases) {
        const auto actual = qm::decode(param.encoding, c.input);
        if (actual == c.expected)
            continue;
        if (++mismatches <= 20)
            ADD_FAILURE() << qm::encoding_name(param.encoding) << " " << hex(c.input)
                          << ": expected " << describe(c.expected) << ", got " << describe(actual);
    }
    EXPECT_EQ(mismatches, 0);
}

INSTANTIATE_TEST_SUITE_P(AllEncodings, DecodingVector,
                         testing::Values(VectorFile{Encoding::Utf8, "utf_8.vec", 0x10100 + 20000},
                                         VectorFile{Encoding::ShiftJis, "shift_jis.vec",
                                                    0x10100 + 20000},
                                         VectorFile{Encoding::Cp932, "cp932.vec", 0x10100 + 20000},
                                         VectorFile{Encoding::EucJp, "euc_jp.vec", 0x20100 + 20000},
                                         VectorFile{Encoding::Iso2022Jp, "iso2022_jp.vec",
                                                    10 * 0x10000 + 5 * 0x100 + 40000}),
                         [](const testing::TestParamInfo<VectorFile>& info) {
                             std::string name(qm::encoding_name(info.param.encoding));
                             std::erase_if(name, [](char c) { return c == '-' || c == '_'; });
                             return name;
                         });

struct DecodeCase {
    const char* what;
    Encoding encoding;
    std::string bytes;
    std::optional<std::string> expected;
};

TEST(Decode, HandPickedCases) {
    const std::string cafe = "caf\xE9";
    const DecodeCase cases[] = {
        // The wave dash differs between the two Shift_JIS tables.
        {"wave dash", Encoding::ShiftJis, "\x81\x60", "\u301C"},
        {"wave dash as tilde", Encoding::Cp932, "\x81\x60", "\uFF5E"},
        // NEC and IBM extensions exist only in CP932.
        {"circled one", Encoding::ShiftJis, "\x87\x40", std::nullopt},
        {"circled one", Encoding::Cp932, "\x87\x40", "\u2460"},
        {"numero sign (NEC row 13)", Encoding::Cp932, "\x87\x82", "\u2116"},
        {"NEC-selected IBM extension", Encoding::Cp932, "\xED\x40", "\u7E8A"},
        {"IBM extension", Encoding::Cp932, "\xFA\x40", "\u2170"},
        {"IBM extension", Encoding::ShiftJis, "\xFA\x40", std::nullopt},
        {"user-defined area start", Encoding::Cp932, "\xF0\x40", "\uE000"},
        {"user-defined area end", Encoding::Cp932, "\xF9\xFC", "\uE757"},
        {"CP932 single bytes", Encoding::Cp932, "\x80\xA0\xFD\xFE\xFF",
         "\u0080\uF8F0\uF8F1\uF8F2\uF8F3"},
        {"0x80 is no Shift_JIS byte", Encoding::ShiftJis, "\x80", std::nullopt},
        {"0xA0 is no Shift_JIS byte", Encoding::ShiftJis, "\xA0", std::nullopt},
        {"0xFD is no Shift_JIS byte", Encoding::ShiftJis, "\xFD", std::nullopt},
        {"last JIS X 0208 kanji", Encoding::ShiftJis, "\xEA\xA4", "\u7199"},
        {"beyond JIS X 0208", Encoding::ShiftJis, "\xEA\xA5", std::nullopt},
        {"trail byte out of range", Encoding::ShiftJis, "\x88\x7F", std::nullopt},
        // Half-width katakana: one byte in Shift_JIS and CP932, after 0x8E in EUC-JP.
        {"half-width ka", Encoding::ShiftJis, "\xB6", "\uFF76"},
        {"half-width ka", Encoding::Cp932, "\xB6", "\uFF76"},
        {"half-width ka", Encoding::EucJp, "\x8E\xB6", "\uFF76"},
        {"0x8E without katakana", Encoding::EucJp, "\x8E\xE0", std::nullopt},
        {"ASCII and kanji", Encoding::ShiftJis, "A\x93\x63\x92\x86", "A田中"},
        {"ASCII and kanji", Encoding::EucJp, "A\xC5\xC4\xC3\xE6", "A田中"},
        // JIS X 0212 after 0x8F.
        {"JIS X 0212 kanji", Encoding::EucJp, "\x8F\xB0\xA1", "\u4E02"},
        {"JIS X 0212 tilde", Encoding::EucJp, "\x8F\xA2\xB7", "~"},
        {"0x8F leads a pair in Shift_JIS", Encoding::ShiftJis, "\x8F\xB0\xA1", "床\uFF61"},
        // EUC-JP text is often valid Shift_JIS too, and then garbled.
        {"EUC-JP read as Shift_JIS", Encoding::ShiftJis, "\xC5\xC4\xC3\xE6\xC2\xC0\xCF\xBA",
         "\uFF85\uFF84\uFF83\u8CAD\uFF80\uFF8F\uFF7A"},
        // Incomplete sequences at the end.
        {"lone lead byte", Encoding::ShiftJis, "\x93\x63\x92", std::nullopt},
        {"lone lead byte", Encoding::Cp932, "\x93\x63\x92", std::nullopt},
        {"lone lead byte", Encoding::EucJp, "\xC5\xC4\xC3", std::nullopt},
        {"0x8E at the end", Encoding::EucJp, "\x8E", std::nullopt},
        {"JIS X 0212 cut after two bytes", Encoding::EucJp, "\x8F\xB0", std::nullopt},
        {"JIS X 0208 cut in the middle", Encoding::Iso2022Jp, "\x1B$B\x45\x44\x43", std::nullopt},
        {"ESC at the end", Encoding::Iso2022Jp, "abc\x1B", std::nullopt},
        {"designation cut short", Encoding::Iso2022Jp, "\x1B$", std::nullopt},
        // ISO-2022-JP escapes.
        {"JIS X 0208 and back", Encoding::Iso2022Jp, "\x1B$B\x45\x44\x43\x66\x1B(B!", "田中!"},
        {"JIS X 0208-1978", Encoding::Iso2022Jp, "\x1B$@\x45\x44", "田"},
        {"JIS X 0208-1990 announcer", Encoding::Iso2022Jp, "\x1B&@\x1B$B\x45\x44", "田"},
        {"four-byte designation", Encoding::Iso2022Jp, "\x1B$(B\x45\x44", "田"},
        {"ends without returning to ASCII", Encoding::Iso2022Jp, "\x1B$B\x45\x44", "田"},
        {"line feed keeps the set", Encoding::Iso2022Jp, "\x1B$B\x45\x44\n\x45\x44", "田\n田"},
        {"space inside JIS X 0208", Encoding::Iso2022Jp, "\x1B$B \x1B(B", std::nullopt},
        {"JIS X 0201 Roman", Encoding::Iso2022Jp, "\x1B(J\\~a", "\u00A5\u203Ea"},
        {"JIS X 0212 is not ISO-2022-JP", Encoding::Iso2022Jp, "\x1B$(D\x30\x21", std::nullopt},
        {"GB 2312 is not ISO-2022-JP", Encoding::Iso2022Jp, "\x1B$A\x30\x21", std::nullopt},
        {"G1 designations are ignored", Encoding::Iso2022Jp, "\x1B)B\x1B$)Bab", "ab"},
        {"SO and SI are plain controls", Encoding::Iso2022Jp, "\x0E\x0F", "\x0E\x0F"},
        {"other escapes pass through", Encoding::Iso2022Jp, "\x1B[1mA", "\x1B[1mA"},
        {"passing escape reads Latin-1", Encoding::Iso2022Jp, "\x1B[\xE9m", "\x1B[\u00E9m"},
        {"8-bit byte", Encoding::Iso2022Jp, "a\x80", std::nullopt},
        // The café bytes (Latin-1): E9 at the end is an incomplete multi-byte sequence in
        // the first four decoders and no 7-bit byte for ISO-2022-JP.
        {"café", Encoding::Utf8, cafe, std::nullopt},
        {"café", Encoding::ShiftJis, cafe, std::nullopt},
        {"café", Encoding::Cp932, cafe, std::nullopt},
        {"café", Encoding::EucJp, cafe, std::nullopt},
        {"café", Encoding::Iso2022Jp, cafe, std::nullopt},
        // UTF-16 with its byte-order mark is no Shift_JIS, but CP932 takes every byte of it.
        {"UTF-16LE 'A'", Encoding::ShiftJis,
         std::string("\xFF\xFE"
                     "A\0",
                     4),
         std::nullopt},
        {"UTF-16LE 'A'", Encoding::Cp932,
         std::string("\xFF\xFE"
                     "A\0",
                     4),
         std::string("\uF8F3\uF8F2"
                     "A\0",
                     8)},
        // UTF-8 is strict, and a byte-order mark stays.
        {"byte-order mark kept", Encoding::Utf8, "\xEF\xBB\xBF田", "\uFEFF田"},
        {"byte-order mark is no Shift_JIS", Encoding::ShiftJis, "\xEF\xBB\xBF", std::nullopt},
        {"four-byte character", Encoding::Utf8, "\xF0\x9F\x93\x9D", "\U0001F4DD"},
        {"overlong slash", Encoding::Utf8, "\xC0\xAF", std::nullopt},
        {"overlong three-byte", Encoding::Utf8, "\xE0\x80\xAF", std::nullopt},
        {"overlong four-byte", Encoding::Utf8, "\xF0\x8F\xBF\xBF", std::nullopt},
        {"surrogate", Encoding::Utf8, "\xED\xA0\x80", std::nullopt},
        {"above U+10FFFF", Encoding::Utf8, "\xF4\x90\x80\x80", std::nullopt},
        {"truncated", Encoding::Utf8, "\xE7\x94", std::nullopt},
        {"NUL is a character", Encoding::Utf8, std::string("a\0b", 3), std::string("a\0b", 3)},
        // Line endings are left to the reader.
        {"CR LF kept", Encoding::ShiftJis, "a\r\nb\r", "a\r\nb\r"},
        {"empty", Encoding::EucJp, "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qm::decode(c.encoding, c.bytes), c.expected)
            << qm::encoding_name(c.encoding) << ", " << c.what << ": " << hex(c.bytes);
    }
}

TEST(Decode, NamesEachEncoding) {
    EXPECT_EQ(qm::encoding_name(Encoding::Utf8), "UTF-8");
    EXPECT_EQ(qm::encoding_name(Encoding::ShiftJis), "Shift_JIS");
    EXPECT_EQ(qm::encoding_name(Encoding::Cp932), "CP932");
    EXPECT_EQ(qm::encoding_name(Encoding::EucJp), "EUC-JP");
    EXPECT_EQ(qm::encoding_name(Encoding::Iso2022Jp), "ISO-2022-JP");
}

TEST(NormalizeLineEndings, TurnsCrLfAndLoneCrIntoLf) {
    const struct {
        std::string text;
        std::string expected;
    } cases[] = {
        {"", ""},
        {"no breaks", "no breaks"},
        {"a\r\nb", "a\nb"},
        {"a\rb", "a\nb"},
        {"a\nb", "a\nb"},
        {"\r", "\n"},
        {"\r\r\n", "\n\n"},
        {"\n\r", "\n\n"},
        {"a\r\n\r\nb\r", "a\n\nb\n"},
        {"田\r\n中\r", "田\n中\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qm::normalize_line_endings(c.text), c.expected) << hex(c.text);
}

// A text file is decoded by the first encoding that takes it whole, with its line endings
// converted as it is written; that must equal decoding and then converting, wherever the CR and
// LF bytes fall (block boundaries of the decoder included, and escape sequences between them).
std::vector<std::string> small_files() {
    const std::string padding(4093, 'a'); // puts the breaks after it around a 4096-byte block
    return {
        "",
        "\r",
        "\r\n\n\r\r\n",
        padding + "\r\nx",
        padding + "a\r\nx",
        padding + "aa\r\nx",
        padding + "aaa\r\n\rx",
        "\x93\x63\x92\x86\r\n\x91\xbe\x98\x59\r", // Shift_JIS
        padding + "\x93\x63\r\n\x92\x86",         // Shift_JIS across a block
        "\x87\x40\r\n\r",                         // CP932 only
        "\xc5\xc4\xc3\xe6\r\r\n",                 // EUC-JP
        "\x1b$B%F%9%H\x1b(B\r\x1b$B\x1b(B\n\r\n", // ISO-2022-JP, CR ESC LF
        "\x1b$B%F\r\n%H\x1b(B",                   // controls inside JIS X 0208
        "\x1bxy\r\nZ\r\n",                        // a foreign escape
        "\x1bx\x81\x7f\r\n\rA\r\n\x1b(B\n",       // ISO-2022-JP only
        "\xff\xfe\x00",                           // no encoding fits
    };
}

TEST(DecodeTextFile, EqualsTheFirstFittingDecodingWithLineEndingsConverted) {
    for (const std::string& file : small_files()) {
        std::optional<std::string> expected;
        for (const Encoding encoding : qm::kTextFileEncodings) {
            if (const auto text = qm::decode(encoding, file)) {
                expected = qm::normalize_line_endings(*text);
                break;
            }
        }
        EXPECT_EQ(qm::decode_text_file(file), expected) << hex(file);
    }
}

// `times` copies of `unit` after `prefix`.
std::string repeated(std::string_view prefix, std::string_view unit, std::size_t times) {
    std::string out(prefix);
    for (std::size_t n = 0; n < times; ++n)
        out += unit;
    return out;
}

// Files of several pieces. A piece is handed over between two characters, with the decoder's
// state kept: each unit repeats with every offset against the pieces' ends (the prefixes of 0
// to 3 bytes), so that some piece or part ends between a CR and its LF, after a designation of
// ISO-2022-JP and inside a run of ASCII.
std::vector<std::string> files_of_several_pieces() {
    constexpr std::size_t kUnits = 200000;
    const struct {
        std::string_view unit;
        std::size_t times;
    } units[] = {
        {"a\r\n", kUnits},                  // UTF-8, ASCII
        {"\xe7\x94\xb0\r\n\r", kUnits / 2}, // UTF-8, lone CR
        {"\x93\x63\r\n\x92\x86"
         "abcdefgh\r",
         kUnits / 4},                                                        // Shift_JIS
        {"\x87\x40\r\n", kUnits / 2},                                        // CP932 only
        {"\xc5\xc4\r\n\x8e\xb6\x8f\xb0\xa1\r", kUnits / 4},                  // EUC-JP
        {"\x1b$B%F\r\n%H\x1b(Bab\r\n\x1b(J\\~\r\x1bx\x81\x7fZ", kUnits / 8}, // ISO-2022-JP
        {"\x1bxy\xe9\r\nZ\r", kUnits / 4},                                   // a foreign escape
    };
    std::vector<std::string> files;
    // A few hundred KiB are decoded on one thread, in pieces as the buffer fills; longer inputs
    // in parts on several threads.
    for (const auto& u : units)
        for (const std::size_t times : {u.times / 2, u.times * 2})
            for (const std::string_view prefix : {"", "b", "bc", "bcd"})
                files.push_back(repeated(prefix, u.unit, times));
    // Every encoding fails only at the very end.
    files.push_back(repeated("", "\x93\x63\r\n", kUnits) + "\x93");
    return files;
}

struct Pieces {
    std::optional<qm::Encoding> encoding;
    std::vector<std::string> pieces;

    std::string joined() const {
        std::string out;
        for (const std::string& piece : pieces)
            out += piece;
        return out;
    }
};

Pieces in_pieces(std::string_view file) {
    Pieces result;
    result.encoding = qm::decode_text_file_in_pieces(
        file, [&](std::string_view piece) { result.pieces.emplace_back(piece); });
    return result;
}

std::optional<Encoding> first_fitting(std::string_view file) {
    for (const Encoding encoding : qm::kTextFileEncodings)
        if (qm::decode(encoding, file))
            return encoding;
    return std::nullopt;
}

// The pieces join to exactly the text decode_text_file gives, and the encoding is the one that
// gave it; nothing at all is written for a file no encoding takes.
TEST(DecodeTextFileInPieces, JoinsToTheWholeTextOrWritesNothing) {
    std::vector<std::string> files = small_files();
    const auto large = files_of_several_pieces();
    files.insert(files.end(), large.begin(), large.end());
    for (const std::string& file : files) {
        const Pieces result = in_pieces(file);
        const auto whole = qm::decode_text_file(file);
        EXPECT_EQ(result.encoding, first_fitting(file)) << hex(file.substr(0, 40));
        if (!whole) {
            EXPECT_TRUE(result.pieces.empty()) << hex(file.substr(0, 40));
            continue;
        }
        EXPECT_TRUE(result.joined() == *whole) << hex(file.substr(0, 40)) << ": " << file.size()
                                               << " bytes in " << result.pieces.size() << " pieces";
    }
}

// Long inputs are checked and decoded in parts that start after a byte below 0x40, the first one
// at or after each multiple of the part size (256 KiB). Such a byte put around where a part
// starts, as a character of its own or where a second byte belongs, must be judged as a check
// from the start judges it; so must an input with a long stretch without one, which is not cut.
TEST(DecodeTextFileInPieces, LongInputsCheckedInPartsAgreeWithACheckFromTheStart) {
    constexpr std::size_t kPart = std::size_t{2} << 20; // a multiple of the part size
    const struct {
        std::string_view pair; // the filler's character
        std::string_view put;  // put at each offset around a part's start
    } cases[] = {
        {"\x93\x63", "\r\n"},     // Shift_JIS, a line break between characters
        {"\x93\x63", "\x93\r"},   // a lead byte followed by CR: no encoding takes it
        {"\x93\x63", "\x87\x40"}, // CP932 only
        {"\x93\x63", "\xff"},     // CP932 only, a single byte
        {"\xc5\xc4", "\r\n"},     // EUC-JP
        {"\xc5\xc4", "\x8f\r"},   // a lead of three followed by CR
        {"\xc5\xc4", "\x8f\xb0\xa1"},
    };
    for (const auto& c : cases) {
        for (std::size_t offset = kPart - 1; offset <= kPart + 1; ++offset) {
            for (const bool with_line_breaks : {true, false}) {
                std::string file = repeated("", c.pair, (kPart + kPart / 2) / 2);
                if (with_line_breaks)
                    for (std::size_t at = 1000; at < file.size(); at += 64 * 1024)
                        file.replace(at, 2, "\r\n");
                file.replace(offset, c.put.size(), c.put);
                const Pieces result = in_pieces(file);
                const std::string where = hex(c.put) + " at " + std::to_string(offset) +
                                          (with_line_breaks ? ", line breaks" : "");
                EXPECT_EQ(result.encoding, first_fitting(file)) << where;
                const auto whole = qm::decode_text_file(file);
                EXPECT_TRUE(whole ? result.joined() == *whole : result.pieces.empty()) << where;
            }
        }
    }
}

TEST(DecodeTextFileInPieces, HandsOverPiecesOfAtMost8MiB) {
    for (const std::string& file : files_of_several_pieces()) {
        const Pieces result = in_pieces(file);
        if (!result.encoding)
            continue;
        EXPECT_GT(result.pieces.size(), 1u) << hex(file.substr(0, 40));
        for (const std::string& piece : result.pieces) {
            EXPECT_FALSE(piece.empty());
            EXPECT_LE(piece.size(), 8u << 20);
        }
    }
}

} // namespace
