#pragma once

#include <filesystem>
#include <string>

namespace qm {

// Reads a whole file into memory (the file is closed again before returning). Throws qm::Error
// with the operating system's description of the failure followed by ": " and the path, for
// example "No such file or directory: notes.txt"; a directory is refused the same way.
std::string read_file_bytes(const std::filesystem::path& path);

// The path as UTF-8 text, as it is shown in messages.
std::string path_text(const std::filesystem::path& path);

} // namespace qm
