// The keyring with a real Secret Service: gnome-keyring-daemon on a private bus.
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

// Registered during static initialisation, so the session is set up before the first test runs.
// GoogleTest takes ownership of the object; the variable exists only to make the call happen.
[[maybe_unused]] auto* const environment =
    ::testing::AddGlobalTestEnvironment(new SecretSessionEnvironment(SecretSession::Keyring::unlocked));

// Keeps only the permission bits. If stat fails, the zeroed struct gives 0, which does not match
// the 0600 that the tests expect.
mode_t modeOf(const fs::path& path) {
  struct stat info {};
  stat(path.c_str(), &info);
  return info.st_mode & 0777;
}

// Unlocks the default collection when the test ends, whatever happened in between.
struct UnlockAtEnd {
  SecretSession& session;
  ~UnlockAtEnd() {
    // An exception leaving a destructor would terminate the whole binary, so it is reported as a
    // test failure instead.
    try {
      session.unlockDefaultCollection();
    } catch (const std::exception& error) {
      ADD_FAILURE() << error.what();
    }
  }
};

// Resumes the shared keyring on every way out of the scope, including an exception; left paused,
// it would spoil the tests that follow.
struct ResumeAtEnd {
  SecretSession& session;
  ~ResumeAtEnd() { session.resumeKeyring(); }
};

// Once armed, answers the next `isAvailable` with the real keyring's answer and
// then locks the collection: the writes that follow fail for real.
class LockingAfterCheck final : public SecretStore {
public:
  LockingAfterCheck(std::shared_ptr<SecretStore> real, SecretSession& session)
      : real_(std::move(real)), session_(session) {}
  void arm() { armed_ = true; }
  int refusedWrites() const { return refusedWrites_; }

  bool isAvailable() override {
    const bool available = real_->isAvailable();
    // The real answer is taken before locking, so the caller hears "available" and then writes to
    // a collection that is already locked. Disarming below limits this to one check.
    if (armed_) session_.lockDefaultCollection();
    armed_ = false;
    return available;
  }
  void storeKey(Provider provider, std::string_view key) override {
    try {
      real_->storeKey(provider, key);
    } catch (...) {
      // Counts the refusal and passes the same error on, so ConfigStore sees what the real store
      // would give it.
      ++refusedWrites_;
      throw;
    }
  }
  std::optional<std::string> lookUpKey(Provider provider) override { return real_->lookUpKey(provider); }
  void clearKey(Provider provider) override { real_->clearKey(provider); }

private:
  std::shared_ptr<SecretStore> real_;
  SecretSession& session_;
  bool armed_ = false;
  int refusedWrites_ = 0;
};

class KeyringTest : public ::testing::Test {
protected:
  void SetUp() override {
    // One keyring serves the whole binary when it runs in one process.
    secrets->clearKey(Provider::openAI);
    secrets->clearKey(Provider::tinker);
  }

  fs::path file() const { return folder / "Tunewright" / "config.json"; }
  // Parses the file again on each call, so it shows what is on disk and not what a ConfigStore
  // holds in memory.
  AppConfig fileRecord() const { return json::decodeAppConfig(json::parse(readFile(file()))); }
  // Asks the session and not `secrets`, so a store that merely remembered its own writes would be
  // caught.
  std::optional<std::string> outside(const char* provider) const { return session.lookUpFromOutside(provider); }

  SecretSession& session = SecretSessionEnvironment::session();
  std::shared_ptr<SecretStore> secrets = std::make_shared<SecretServiceStore>();
  TempDir folder;
  // A key variable inherited from the caller's environment would win over the stored key in
  // apiKey, so both are overridden for the length of each test.
  ScopedEnv openaiVariable{"OPENAI_API_KEY", nullptr};
  ScopedEnv tinkerVariable{"TINKER_API_KEY", nullptr};
};

