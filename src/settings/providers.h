#pragma once

#include <string_view>

namespace qm {

// The provider names, lower case everywhere (settings file, environment, catalogue).
inline constexpr std::string_view kAnthropicProvider = "anthropic";
inline constexpr std::string_view kOpenaiProvider = "openai";

// A provider as the settings screens offer it.
struct ProviderChoice {
    std::string_view key;
    std::string_view label;
};

// The providers' drop-down, in this order.
inline constexpr ProviderChoice kProviderChoices[] = {
    {kAnthropicProvider, "Anthropic (Claude)"},
    {kOpenaiProvider, "OpenAI (GPT)"},
};

} // namespace qm
