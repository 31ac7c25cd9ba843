// quillmere-cli reflow [FILE]: the line-break reflow of FILE or standard input, nothing added.
#include <filesystem>
#include <fstream>
#include <istream>
#include <optional>
#include <ostream>
#include <sstream>

#include "commands.h"
#include "reflow.h"
#include "unicode.h"

namespace qm::cli {
namespace {

constexpr std::string_view kUsage = "reflow [FILE]";

std::optional<std::string> read_all(std::istream& in) {
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return std::move(bytes).str();
}

} // namespace

int cmd_reflow(const std::vector<std::string>& args, Io io) {
    if (args.size() > 1 || (!args.empty() && args[0].size() > 1 && args[0].front() == '-'))
        return usage_error(io, kUsage);

    std::optional<std::string> input;
    if (args.empty() || args[0] == "-") {
        input = read_all(io.in);
        if (!input) {
            io.err << "quillmere-cli: 標準入力を読み込めません\n";
            return kExitFailure;
        }
    } else {
        const std::filesystem::path path(args[0]);
        std::error_code error;
        // A directory opens as a stream that reads as empty; refuse it like a missing file.
        if (!std::filesystem::is_directory(path, error)) {
            std::ifstream file{path, std::ios::binary};
            if (file)
                input = read_all(file);
        }
        if (!input) {
            io.err << "quillmere-cli: ファイルを読み込めません: " << args[0] << '\n';
            return kExitFailure;
        }
    }
    if (!is_valid_utf8(*input)) {
        io.err << "quillmere-cli: 入力が正しいUTF-8ではありません\n";
        return kExitFailure;
    }
    io.out << reflow_text(*input);
    io.out.flush();
    return io.out ? kExitOk : kExitFailure;
}

} // namespace qm::cli
