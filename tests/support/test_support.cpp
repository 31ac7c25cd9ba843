/*
 * Gives tests throwaway directories, file helpers, fixed start-up parts, captured diagnostics and
 * a way to run a program and collect its output. isolated() ties the in-memory credentials, the
 * map environment and the fixed clock to options whose paths all lie below one root, and
 * isolated_startup() hands out just those options. run_cli() passes on to run_program(), which has
 * one body for Windows and one for POSIX. Both bodies follow the same order: make three pipes,
 * start the child, close the child's pipe ends in the parent, move all three streams at once, then
 * wait for the exit code.
 */
#include "test_support.h"

#ifdef _WIN32
#include <windows.h>

#include <thread>
#else
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "base/errors.h"

#ifndef _WIN32
// POSIX leaves it to the program to declare environ; run_program() copies the inherited variables
// from it.
extern char** environ;
#endif

namespace qm::test {

// create_directory() returns false when the name is already a directory, so a clash with another
// run leads to a new random number and path_ is never a directory somebody else made. Other errors
// throw at once.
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

// The iterator yields a directory before it descends into it, so the permission added in the loop
// body is in place when increment() opens that directory. Every call takes an error_code, because
// a destructor must not throw; what cannot be removed is left behind.
TempDir::~TempDir() {
    std::error_code ignored;
    // Give back write permission that a test may have taken away, so removal succeeds.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
        if (it->is_directory(ignored))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
    // The iterator does not yield the starting directory itself, so that one gets its permission
    // here. Entries can't be removed from a directory without write permission on it.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

#ifndef _WIN32
// The user id that code inside run_unprivileged() has: 65534 when the tests run as root, otherwise
// the current one.
unsigned unprivileged_id() {
    return ::geteuid() == 0 ? 65534u : static_cast<unsigned>(::geteuid());
}

// fn runs in a forked child, so only its bool comes back, as exit code 0 or 1. Changes it makes to
// variables, and test failures it records, stay in the child.
bool run_unprivileged(const std::function<bool()>& fn) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The group goes first: once setuid() has given up root, setgid() would be refused. Exit
        // code 3 is kept for this failure so the parent can tell it from fn returning false.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(3);
        ::_exit(fn() ? 0 : 1);
    }
    // Leaving the child through _exit() skips the parent's exit handlers and does not flush copied
    // stdio buffers a second time. A child killed by a signal counts as false and also fails the
    // test.
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 3) << "could not drop privileges";
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
#endif

// The name is UTF-8 and may contain subdirectories, which are created. An existing file of that
// name is replaced, and binary mode keeps line ends as given.
std::filesystem::path TempDir::write(const std::string& name, std::string_view bytes) const {
    auto target = path_ / std::filesystem::u8path(name);
    std::filesystem::create_directories(target.parent_path());
    std::ofstream file(target, std::ios::binary);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream in a failed state in which write() does nothing, so this one
    // check covers opening and writing.
    if (!file)
        throw std::runtime_error("cannot write " + target.string());
    return target;
}

// QM_FIXTURES_DIR comes from the build. The path is not checked here; a missing fixture shows up
// when it is read.
std::filesystem::path fixture(std::string_view name) {
    return std::filesystem::path(QM_FIXTURES_DIR) / std::filesystem::u8path(std::string(name));
}

bool running_under_wine() {
#ifdef _WIN32
    // Wine's ntdll exports wine_get_version, which Windows does not have. GetModuleHandleW adds no
    // reference to the library, so there is nothing to release.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
#else
    return false;
#endif
}

bool can_make_symlinks() {
    // Tried once per process and remembered, since on Windows the answer depends on the user's
    // rights. The link may dangle: its target need not exist for the creation to succeed.
    static const bool possible = [] {
        const TempDir dir;
        std::error_code error;
        std::filesystem::create_symlink("target", dir.path() / "link", error);
        return !error;
    }();
    return possible;
}

