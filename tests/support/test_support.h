#pragma once

#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/diagnostics.h"
#include "base/environment.h"
#include "run/app_context.h"
#include "settings/credential_store.h"

namespace qm::test {

// The API keys every test uses: fake, and shaped so that no one takes them for real ones.
inline constexpr const char* kAnthropicKey = "fake-anthropic-key-for-tests";
inline constexpr const char* kOpenAIKey = "sk-fake-openai-0000-test-only";
// An Anthropic key with the provider's prefix, for the tests of the masked form a server's echo
// is shown in (its first 7 and last 4 characters: "sk-ant-****9Zq1").
inline constexpr const char* kPrefixedAnthropicKey = "sk-ant-api03-fakefakefakefake-test-only-9Zq1";

// A fresh directory under the system's temporary directory, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Writes bytes to a file below the directory and returns its path.
    std::filesystem::path write(const std::string& name, std::string_view bytes) const;

private:
    std::filesystem::path path_;
};

// Path of a committed fixture under tests/fixtures.
std::filesystem::path fixture(std::string_view name);

// Reads a whole file as bytes.
std::string read_bytes(const std::filesystem::path& path);

// Whether the tests run under Wine rather than on Windows itself. Wine's TLS (Schannel) neither
// checks a server's certificate against the system's roots nor takes a certificate authority
// of the program's own, so the tests of certificate checks cannot apply there.
bool running_under_wine();

// Whether this system lets the tests make symbolic links: Windows grants it to some accounts
// only, and Wine to none.
bool can_make_symlinks();

// A symbolic link at `link` to `target` where the system makes one, else a copy of the file.
void link_or_copy_file(const std::filesystem::path& target, const std::filesystem::path& link);

// The message of the qm::Error that the action throws; a test failure when it throws none.
std::string error_message(const std::function<void()>& action);

// A clock that shows the time it was set to (local time 2025-01-31 14:25:01 unless set).
class FixedClock : public Clock {
public:
    FixedClock();
    explicit FixedClock(const std::tm& local);
    std::tm local_time() const override { return local_; }
    std::int64_t unix_seconds() const override { return seconds_; }

private:
    std::tm local_;
    std::int64_t seconds_;
};

// What a test injects into an application context; kept so the test can change it.
struct Isolated {
    std::shared_ptr<InMemoryCredentialStore> credentials;
    std::shared_ptr<MapEnvironment> environment;
    std::shared_ptr<FixedClock> clock;
    AppContextOptions options;
};

// Context options that keep everything inside `root`: settings in root/settings, the
// application base directory root/base (created), credentials in memory, an environment of
// its own (empty: nothing from the process's variables), a fixed clock, no .env file, and a
// system-wide defaults file root/system-defaults.json (none until the test writes it).
Isolated isolated(const std::filesystem::path& root);
AppContextOptions isolated_startup(const std::filesystem::path& root);

// Collects the core's diagnostic lines while it lives, then restores the previous sink.
class CapturedDiagnostics {
public:
    CapturedDiagnostics();
    ~CapturedDiagnostics();
    CapturedDiagnostics(const CapturedDiagnostics&) = delete;
    CapturedDiagnostics& operator=(const CapturedDiagnostics&) = delete;

    std::vector<std::string> lines() const;

private:
    std::vector<std::string> lines_;
    DiagnosticSink previous_;
};

// Runs fn in a child process that cannot write where root could: as the user nobody (uid and
// gid unprivileged_id()) when the tests run as root, else as the same user. Returns fn's
// result; a test failure when the privileges cannot be dropped.
// Not on Windows, whose files have no owner bits to test this way.
#ifndef _WIN32
bool run_unprivileged(const std::function<bool()>& fn);
// The user and group run_unprivileged runs as, for a test that hands files to it.
unsigned unprivileged_id();
#endif

// The outcome of running a program as a separate process.
struct ProcessResult {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// Runs the built quillmere-cli with the arguments (no shell), feeding stdin_bytes on its
// standard input. Extra environment entries ("NAME=value") replace or add to the current ones.
// On Windows, where the settings directory follows APPDATA, a HOME (given or inherited) also
// sets APPDATA to HOME/.config unless APPDATA is given.
ProcessResult run_cli(const std::vector<std::string>& args, std::string_view stdin_bytes = {},
                      const std::vector<std::string>& extra_env = {});

// Runs the program at `path` in the same way.
ProcessResult run_program(const std::string& path, const std::vector<std::string>& args,
                          std::string_view stdin_bytes = {},
                          const std::vector<std::string>& extra_env = {});

} // namespace qm::test
