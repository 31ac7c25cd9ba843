#pragma once

#include <chrono>
#include <filesystem>

namespace qm {

// An exclusive advisory lock on a lock file, held while the object lives: processes (and
// threads) that take the same lock file one after another run their read-modify-write one at a
// time. The lock file is created when missing (owner-only permission) and stays; on POSIX
// systems an existing directory can serve as the lock file itself. The lock goes with the
// process, so a killed holder never leaves it taken.
class ExclusiveFileLock {
public:
    // Waits up to `timeout` for the lock; throws qm::Error (in Japanese, with the path) when it
    // cannot be opened or is still taken then.
    explicit ExclusiveFileLock(const std::filesystem::path& lock_file,
                               std::chrono::milliseconds timeout = std::chrono::seconds(10));
    ~ExclusiveFileLock();
    ExclusiveFileLock(const ExclusiveFileLock&) = delete;
    ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;

private:
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

} // namespace qm
