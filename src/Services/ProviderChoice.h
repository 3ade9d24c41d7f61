#pragma once

#include "Models/AppConfig.h"
#include "Services/AI/AIClient.h"
#include "Services/Settings/ConfigStore.h"

#include <string>

namespace tunewright {

/// The AI the settings choose and what its requests need.
struct ProviderChoice {
  AIProviderAccess access;
  /// Requests can be sent: OpenAI and Tinker have a key, a compatible
  /// server has an address (its key is optional).
  bool ready = false;

  /// "OpenAI API key", "OpenAI-compatible server address": what a provider
  /// that is not ready lacks, as the user reads it.
  std::string missing() const;
};

/// `config`'s provider ("auto": by the model's name), the key `store` gives
/// for it (the environment first for the hosted ones), the model, and for a
/// compatible server its address and time-out.
ProviderChoice chooseProvider(const AppConfig& config, const ConfigStore& store);

} // namespace tunewright