TEST_F(KeyringTest, StoresLooksUpReplacesAndClearsOneItemPerProvider) {
  ASSERT_TRUE(secrets->isAvailable());
  // The samples are a plain key, one with outer spaces and an inner tab, and one with multi-byte
  // UTF-8. Each pass stores over the last, so a count of 1 shows that storing replaces the item
  // and does not add another.
  const std::string keys[] = {"sk-proj-abc", " spaced key\twith tab ", "schl\xC3\xBCssel-\xE2\x9C\x93"};
  for (const auto& key : keys) {
    secrets->storeKey(Provider::openAI, key);
    secrets->storeKey(Provider::tinker, "tinker-" + key);
    EXPECT_EQ(secrets->lookUpKey(Provider::openAI), key);
    EXPECT_EQ(secrets->lookUpKey(Provider::tinker), "tinker-" + key);
    EXPECT_EQ(outside("openai"), key);
    EXPECT_EQ(session.countFromOutside("openai"), 1);
    EXPECT_EQ(session.countFromOutside("tinker"), 1);
  }
  secrets->clearKey(Provider::openAI);
  EXPECT_EQ(secrets->lookUpKey(Provider::openAI), std::nullopt);
  EXPECT_EQ(outside("openai"), std::nullopt);
  EXPECT_EQ(outside("tinker"), "tinker-" + keys[2]);
  EXPECT_NO_THROW(secrets->clearKey(Provider::openAI)); // nothing stored is success
}

TEST_F(KeyringTest, SaveMovesKeysIntoTheKeyringAndTheFileHoldsEmptyKeyFields) {
  {
    ConfigStore store(folder.path(), secrets);
    store.save(withKeys("sk-1", "tk-1"));
    EXPECT_EQ(store.config().openaiApiKey, "sk-1"); // the page still sees the keys
    EXPECT_EQ(store.config().tinkerApiKey, "tk-1");
  }
  EXPECT_EQ(fileRecord().openaiApiKey, "");
  EXPECT_EQ(fileRecord().tinkerApiKey, "");
  EXPECT_EQ(readFile(file()).find("sk-1"), std::string::npos);
  EXPECT_EQ(modeOf(file()), 0600u);
  EXPECT_EQ(outside("openai"), "sk-1");
  EXPECT_EQ(outside("tinker"), "tk-1");

  // A restart: a new store over the same folder, with its own keyring connection.
  ConfigStore restarted(folder.path(), std::make_shared<SecretServiceStore>());
  EXPECT_EQ(restarted.config().openaiApiKey, "sk-1");
  EXPECT_EQ(restarted.config().tinkerApiKey, "tk-1");
  // The model name decides whose key is returned: "gpt-5" gets the OpenAI key, and the name below
  // gets the Tinker key.
  EXPECT_EQ(restarted.apiKey("gpt-5"), "sk-1");
  EXPECT_EQ(restarted.apiKey("thinkingmachines/Inkling-Small"), "tk-1");
  // Set after the store was built and still honoured, so apiKey looks at the environment when
  // called and prefers it to the keyring's "sk-1".
  ScopedEnv variable("OPENAI_API_KEY", "from-environment");
  EXPECT_EQ(restarted.apiKey("gpt-5"), "from-environment");
}

TEST_F(KeyringTest, EmptiedKeyFieldRemovesTheStoredItem) {
  ConfigStore store(folder.path(), secrets);
  store.save(withKeys("sk-1", "tk-1"));
  AppConfig edited = store.config();
  // This store knew a key for the provider, so emptying the field means removal. A field that is
  // empty because the key could not be read is treated differently, as
  // KeyUnreadAtLaunchIsNotMistakenForARemoval shows.
  edited.openaiApiKey = "";
  edited.theme = "dark";
  store.save(edited);
  EXPECT_EQ(outside("openai"), std::nullopt);
  EXPECT_EQ(outside("tinker"), "tk-1");

  ConfigStore restarted(folder.path(), secrets);
  EXPECT_EQ(restarted.config().openaiApiKey, "");
  EXPECT_EQ(restarted.config().tinkerApiKey, "tk-1");
  EXPECT_EQ(restarted.config().theme, "dark");
}

