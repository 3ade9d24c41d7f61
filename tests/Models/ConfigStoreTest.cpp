#include "Services/ConfigStore.h"

#include "Models/Json.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace tunewright {
namespace {

using testing::readFile;
using testing::ScopedEnv;
using testing::TempDir;
using testing::writeFile;

std::string configText(int64_t version, int64_t width, int64_t height, const char* theme = "light") {
  AppConfig config;
  config.version = version;
  config.window.width = width;
  config.window.height = height;
  config.theme = theme;
  return json::toJson(config).dump();
}

std::string mistypedVersion() {
  std::string text = configText(8, 500, 600);
  return text.replace(text.find("\"version\":8"), 11, "\"version\":\"8\"");
}

mode_t modeOf(const fs::path& path) {
  struct stat info {};
  stat(path.c_str(), &info);
  return info.st_mode & 0777;
}

class ConfigStoreTest : public ::testing::Test {
protected:
  TempDir home;
  fs::path current() const { return home / "Tunewright" / "config.json"; }
  fs::path older() const { return home / "Crateline" / "config.json"; }
};

TEST_F(ConfigStoreTest, FreshInstallStartsFromTheMigratedBuiltInRecordAndWritesNothing) {
  ConfigStore store(home.path());
  auto config = store.config();
  EXPECT_EQ(config.version, 8);
  EXPECT_EQ(config.tinkerApiKey, "");
  EXPECT_EQ(config.aiModel, "thinkingmachines/Inkling-Small");
  EXPECT_EQ(config.recommendationCount, 10);
  EXPECT_EQ(config.bpmTolerance, 10.0);
  EXPECT_FALSE(config.autoSuggestTracks);
  EXPECT_EQ(config.theme, "light");
  EXPECT_EQ(config.window, (WindowSettings{-1, -1, 507, 651}));
  EXPECT_FALSE(fs::exists(current()));
  EXPECT_EQ(modeOf(home / "Tunewright"), 0700u);
}

TEST_F(ConfigStoreTest, VersionSevenFileScalesByElevenNinths) {
  writeFile(current(), configText(7, 461, 592));
  ConfigStore store(home.path());
  EXPECT_EQ(store.config().version, 8);
  EXPECT_EQ(store.config().window.width, 563);
  EXPECT_EQ(store.config().window.height, 724);
}

TEST_F(ConfigStoreTest, UnusableCurrentFileFallsBackToOlderThenBuiltIn) {
  const std::string unusable[] = {
      "", "not json", "[1,2]", R"({"version":8})", mistypedVersion(), R"({"version":1e400})"};
  for (const auto& bytes : unusable) {
    TempDir folder;
    writeFile(folder / "Tunewright/config.json", bytes);
    {
      ConfigStore store(folder.path());
      EXPECT_EQ(store.config().window.width, 507) << bytes;
    }
    writeFile(folder / "Crateline/config.json", configText(8, 600, 700, "dark"));
    ConfigStore store(folder.path());
    EXPECT_EQ(store.config().window.width, 600) << bytes;
    EXPECT_EQ(store.config().theme, "dark");
    // The older record is saved to the new place; the older file stays.
    EXPECT_EQ(json::decodeAppConfig(json::parse(readFile(folder / "Tunewright/config.json"))).window.width, 600);
    EXPECT_TRUE(fs::exists(folder / "Crateline/config.json"));
  }
}

TEST_F(ConfigStoreTest, CurrentFileThatIsADirectoryIsIgnoredAndSavingReportsTheError) {
  fs::create_directories(current());
  ConfigStore store(home.path());
  EXPECT_EQ(store.config().window.width, 507);
  AppConfig changed = store.config();
  changed.theme = "red";
  EXPECT_THROW(store.save(changed), fs::filesystem_error);
  EXPECT_EQ(store.config().theme, "light");
  EXPECT_TRUE(fs::is_directory(current()));
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(home / "Tunewright"), fs::directory_iterator()), 1);
}

