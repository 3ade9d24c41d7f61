/*
 * Works out from the settings which AI provider to use, gathers what its requests need and tells
 * whether that is enough to send any. missing() words the one thing that `ready` was judged by.
 */
#include "Services/ProviderChoice.h"

#include "Models/Text.h"

#include <chrono>

namespace tunewright {

std::string ProviderChoice::missing() const {
  if (access.provider == Provider::compatible) return "OpenAI-compatible server address";
  return std::string(providerName(access.provider)) + " API key";
}

ProviderChoice chooseProvider(const AppConfig& config, const ConfigStore& store) {
  ProviderChoice choice;
  choice.access.provider = providerFor(config.aiProvider, config.aiModel);
  // The provider must be settled before this line, since the key is looked up for it.
  choice.access.apiKey = store.apiKey(choice.access.provider);
  choice.access.model = config.aiModel;
  if (choice.access.provider == Provider::compatible) {
    choice.access.baseUrl = config.compatibleBaseUrl;
    choice.access.timeout = std::chrono::seconds(config.compatibleTimeoutSeconds);
    // Only the address counts here; a blank one, spaces included, leaves the choice not ready.
    choice.ready = !text::trimmed(config.compatibleBaseUrl).empty();
  } else {
    choice.ready = !text::trimmed(choice.access.apiKey).empty();
  }
  return choice;
}

} // namespace tunewright
