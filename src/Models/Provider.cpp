/*
 * Picks the AI provider from the settings' choice or else from the model name, and gives its
 * label.
 */
#include "Models/Provider.h"

#include "Models/Text.h"

namespace tunewright {

Provider providerFor(std::string_view model) {
  return text::lowercased(text::trimmed(model)).starts_with("gpt-") ? Provider::openAI : Provider::tinker;
}

Provider providerFor(std::string_view aiProvider, std::string_view model) {
  // Compared exactly: "OpenAI" or " openai" falls through to the model name.
  if (aiProvider == "openai") return Provider::openAI;
  if (aiProvider == "tinker") return Provider::tinker;
  if (aiProvider == "compatible") return Provider::compatible;
  return providerFor(model);
}

std::string_view providerName(Provider provider) {
  switch (provider) {
  case Provider::openAI:
    return "OpenAI";
  case Provider::tinker:
    return "Tinker";
  case Provider::compatible:
    return "OpenAI-compatible";
  }
  // Reached only by a value outside the enumerators.
  return "Tinker";
}

} // namespace tunewright
