#pragma once

#include "Platform/SecretStore.h"

#include <map>
#include <mutex>

namespace tunewright::testing {

/// A keyring in memory. Two settings stores given the same one share it, as
/// the window and `tunewright config set` share the desktop's keyring.
class FakeSecretStore final : public SecretStore {
public:
  bool isAvailable() override { return available; }
  void storeKey(Provider provider, std::string_view key) override {
    std::lock_guard guard(mutex_);
    keys_[provider] = std::string(key);
  }
  std::optional<std::string> lookUpKey(Provider provider) override {
    std::lock_guard guard(mutex_);
    auto found = keys_.find(provider);
    if (found == keys_.end()) return std::nullopt;
    return found->second;
  }
  void clearKey(Provider provider) override {
    std::lock_guard guard(mutex_);
    keys_.erase(provider);
  }

  /// Off: answers like a locked keyring.
  bool available = true;

private:
  std::mutex mutex_;
  std::map<Provider, std::string> keys_;
};

} // namespace tunewright::testing
