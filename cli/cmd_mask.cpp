// quillmere-cli mask [--json] [FILE]: masks personal information in UTF-8 text.
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "base/file_bytes.h"
#include "base/parallel.h"
#include "base/unicode.h"
#include "commands.h"
#include "json_writer.h"
#include "mask/pii_remover.h"
#include "run/app_context.h"
#include "suspects_output.h"

namespace qm::cli {
namespace {

constexpr std::string_view kUsage = "mask [--json] [FILE]";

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
    write_suspects_json(json, suspects);
    json.raw("}\n");
}

// A long, well-formed UTF-8 file's bytes, read by every core at once.
struct ReadText {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
    std::string_view text() const { return {bytes.get(), size}; }
};

#ifndef _WIN32
// Reads the rest of a regular file open as `fd`, from its current offset, on every core if it
// is at least a few megabytes long (each thread reads its own part with pread, so the copying
// and the faulting in of the buffer's pages are spread too) and checks it is well-formed UTF-8;
// the file's offset is then moved to its end, as a plain read leaves it. Nullopt when the file
// is not such a file or anything about the read is not plain (an error, a file that shrank or
// grew meanwhile); the offset is then where it was, so read_utf8_input reads the file as every
// command does, with the same result and the same messages.
std::optional<ReadText> read_long_regular_file(int fd) {
    constexpr std::size_t kLeastBytes = std::size_t{4} << 20;
    constexpr std::size_t kPartBytes = std::size_t{2} << 20;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    const off_t offset = ::lseek(fd, 0, SEEK_CUR);
    if (offset < 0 || offset > info.st_size ||
        static_cast<std::uint64_t>(info.st_size - offset) > kMaxFileBytes ||
        static_cast<std::size_t>(info.st_size - offset) < kLeastBytes)
        return std::nullopt;
    ReadText read;
    read.size = static_cast<std::size_t>(info.st_size - offset);
    read.bytes = std::make_unique_for_overwrite<char[]>(read.size);
    const std::size_t parts = (read.size + kPartBytes - 1) / kPartBytes;
    std::atomic<bool> failed{false};
    const unsigned threads = available_cores();
    run_in_parallel(parts, threads, [&](std::size_t i) {
        const std::size_t begin = i * kPartBytes;
        const std::size_t end = std::min(read.size, begin + kPartBytes);
        for (std::size_t at = begin; at < end && !failed;) {
            const ssize_t got =
                ::pread(fd, read.bytes.get() + at, end - at, offset + static_cast<off_t>(at));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                failed = true;
            else
                at += static_cast<std::size_t>(got);
        }
    });
    if (!failed && first_invalid_utf8_offset(read.text(), threads) != read.size)
        failed = true;
    char more = 0;
    if (failed || ::pread(fd, &more, 1, offset + static_cast<off_t>(read.size)) != 0 ||
        ::lseek(fd, offset + static_cast<off_t>(read.size), SEEK_SET) < 0)
        return std::nullopt;
    return read;
}
#endif

// A long regular file named `file`, or standard input when that is one (see
// read_long_regular_file); nullopt for anything else.
std::optional<ReadText> read_long_input(const std::optional<std::string>& file, Io io) {
#ifdef _WIN32
    static_cast<void>(file);
    static_cast<void>(io);
    return std::nullopt;
#else
    if (!file)
        return &io.in == &std::cin ? read_long_regular_file(STDIN_FILENO) : std::nullopt;
    struct Fd {
        int fd;
        ~Fd() {
            if (fd >= 0)
                ::close(fd);
        }
    };
    const Fd opened{::open(file->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
    return opened.fd < 0 ? std::nullopt : read_long_regular_file(opened.fd);
#endif
}

} // namespace

int cmd_mask(const std::vector<std::string>& args, Io io) {
    const auto arguments = parse_json_and_file(args);
    if (!arguments)
        return usage_error(io, kUsage);
    const bool json = arguments->json;
    const std::optional<std::string>& file = arguments->file;

    // A long file (or standard input that is one) is read on every core and masked where it
    // lies; the masked pieces are written one after another.
    std::optional<ReadText> long_file;
    if (!json)
        long_file = read_long_input(file, io);
    std::optional<std::string> input;
    if (!long_file) {
        input = read_utf8_input(file, io);
        if (!input)
            return kExitFailure;
    }

    std::string report;
    if (json) {
        PIIRemover remover;
        const auto [masked, log] = remover.clean_owned_text(std::move(*input));
        report = remover.get_summary_report();
        // Found before anything is written, so a detector that cannot start leaves no output.
        const std::vector<Suspect> suspects =
            startup_without_keys()->suspect_detector().find_suspects(masked);
        write_json(io.out, masked, log, report, suspects);
    } else {
        // The masked text is written piece by piece as it was masked, never joined. The masker's
        // threads are stopped before the pieces are written and freed.
        std::vector<std::string> pieces = [&] {
            PIIRemover remover;
            auto result = long_file ? remover.clean_valid_text_in_pieces(long_file->text())
                                    : remover.clean_owned_text_in_pieces(std::move(*input));
            report = remover.get_summary_report();
            return std::move(result.first);
        }();
        for (const std::string& piece : pieces)
            io.out << piece;
        io.err << report << '\n';
    }
    io.out.flush();
    return io.out ? kExitOk : kExitFailure;
}

} // namespace qm::cli
