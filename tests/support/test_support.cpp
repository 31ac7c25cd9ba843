#include "test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "base/errors.h"

extern char** environ;

namespace qm::test {

TempDir::TempDir() {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate =
            std::filesystem::temp_directory_path() / ("quillmere-test-" + std::to_string(random()));
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary directory");
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Give back write permission that a test may have taken away, so removal succeeds.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
        if (it->is_directory(ignored))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

unsigned unprivileged_id() {
    return ::geteuid() == 0 ? 65534u : static_cast<unsigned>(::geteuid());
}

bool run_unprivileged(const std::function<bool()>& fn) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(3);
        ::_exit(fn() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 3) << "could not drop privileges";
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::filesystem::path TempDir::write(const std::string& name, std::string_view bytes) const {
    auto target = path_ / std::filesystem::u8path(name);
    std::filesystem::create_directories(target.parent_path());
    std::ofstream file(target, std::ios::binary);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file)
        throw std::runtime_error("cannot write " + target.string());
    return target;
}

std::filesystem::path fixture(std::string_view name) {
    return std::filesystem::path(QM_FIXTURES_DIR) / std::filesystem::u8path(std::string(name));
}

std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot read " + path.string());
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

std::string error_message(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& e) {
        return e.what();
    }
    ADD_FAILURE() << "no qm::Error thrown";
    return {};
}

namespace {

std::tm default_time() {
    std::tm local{};
    local.tm_year = 2025 - 1900;
    local.tm_mon = 0;
    local.tm_mday = 31;
    local.tm_hour = 14;
    local.tm_min = 25;
    local.tm_sec = 1;
    return local;
}

} // namespace

FixedClock::FixedClock()
    : FixedClock(default_time()) {}

FixedClock::FixedClock(const std::tm& local)
    : local_(local) {
    std::tm copy = local;
    seconds_ = static_cast<std::int64_t>(timegm(&copy));
}

Isolated isolated(const std::filesystem::path& root) {
    Isolated parts;
    parts.credentials = std::make_shared<InMemoryCredentialStore>();
    parts.environment = std::make_shared<MapEnvironment>();
    parts.clock = std::make_shared<FixedClock>();
    parts.options.credentials = parts.credentials;
    parts.options.environment = parts.environment;
    parts.options.clock = parts.clock;
    parts.options.config_dir = root / "settings";
    parts.options.base_dir = root / "base";
    parts.options.load_dotenv = false;
    // The machine's own system-wide defaults never reach a test; a test writes this file.
    parts.options.system_defaults_file = root / "system-defaults.json";
    std::filesystem::create_directories(*parts.options.base_dir);
    return parts;
}

AppContextOptions isolated_startup(const std::filesystem::path& root) {
    return isolated(root).options;
}

CapturedDiagnostics::CapturedDiagnostics() {
    previous_ = set_diagnostic_sink([this](std::string_view line) { lines_.emplace_back(line); });
}

CapturedDiagnostics::~CapturedDiagnostics() {
    set_diagnostic_sink(std::move(previous_));
}

std::vector<std::string> CapturedDiagnostics::lines() const {
    // The sink appends under the diagnostics lock; reading after the work is done is safe.
    return lines_;
}

ProcessResult run_cli(const std::vector<std::string>& args, std::string_view stdin_bytes,
                      const std::vector<std::string>& extra_env) {
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe2(in_pipe, O_CLOEXEC) || pipe2(out_pipe, O_CLOEXEC) || pipe2(err_pipe, O_CLOEXEC))
        throw std::runtime_error("pipe failed");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);

#ifndef QM_CLI_PATH
    (void)args;
    (void)stdin_bytes;
    (void)extra_env;
    throw std::runtime_error("quillmere-cli is not built in this configuration (no Qt)");
#else
    std::vector<std::string> argv_storage{QM_CLI_PATH};
    argv_storage.insert(argv_storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : argv_storage)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    // Extra entries replace inherited ones of the same name (the C library takes the first).
    const auto name_of = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> env_storage(extra_env.begin(), extra_env.end());
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view inherited(*entry);
        const bool overridden = std::any_of(extra_env.begin(), extra_env.end(), [&](const auto& e) {
            return name_of(e) == name_of(inherited);
        });
        if (!overridden)
            env_storage.emplace_back(inherited);
    }
    std::vector<char*> envp;
    for (auto& entry : env_storage)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    pid_t pid = 0;
    int spawn_error = posix_spawn(&pid, QM_CLI_PATH, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (spawn_error != 0) {
        close(in_pipe[1]);
        close(out_pipe[0]);
        close(err_pipe[0]);
        throw std::runtime_error(std::string("posix_spawn failed: ") + std::strerror(spawn_error));
    }

    // Feed stdin and drain both outputs together so no pipe fills up and blocks the child.
    ProcessResult result;
    std::size_t written = 0;
    int in_fd = in_pipe[1];
    if (stdin_bytes.empty()) {
        close(in_fd);
        in_fd = -1;
    } else {
        fcntl(in_fd, F_SETFL, O_NONBLOCK);
    }
    int out_fd = out_pipe[0], err_fd = err_pipe[0];
    while (out_fd >= 0 || err_fd >= 0 || in_fd >= 0) {
        pollfd fds[3] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}, {in_fd, POLLOUT, 0}};
        if (poll(fds, 3, -1) < 0 && errno != EINTR)
            break;
        char buffer[65536];
        for (int i = 0; i < 2; ++i) {
            int& fd = i == 0 ? out_fd : err_fd;
            if (fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
                ssize_t n = read(fd, buffer, sizeof buffer);
                if (n > 0)
                    (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
                else if (n == 0 || errno != EINTR) {
                    close(fd);
                    fd = -1;
                }
            }
        }
        if (in_fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t n = write(in_fd, stdin_bytes.data() + written, stdin_bytes.size() - written);
            if (n > 0)
                written += static_cast<size_t>(n);
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == stdin_bytes.size()) {
                close(in_fd);
                in_fd = -1;
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
#endif
}

} // namespace qm::test
