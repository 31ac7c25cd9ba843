#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/errors.h"

namespace qm {

// Every file the core writes goes through this unit: whole files, written at once.

// A write that failed; what() is "{path}: {the operating system's description}".
class FileWriteError : public Error {
public:
    using Error::Error;
};

#ifdef _WIN32
inline constexpr bool kPlatformCrlf = true;
#else
inline constexpr bool kPlatformCrlf = false;
#endif

// Line feeds as the platform writes them in text files: CR LF on Windows, LF elsewhere.
std::string to_platform_line_endings(std::string_view text, bool crlf = kPlatformCrlf);

// Replaces `target` with `bytes` atomically: a temporary file beside it (permission 600 on
// POSIX systems) is written, flushed to disk and renamed over the target, the directory is
// synced and the final file is set to 600 again. Readers see the old file or the new one, never
// a part. Throws FileWriteError; no temporary file is left behind.
void replace_file_atomically(const std::filesystem::path& target, std::string_view bytes);

// Creates `path` only if no file of that name exists and writes all bytes into it. Returns false
// when the name is taken; an existing file is never replaced. Throws FileWriteError on any other
// failure, leaving no partial file.
bool create_new_file(const std::filesystem::path& path, std::string_view bytes);

} // namespace qm
