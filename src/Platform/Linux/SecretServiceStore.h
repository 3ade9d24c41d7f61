#pragma once

#include "Platform/SecretStore.h"

#include <atomic>
#include <chrono>

namespace tunewright::linux_desktop {

/// SecretStore over the freedesktop Secret Service (libsecret, session bus).
///
/// One item per provider in the default collection, labelled "Tunewright …"
/// and found by the attributes service = "Tunewright" and provider = "openai",
/// "tinker" or "compatible". Each call opens its own connection to the service on a worker
/// thread and is abandoned (and cancelled) after `timeout`, so a hung service
/// costs at most that long. Prompts are refused: a locked collection, or none
/// for the "default" alias, means not available.
class SecretServiceStore final : public SecretStore {
public:
  explicit SecretServiceStore(std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));

  bool isAvailable() override;
  bool didNotAnswer() const override { return silent_; }
  void storeKey(Provider provider, std::string_view key) override;
  std::optional<std::string> lookUpKey(Provider provider) override;
  void clearKey(Provider provider) override;

  /// The attribute value that names the provider's item ("openai", "tinker", "compatible").
  static const char* providerAttribute(Provider provider);

private:
  std::chrono::milliseconds timeout_;
  std::atomic<bool> silent_{false};
};

} // namespace tunewright::linux_desktop
