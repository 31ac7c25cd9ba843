// quillmere-cli reflow [FILE]: the line-break reflow of FILE or standard input, nothing added.
#include <optional>
#include <ostream>

#include "commands.h"
#include "prompt/reflow.h"

namespace qm::cli {
namespace {

constexpr std::string_view kUsage = "reflow [FILE]";

} // namespace

int cmd_reflow(const std::vector<std::string>& args, Io io) {
    if (args.size() > 1 || (!args.empty() && args[0].size() > 1 && args[0].front() == '-'))
        return usage_error(io, kUsage);

    std::optional<std::string> file;
    if (!args.empty() && args[0] != "-")
        file = args[0];
    const std::optional<std::string> input = read_utf8_input(file, io);
    if (!input)
        return kExitFailure;
    io.out << reflow_text(*input);
    io.out.flush();
    return io.out ? kExitOk : kExitFailure;
}

} // namespace qm::cli
