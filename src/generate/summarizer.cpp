/*
 * Runs a text through one preset and gathers the outcome, good or bad, in a SummaryResult. The
 * constructor settles provider and model and builds the client from them; later calls read that
 * state without changing it. generate_summary looks up the preset and hands over to generate,
 * which either reflows the text locally or builds a prompt and sends it through call_provider.
 * Saving is a separate step that the caller takes with the returned result.
 */
#include "generate/summarizer.h"

#include "base/diagnostics.h"
#include "base/errors.h"
#include "base/unicode.h"
#include "prompt/presets.h"

namespace qm {
namespace {

// An empty argument counts as not given: with "" and a configured "openai" the result is "openai".
// If neither is set the result is the empty string.
std::string choose(const std::optional<std::string>& argument,
                   const std::optional<std::string>& configured) {
    if (argument && !argument->empty())
        return *argument;
    return configured.value_or("");
}

} // namespace

// Members are initialised in the order the class declares them, so provider and model read
// settings before settings_ moves from it. Declaring settings_ ahead of them would break that.
MedicalSummarizer::MedicalSummarizer(ConfigSnapshot settings, const PresetManager& presets,
                                     std::optional<std::string> provider_argument,
                                     std::optional<std::string> model_argument,
                                     SummarizerOptions options)
    : provider(choose(provider_argument, settings.ai_provider))
    , model(choose(model_argument, settings.ai_model))
    , settings_(std::move(settings))
    , presets_(presets)
    , clock_(options.clock ? std::move(options.clock) : std::make_shared<SystemClock>())
    , cancel_(options.cancel)
    , progress_(std::move(options.progress))
    , on_request_(std::move(options.on_request)) {
    // Built in the body because client is declared before settings_, which it needs already
    // filled.
    client = make_provider(provider, settings_,
                           options.environment ? *options.environment : process_environment(),
                           options.http);
}

// Cancellation ends up in the error text here too, since these handlers catch whatever generate
// rethrows. This path leaves failure_kind untouched.
SummaryResult MedicalSummarizer::generate_summary(std::string_view text,
                                                  const std::string& preset_key,
                                                  std::optional<std::string>, std::optional<bool>,
                                                  std::optional<bool>, std::optional<bool>) {
    SummaryResult result;
    try {
        const PresetConfig preset = presets_.get_preset(preset_key);
        result.preset_name = preset.name;
        return generate(text, preset);
    } catch (const std::exception& e) {
        result.error = e.what();
    } catch (...) {
        result.error = "不明なエラーが発生しました。";
    }
    print_diagnostic("❌ エラー: " + *result.error);
    return result;
}

SummaryResult MedicalSummarizer::generate(std::string_view text, const PresetConfig& preset) {
    SummaryResult result;
    result.preset_name = preset.name;
    try {
        // Returns before the client is touched, so no request is sent and on_request_ is not
        // called.
        if (preset.is_format_only) {
            print_diagnostic("テキストを整形中...");
            result.content = PresetManager::format_text_only(text);
            result.char_count = count_code_points(*result.content);
            print_diagnostic("✓ 整形完了 (" + std::to_string(result.char_count) + "文字)");
            return result;
        }
        print_diagnostic(preset.name + "を生成中...");
        const std::string prompt = PresetManager::format_prompt(preset.prompt.value_or(""), text);
        // Runs inside the try block: if the callback throws, the request is not sent and the
        // exception is recorded as a failure.
        if (on_request_)
            on_request_(SentRequest{provider, model, url_host(client->base_url()), prompt});
        ProviderAnswer answer = call_provider(prompt, preset.max_tokens);
        result.content = std::move(answer.text);
        result.input_tokens = answer.usage.input_tokens;
        result.output_tokens = answer.usage.output_tokens;
        // Counts code points, not bytes: "頭痛" gives 2, although it takes 6 bytes in UTF-8.
        result.char_count = count_code_points(*result.content);
        print_diagnostic("✓ 生成完了 (" + std::to_string(result.char_count) + "文字)");
    } catch (const Cancelled&) {
        // This handler must stay ahead of the general ones, which would turn a cancellation into
        // an ordinary error.
        throw;
    } catch (const ProviderError& e) {
        result.content.reset();
        result.char_count = 0;
        result.error = e.what();
        result.failure_kind = e.kind;
        result.http_status = e.status;
        print_diagnostic("❌ エラー: " + *result.error);
    } catch (const std::exception& e) {
        // Content may already be stored when a later step throws, so it is cleared to keep a
        // failed result from carrying text.
        result.content.reset();
        result.char_count = 0;
        result.error = e.what();
        result.failure_kind = "other";
        print_diagnostic("❌ エラー: " + *result.error);
    } catch (...) {
        result.content.reset();
        result.char_count = 0;
        result.error = "不明なエラーが発生しました。";
        result.failure_kind = "other";
        print_diagnostic("❌ エラー: " + *result.error);
    }
    return result;
}

std::optional<SentRequest> MedicalSummarizer::request_for(std::string_view text,
                                                          const PresetConfig& preset) const {
    // Mirrors the branch in generate, and the request below is built from the same expressions, so
    // a preview matches what would be sent.
    if (preset.is_format_only)
        return std::nullopt;
    return SentRequest{provider, model, url_host(client->base_url()),
                       PresetManager::format_prompt(preset.prompt.value_or(""), text)};
}

std::string MedicalSummarizer::_call_api(const std::string& prompt, long long max_tokens) const {
    return call_provider(prompt, max_tokens).text;
}

ProviderAnswer MedicalSummarizer::call_provider(const std::string& prompt,
                                                long long max_tokens) const {
    return client->respond(model, max_tokens, prompt, cancel_, progress_);
}

std::map<std::string, std::string>
MedicalSummarizer::save_results(const SummaryResult& result,
                                std::optional<std::filesystem::path> output_dir) const {
    // The clock can be dereferenced because the constructor falls back to SystemClock when none is
    // given.
    return save_result_file(result, output_dir ? *output_dir : settings_.output_dir, *clock_);
}

} // namespace qm
