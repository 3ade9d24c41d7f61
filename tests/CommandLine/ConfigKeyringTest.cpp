// `tunewright config set` with a real Secret Service: the key goes where the
// window's settings put it, into the keyring, and the file keeps no copy.
#include "../Secrets/SecretSession.h"

#include "Models/Json.h"
#include "Platform/ChildProcess.h"
#include "Platform/Linux/SecretServiceStore.h"
#include "Services/Settings/ConfigStore.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tunewright::testing {
namespace {

[[maybe_unused]] auto* const environment =
    ::testing::AddGlobalTestEnvironment(new SecretSessionEnvironment(SecretSession::Keyring::unlocked));

class ConfigKeyringTest : public ::testing::Test {
protected:
  /// The binary on this test's private bus, the value piped into its standard input.
  ChildProcess::Result run(const std::vector<std::string>& arguments, const std::string& input = {}) const {
    std::vector<std::string> all = {"-c",
                                    "printf '%s\\n' \"$0\" | exec /usr/bin/env \"$@\"",
                                    input,
                                    "-i",
                                    "PATH=/usr/bin:/bin",
                                    "HOME=" + root.path().string(),
                                    "XDG_CONFIG_HOME=" + (root / "config").string(),
                                    std::string("DBUS_SESSION_BUS_ADDRESS=") + std::getenv("DBUS_SESSION_BUS_ADDRESS"),
                                    TUNEWRIGHT_EXECUTABLE};
    // Under the sanitizers the child needs their options too (the leak suppressions above all).
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
      if (const char* value = std::getenv(name)) all.insert(all.end() - 1, std::string(name) + "=" + value);
    all.insert(all.end(), arguments.begin(), arguments.end());
    return ChildProcess::run("/bin/sh", all, {.timeout = std::chrono::seconds(60)});
  }

  TempDir root;
};

// A keyring that stops answering (its process stopped) is not an empty one:
// a key it holds is not reported unset, and clearing it is not taken as done.
TEST_F(ConfigKeyringTest, AKeyringThatDoesNotAnswerIsSaidSoAndNothingIsTakenForCleared) {
  SecretSession& session = SecretSessionEnvironment::session();
  ASSERT_EQ(run({"config", "set", "openaiApiKey"}, "sk-kept-while-paused").exitStatus, 0);
  session.pauseKeyring();
  const auto get = run({"config", "get", "openaiApiKey"});
  const auto clear = run({"config", "set", "openaiApiKey", ""});
  session.resumeKeyring();
  EXPECT_EQ(get.standardOutput, "unknown (the keyring did not answer)\n");
  EXPECT_NE(clear.exitStatus, 0);
  EXPECT_NE(clear.standardError.find("the keyring did not answer"), std::string::npos) << clear.standardError;
  EXPECT_EQ(session.lookUpFromOutside("openai"), "sk-kept-while-paused");
  ASSERT_EQ(run({"config", "set", "openaiApiKey", ""}).exitStatus, 0);
}

TEST_F(ConfigKeyringTest, AKeyGoesToTheKeyringAndAnEmptyOneRemovesIt) {
  SecretSession& session = SecretSessionEnvironment::session();
  auto set = run({"config", "set", "tinkerApiKey"}, "tk-in-the-keyring");
  ASSERT_EQ(set.exitStatus, 0) << set.standardError;
  EXPECT_EQ(session.lookUpFromOutside("tinker"), "tk-in-the-keyring");
  EXPECT_EQ(readFile(root / "config/Tunewright/config.json").find("tk-in-the-keyring"), std::string::npos);
  EXPECT_EQ(run({"config", "get", "tinkerApiKey"}).standardOutput, "set\n");

  auto cleared = run({"config", "set", "tinkerApiKey", ""});
  ASSERT_EQ(cleared.exitStatus, 0) << cleared.standardError;
  EXPECT_EQ(session.countFromOutside("tinker"), 0);
  EXPECT_EQ(run({"config", "get", "tinkerApiKey"}).standardOutput, "not set\n");
}

// The window's store is open while the command sets a key: the window's next
// save (of something else) neither puts its old key back nor drops the new one.
TEST_F(ConfigKeyringTest, AKeySetWhileTheWindowIsOpenOutlivesTheWindowsNextSave) {
  SecretSession& session = SecretSessionEnvironment::session();
  ASSERT_EQ(run({"config", "set", "openaiApiKey"}, "sk-before").exitStatus, 0);
  ConfigStore window(root / "config", std::make_shared<linux_desktop::SecretServiceStore>());
  ASSERT_EQ(window.config().openaiApiKey, "sk-before");

  auto set = run({"config", "set", "openaiApiKey"}, "sk-while-open");
  ASSERT_EQ(set.exitStatus, 0) << set.standardError;
  AppConfig edited = window.config();
  edited.theme = "dark";
  window.save(edited);
  EXPECT_EQ(session.lookUpFromOutside("openai"), "sk-while-open");
  EXPECT_EQ(window.config().openaiApiKey, "sk-while-open");
  EXPECT_EQ(window.config().theme, "dark");
  EXPECT_EQ(json::parse(readFile(root / "config/Tunewright/config.json"))["openaiApiKey"], "");

  // The other way round: the window clears the key, the command meanwhile set the model.
  ASSERT_EQ(run({"config", "set", "aiModel", "gpt-4o"}).exitStatus, 0);
  edited = window.config();
  edited.openaiApiKey = "";
  window.save(edited);
  EXPECT_EQ(session.countFromOutside("openai"), 0);
  EXPECT_EQ(window.config().aiModel, "gpt-4o");
  EXPECT_EQ(run({"config", "get", "openaiApiKey"}).standardOutput, "not set\n");
}

} // namespace
} // namespace tunewright::testing
