/*
 * Derives an unused preset key from a timestamp, counting a suffix up from 2 until the key is
 * free.
 */
#include "settings/record_key.h"

namespace qm {

std::string new_custom_preset_key(const Document& custom_presets, std::int64_t unix_seconds) {
    const std::string base = "preset_" + std::to_string(unix_seconds);
    auto taken = [&](const std::string& key) {
        // A document that is not an object holds no keys.
        return custom_presets.is_object() && custom_presets.contains(key);
    };
    std::string key = base;
    for (int n = 2; taken(key); ++n)
        key = base + "_" + std::to_string(n);
    return key;
}

} // namespace qm
