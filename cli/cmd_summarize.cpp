// quillmere-cli summarize --preset KEY FILE...: the whole road of one request, as one run:
// read the files, mask the combined text, generate with the configured provider, save the
// result file. The answer goes to standard output, the saved file's path and every diagnostic
// to standard error. Only the masked text ever leaves the machine.
#include <filesystem>
#include <optional>
#include <ostream>

#include "base/diagnostics.h"
#include "base/display_text.h"
#include "base/errors.h"
#include "commands.h"
#include "run/app_context.h"
#include "run/run.h"

namespace qm::cli {
namespace {

constexpr std::string_view kUsage = "summarize --preset KEY FILE...";

struct Arguments {
    std::string preset_key;
    std::vector<std::filesystem::path> files;
};

std::optional<Arguments> parse(const std::vector<std::string>& args) {
    Arguments parsed;
    bool have_preset = false;
    bool only_files = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!only_files && arg == "--") {
            only_files = true;
        } else if (!only_files && arg == "--preset") {
            if (have_preset || i + 1 >= args.size())
                return std::nullopt;
            parsed.preset_key = args[++i];
            have_preset = true;
        } else if (!only_files && arg.starts_with("--preset=")) {
            if (have_preset)
                return std::nullopt;
            parsed.preset_key = arg.substr(std::string_view("--preset=").size());
            have_preset = true;
        } else if (!only_files && arg.size() > 1 && arg[0] == '-') {
            return std::nullopt;
        } else {
            parsed.files.emplace_back(std::u8string(arg.begin(), arg.end()));
        }
    }
    if (!have_preset || parsed.preset_key.empty() || parsed.files.empty())
        return std::nullopt;
    return parsed;
}

} // namespace

int cmd_summarize(const std::vector<std::string>& args, Io io) {
    const auto arguments = parse(args);
    if (!arguments)
        return usage_error(io, kUsage);

    const auto context = startup();
    // The user's custom presets are registered as `presets` lists them, so every key that
    // command shows can be used here.
    context->presets().get_all_presets();
    Run run(*context);
    MaskedDocument document;
    try {
        document = run.read_and_mask(arguments->files);
    } catch (const Error& e) {
        io.err << e.what() << '\n';
        return kExitFailure;
    }

    // On a terminal the answer appears as it arrives; otherwise it is written whole at the end.
    std::size_t printed = 0;
    std::string shown_so_far;
    AnswerProgress on_text;
    if (io.out_is_terminal)
        on_text = [&](const std::string& text) {
            const std::string visible = with_visible_controls(text);
            if (visible.size() > printed && visible.compare(0, printed, shown_so_far) == 0) {
                io.out << visible.substr(printed);
                io.out.flush();
                shown_so_far = visible;
                printed = visible.size();
            }
        };
    SummaryResult result;
    try {
        result = run.generate(document.text, arguments->preset_key, on_text);
    } catch (const PresetNotFoundError& e) {
        // An unknown preset fails the generation like any other failure.
        result.error = e.what();
        print_diagnostic("❌ エラー: " + *result.error);
    } catch (const Error& e) {
        io.err << e.what() << '\n';
        return kExitFailure;
    }
    // A failed generation has printed its line "❌ エラー: {message}" on standard error
    // already (the diagnostic sink shows control characters visibly); it is not repeated.
    if (result.error) {
        if (printed > 0)
            io.out << '\n'; // the error line starts a line of its own
        return kExitFailure;
    }
    // The provider's text is shown with its control characters made visible; the result file
    // keeps the answer exactly as it came. What the terminal has shown already is not repeated.
    const std::string visible = with_visible_controls(result.content.value_or(""));
    if (printed > 0 && visible.compare(0, printed, shown_so_far) == 0)
        io.out << visible.substr(printed);
    else
        io.out << visible;
    io.out.flush();

    const auto saved = run.save(result);
    if (const auto path = saved.find("summary"); path != saved.end())
        io.err << path->second << '\n';
    return kExitOk;
}

} // namespace qm::cli
