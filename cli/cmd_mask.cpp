// quillmere-cli mask [--json] [FILE]: masks personal information in UTF-8 text.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "commands.h"
#include "pii_remover.h"
#include "unicode.h"

namespace qm::cli {
namespace {

constexpr std::string_view kUsage = "mask [--json] [FILE]";

std::optional<std::string> read_all(std::istream& in) {
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return std::move(bytes).str();
}

// Byte offset of the first ill-formed UTF-8 sequence; the size when there is none.
std::size_t first_invalid_offset(std::string_view bytes) {
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t length = 1;
        while (length <= 4 && !is_valid_utf8(bytes.substr(pos, length)))
            ++length;
        if (length > 4)
            break;
        pos += length;
    }
    return pos;
}

} // namespace

int cmd_mask(const std::vector<std::string>& args, Io io) {
    bool json = false;
    std::optional<std::string> file;
    for (const std::string& arg : args) {
        if (arg == "--json" && !json)
            json = true;
        else if (!arg.empty() && arg[0] == '-')
            return usage_error(io, kUsage);
        else if (!file)
            file = arg;
        else
            return usage_error(io, kUsage);
    }

    std::optional<std::string> input;
    if (file) {
        std::string reason = "is a directory";
        std::error_code ignored;
        if (!std::filesystem::is_directory(*file, ignored)) {
            errno = 0;
            std::ifstream stream(*file, std::ios::binary);
            if (stream)
                input = read_all(stream);
            reason = errno != 0 ? std::strerror(errno) : "read failed";
        }
        if (!input) {
            io.err << "quillmere-cli: cannot read '" << *file << "': " << reason << "\n";
            return kExitFailure;
        }
    } else {
        input = read_all(io.in);
        if (!input) {
            io.err << "quillmere-cli: cannot read standard input\n";
            return kExitFailure;
        }
    }
    if (!is_valid_utf8(*input)) {
        io.err << "quillmere-cli: " << (file ? "'" + *file + "'" : std::string("standard input"))
               << " is not valid UTF-8 (first bad byte at offset " << first_invalid_offset(*input)
               << ")\n";
        return kExitFailure;
    }

    PIIRemover remover;
    const auto [masked, log] = remover.clean_text(*input);
    const std::string report = remover.get_summary_report();
    if (json) {
        nlohmann::ordered_json result;
        result["text"] = masked;
        result["log"] = nlohmann::ordered_json::array();
        for (const LogEntry& entry : log)
            result["log"].push_back({entry.category, entry.text});
        result["report"] = report;
        io.out << result.dump() << '\n';
    } else {
        io.out << masked;
        io.err << report << '\n';
    }
    io.out.flush();
    return io.out ? kExitOk : kExitFailure;
}

} // namespace qm::cli
