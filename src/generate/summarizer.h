#pragma once

#include <cstddef>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/cancellation.h"
#include "base/clock.h"
#include "generate/anthropic_client.h"
#include "generate/http_client.h"
#include "generate/openai_client.h"
#include "prompt/presets.h"
#include "settings/config.h"

namespace qm {

// The outcome of one generation. A success when error is absent.
struct SummaryResult {
    std::optional<std::string> content;
    std::string preset_name;
    std::size_t char_count = 0; // code points of content
    std::optional<std::string> error;

    // The older calling form's names.
    const std::optional<std::string>& history() const { return content; }
    std::optional<std::string> symptoms() const { return std::nullopt; }
    std::optional<std::string> full_summary() const { return std::nullopt; }
};

// What a front end or a test may replace; the defaults are the production behaviour.
struct SummarizerOptions {
    HttpOptions http;                   // time limit and retries of the provider client
    std::shared_ptr<const Clock> clock; // the time in result file names; none: the system clock
    // When it is set, a request under way stops with Cancelled ("生成を中止しました").
    const CancellationToken* cancel = nullptr;
};

// How file names are made safe: "/" and "\" always, plus what Windows forbids there.
enum class FileNameRules { posix, windows };
#ifdef _WIN32
inline constexpr FileNameRules kHostFileNameRules = FileNameRules::windows;
#else
inline constexpr FileNameRules kHostFileNameRules = FileNameRules::posix;
#endif

// The preset name with every character the file system does not allow replaced by "_".
std::string sanitize_file_name(std::string_view name, FileNameRules rules = kHostFileNameRules);

// Line feeds as the platform writes them in text files (CR LF on Windows, LF elsewhere).
std::string to_platform_line_endings(std::string_view text, bool crlf =
#ifdef _WIN32
                                                                true
#else
                                                                false
#endif
);

// Writes the content into "{preset name}_{YYYYmmdd_HHMMSS}.txt" (the time from `clock`) in
// `directory`, which is created first without parents. A name already taken gets "_2", "_3",
// ... before ".txt"; no file is ever replaced. Returns {"summary": path}, or an empty map when
// there is no content. File system failures are thrown (std::filesystem::filesystem_error).
std::map<std::string, std::string> save_result_file(const SummaryResult& result,
                                                    const std::filesystem::path& directory,
                                                    const Clock& clock);

// Turns one masked document into one result for one preset: a reflow for the format-only
// preset, otherwise one request to the configured provider. Works only on the snapshot of the
// configuration it was given, so it may run on a worker thread while settings are reloaded.
class MedicalSummarizer {
public:
    // Provider and model default to the snapshot's; the key always comes from it. Throws Error
    // "サポートされていないプロバイダー: {provider}" for any provider other than "anthropic" and
    // "openai". The registry must outlive the generator.
    MedicalSummarizer(ConfigSnapshot settings, const PresetManager& presets,
                      std::optional<std::string> provider = std::nullopt,
                      std::optional<std::string> model = std::nullopt,
                      SummarizerOptions options = {});

    // Never throws: a failure is captured in the result's error. template_key and the
    // include flags belong to an older calling form and change nothing.
    SummaryResult generate_summary(std::string_view text,
                                   const std::string& preset_key = "medical_history",
                                   std::optional<std::string> template_key = std::nullopt,
                                   std::optional<bool> include_history = std::nullopt,
                                   std::optional<bool> include_symptoms = std::nullopt,
                                   std::optional<bool> include_full_summary = std::nullopt);

    // The generation for a preset already looked up. A failure is captured in the result's
    // error, except a cancellation, which is thrown (Cancelled).
    SummaryResult generate(std::string_view text, const PresetConfig& preset);

    // Writes the content into "{preset name}_{YYYYmmdd_HHMMSS}.txt" in output_dir (default:
    // the snapshot's output directory), which is created first without parents.
    // A name already taken gets "_2", "_3", ... before ".txt"; no file is ever replaced.
    // Returns {"summary": path}, or an empty map when there is no content. File system
    // failures are thrown (std::filesystem::filesystem_error).
    std::map<std::string, std::string>
    save_results(const SummaryResult& result,
                 std::optional<std::filesystem::path> output_dir = std::nullopt) const;

    std::string _call_api(const std::string& prompt, long long max_tokens = 1024) const;
    std::string _call_anthropic_api(const std::string& prompt, long long max_tokens = 1024) const;
    std::string _call_openai_api(const std::string& prompt, long long max_tokens = 1024) const;

    std::string provider;
    std::string model;
    std::variant<AnthropicClient, OpenAIClient> client;

private:
    ConfigSnapshot settings_;
    const PresetManager& presets_;
    std::shared_ptr<const Clock> clock_;
    const CancellationToken* cancel_;
};

} // namespace qm
