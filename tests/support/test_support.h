#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/diagnostics.h"
#include "settings/config.h"

namespace qm::test {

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

// The message of the qm::Error that the action throws; a test failure when it throws none.
std::string error_message(const std::function<void()>& action);

// Start-up options that keep everything inside `root`: settings in root/settings, the
// application base directory root/base (created), credentials in memory, no .env file.
StartupOptions isolated_startup(const std::filesystem::path& root);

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

// The outcome of running quillmere-cli as a separate process.
struct ProcessResult {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// Runs the built quillmere-cli with the arguments (no shell), feeding stdin_bytes on its
// standard input. Extra environment entries ("NAME=value") replace or add to the current ones.
ProcessResult run_cli(const std::vector<std::string>& args, std::string_view stdin_bytes = {},
                      const std::vector<std::string>& extra_env = {});

} // namespace qm::test
