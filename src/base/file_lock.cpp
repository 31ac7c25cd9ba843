/*
 * Takes an exclusive lock in the constructor and gives it back in the destructor. The system call
 * never waits; the constructor polls it until a deadline, which is what makes a timeout possible.
 * If the constructor throws, no destructor runs, so each failing path closes what it opened.
 */
#include "base/file_lock.h"

#include <cerrno>
#include <system_error>
#include <thread>

#include "base/errors.h"
#include "base/file_bytes.h"
#include "base/os_errors.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace qm {

namespace {

[[noreturn]] void fail_busy(const std::filesystem::path& lock_file) {
    throw Error("設定ファイルが別の処理で使用中です（ロックを取得できません）: " +
                path_text(lock_file));
}

// Pause between two attempts; the default timeout of 10 seconds allows about 500 of them.
constexpr std::chrono::milliseconds kPoll{20};

} // namespace

#ifndef _WIN32

ExclusiveFileLock::ExclusiveFileLock(const std::filesystem::path& lock_file,
                                     std::chrono::milliseconds timeout) {
    // A directory can be locked as it is (no lock file beside the settings).
    std::error_code is_directory_error;
    // A missing path counts as no directory here and is created by the second open. O_NOFOLLOW
    // makes that open fail on a symbolic link instead of locking the link's target.
    fd_ = std::filesystem::is_directory(lock_file, is_directory_error)
              ? ::open(lock_file.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
              : ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0)
        throw Error(os_error_with_path(std::error_code(errno, std::generic_category()), lock_file));
    // A steady clock keeps the wait unaffected by changes to the system time. The lock is tried
    // before the deadline is looked at, so a timeout of zero still gives one attempt.
    const auto until = std::chrono::steady_clock::now() + timeout;
    // flock belongs to the open file, and each object opens its own, so two objects in one process
    // exclude each other too.
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= until) {
            // Saved first, because close may change errno.
            const int error = errno;
            ::close(fd_);
            if (error == EWOULDBLOCK || error == EINTR)
                fail_busy(lock_file);
            throw Error(
                os_error_with_path(std::error_code(error, std::generic_category()), lock_file));
        }
        std::this_thread::sleep_for(kPoll);
    }
}

ExclusiveFileLock::~ExclusiveFileLock() {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
}

#else

ExclusiveFileLock::ExclusiveFileLock(const std::filesystem::path& lock_file,
                                     std::chrono::milliseconds timeout) {
    // The sharing flags let other processes open the file as well, so they compete for the lock
    // below and not for the open.
    HANDLE handle = CreateFileW(lock_file.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        throw Error(os_error_with_path(
            std::error_code(static_cast<int>(GetLastError()), std::system_category()), lock_file));
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The zeroed structure means offset 0; with both lengths at MAXDWORD the range covers the
        // whole file. The destructor must unlock the same range.
        OVERLAPPED whole{};
        if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                       MAXDWORD, &whole))
            break;
        if (std::chrono::steady_clock::now() >= until) {
            CloseHandle(handle);
            fail_busy(lock_file);
        }
        std::this_thread::sleep_for(kPoll);
    }
    handle_ = handle;
}

ExclusiveFileLock::~ExclusiveFileLock() {
    OVERLAPPED whole{};
    UnlockFileEx(static_cast<HANDLE>(handle_), 0, MAXDWORD, MAXDWORD, &whole);
    CloseHandle(static_cast<HANDLE>(handle_));
}

#endif

} // namespace qm
