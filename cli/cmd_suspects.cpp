// quillmere-cli suspects [--json] [FILE]: what in a masked text may still be personal
// information.
#include <optional>
#include <ostream>

#include "commands.h"
#include "review/morphology.h"
#include "settings/app_paths.h"
#include "suspects_output.h"

namespace qm::cli {
namespace {

constexpr std::string_view kUsage = "suspects [--json] [FILE]";

// A suspect's text on one line: tab, line feed, carriage return and backslash escaped.
std::string escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

const SuspectDetector& suspect_detector() {
    static const SuspectDetector detector(packaged_dictionary_dir(executable_path()));
    return detector;
}

nlohmann::ordered_json suspects_to_json(const std::vector<Suspect>& suspects) {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const Suspect& s : suspects) {
        nlohmann::ordered_json item;
        item["start"] = s.start;
        item["length"] = s.length;
        item["kind"] = std::string(suspect_kind_id(s.kind));
        item["text"] = s.text;
        array.push_back(std::move(item));
    }
    return array;
}

void write_suspects_json(std::ostream& out, const std::vector<Suspect>& suspects) {
    out << suspects_to_json(suspects).dump();
}

int cmd_suspects(const std::vector<std::string>& args, Io io) {
    const auto arguments = parse_json_and_file(args);
    if (!arguments)
        return usage_error(io, kUsage);
    const bool json = arguments->json;
    const std::optional<std::string>& file = arguments->file;

    const std::optional<std::string> input = read_utf8_input(file, io);
    if (!input)
        return kExitFailure;

    const std::vector<Suspect> suspects = suspect_detector().find_suspects(*input);
    if (json) {
        write_suspects_json(io.out, suspects);
        io.out << '\n';
    } else {
        for (const Suspect& s : suspects)
            io.out << s.start << '\t' << s.length << '\t' << suspect_kind_id(s.kind) << '\t'
                   << escaped(s.text) << '\n';
    }
    io.out.flush();
    return io.out ? kExitOk : kExitFailure;
}

} // namespace qm::cli
