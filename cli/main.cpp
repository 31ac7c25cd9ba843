// quillmere-cli: the command-line front end of the Quillmere core.
#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "base/core_dumps.h"
#include "base/diagnostics.h"
#include "base/display_text.h"
#include "commands.h"
#include "console.h"
#include "quillmere_version.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

// Printed whole in two cases: when help is asked for or no command is given, and after the message
// about an unknown command. The command names here are plain text, separate from the table in
// main, so a command added or renamed there has to be changed here too.
constexpr std::string_view kUsage =
    "usage: quillmere-cli <command> [arguments]\n"
    "commands:\n"
    "  mask [--json] [FILE]             mask personal information (standard input without FILE)\n"
    "  reflow [FILE]                    rejoin broken lines (standard input without FILE)\n"
    "  decode FILE                      decode a Japanese text file to UTF-8\n"
    "  read FILE...                     the combined text of the files\n"
    "  presets                          the preset keys and names\n"
    "  models [PROVIDER]                the current models of anthropic and openai\n"
    "  config                           the effective configuration\n"
    "  summarize --preset KEY FILE...   read, mask, generate and save\n"
    "  suspects [--json] [FILE]         personal information masked text may still hold\n"
    "  history                          the record of requests sent to the providers\n"
    "  --version                        the program's version\n";

// Looks at standard output alone: with output piped to a file it is false even when input and
// errors are still on a terminal. main hands the answer to the command in its Io.
bool standard_output_is_terminal() {
#ifdef _WIN32
    return _isatty(_fileno(stdout)) != 0;
#else
    return isatty(STDOUT_FILENO) != 0;
#endif
}

} // namespace

int main(int argc, char** argv) {
    // Before anything holds a key or a document.
    qm::turn_off_core_dumps();
    // Comes before the first write, so that the usage text, the version and error messages pass
    // through the prepared streams as well.
    qm::cli::prepare_standard_streams();

    // Results go to standard output; the core's diagnostic lines to standard error.
    // Diagnostics can carry a provider's words (an error body); their control characters are
    // shown, never sent to the terminal as they are.
    qm::set_diagnostic_sink([](std::string_view line) {
        std::cerr << qm::with_visible_controls(line) << '\n';
        std::cerr.flush();
    });

    std::vector<std::string> args = qm::cli::command_line_arguments(argc, argv);
    // The list can be empty, and erasing the first element of an empty vector is undefined.
    if (!args.empty())
        args.erase(args.begin()); // the program's own name
    // The empty test comes first, so args[0] is read only when it exists. No arguments at all is a
    // usage error, with the text on standard error; an explicit --help is a success, with the text
    // on standard output.
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        (args.empty() ? std::cerr : std::cout) << kUsage;
        return args.empty() ? qm::cli::kExitUsage : qm::cli::kExitOk;
    }
    if (args[0] == "--version") {
        std::cout << "quillmere-cli " << QM_VERSION << '\n';
        return qm::cli::kExitOk;
    }

    using Command = int (*)(const std::vector<std::string>&, qm::cli::Io);
    const std::map<std::string, Command> commands{
        {"mask", qm::cli::cmd_mask},         {"reflow", qm::cli::cmd_reflow},
        {"decode", qm::cli::cmd_decode},     {"read", qm::cli::cmd_read},
        {"presets", qm::cli::cmd_presets},   {"models", qm::cli::cmd_models},
        {"config", qm::cli::cmd_config},     {"summarize", qm::cli::cmd_summarize},
        {"suspects", qm::cli::cmd_suspects}, {"history", qm::cli::cmd_history},
    };
    // The match is exact and case-sensitive: "Mask" is unknown.
    auto command = commands.find(args[0]);
    if (command == commands.end()) {
        std::cerr << "quillmere-cli: unknown command '" << qm::with_visible_controls(args[0])
                  << "'\n"
                  << kUsage;
        return qm::cli::kExitUsage;
    }
    qm::cli::Io io{std::cin, std::cout, std::cerr, standard_output_is_terminal()};
    // args holds at least the command name here, so begin() + 1 is valid. From "mask --json a.txt"
    // the command receives {"--json", "a.txt"}; from "presets" it receives an empty list.
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    try {
        // The command's return value becomes the exit status; an exception derived from
        // std::exception becomes one line on standard error and kExitFailure instead.
        return command->second(rest, io);
    } catch (const std::exception& e) {
        std::cerr << "quillmere-cli: " << qm::with_visible_controls(e.what()) << '\n';
        return qm::cli::kExitFailure;
    }
}