TEST_F(KeyringTest, KeyInTheCurrentFileMovesIntoTheKeyringOnTheNextSave) {
  secrets->storeKey(Provider::openAI, "stale"); // an older item: the file's key wins
  writeFile(file(), json::toJson(withKeys("sk-file", "")).dump());
  ConfigStore store(folder.path(), secrets);
  EXPECT_EQ(store.config().openaiApiKey, "sk-file");
  EXPECT_EQ(fileRecord().openaiApiKey, "sk-file"); // loading writes nothing

  store.save(store.config());
  EXPECT_EQ(fileRecord().openaiApiKey, "");
  EXPECT_EQ(outside("openai"), "sk-file");
  EXPECT_EQ(session.countFromOutside("openai"), 1);
}

TEST_F(KeyringTest, OlderFilesKeysMoveIntoTheKeyringWhenItIsMigrated) {
  writeFile(folder / "Crateline" / "config.json", json::toJson(withKeys("sk-old", "tk-old")).dump());
  // Construction alone migrates: no save is called, yet the new file exists with blank key fields
  // and both keys are in the keyring.
  ConfigStore store(folder.path(), secrets);
  EXPECT_EQ(store.config().openaiApiKey, "sk-old");
  EXPECT_EQ(fileRecord().openaiApiKey, "");
  EXPECT_EQ(fileRecord().tinkerApiKey, "");
  EXPECT_EQ(modeOf(file()), 0600u);
  EXPECT_EQ(outside("openai"), "sk-old");
  EXPECT_EQ(outside("tinker"), "tk-old");
}

TEST_F(KeyringTest, MigrationNeverReplacesAKeyTheKeyringHoldsAndBlanksTheOlderFilesKeys) {
  // Only OpenAI has an item beforehand, so the providers take different paths: "sk-newer" stays
  // and "sk-old" is dropped, while "tk-old" moves in.
  secrets->storeKey(Provider::openAI, "sk-newer");
  const fs::path olderFile = folder / "Crateline" / "config.json";
  writeFile(olderFile, json::toJson(withKeys("sk-old", "tk-old")).dump());
  ConfigStore store(folder.path(), secrets);
  EXPECT_EQ(store.config().openaiApiKey, "sk-newer");
  EXPECT_EQ(store.config().tinkerApiKey, "tk-old");
  EXPECT_EQ(outside("openai"), "sk-newer");
  EXPECT_EQ(outside("tinker"), "tk-old");
  // Both fields are blanked, even the one whose key was not taken over, so neither key stays in
  // the older file as plain text.
  const auto left = json::parse(readFile(olderFile));
  EXPECT_EQ(left["openaiApiKey"], "");
  EXPECT_EQ(left["tinkerApiKey"], "");
}

TEST_F(KeyringTest, SavingOnlyTheFrameLeavesTheKeysInTheKeyring) {
  ConfigStore first(folder.path(), secrets);
  // Built before the first save, so its own record holds no keys. Saving the frame must not treat
  // those empty fields as removals.
  ConfigStore second(folder.path(), secrets);
  first.save(withKeys("sk-1", "tk-1"));
  second.saveWindowFrame({5, 5, 600, 700});
  EXPECT_EQ(outside("openai"), "sk-1");
  EXPECT_EQ(outside("tinker"), "tk-1");
  EXPECT_EQ(fileRecord().openaiApiKey, "");
  EXPECT_EQ(fileRecord().window, (WindowSettings{5, 5, 600, 700}));
}

