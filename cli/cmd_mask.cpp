// quillmere-cli mask [--json] [FILE]: masks personal information in UTF-8 text.
#include <cstdint>
#include <cstring>
#include <optional>
#include <ostream>

#include "commands.h"
#include "mask/pii_remover.h"
#include "suspects_output.h"

namespace qm::cli {
namespace {

constexpr std::string_view kUsage = "mask [--json] [FILE]";

// Writes JSON straight to a stream through a buffer of its own, so that the masked text is
// never copied into a document tree or a second string. Strings are escaped as compact JSON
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

// {"text": masked, "log": [[category, text], ...], "report": report, "suspects": [...]} on
// one line.
void write_json(std::ostream& out, std::string_view masked, const ReplacementLog& log,
                std::string_view report, const std::vector<Suspect>& suspects) {
    JsonWriter json(out);
    json.raw("{\"text\":").string(masked).raw(",\"log\":[");
    for (std::size_t i = 0; i < log.size(); ++i) {
        json.raw(i == 0 ? "[" : ",[").string(log[i].category).raw(",").string(log[i].text);
        json.raw("]");
    }
    json.raw("],\"report\":").string(report).raw(",\"suspects\":");
    json.flush();
    write_suspects_json(out, suspects);
    json.raw("}\n");
}

} // namespace

int cmd_mask(const std::vector<std::string>& args, Io io) {
    const auto arguments = parse_json_and_file(args);
    if (!arguments)
        return usage_error(io, kUsage);
    const bool json = arguments->json;
    const std::optional<std::string>& file = arguments->file;

    std::optional<std::string> input = read_utf8_input(file, io);
    if (!input)
        return kExitFailure;

    PIIRemover remover;
    const auto [masked, log] = remover.clean_owned_text(std::move(*input));
    const std::string report = remover.get_summary_report();
    if (json) {
        // Found before anything is written, so a detector that cannot start leaves no output.
        const std::vector<Suspect> suspects = suspect_detector().find_suspects(masked);
        write_json(io.out, masked, log, report, suspects);
    } else {
        io.out << masked;
        io.err << report << '\n';
    }
    io.out.flush();
    return io.out ? kExitOk : kExitFailure;
}

} // namespace qm::cli
