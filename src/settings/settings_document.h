#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qm {

using Document = nlohmann::ordered_json;

// Deepest nesting of arrays and objects accepted in the settings file. The program writes three
// levels (document, custom_presets, record); anything far deeper is a broken file, and refusing
// it keeps every later copy and write of the document within a small stack.
inline constexpr std::size_t kMaxSettingsDepth = 64;

// Largest settings file read: thousands of custom presets fit many times over.
inline constexpr std::uint64_t kMaxSettingsFileBytes = 16ull * 1024 * 1024;

// Parses the text of a settings file in time linear in its size, members in file order; a name
// that appears twice in one object keeps its first place and takes its last value. Throws
// qm::Error, whose message is the detail of the failure, for text that is not JSON and for
// nesting deeper than kMaxSettingsDepth.
Document parse_settings_document(std::string_view text);

// The same parser with another nesting limit, for JSON from elsewhere (a provider's answer):
// text of n bytes costs memory in proportion to n, however it nests. Throws qm::Error like
// parse_settings_document.
Document parse_json_with_depth_limit(std::string_view text, std::size_t max_depth);

// Reads (a regular file of at most kMaxSettingsFileBytes, see read_file_bytes) and parses the
// settings file. Throws qm::Error with the detail of the failure.
Document load_settings_file(const std::filesystem::path& path);

// Where a write of `path` must go so that a symbolic link stays a link: the path itself when it
// is no link, otherwise the file the chain of links ends at (which need not exist yet). Throws
// qm::Error for a chain that loops or is longer than 40 links.
std::filesystem::path write_target(const std::filesystem::path& path);

// Removes the files in `directory` whose names begin with `prefix` and that were last changed
// at least `min_age` ago: temporary files of saves that were interrupted. Returns how many were
// removed; a file that cannot be removed is left alone.
std::size_t remove_stale_temporaries(const std::filesystem::path& directory,
                                     std::string_view prefix, std::chrono::seconds min_age);

} // namespace qm
