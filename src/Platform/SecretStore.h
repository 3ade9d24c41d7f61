#pragma once

#include "Models/Provider.h"

#include <optional>
#include <string>
#include <string_view>

namespace tunewright {

/// The desktop's keyring, holding one API key per provider.
///
/// Every operation waits a short, bounded time: a keyring that does not answer
/// in time counts as not available (`isAvailable`) or as a failure (the others).
/// Nothing here ever asks the user anything; a keyring that would need to
/// (locked, or without a default collection) is not available.
/// Implementations are thread-safe; errors never carry a key.
class SecretStore {
public:
  virtual ~SecretStore() = default;

  /// Whether a keyring answers and can store a key now without asking the user.
  virtual bool isAvailable() = 0;
  /// After isAvailable() said no: whether a keyring was there but did not
  /// answer in time (rather than none at all), so what it holds is unknown.
  virtual bool didNotAnswer() const { return false; }

  /// Stores `key` as the provider's key, replacing an earlier one.
  /// Throws TunewrightError when the keyring fails or does not answer in time.
  virtual void storeKey(Provider provider, std::string_view key) = 0;

  /// The provider's stored key; nullopt when none is stored.
  /// Throws TunewrightError when the keyring fails or does not answer in time.
  virtual std::optional<std::string> lookUpKey(Provider provider) = 0;

  /// Removes the provider's key; none stored is success.
  /// Throws TunewrightError when the keyring fails or does not answer in time.
  virtual void clearKey(Provider provider) = 0;
};

} // namespace tunewright
