// quillmere-cli mask [--json] [FILE]: masks personal information in UTF-8 text.
#include <optional>
#include <ostream>
#include <string>
#include <vector>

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
            auto result = remover.clean_owned_text_in_pieces(std::move(*input));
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
