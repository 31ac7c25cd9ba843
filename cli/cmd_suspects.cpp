// quillmere-cli suspects [--json] [FILE]: what in a masked text may still be personal
// information.
#include <algorithm>
#include <optional>
#include <ostream>

#include "commands.h"
#include "run/app_context.h"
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
        // Doubling the backslash keeps the output reversible: a real tab comes out as \t, while a
        // backslash followed by the letter t comes out as \\t.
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

// Writes the bare array with no line feed, so cmd_mask can embed it as the value of its "suspects"
// key; an empty list gives [].
void write_suspects_json(JsonWriter& json, const std::vector<Suspect>& suspects) {
    json.raw("[");
    for (std::size_t i = 0; i < suspects.size(); ++i) {
        const Suspect& s = suspects[i];
        // The comma goes before every object but the first, so none trails the last one.
        json.raw(i == 0 ? "{\"start\":" : ",{\"start\":").number(s.start);
        json.raw(",\"length\":").number(s.length);
        json.raw(",\"kind\":").string(suspect_kind_id(s.kind));
        json.raw(",\"text\":").string(s.text).raw("}");
    }
    json.raw("]");
}

int cmd_suspects(const std::vector<std::string>& args, Io io) {
    // --json may stand before or after FILE, but a second --json or a lone "-" is a usage error.
    const auto arguments = parse_json_and_file(args);
    if (!arguments)
        return usage_error(io, kUsage);
    const bool json = arguments->json;
    const std::optional<std::string>& file = arguments->file;

    // The reason for a failure is already on io.err when this returns nothing, so only the exit
    // status is left to give.
    const std::optional<std::string> input = read_utf8_input(file, io);
    if (!input)
        return kExitFailure;

    // The application context owns the detector (its dictionary and thread count).
    const std::vector<Suspect> suspects =
        startup_without_keys()->suspect_detector().find_suspects(*input);
    if (json) {
        JsonWriter writer(io.out);
        write_suspects_json(writer, suspects);
        writer.raw("\n");
    } else {
        for (const Suspect& s : suspects)
            io.out << s.start << '\t' << s.length << '\t' << suspect_kind_id(s.kind) << '\t'
                   << escaped(s.text) << '\n';
    }
    // Flushing before the test lets a write error still held back by buffering reach the stream's
    // state and turn the exit status into failure.
    io.out.flush();
    return io.out ? kExitOk : kExitFailure;
}

} // namespace qm::cli
