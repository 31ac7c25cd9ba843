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

#include "base/cancellation.h"
#include "base/clock.h"
#include "generate/http_client.h"
#include "generate/provider.h"
#include "generate/result_file.h"
#include "prompt/presets.h"
#include "settings/config.h"

namespace qm {

// One request as it is about to go out: where to, and the exact text of its one message.
struct SentRequest {
    std::string provider;
    std::string model;
    std::string host;
    std::string message;
};

// What a front end or a test may replace; the defaults are the production behaviour.
struct SummarizerOptions {
    HttpOptions http;                   // time limit and retries of the provider client
    std::shared_ptr<const Clock> clock; // the time in result file names; none: the system clock
    // When it is set, a request under way stops with Cancelled ("生成を中止しました").
    const CancellationToken* cancel = nullptr;
    // Where the client looks up its base URL (it must outlive the generator); none: the
    // process environment.
    const Environment* environment = nullptr;
    // The answer's text so far while it streams in (on the generating thread).
    AnswerProgress progress;
    // Called on the generating thread just before a request goes out.
    std::function<void(const SentRequest&)> on_request;
};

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
    // Returns {"summary": path}, or an empty map when there is no content. Failures are thrown
    // as save_result_file throws them.
    std::map<std::string, std::string>
    save_results(const SummaryResult& result,
                 std::optional<std::filesystem::path> output_dir = std::nullopt) const;

    // The request a generation with the preset would send (nothing for the format-only
    // preset). Throws Error when the prompt substitution fails.
    std::optional<SentRequest> request_for(std::string_view text, const PresetConfig& preset) const;

    // One request to the provider chosen at construction.
    std::string _call_api(const std::string& prompt, long long max_tokens = 1024) const;
    // The same request with the usage the provider reports, the text handed to the progress
    // callback as it arrives.
    ProviderAnswer call_provider(const std::string& prompt, long long max_tokens) const;

    std::string provider;
    std::string model;
    std::unique_ptr<const Provider> client;

private:
    ConfigSnapshot settings_;
    const PresetManager& presets_;
    std::shared_ptr<const Clock> clock_;
    const CancellationToken* cancel_;
    AnswerProgress progress_;
    std::function<void(const SentRequest&)> on_request_;
};

} // namespace qm
