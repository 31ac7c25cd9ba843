#include "generate/summarizer.h"

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <system_error>

#include "base/diagnostics.h"
#include "base/errors.h"
#include "base/unicode.h"
#include "prompt/presets.h"

namespace qm {
namespace {

std::string choose(const std::optional<std::string>& argument,
                   const std::optional<std::string>& configured) {
    if (argument && !argument->empty())
        return *argument;
    return configured.value_or("");
}

std::variant<AnthropicClient, OpenAIClient>
make_client(const std::string& provider, const ConfigSnapshot& settings, const HttpOptions& http) {
    if (provider == "anthropic")
        return AnthropicClient(settings.anthropic_api_key, http);
    if (provider == "openai")
        return OpenAIClient(settings.openai_api_key, http);
    throw Error("サポートされていないプロバイダー: " + provider);
}

std::string path_to_utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Creates the file only if no file of that name exists, and writes all bytes into it.
// Returns false when the name is taken; throws on any other failure, leaving no partial file.
bool write_new_file(const std::filesystem::path& path, std::string_view bytes) {
#ifdef _WIN32
    const int fd = _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, 0666);
#else
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
#endif
    if (fd < 0) {
        if (errno == EEXIST)
            return false;
        throw std::filesystem::filesystem_error("cannot create the result file", path,
                                                std::error_code(errno, std::generic_category()));
    }
    int error = 0;
    while (!bytes.empty()) {
#ifdef _WIN32
        const int chunk = bytes.size() > (1u << 30) ? (1 << 30) : static_cast<int>(bytes.size());
        const auto written = _write(fd, bytes.data(), static_cast<unsigned>(chunk));
#else
        const auto written = ::write(fd, bytes.data(), bytes.size());
#endif
        if (written < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            break;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
#ifdef _WIN32
    if (_close(fd) != 0 && error == 0)
#else
    if (::close(fd) != 0 && error == 0)
#endif
        error = errno;
    if (error != 0) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        throw std::filesystem::filesystem_error("cannot write the result file", path,
                                                std::error_code(error, std::generic_category()));
    }
    return true;
}

} // namespace

std::string sanitize_file_name(std::string_view name, FileNameRules rules) {
    // Only ASCII characters are replaced, and those never occur inside a UTF-8 sequence.
    std::string safe(name);
    for (char& c : safe) {
        const auto byte = static_cast<unsigned char>(c);
        bool forbidden = c == '/' || c == '\\' || c == '\0';
        if (rules == FileNameRules::windows)
            forbidden = forbidden || byte < 0x20 || c == '<' || c == '>' || c == ':' || c == '"' ||
                        c == '|' || c == '?' || c == '*';
        if (forbidden)
            c = '_';
    }
    return safe;
}

std::string to_platform_line_endings(std::string_view text, bool crlf) {
    if (!crlf)
        return std::string(text);
    std::string converted;
    converted.reserve(text.size());
    for (char c : text) {
        if (c == '\n')
            converted += '\r';
        converted += c;
    }
    return converted;
}

MedicalSummarizer::MedicalSummarizer(ConfigSnapshot settings, const PresetManager& presets,
                                     std::optional<std::string> provider_argument,
                                     std::optional<std::string> model_argument,
                                     SummarizerOptions options)
    : provider(choose(provider_argument, settings.ai_provider))
    , model(choose(model_argument, settings.ai_model))
    , client(make_client(provider, settings, options.http))
    , settings_(std::move(settings))
    , presets_(presets)
    , clock_(options.clock ? std::move(options.clock) : std::make_shared<SystemClock>())
    , cancel_(options.cancel) {}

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
        if (preset.is_format_only) {
            print_diagnostic("テキストを整形中...");
            result.content = PresetManager::format_text_only(text);
            result.char_count = count_code_points(*result.content);
            print_diagnostic("✓ 整形完了 (" + std::to_string(result.char_count) + "文字)");
            return result;
        }
        print_diagnostic(preset.name + "を生成中...");
        const std::string prompt = PresetManager::format_prompt(preset.prompt.value_or(""), text);
        result.content = _call_api(prompt, preset.max_tokens);
        result.char_count = count_code_points(*result.content);
        print_diagnostic("✓ 生成完了 (" + std::to_string(result.char_count) + "文字)");
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& e) {
        result.content.reset();
        result.char_count = 0;
        result.error = e.what();
        print_diagnostic("❌ エラー: " + *result.error);
    } catch (...) {
        result.content.reset();
        result.char_count = 0;
        result.error = "不明なエラーが発生しました。";
        print_diagnostic("❌ エラー: " + *result.error);
    }
    return result;
}

std::string MedicalSummarizer::_call_api(const std::string& prompt, long long max_tokens) const {
    if (provider == "anthropic")
        return _call_anthropic_api(prompt, max_tokens);
    if (provider == "openai")
        return _call_openai_api(prompt, max_tokens);
    throw Error("サポートされていないプロバイダー: " + provider);
}

std::string MedicalSummarizer::_call_anthropic_api(const std::string& prompt,
                                                   long long max_tokens) const {
    try {
        const auto* anthropic = std::get_if<AnthropicClient>(&client);
        if (!anthropic)
            throw Error("Anthropic のクライアントがありません（プロバイダー: " + provider + "）");
        return anthropic->create_message(model, max_tokens, prompt, cancel_);
    } catch (const Cancelled&) {
        throw; // the user's own stop is no failure of the provider
    } catch (const std::exception& e) {
        throw Error(std::string("Claude API エラー: ") + e.what());
    }
}

std::string MedicalSummarizer::_call_openai_api(const std::string& prompt,
                                                long long max_tokens) const {
    try {
        const auto* openai = std::get_if<OpenAIClient>(&client);
        if (!openai)
            throw Error("OpenAI のクライアントがありません（プロバイダー: " + provider + "）");
        return openai->create_chat_completion(model, max_tokens, prompt, cancel_);
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& e) {
        throw Error(std::string("OpenAI API エラー: ") + e.what());
    }
}

std::map<std::string, std::string>
MedicalSummarizer::save_results(const SummaryResult& result,
                                std::optional<std::filesystem::path> output_dir) const {
    return save_result_file(result, output_dir ? *output_dir : settings_.output_dir, *clock_);
}

std::map<std::string, std::string> save_result_file(const SummaryResult& result,
                                                    const std::filesystem::path& directory,
                                                    const Clock& clock) {
    std::filesystem::create_directory(directory);

    const std::string timestamp = file_timestamp(clock.local_time());

    if (!result.content || result.content->empty())
        return {};

    const std::string stem = sanitize_file_name(result.preset_name) + "_" + timestamp;
    const std::string bytes = to_platform_line_endings(*result.content);
    // Two results of one preset within the same second would share a name; the later one
    // takes the next free suffix instead of replacing the earlier file.
    for (int attempt = 1; attempt <= 10000; ++attempt) {
        const std::string name =
            stem + (attempt == 1 ? "" : "_" + std::to_string(attempt)) + ".txt";
        const std::filesystem::path path = directory / std::filesystem::u8path(name);
        if (write_new_file(path, bytes))
            return {{"summary", path_to_utf8(path)}};
    }
    throw std::filesystem::filesystem_error("no free name for the result file", directory,
                                            std::make_error_code(std::errc::file_exists));
}

} // namespace qm
