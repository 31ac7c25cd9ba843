#pragma once

#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {
class AppContext;
}

namespace qm::cli {

// The streams of one command run; main() passes the process's standard streams.
struct Io {
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
    // Whether `out` is a terminal: summarize then prints the answer as it arrives.
    bool out_is_terminal = false;
};

// Exit statuses of every subcommand.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// Each subcommand takes the arguments after its name.
int cmd_mask(const std::vector<std::string>& args, Io io);
int cmd_reflow(const std::vector<std::string>& args, Io io);
int cmd_decode(const std::vector<std::string>& args, Io io);
int cmd_read(const std::vector<std::string>& args, Io io);
int cmd_presets(const std::vector<std::string>& args, Io io);
int cmd_models(const std::vector<std::string>& args, Io io);
int cmd_config(const std::vector<std::string>& args, Io io);
int cmd_summarize(const std::vector<std::string>& args, Io io);
int cmd_suspects(const std::vector<std::string>& args, Io io);
int cmd_history(const std::vector<std::string>& args, Io io);

// Prints a failure message and a line feed to io.err with its control characters other than
// line feed and tab shown as escapes: messages carry file names and paths, which may hold
// escape sequences.
void print_failure(Io io, std::string_view message);

// Prints "usage: quillmere-cli {usage}" to io.err and returns kExitUsage.
int usage_error(Io io, std::string_view usage);

// The arguments "[--json] [FILE]" of a text command; nothing when they are not of that form.
struct JsonAndFile {
    bool json = false;
    std::optional<std::string> file;
};
std::optional<JsonAndFile> parse_json_and_file(const std::vector<std::string>& args);

// The whole input of a text command: the file, or standard input when there is none, checked
// to be well-formed UTF-8. On failure prints the reason to io.err and returns nothing.
std::optional<std::string> read_utf8_input(const std::optional<std::string>& file, Io io);

// The program's start-up sequence for the commands that need settings (.env, settings store
// on the system credential store, effective configuration, registries): the application
// context of this command run.
std::unique_ptr<AppContext> startup();
// The same for a command that reads no key (mask --json, suspects, history): the system's
// credential store, and Qt with it, is opened only should something ask it for an entry.
std::unique_ptr<AppContext> startup_without_keys();

} // namespace qm::cli
