#pragma once

#include <cstdint>
#include <string>

#include "settings/config_manager.h"

namespace qm {

// The record key of a new custom preset saved at Unix time `unix_seconds`: "preset_" followed
// by the seconds in decimal. When custom_presets already holds a record under that key (another
// preset saved in the same second, or under a key that a clock set back reproduces), the first
// free one of "preset_{seconds}_2", "preset_{seconds}_3", ..., so a new preset never replaces
// a stored one.
std::string new_custom_preset_key(const Document& custom_presets, std::int64_t unix_seconds);

} // namespace qm
