#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>

namespace qm::cli {

// Writes JSON straight to a stream through a buffer of its own, so that no text is copied into
// a document tree or a second string. Strings are escaped as compact JSON
// without ASCII escaping: '"', '\\' and the control characters U+0000..U+001F are escaped (\b,
// \t, \n, \f and \r by name, the others as \u00xx), every other byte is written as it is; the
// text is well-formed UTF-8 already.
class JsonWriter {
public:
    explicit JsonWriter(std::ostream& out)
        : out_(out) {
        buffer_.reserve(kBufferBytes + kEscapeRoom);
    }
    ~JsonWriter() { flush(); }
    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;

    JsonWriter& raw(std::string_view text) {
        append(text);
        return *this;
    }

    JsonWriter& number(std::size_t value) {
        char digits[24];
        const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        append(std::string_view(digits, static_cast<std::size_t>(end - digits)));
        return *this;
    }

    JsonWriter& string(std::string_view text) {
        buffer_ += '"';
        std::size_t plain = 0; // text[plain, i) needs no escaping and is not written yet
        for (std::size_t i = 0; i < text.size(); ++i) {
            // Eight bytes at a time while none of them needs escaping.
            while (i + 8 <= text.size()) {
                std::uint64_t chunk;
                std::memcpy(&chunk, text.data() + i, sizeof chunk);
                if (may_need_escaping(chunk))
                    break;
                i += 8;
            }
            if (i == text.size())
                break;
            const auto c = static_cast<unsigned char>(text[i]);
            if (c >= 0x20 && c != '"' && c != '\\')
                continue;
            append(text.substr(plain, i - plain));
            escape(c);
            plain = i + 1;
        }
        append(text.substr(plain));
        buffer_ += '"';
        return *this;
    }

    void flush() {
        out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
        buffer_.clear();
    }

private:
    static constexpr std::size_t kBufferBytes = 1 << 16;

    // Whether one of the eight bytes is below 0x20, '"' or '\\' (the classic tests for a byte
    // below a bound and for a zero byte; a byte of 0x80 or more never counts as below 0x20).
    static bool may_need_escaping(std::uint64_t x) {
        constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHighs = 0x8080808080808080ULL;
        const auto has_zero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
        const std::uint64_t below_space = (x - kOnes * 0x20) & ~x & kHighs;
        return (below_space | has_zero(x ^ (kOnes * '"')) | has_zero(x ^ (kOnes * '\\'))) != 0;
    }
    static constexpr std::size_t kEscapeRoom = 8;

    void append(std::string_view text) {
        if (buffer_.size() + text.size() > kBufferBytes) {
            flush();
            if (text.size() > kBufferBytes) {
                out_.write(text.data(), static_cast<std::streamsize>(text.size()));
                return;
            }
        }
        buffer_ += text;
    }

    void escape(unsigned char c) {
        static constexpr char kHex[] = "0123456789abcdef";
        if (buffer_.size() + kEscapeRoom > kBufferBytes)
            flush();
        switch (c) {
        case '"':
            buffer_ += "\\\"";
            break;
        case '\\':
            buffer_ += "\\\\";
            break;
        case '\b':
            buffer_ += "\\b";
            break;
        case '\t':
            buffer_ += "\\t";
            break;
        case '\n':
            buffer_ += "\\n";
            break;
        case '\f':
            buffer_ += "\\f";
            break;
        case '\r':
            buffer_ += "\\r";
            break;
        default:
            buffer_ += "\\u00";
            buffer_ += kHex[c >> 4];
            buffer_ += kHex[c & 0x0F];
        }
    }

    std::ostream& out_;
    std::string buffer_;
};

} // namespace qm::cli