TEST_F(ConfigStoreTest, FailedSaveKeepsThePreviousFileAndRecord) {
  ConfigStore store(home.path());
  AppConfig first = store.config();
  first.theme = "orange";
  store.save(first);
  const std::string before = readFile(current());

  // A folder that cannot hold the temporary file: replace it by a file.
  fs::rename(home / "Tunewright", home / "moved");
  writeFile(home / "Tunewright", "in the way");
  AppConfig second = first;
  second.theme = "dark";
  EXPECT_THROW(store.save(second), fs::filesystem_error);
  EXPECT_EQ(store.config().theme, "orange");
  fs::remove(home / "Tunewright");
  fs::rename(home / "moved", home / "Tunewright");
  EXPECT_EQ(readFile(current()), before);
}

TEST_F(ConfigStoreTest, OlderFileThatCannotBeSavedFailsConstruction) {
  writeFile(older(), configText(8, 600, 700));
  fs::create_directories(current()); // unreadable as a file, and in the way of the save
  EXPECT_THROW(ConfigStore store(home.path()), fs::filesystem_error);
}

TEST_F(ConfigStoreTest, SettingsFolderThatCannotBeCreatedFailsConstruction) {
  writeFile(home / "Tunewright", "a file where the folder belongs");
  EXPECT_THROW(ConfigStore store(home.path()), fs::filesystem_error);
}

TEST_F(ConfigStoreTest, SaveNormalizesWritesSortedOwnerOnlyFileAndUpdatesTheRecord) {
  ConfigStore store(home.path());
  AppConfig config = store.config();
  config.recommendationCount = 4;
  config.openaiApiKey = "sk-1";
  store.save(config);
  EXPECT_EQ(store.config().recommendationCount, 10);
  EXPECT_EQ(modeOf(current()), 0600u);
  const std::string text = readFile(current());
  auto file = json::decodeAppConfig(json::parse(text));
  EXPECT_EQ(file, store.config());
  // Sorted at every level: "aiModel" first, "window" last, "height" before "width".
  EXPECT_LT(text.find("\"aiModel\""), text.find("\"autoSuggestTracks\""));
  EXPECT_LT(text.find("\"version\""), text.find("\"window\""));
  EXPECT_LT(text.find("\"height\""), text.find("\"width\""));
  EXPECT_NE(text.find('\n'), std::string::npos);

  ConfigStore reloaded(home.path());
  EXPECT_EQ(reloaded.config(), store.config());
}

TEST_F(ConfigStoreTest, ApiKeyPrefersANonEmptyEnvironmentVariable) {
  ConfigStore store(home.path());
  AppConfig config = store.config();
  config.openaiApiKey = "stored-openai";
  config.tinkerApiKey = "stored-tinker";
  store.save(config);

  struct Case {
    const char* model;
    const char* openaiEnv;
    const char* tinkerEnv;
    const char* expected;
  };
  const Case cases[] = {
      {"gpt-5", nullptr, nullptr, "stored-openai"},
      {"gpt-5", "", nullptr, "stored-openai"},
      {"gpt-5", " env-openai", nullptr, " env-openai"},
      {"  GPT-4.1-MINI \n", "env-openai", "env-tinker", "env-openai"},
      {"gpt5", "env-openai", nullptr, "stored-tinker"},
      {"thinkingmachines/Inkling-Small", "env-openai", nullptr, "stored-tinker"},
      {"thinkingmachines/Inkling-Small", nullptr, "env-tinker", "env-tinker"},
  };
  for (const auto& c : cases) {
    ScopedEnv openai("OPENAI_API_KEY", c.openaiEnv);
    ScopedEnv tinker("TINKER_API_KEY", c.tinkerEnv);
    EXPECT_EQ(store.apiKey(c.model), c.expected) << c.model;
  }
}

TEST(ConfigStoreFolderTest, UsesXdgConfigHomeElseHomeConfig) {
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", "/somewhere/config");
    EXPECT_EQ(ConfigStore::defaultConfigurationFolder(), fs::path("/somewhere/config"));
  }
  ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
  ScopedEnv home("HOME", "/home/dj");
  EXPECT_EQ(ConfigStore::defaultConfigurationFolder(), fs::path("/home/dj/.config"));
}

} // namespace
} // namespace tunewright
