// The keyring on a private session bus where no Secret Service answers.
#include "SecretSession.h"

#include "Models/Json.h"
#include "Models/TunewrightError.h"
#include "Platform/Linux/SecretServiceStore.h"
#include "Services/Settings/ConfigStore.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace tunewright {
namespace {

using linux_desktop::SecretServiceStore;
using testing::readFile;
using testing::ScopedEnv;
using testing::SecretSession;
using testing::SecretSessionEnvironment;
using testing::TempDir;
using testing::withKeys;
using testing::writeFile;

// The variable exists only so that the registration runs during static initialization, before the
// tests start. googletest owns the environment and deletes it.
[[maybe_unused]] auto* const environment =
    ::testing::AddGlobalTestEnvironment(new SecretSessionEnvironment(SecretSession::Keyring::absent));

// Taking the session reference first makes a fixture fail at once, by exception, when the
// environment is not set up.
class NoSecretServiceTest : public ::testing::Test {
protected:
  fs::path file() const { return folder / "Tunewright" / "config.json"; }
  // Reads the record straight from disk, so the assertions see what was written and not what a
  // ConfigStore holds in memory.
  AppConfig fileRecord() const { return json::decodeAppConfig(json::parse(readFile(file()))); }

  SecretSession& session = SecretSessionEnvironment::session();
  std::shared_ptr<SecretStore> secrets = std::make_shared<SecretServiceStore>();
  TempDir folder;
  ScopedEnv openaiVariable{"OPENAI_API_KEY", nullptr};
};

TEST_F(NoSecretServiceTest, StoreIsNotAvailableAndEveryOperationFails) {
  EXPECT_FALSE(secrets->isAvailable());
  EXPECT_THROW(secrets->storeKey(Provider::openAI, "sk-1"), TunewrightError);
  EXPECT_THROW(secrets->lookUpKey(Provider::tinker), TunewrightError);
  EXPECT_THROW(secrets->clearKey(Provider::openAI), TunewrightError);
}

// The inner scope destroys the first store before the file is checked, and the restarted one gets
// its own SecretServiceStore, so the keys can only come back through the file.
TEST_F(NoSecretServiceTest, KeysStayInTheOwnerOnlyFileAndReadBackAfterARestart) {
  {
    ConfigStore store(folder.path(), secrets);
    store.save(withKeys("sk-1", "tk-1"));
  }
  EXPECT_EQ(fileRecord().openaiApiKey, "sk-1");
  EXPECT_EQ(fileRecord().tinkerApiKey, "tk-1");
  struct stat info {};
  stat(file().c_str(), &info);
  // The mask drops the file type bits, leaving the permissions: 0600 is read and write for the
  // owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  ConfigStore restarted(folder.path(), std::make_shared<SecretServiceStore>());
  // The model name picks the key: gpt-5 gets sk-1, the thinkingmachines model gets tk-1.
  EXPECT_EQ(restarted.apiKey("gpt-5"), "sk-1");
  EXPECT_EQ(restarted.apiKey("thinkingmachines/Inkling-Small"), "tk-1");

  // Removing a key needs no keyring either.
  AppConfig edited = restarted.config();
  // An empty string stands for a removed key. The other key must survive the same save.
  edited.openaiApiKey = "";
  EXPECT_NO_THROW(restarted.save(edited));
  EXPECT_EQ(fileRecord().openaiApiKey, "");
  EXPECT_EQ(fileRecord().tinkerApiKey, "tk-1");
}

TEST_F(NoSecretServiceTest, OlderFilesKeysStayInTheNewFile) {
  // The older file has to exist before the store is constructed, because construction alone, with
  // no save, must bring its keys into the new file.
  writeFile(folder / "Crateline" / "config.json", json::toJson(withKeys("sk-old", "tk-old")).dump());
  ConfigStore store(folder.path(), secrets);
  EXPECT_EQ(fileRecord().openaiApiKey, "sk-old");
  EXPECT_EQ(fileRecord().tinkerApiKey, "tk-old");
}

} // namespace
} // namespace tunewright
