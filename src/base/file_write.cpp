/*
 * Writes whole files in two ways: by replacing a target through a temporary file beside it, or by
 * creating a name that must not exist yet. Replacement runs in a fixed order of write, flush,
 * rename and directory sync, so the target is untouched until the new bytes are complete on disk.
 * Failures become FileWriteError with the system's code, which is saved before any cleanup can
 * change it. Two further functions test whether a directory accepts files and make the folder for
 * results.
 */
#include "base/file_write.h"

#include <cerrno>
#include <system_error>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <random>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "base/os_errors.h"

namespace qm {
namespace fs = std::filesystem;

FileWriteError::FileWriteError(const fs::path& path, std::error_code code)
    : Error(os_error_with_path(code, path))
    , path_(path)
    , code_(code) {}

namespace {

std::error_code last_errno() {
    return std::error_code(errno, std::generic_category());
}

#if !defined(_WIN32)
// Writes bytes to a new temporary file beside target, flushed to disk with permission 600.
// Returns its path; throws FileWriteError (after removing the temporary file) on failure.
fs::path write_temporary(const fs::path& target, std::string_view bytes) {
    // For "a.json" the pattern is "a.json.tmp-XXXXXX" in the same directory, since a rename is
    // atomic only within one file system. mkstemp fills in the X characters in place, so name then
    // holds the real path.
    std::string name =
        (target.parent_path() / (target.filename().string() + ".tmp-XXXXXX")).string();
    int fd = mkstemp(name.data());
    // No temporary file exists yet, so the error names the directory.
    if (fd < 0)
        throw FileWriteError(target.parent_path(), last_errno());
    fs::path temporary(name);
    // For failures while fd is still open: it reads errno before close and unlink can change it,
    // then always throws.
    auto fail = [&](const fs::path& about) {
        const std::error_code error = last_errno();
        close(fd);
        ::unlink(name.c_str());
        throw FileWriteError(about, error);
    };
    std::size_t written = 0;
    while (written < bytes.size()) {
        // write may take only part of the data, so each pass continues after the bytes already
        // written.
        ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(temporary);
        }
        written += static_cast<std::size_t>(n);
    }
    // The data must reach the disk before the rename; otherwise a crash could leave the target's
    // name on an incomplete file.
    if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0 || ::fsync(fd) != 0)
        fail(temporary);
    // Does not go through fail, which would close the descriptor a second time.
    if (::close(fd) != 0) {
        const std::error_code error = last_errno();
        ::unlink(name.c_str());
        throw FileWriteError(temporary, error);
    }
    return temporary;
}
#else
fs::path write_temporary(const fs::path& target, std::string_view bytes) {
    std::random_device random;
    fs::path temporary =
        target.parent_path() / (target.filename().wstring() + L".tmp-" + std::to_wstring(random()));
    // CREATE_NEW fails if the random name is taken, so no existing file is overwritten.
    HANDLE handle = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        throw FileWriteError(target.parent_path(), std::error_code(static_cast<int>(GetLastError()),
                                                                   std::system_category()));
    DWORD written = 0;
    // The flush runs only after a complete write; a short count is treated as a failure.
    bool ok =
        WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
        written == bytes.size() && FlushFileBuffers(handle);
    // Read before CloseHandle, which may replace the last error. It is used only when ok is false.
    std::error_code error(static_cast<int>(GetLastError()), std::system_category());
    CloseHandle(handle);
    if (!ok) {
        DeleteFileW(temporary.c_str());
        throw FileWriteError(temporary, error);
    }
    return temporary;
}
#endif

void sync_directory(const fs::path& directory) {
#if !defined(_WIN32)
    // Makes the rename durable; a file system that cannot sync a directory is no failure.
    int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    (void)directory;
#endif
}

} // namespace

// Expects bare line feeds: "a\nb" becomes "a\r\nb", but a "\r\n" already in the text would become
// "\r\r\n".
std::string to_platform_line_endings(std::string_view text, bool crlf) {
    if (!crlf)
        return std::string(text);
    std::string converted;
    // Leaves room for one line break in 16 bytes, so 1600 bytes reserve 1700; text with shorter
    // lines just grows the string.
    converted.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n')
            converted += '\r';
        converted += c;
    }
    return converted;
}

