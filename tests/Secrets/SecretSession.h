#pragma once

#include "Models/AppConfig.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <sys/types.h>

typedef struct _GDBusConnection GDBusConnection;

namespace tunewright::testing {

/// A private session bus for this test process, made of real parts: a
/// dbus-daemon with no activatable services, and optionally a
/// gnome-keyring-daemon whose login keyring is created and unlocked with a
/// password in a fresh HOME and XDG_DATA_HOME. Sets DBUS_SESSION_BUS_ADDRESS
/// for this process only. GIO and libsecret keep the first bus they reach, so
/// there is one per process: see SecretSessionEnvironment.
class SecretSession {
public:
  enum class Keyring { absent, unlocked };

  explicit SecretSession(Keyring keyring);
  ~SecretSession();
  SecretSession(const SecretSession&) = delete;
  SecretSession& operator=(const SecretSession&) = delete;

  /// Locks the keyring's default collection, and unlocks it with the password.
  void lockDefaultCollection();
  void unlockDefaultCollection();

  /// Stops and continues the keyring process: a Secret Service that hangs.
  void pauseKeyring();
  void resumeKeyring();

  /// What `secret-tool lookup service Tunewright provider NAME` finds, from outside.
  std::optional<std::string> lookUpFromOutside(const std::string& provider) const;
  /// How many items `secret-tool search --all service Tunewright provider NAME` lists.
  int countFromOutside(const std::string& provider) const;

private:
  void startBus();
  void startKeyring();
  void waitUntilUnlocked();

  TempDir root_;
  pid_t bus_ = -1;
  pid_t keyring_ = -1;
  /// Held for the whole session: the keyring's sessions belong to one connection,
  /// and it is the one libsecret shares.
  GDBusConnection* connection_ = nullptr;
};

/// Owns the one SecretSession of a test binary: register it with
/// `::testing::AddGlobalTestEnvironment(new SecretSessionEnvironment(...))`.
class SecretSessionEnvironment : public ::testing::Environment {
public:
  explicit SecretSessionEnvironment(SecretSession::Keyring keyring) : keyring_(keyring) {}
  void SetUp() override;
  void TearDown() override;

  static SecretSession& session();

private:
  SecretSession::Keyring keyring_;
};

/// A current settings record holding the two keys.
inline AppConfig withKeys(std::string openai, std::string tinker) {
  AppConfig config;
  config.version = 8;
  config.openaiApiKey = std::move(openai);
  config.tinkerApiKey = std::move(tinker);
  return config;
}

} // namespace tunewright::testing
