#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "base/errors.h"

namespace qm {

// Every file the core writes goes through this unit: whole files, written at once.

// A write that failed; what() is "{the system's reason in Japanese}: {path}" (see
// os_error_with_path), and the reason and the path are kept as they were.
class FileWriteError : public Error {
public:
    FileWriteError(const std::filesystem::path& path, std::error_code code);
    const std::filesystem::path& path() const { return path_; }
    const std::error_code& code() const { return code_; }

private:
    std::filesystem::path path_;
    std::error_code code_;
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

// Creates `path` (permission 600: the owner's alone) only if no file of that name exists and
// writes all bytes into it. Returns false
// when the name is taken; an existing file is never replaced. Throws FileWriteError on any other
// failure, leaving no partial file.
bool create_new_file(const std::filesystem::path& path, std::string_view bytes);

// Whether this process can create files in `directory` (false when it is no directory): its
// permissions and access lists, and a file system mounted read-only, all count. Asked of the
// system without writing on POSIX systems; on Windows, whose permission check does not cover
// access lists, by creating a temporary file that is deleted again at once.
bool directory_is_writable(const std::filesystem::path& directory);

// Makes the folder for result files when it is missing (its last part only). Result files hold
// patients' medical summaries, so a folder made here is the owner's alone (700); an existing
// one is left as it is. Returns false, with the reason in `error`, when it cannot be made or
// something other than a folder is in its place.
bool create_result_folder(const std::filesystem::path& directory, std::error_code& error);

} // namespace qm
