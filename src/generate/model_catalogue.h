#pragma once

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

} // namespace qm