// With the copy, later changes to the target do not show through the link. Pass an absolute
// target: a symlink resolves a relative one from the link's own directory, copy_file from the
// current directory.
void link_or_copy_file(const std::filesystem::path& target, const std::filesystem::path& link) {
    if (can_make_symlinks())
        std::filesystem::create_symlink(target, link);
    else
        std::filesystem::copy_file(target, link);
}

std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot read " + path.string());
    // For an empty file the insertion sets the failure bit on content, but str() still gives the
    // empty string, so no check follows it.
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

// Exceptions of other types pass through to the test. When nothing is thrown the failure is
// recorded without stopping, and the caller goes on with an empty message.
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

// 31 January 2025, 14:25:01. tm counts years from 1900 and months from 0, so the fields hold 125
// and 0.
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
    // The conversion reads the fields as UTC, so seconds_ does not depend on the machine's time
    // zone: the default time gives 1738333501. It may also normalise the fields it is given, so it
    // works on a copy and local_ keeps the caller's values.
    std::tm copy = local;
#ifdef _WIN32
    seconds_ = static_cast<std::int64_t>(_mkgmtime(&copy));
#else
    seconds_ = static_cast<std::int64_t>(timegm(&copy));
#endif
}

// The three shared objects sit both in the result and in its options, so a test can still fill or
// inspect them after handing the options to the application. Of the paths, just the base directory
// is created.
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
    // The options share ownership of the store, environment and clock, so these outlive the
    // temporary Isolated.
    return isolated(root).options;
}

CapturedDiagnostics::CapturedDiagnostics() {
    // The sink holds this object's address, which is one reason it can't be copied. Nested
    // captures must end in reverse order, as each puts back the sink it found.
    previous_ = set_diagnostic_sink([this](std::string_view line) { lines_.emplace_back(line); });
}

CapturedDiagnostics::~CapturedDiagnostics() {
    // The destructor body runs before the members are destroyed, so the sink is replaced while
    // lines_ still exists.
    set_diagnostic_sink(std::move(previous_));
}

std::vector<std::string> CapturedDiagnostics::lines() const {
    // The sink appends under the diagnostics lock; reading after the work is done is safe.
    return lines_;
}

#ifdef _WIN32

namespace {

// On Windows a path built from char8_t text is converted from UTF-8 to UTF-16, whatever the active
// code page is.
std::wstring wide(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end())).wstring();
}

// One argument as the C runtime's command-line parser reads it back.
std::wstring quoted(const std::wstring& arg) {
    // An argument without blanks or quotes passes unchanged, backslashes included. An empty one
    // must be quoted, or it would vanish from the command line.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return arg;
    std::wstring out = L"\"";
    for (std::size_t i = 0;; ++i) {
        std::size_t backslashes = 0;
        while (i < arg.size() && arg[i] == L'\\') {
            ++i;
            ++backslashes;
        }
        if (i == arg.size()) {
            out.append(backslashes * 2, L'\\');
            break;
        }
        // Backslashes before a quote are doubled and one more escapes the quote itself, so one
        // backslash and a quote become three backslashes and a quote. Before other characters they
        // are literal and stay as they are.
        if (arg[i] == L'"')
            out.append(backslashes * 2 + 1, L'\\');
        else
            out.append(backslashes, L'\\');
        out.push_back(arg[i]);
    }
    out.push_back(L'"');
    return out;
}

// Holds a reference to the variable, not a copy of the handle. Code that closes the handle early
// sets the variable to null, which keeps it from being closed twice.
struct HandleCloser {
    HANDLE& handle;
    ~HandleCloser() {
        if (handle)
            CloseHandle(handle);
    }
};

// Reads until ReadFile fails, which it does once the last write handle of the pipe is closed. The
// parent must therefore have closed its own copy first.
std::string drain(HANDLE pipe) {
    std::string bytes;
    char buffer[65536];
    DWORD n = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0)
        bytes.append(buffer, n);
    return bytes;
}

} // namespace

ProcessResult run_cli(const std::vector<std::string>& args, std::string_view stdin_bytes,
                      const std::vector<std::string>& extra_env) {
#ifndef QM_CLI_PATH
    (void)args;
    (void)stdin_bytes;
    (void)extra_env;
    throw std::runtime_error("quillmere-cli is not built in this configuration (no Qt)");
#else
    return run_program(QM_CLI_PATH, args, stdin_bytes, extra_env);
#endif
}

