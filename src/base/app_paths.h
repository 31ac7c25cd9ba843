#pragma once

#include <filesystem>

namespace qm {

// Path of the running executable (empty when the system cannot tell).
std::filesystem::path executable_path();

// The application base directory: the directory that holds the executable.
std::filesystem::path application_base_dir();

} // namespace qm