#ifdef _WIN32
// Puts the temporary file in the target's place in one step: ReplaceFileW when there is a target
// (it keeps the target's attributes and security), MoveFileExW when there is none yet. Another
// program that has the target open for a moment (a reader, a virus scanner) makes both fail with
// a sharing violation; that is waited out for up to a second.
static std::error_code move_into_place(const fs::path& temporary, const fs::path& target) {
    DWORD code = ERROR_SUCCESS;
    // 50 attempts with 20 ms between them make up the one second.
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (ReplaceFileW(target.c_str(), temporary.c_str(), nullptr,
                         REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
            return {};
        code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND &&
            MoveFileExW(temporary.c_str(), target.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return {};
        // The move failed as well, so its own code decides whether to try again and what is
        // reported.
        if (code == ERROR_FILE_NOT_FOUND)
            code = GetLastError();
        if (code != ERROR_SHARING_VIOLATION && code != ERROR_ACCESS_DENIED &&
            code != ERROR_LOCK_VIOLATION && code != ERROR_UNABLE_TO_REMOVE_REPLACED)
            break;
        Sleep(20);
    }
    return std::error_code(static_cast<int>(code), std::system_category());
}
#endif

void replace_file_atomically(const fs::path& target, std::string_view bytes) {
    // If this throws, the target has not been touched.
    const fs::path temporary = write_temporary(target, bytes);
    std::error_code error;
#ifdef _WIN32
    // A folder in the target's place stays where it is (Wine's ReplaceFileW would replace it).
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        error = std::make_error_code(std::errc::is_a_directory);
    else
        error = move_into_place(temporary, target);
#else
    fs::rename(temporary, target, error);
#endif
    // The removal gets its own error code, so the reason of the failed replacement is the one
    // thrown.
    if (error) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw FileWriteError(target, error);
    }
    // Comes after the rename because flushing the file does not cover its directory entry.
    sync_directory(target.parent_path());
#if !defined(_WIN32)
    // The temporary file was 600 already; the final name gets 600 whatever it had before.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace, error);
    // The new content is already in place here; this error concerns only the permissions.
    if (error)
        throw FileWriteError(target, error);
#endif
}

bool create_new_file(const fs::path& path, std::string_view bytes) {
#ifdef _WIN32
    const int fd = _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, 0600);
#else
    // O_EXCL makes the test for the name and the creation one step, so of two processes creating
    // the same name only one succeeds.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
#endif
    if (fd < 0) {
        if (errno == EEXIST)
            return false;
        throw FileWriteError(path, last_errno());
    }
    int error = 0;
    // The view shrinks from the front as bytes are written. Empty input skips the loop and leaves
    // an empty file.
    while (!bytes.empty()) {
#ifdef _WIN32
        // _write reports its count as an int, so a pass is capped at 1 GiB; 2.5 GiB takes at least
        // three passes.
        const int chunk = bytes.size() > (1u << 30) ? (1 << 30) : static_cast<int>(bytes.size());
        const auto written = _write(fd, bytes.data(), static_cast<unsigned>(chunk));
#else
        const auto written = ::write(fd, bytes.data(), bytes.size());
#endif
        if (written < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            break;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
#ifdef _WIN32
    // Closing can report a late write failure, but an earlier error is kept as the cause.
    if (_close(fd) != 0 && error == 0)
#else
    if (::close(fd) != 0 && error == 0)
#endif
        error = errno;
    // The exclusive open proves that this call made the file, so removing it cannot delete someone
    // else's.
    if (error != 0) {
        std::error_code ignored;
        fs::remove(path, ignored);
        throw FileWriteError(path, std::error_code(error, std::generic_category()));
    }
    return true;
}

bool directory_is_writable(const fs::path& directory) {
    std::error_code error;
    if (!fs::is_directory(directory, error))
        return false;
#ifdef _WIN32
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const fs::path probe =
            directory / (L".quillmere-write-test-" + std::to_wstring(random()) + L".tmp");
        // The probe deletes itself when its handle is closed, so no cleanup step is needed.
        const HANDLE handle =
            CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            CloseHandle(handle);
            return true;
        }
        // Only a name collision is worth another random name; any other error is taken as not
        // writable.
        if (GetLastError() != ERROR_FILE_EXISTS)
            return false;
    }
    return false;
#else
    // Creating a file in a directory needs write and search permission on it; the effective
    // user is asked, as for the creation itself.
    return ::faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
#endif
}

bool create_result_folder(const std::filesystem::path& directory, std::error_code& error) {
    error.clear();
    // create_directory returns true only when it made the folder, so the permissions of an
    // existing one are not changed.
    if (std::filesystem::create_directory(directory, error))
        std::filesystem::permissions(directory, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace, error);
    // Catches a file in the folder's place. The second test of error keeps a reason that
    // is_directory itself reported.
    if (!error && !std::filesystem::is_directory(directory, error) && !error)
        error = std::make_error_code(std::errc::not_a_directory);
    return !error;
}

} // namespace qm
