#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/environment.h"

namespace qm {

// The NAME=value pairs of a .env file's text, in file order of first appearance. Lines:
// blank lines and lines starting with # are skipped; "export " before the name is allowed;
// a value in single quotes is taken literally, one in double quotes understands \n, \t, \"
// and \\; an unquoted value ends at " #" (a comment) and is trimmed. Lines without '=' or
// with a name that is not [A-Za-z_][A-Za-z0-9_]* are skipped.
std::vector<std::pair<std::string, std::string>> parse_dotenv(std::string_view text);

// Merges the variables of the first existing file among `candidates` into the environment;
// variables that are already set keep their value. Returns the file it read,
// or nothing when none exists or it cannot be read.
std::optional<std::filesystem::path>
load_dotenv(const std::vector<std::filesystem::path>& candidates, Environment& environment);

// The default places, in order: ".env" in the current working directory, then in base_dir.
std::vector<std::filesystem::path> default_dotenv_candidates(const std::filesystem::path& base_dir);

} // namespace qm
