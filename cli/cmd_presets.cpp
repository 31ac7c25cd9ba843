// quillmere-cli presets: the preset keys and names, built-in and custom, in registry order,
// one "KEY<TAB>NAME" line each.
#include <ostream>

#include "commands.h"
#include "run/app_context.h"

namespace qm::cli {

int cmd_presets(const std::vector<std::string>& args, Io io) {
    if (!args.empty())
        return usage_error(io, "presets");
    const auto context = startup();
    for (const auto& [key, preset] : context->presets().get_all_presets())
        io.out << key << '\t' << preset.name << '\n';
    io.out.flush();
    return io.out ? kExitOk : kExitFailure;
}

} // namespace qm::cli
