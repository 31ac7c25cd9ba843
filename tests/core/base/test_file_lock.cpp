// The exclusive lock file that serialises read-modify-writes of the settings file.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <thread>

#include "base/errors.h"
#include "base/file_lock.h"
#include "test_support.h"

using namespace std::chrono_literals;
using qm::ExclusiveFileLock;
using qm::test::error_message;
using qm::test::TempDir;

// Contends for one lock path from a second thread, from a child process and from within the same
// thread. Holders mostly sit in a std::optional, so that reset() releases the lock at a chosen
// moment. Contenders are mostly temporaries with a short timeout: they either take the lock and
// drop it at once, or throw when the time runs out.
TEST(ExclusiveFileLock, SecondHolderWaitsThenFailsWithAJapaneseMessage) {
    TempDir dir;
    const auto lock_file = dir.path() / "config.json.lock";
    std::optional<ExclusiveFileLock> held;
    held.emplace(lock_file);
    std::string message;
    std::thread other(
        [&] { message = error_message([&] { ExclusiveFileLock(lock_file, 50ms); }); });
    // The holder is still engaged here, so the 50 ms must run out; join() also makes the thread's
    // write to message visible to the check below.
    other.join();
    EXPECT_EQ(message, "設定ファイルが別の処理で使用中です（ロックを取得できません）: " +
                           lock_file.string());
    held.reset();
    EXPECT_NO_THROW(ExclusiveFileLock(lock_file, 50ms));
}

TEST(ExclusiveFileLock, WaiterGetsTheLockWhenTheHolderReleasesIt) {
    TempDir dir;
    const auto lock_file = dir.path() / "config.json.lock";
    std::atomic<bool> released{false};
    std::optional<ExclusiveFileLock> held;
    held.emplace(lock_file);
    std::thread releaser([&] {
        std::this_thread::sleep_for(100ms);
        // Set before the release: in the other order the waiter could get the lock and still read
        // false.
        released = true;
        held.reset();
    });
    {
        ExclusiveFileLock waiting(lock_file, 10s);
        EXPECT_TRUE(released.load());
    }
    releaser.join();
}

TEST(ExclusiveFileLock, KilledHolderLeavesTheLockFree) {
#ifdef _WIN32
    GTEST_SKIP() << "needs fork() for a holder process to kill";
#else
    TempDir dir;
    const auto lock_file = dir.path() / "config.json.lock";
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // SIGKILL ends the child without running this destructor, so the lock has to come free
        // through the end of the process itself.
        ExclusiveFileLock held(lock_file);
        (void)!::write(ready[1], "x", 1);
        ::pause();
        ::_exit(0);
    }
    char byte = 0;
    // The byte is sent after the child has the lock; without this wait the 20 ms attempt below
    // could get there first.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    EXPECT_THROW(ExclusiveFileLock(lock_file, 20ms), qm::Error);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_NO_THROW(ExclusiveFileLock(lock_file, 1s));
    ::close(ready[0]);
    ::close(ready[1]);
#endif
}

TEST(ExclusiveFileLock, ADirectoryServesAsItsOwnLockFile) {
#ifdef _WIN32
    GTEST_SKIP() << "a directory serves as its own lock file on POSIX systems only";
#endif
    TempDir dir;
    std::optional<ExclusiveFileLock> held;
    held.emplace(dir.path());
    EXPECT_THROW(ExclusiveFileLock(dir.path(), 20ms), qm::Error);
    held.reset();
    EXPECT_NO_THROW(ExclusiveFileLock(dir.path(), 20ms));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}
