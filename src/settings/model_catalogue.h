#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// A model the providers serve today, as the settings screens offer it.
struct ModelInfo {
    std::string id;                    // "claude-sonnet-5-5"
    std::string label;                 // "Claude Sonnet 5.5（高性能・推奨）"
    bool reasons = false;              // spends output tokens on reasoning or thinking by default
    long long reasoning_allowance = 0; // tokens added to the preset's limit when it reasons
};

// A model the provider has shut down (or will), and what replaces it.
struct RetiredModel {
    std::string id;
    int shutdown_year = 0, shutdown_month = 0, shutdown_day = 0;
    std::string replacement;
};

// The one table of models per provider ("anthropic", "openai"). The first model of a list is
// that provider's fallback and the settings store's default.
const std::vector<ModelInfo>& current_models(std::string_view provider);
const std::vector<RetiredModel>& retired_models(std::string_view provider);

// The settings store's default model (the first of the list) and the environment's default.
std::string default_model(std::string_view provider);
std::string environment_default_model(std::string_view provider);

// The catalogue entry of a model ID, when the catalogue lists it as current.
std::optional<ModelInfo> find_model(std::string_view provider, std::string_view id);

// Tokens a reasoning model gets for reasoning an unknown OpenAI model of a reasoning family.
inline constexpr long long kDefaultReasoningAllowance = 4096;

// Whether an OpenAI model ID belongs to a family that reasons: GPT-5 and later ("gpt-5",
// "gpt-5.1-mini", "gpt-6.2-sol", "gpt-10") or the o-series ("o1", "o3-mini", "o4-mini").
bool is_openai_reasoning_family(std::string_view id);

// Whether OpenAI serves the model only through the Responses API, not Chat Completions: the
// catalogue's models are served by both; of unknown IDs, the pro, deep-research, codex and
// computer-use families ("o3-pro", "o4-mini-deep-research", "codex-mini-latest").
bool is_openai_responses_only(std::string_view id);

// Whether requests for the model spend output tokens on reasoning (OpenAI) or on thinking
// by default (Anthropic). The catalogue decides for the models it lists; an unknown OpenAI ID
// reasons when it belongs to a reasoning family, an unknown Anthropic ID does not.
bool is_reasoning_model(std::string_view provider, std::string_view id);

// The tokens added to a preset's output limit for the model; 0 when it does not reason.
long long reasoning_allowance(std::string_view provider, std::string_view id);

// A retired model ID replaced by its successor.
struct ModelMigration {
    std::string replacement;
    std::string diagnostic; // "モデル gpt-5 は提供が終了したため gpt-6.2-sol を使用します"
};

// The replacement of a model the catalogue lists as shut down on or before `today` (a local
// date; only tm_year, tm_mon and tm_mday count). Nothing for current, unknown or not yet
// retired IDs, and for providers other than "anthropic" and "openai".
std::optional<ModelMigration> migrate_retired_model(std::string_view provider, std::string_view id,
                                                    const std::tm& today);

// The model the effective configuration uses: a retired one (migrate_retired_model) gives
// way to its replacement, and one diagnostic line says so; anything else stays as it is.
std::optional<std::string> replace_retired_model(const std::optional<std::string>& provider,
                                                 std::optional<std::string> model,
                                                 const std::tm& today);

} // namespace qm
