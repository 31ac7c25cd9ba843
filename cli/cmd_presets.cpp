// quillmere-cli presets: the preset keys and names, built-in and custom, in registry order,
// one "KEY<TAB>NAME" line each.
#include <ostream>

#include "commands.h"
#include "prompt/presets.h"

namespace qm::cli {

int cmd_presets(const std::vector<std::string>& args, Io io) {
    if (!args.empty())
        return usage_error(io, "presets");
    startup();
    for (const auto& [key, preset] : PresetManager::get_all_presets())
        io.out << key << '\t' << preset.name << '\n';
    io.out.flush();
    return io.out ? kExitOk : kExitFailure;
}

} // namespace qm::cli
