#pragma once

#include <string_view>

namespace tunewright {

enum class Provider { openAI, tinker };

/// The model name, trimmed and lower-cased, beginning with "gpt-" selects
/// OpenAI; every other model selects Tinker.
Provider providerFor(std::string_view model);

/// "OpenAI" or "Tinker", as labels and status texts show it.
std::string_view providerName(Provider provider);

} // namespace tunewright
