/*
 * Picks the provider from the normalised start of a model name, so " GPT-x" matches and an empty
 * name selects Tinker.
 */
#include "Models/Provider.h"

#include "Models/Text.h"

namespace tunewright {

Provider providerFor(std::string_view model) {
  return text::lowercased(text::trimmed(model)).starts_with("gpt-") ? Provider::openAI : Provider::tinker;
}

std::string_view providerName(Provider provider) { return provider == Provider::openAI ? "OpenAI" : "Tinker"; }

} // namespace tunewright