ProcessResult run_program(const std::string& path, const std::vector<std::string>& args,
                          std::string_view stdin_bytes, const std::vector<std::string>& extra_env) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE in_read = nullptr, in_write = nullptr, out_read = nullptr, out_write = nullptr,
           err_read = nullptr, err_write = nullptr;
    // Declared before the pipes exist, so a throw further down closes whichever ends are open by
    // then.
    const HandleCloser closers[] = {{in_read},   {in_write}, {out_read},
                                    {out_write}, {err_read}, {err_write}};
    if (!CreatePipe(&in_read, &in_write, &inherit, 0) ||
        !CreatePipe(&out_read, &out_write, &inherit, 0) ||
        !CreatePipe(&err_read, &err_write, &inherit, 0))
        throw std::runtime_error("CreatePipe failed");
    // Only the child's ends are inherited.
    SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
    // If the child inherited the parent's end of its own stdin, it would keep that pipe open
    // itself and never see the end of its input.
    SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);

    const std::wstring program = std::filesystem::path(wide(path)).make_preferred().wstring();
    std::wstring command_line = quoted(program);
    for (const auto& arg : args)
        command_line += L" " + quoted(wide(arg));

    // Extra entries replace inherited ones of the same name (compared without case, as Windows
    // compares variable names).
    const auto name_of = [](const std::wstring& entry) {
        // The search starts at index 1 because Windows keeps per-drive entries whose names begin
        // with an equals sign: "=C:=C:\work" has the name "=C:".
        std::wstring name = entry.substr(0, entry.find(L'=', 1));
        for (auto& c : name)
            c = static_cast<wchar_t>(towupper(c));
        return name;
    };
    std::vector<std::wstring> entries;
    for (const auto& e : extra_env)
        entries.push_back(wide(e));
    // The settings directory follows APPDATA on Windows: a test's HOME (given here or set in the
    // environment) brings APPDATA=HOME/.config, so the settings are where they are on Linux.
    std::optional<std::string> home;
    // If HOME is given more than once, the last one counts here. An APPDATA entry passed by the
    // test takes precedence over the derived one.
    for (const auto& e : extra_env)
        if (e.rfind("HOME=", 0) == 0)
            home = e.substr(5);
    if (!home)
        if (const wchar_t* inherited = _wgetenv(L"HOME")) {
            const std::u8string utf8 = std::filesystem::path(inherited).u8string();
            home = std::string(utf8.begin(), utf8.end());
        }
    if (home && std::none_of(extra_env.begin(), extra_env.end(),
                             [](const std::string& e) { return e.rfind("APPDATA=", 0) == 0; }))
        entries.push_back(
            (std::filesystem::path(std::u8string(home->begin(), home->end())) / ".config")
                .wstring()
                .insert(0, L"APPDATA="));
    if (wchar_t* block = GetEnvironmentStringsW()) {
        // The block is a row of null-terminated strings ended by an empty one, so each step skips
        // a string and its terminator. entries already holds the extras and the derived APPDATA,
        // and both hide inherited ones.
        for (const wchar_t* p = block; *p; p += wcslen(p) + 1) {
            const std::wstring inherited(p);
            if (std::none_of(entries.begin(), entries.end(),
                             [&](const auto& e) { return name_of(e) == name_of(inherited); }))
                entries.push_back(inherited);
        }
        FreeEnvironmentStringsW(block);
    }
    std::wstring environment;
    // Builds the same layout again: "A=1", null, "B=2", null, and a last null that ends the block.
    for (const auto& e : entries)
        environment += e + L'\0';
    environment += L'\0';

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in_read;
    startup.hStdOutput = out_write;
    startup.hStdError = err_write;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line, so it gets the string's own buffer. Handle
    // inheritance has to be on for the three standard handles to reach the child.
    if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                        CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, environment.data(), nullptr,
                        &startup, &process))
        throw std::runtime_error("CreateProcessW failed: " + std::to_string(GetLastError()));
    CloseHandle(process.hThread);
    // While the parent holds a write end of the output pipes, drain() would wait forever even
    // after the child has exited.
    CloseHandle(in_read);
    in_read = nullptr;
    CloseHandle(out_write);
    out_write = nullptr;
    CloseHandle(err_write);
    err_write = nullptr;

    // Feed stdin and drain both outputs together so no pipe fills up and blocks the child.
    ProcessResult result;
    // A failed write, as when the child has closed its input, ends the loop. Closing in_write
    // afterwards is what tells the child its input is complete, also when stdin_bytes is empty.
    std::thread feeder([&] {
        std::string_view rest = stdin_bytes;
        DWORD n = 0;
        while (!rest.empty() &&
               WriteFile(in_write, rest.data(), static_cast<DWORD>(rest.size()), &n, nullptr))
            rest.remove_prefix(n);
        CloseHandle(in_write);
        in_write = nullptr;
    });
    std::thread errors([&] { result.err = drain(err_read); });
    result.out = drain(out_read);
    // Both threads use local variables by reference, so they must be joined before the function
    // returns result.
    errors.join();
    feeder.join();
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    result.exit_code = static_cast<int>(code);
    return result;
}

