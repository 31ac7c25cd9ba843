// Runs a command and prints its own wall-clock time, peak resident memory and CPU time:
//   build/bench/measure_run COMMAND [ARG...]
// prints "SECONDS MAXRSS_KIB CPU_SECONDS EXIT_CODE" on standard output. The command's standard
// input is this program's; its standard output and error go to /dev/null.
//
// The peak comes from wait4 on a child forked from this small process. A process started directly
// from a large one (the Python benchmark driver) would not do: the kernel keeps the largest
// resident size a process has had across execve, so the driver's own peak would show up as the
// command's.
#include <cstdio>
#include <ctime>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

double now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: measure_run COMMAND [ARG...]\n");
        return 2;
    }
    const double start = now();
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("fork");
        return 1;
    }
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null < 0 || dup2(null, STDOUT_FILENO) < 0 || dup2(null, STDERR_FILENO) < 0)
            _exit(126);
        execvp(argv[1], argv + 1);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) {
        std::perror("wait4");
        return 1;
    }
    const double elapsed = now() - start;
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::printf("%.6f %ld %.6f %d\n", elapsed, usage.ru_maxrss,
                seconds(usage.ru_utime) + seconds(usage.ru_stime), code);
    return 0;
}
