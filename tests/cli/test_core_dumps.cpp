// Both programs keep their memory out of crash dumps: started as separate processes, each one is
// made non-dumpable (the kernel then gives the files of its /proc entry to root, and other
// processes of the user can neither attach to it nor read its memory) and its core file size limit
// is 0. The programs are started with a core limit above 0 and, when the tests run as root, as the
// user nobody, so both changes are their own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace fs = std::filesystem;
using qm::test::TempDir;

namespace {

#if defined(__linux__)

struct Started {
    pid_t pid = -1;
    int input = -1; // the write end of the program's standard input
};

// Starts program with args, its standard input a pipe held open by the test, its output
// discarded, with the soft core limit raised to the hard one (or to unlimited as root) and, as
// root, as the user nobody.
Started start(const std::string& program, const std::vector<std::string>& args,
              const std::vector<std::string>& env) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipe_fds[0], 0);
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        rlimit core{};
        ::getrlimit(RLIMIT_CORE, &core);
        if (::geteuid() == 0)
            core.rlim_max = RLIM_INFINITY;
        core.rlim_cur = core.rlim_max;
        ::setrlimit(RLIMIT_CORE, &core);
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(126);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        for (const auto& entry : env)
            ::putenv(const_cast<char*>(entry.c_str()));
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(pipe_fds[0]);
    return {pid, pipe_fds[1]};
}

// The soft and hard "Max core file size" of /proc/PID/limits, as written there.
std::string core_limits(pid_t pid) {
    std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
    std::string line;
    while (std::getline(limits, line)) {
        if (line.rfind("Max core file size", 0) != 0)
            continue;
        std::istringstream fields(line.substr(std::string("Max core file size").size()));
        std::string soft, hard;
        fields >> soft >> hard;
        return soft + " " + hard;
    }
    return "";
}

// The owner of /proc/PID/status (root for a process that is not dumpable), or -1 when it is
// gone.
long proc_owner(pid_t pid) {
    struct stat info {};
    if (::stat(("/proc/" + std::to_string(pid) + "/status").c_str(), &info) != 0)
        return -1;
    return static_cast<long>(info.st_uid);
}

// Waits (at most 20 s) for the started program to have turned dumps off, then ends it.
void expect_dumps_turned_off(const Started& started) {
    ASSERT_GT(started.pid, 0);
    const long user = static_cast<long>(qm::test::unprivileged_id());
    ASSERT_NE(user, 0) << "the check needs a user other than root";
    std::string limits;
    long owner = -1;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
        limits = core_limits(started.pid);
        owner = proc_owner(started.pid);
        if (limits == "0 0" && owner == 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < give_up);
    EXPECT_EQ(limits, "0 0");
    EXPECT_EQ(owner, 0) << "the process is still dumpable (its /proc files belong to " << owner
                        << ")";
    ::kill(started.pid, SIGKILL);
    ::close(started.input);
    int status = 0;
    ::waitpid(started.pid, &status, 0);
    // Killed by the test, not ended by itself (127: not started, 126: no user to run as).
    EXPECT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
}

#endif

} // namespace

TEST(CoreDumps, TheCommandLineProgramTurnsThemOff) {
#if defined(__linux__)
    // mask without FILE waits for its standard input, which the test holds open.
    expect_dumps_turned_off(start(QM_CLI_PATH, {"mask"}, {}));
#else
    GTEST_SKIP() << "Linux only";
#endif
}

TEST(CoreDumps, TheDesktopProgramTurnsThemOff) {
#if defined(__linux__)
    TempDir home;
    const unsigned user = qm::test::unprivileged_id();
    ASSERT_EQ(::chown(home.path().c_str(), user, user), 0);
    expect_dumps_turned_off(
        start(QM_APP_PATH, {},
              {"HOME=" + home.path().string(), "QT_QPA_PLATFORM=offscreen",
               "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (home.path() / "no-bus").string()}));
#else
    GTEST_SKIP() << "Linux only";
#endif
}
