#pragma once

#include <string>
#include <vector>

#include "prompt/presets.h"

namespace qm {

// One option of the main screen's preset drop-down: the registry key and the text shown.
struct PresetOption {
    std::string key;
    std::string text;

    bool operator==(const PresetOption&) const = default;
};

// The drop-down's options: the built-in presets first, in registry order, each with the
// drop-down's own text (not the registry's name: "病歴欄用（200~300文字）", ...); then every
// custom preset of the registry, in its order, as "📝 " followed by its name. Lists the
// registry, so its custom presets are loaded once.
std::vector<PresetOption> preset_options(PresetManager& presets);

} // namespace qm
