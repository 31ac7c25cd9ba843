#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace qm {

// Largest file read whole: a document (text, PDF or image) bigger than this is refused before
// it is read. Text for a model is far smaller; a scanned PDF or image of this size is already
// beyond any page the reader is meant for.
inline constexpr std::uint64_t kMaxFileBytes = 256ull * 1024 * 1024;

// Reads a whole regular file into memory (the file is closed again before returning); a symbolic
// link is followed to its target, which must be a regular file too. Throws qm::Error with a
// Japanese message ending in ": " and the path, for example
// "ファイルまたはフォルダが見つかりません: notes.txt". Refused without reading: a directory, a
// named pipe, a device or a socket (a pipe would block and a device never end), and a file
// larger than max_bytes, or one that grows beyond it while it is read.
std::string read_file_bytes(const std::filesystem::path& path,
                            std::uint64_t max_bytes = kMaxFileBytes);

// The message of a file refused for its size.
std::string file_too_large_message(const std::filesystem::path& path, std::uint64_t max_bytes);

// The path as UTF-8 text, as it is shown in messages.
std::string path_text(const std::filesystem::path& path);

} // namespace qm
