#pragma once

#include <array>
#include <string_view>

namespace tunewright {

enum class Provider { openAI, tinker, compatible };

/// Every provider, in the order the keyring and the settings name them.
inline constexpr std::array<Provider, 3> allProviders = {Provider::openAI, Provider::tinker, Provider::compatible};

/// The model name, trimmed and lower-cased, beginning with "gpt-" selects
/// OpenAI; every other model selects Tinker.
Provider providerFor(std::string_view model);

/// The provider the settings choose: "openai", "tinker" or "compatible" as
/// named, anything else ("auto") by the model's name as above.
Provider providerFor(std::string_view aiProvider, std::string_view model);

/// "OpenAI", "Tinker" or "OpenAI-compatible", as labels and status texts show it.
std::string_view providerName(Provider provider);

} // namespace tunewright