#else

ProcessResult run_cli(const std::vector<std::string>& args, std::string_view stdin_bytes,
                      const std::vector<std::string>& extra_env) {
#ifndef QM_CLI_PATH
    (void)args;
    (void)stdin_bytes;
    (void)extra_env;
    throw std::runtime_error("quillmere-cli is not built in this configuration (no Qt)");
#else
    return run_program(QM_CLI_PATH, args, stdin_bytes, extra_env);
#endif
}

ProcessResult run_program(const std::string& path, const std::vector<std::string>& args,
                          std::string_view stdin_bytes, const std::vector<std::string>& extra_env) {
    int in_pipe[2], out_pipe[2], err_pipe[2];
    // Close-on-exec keeps the six descriptors out of the started program. The copies that dup2
    // makes as 0, 1 and 2 do not carry the flag and stay open there.
    if (pipe2(in_pipe, O_CLOEXEC) || pipe2(out_pipe, O_CLOEXEC) || pipe2(err_pipe, O_CLOEXEC))
        throw std::runtime_error("pipe failed");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);

    std::vector<std::string> argv_storage{path};
    argv_storage.insert(argv_storage.end(), args.begin(), args.end());
    // The pointers are taken once argv_storage is complete; a later insertion could move the
    // strings and leave them dangling. envp below follows the same rule.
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
    // posix_spawn returns the error number instead of setting errno, and it takes the path as
    // given, without searching PATH.
    int spawn_error = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copies of the child's ends must go, or the reads below would never reach end of
    // file.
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
        // Poll reports room for some bytes, not for all of them. A blocking write of a large input
        // could stall while the child itself waits for its output to be read.
        fcntl(in_fd, F_SETFL, O_NONBLOCK);
    }
    int out_fd = out_pipe[0], err_fd = err_pipe[0];
    while (out_fd >= 0 || err_fd >= 0 || in_fd >= 0) {
        // A finished stream has descriptor -1, which poll ignores, so the three slots keep their
        // positions. The loop ends when all three are closed.
        pollfd fds[3] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}, {in_fd, POLLOUT, 0}};
        if (poll(fds, 3, -1) < 0 && errno != EINTR)
            break;
        char buffer[65536];
        for (int i = 0; i < 2; ++i) {
            int& fd = i == 0 ? out_fd : err_fd;
            // A hang-up can arrive with data still in the pipe, so it leads to a read as well; the
            // descriptor is closed when read returns 0 or a real error.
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
            // Closes stdin after the last byte, or when the child no longer reads. A full pipe or
            // an interrupted call just waits for the next round.
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == stdin_bytes.size()) {
                close(in_fd);
                in_fd = -1;
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal gives 128 plus its number, as shells report it: signal 9 becomes
    // 137.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

#endif

} // namespace qm::test