TEST_F(KeyringTest, KeyringThatFailsAfterTheCheckLeavesTheKeysInTheFile) {
  UnlockAtEnd unlock{session};
  auto failing = std::make_shared<LockingAfterCheck>(secrets, session);
  ConfigStore store(folder.path(), failing);
  // Armed after construction, so the single lock is kept for the availability check made by the
  // save.
  failing->arm();
  EXPECT_NO_THROW(store.save(withKeys("sk-1", "tk-1"))); // the writes are refused, never prompted for
  EXPECT_EQ(failing->refusedWrites(), 1);                // after one refusal the keyring counts as away
  EXPECT_EQ(fileRecord().openaiApiKey, "sk-1");
  EXPECT_EQ(fileRecord().tinkerApiKey, "tk-1");
  EXPECT_EQ(modeOf(file()), 0600u);
  EXPECT_EQ(store.config().openaiApiKey, "sk-1");
}

TEST_F(KeyringTest, LockedKeyringIsNotAvailableAndARemovalThatCannotReachItIsReported) {
  ConfigStore store(folder.path(), secrets);
  store.save(withKeys("sk-1", ""));
  UnlockAtEnd unlock{session};
  session.lockDefaultCollection();
  EXPECT_FALSE(secrets->isAvailable());
  // A locked keyring throws instead of returning nullopt, which keeps "cannot tell" apart from "no
  // key stored".
  EXPECT_THROW(secrets->lookUpKey(Provider::openAI), TunewrightError);

  // A new key while locked stays in the file.
  store.save(withKeys("sk-1", "tk-new"));
  EXPECT_EQ(fileRecord().tinkerApiKey, "tk-new");

  // The removed OpenAI key is still in the keyring: the save says so, and keeps the rest.
  AppConfig edited = store.config();
  edited.openaiApiKey = "";
  edited.theme = "red";
  // The error does not undo the rest of the save: the theme is already "red" on disk and the key
  // is empty in memory, though its item could not be removed.
  EXPECT_THROW(store.save(edited), TunewrightError);
  EXPECT_EQ(fileRecord().theme, "red");
  EXPECT_EQ(store.config().openaiApiKey, "");
  EXPECT_EQ(store.config().tinkerApiKey, "tk-new");
}

TEST_F(KeyringTest, KeyUnreadAtLaunchIsNotMistakenForARemoval) {
  secrets->storeKey(Provider::openAI, "sk-kept");
  // The optional lets the store be built while the keyring is locked and still be used after the
  // block has unlocked it.
  std::optional<ConfigStore> store;
  {
    UnlockAtEnd unlock{session};
    session.lockDefaultCollection();
    store.emplace(folder.path(), secrets); // launched while the keyring was locked
    EXPECT_EQ(store->config().openaiApiKey, "");
  }
  AppConfig edited = store->config(); // the page saves the whole record, key field empty
  edited.theme = "orange";
  // The store never managed to read this key, so the empty field is not taken as a removal. The
  // save leaves the item alone, and the config shows the key afterwards.
  store->save(edited);
  EXPECT_EQ(outside("openai"), "sk-kept");
  EXPECT_EQ(store->config().openaiApiKey, "sk-kept");
  EXPECT_EQ(fileRecord().openaiApiKey, "");
}

TEST_F(KeyringTest, HungSecretServiceCountsAsNotAvailable) {
  auto impatient = std::make_shared<SecretServiceStore>(std::chrono::milliseconds(200));
  {
    ResumeAtEnd resume{session};
    // A paused service gives no answer at all, unlike a locked one, which refuses. The guard is
    // declared first so that the service resumes even if a later step throws.
    session.pauseKeyring();
    EXPECT_FALSE(impatient->isAvailable());
    EXPECT_THROW(impatient->storeKey(Provider::openAI, "sk-1"), TunewrightError);
    ConfigStore store(folder.path(), impatient);
    // With the service out of reach the save still succeeds, and the key stays in the file.
    store.save(withKeys("sk-1", ""));
    EXPECT_EQ(fileRecord().openaiApiKey, "sk-1");
  }
  // Once it answers again, so does the store.
  EXPECT_TRUE(secrets->isAvailable());
}

} // namespace
} // namespace tunewright
