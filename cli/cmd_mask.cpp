// quillmere-cli mask [--json] [FILE]: masks personal information in UTF-8 text.
#include <optional>
#include <ostream>

#include <nlohmann/json.hpp>

#include "commands.h"
#include "mask/pii_remover.h"
#include "suspects_output.h"

namespace qm::cli {
namespace {

constexpr std::string_view kUsage = "mask [--json] [FILE]";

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

    const std::optional<std::string> input = read_utf8_input(file, io);
    if (!input)
        return kExitFailure;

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
        result["suspects"] = suspects_to_json(suspect_detector().find_suspects(masked));
        io.out << result.dump() << '\n';
    } else {
        io.out << masked;
        io.err << report << '\n';
    }
    io.out.flush();
    return io.out ? kExitOk : kExitFailure;
}

} // namespace qm::cli
