/*
 * Drives ConfigStore on real files in temporary folders. Constructing a store reads
 * Tunewright/config.json, or takes over Crateline/config.json when there is no current file, and
 * repairs the record; save then writes a normalized record back. A current file that cannot be
 * read is moved aside under a new name, and that kept file also stops a later migration. Many
 * tests open a second store on the same folder to see what the next start would find, so what is
 * on disk matters as much as what config returns.
 */
#include "Services/Settings/ConfigStore.h"

#include "Models/Json.h"
#include "Models/TunewrightError.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace fs = std::filesystem;

namespace tunewright {
namespace {

using testing::readFile;
using testing::ScopedEnv;
using testing::TempDir;
using testing::writeFile;

// The record is not normalized first, so an old version or size reaches the store exactly as
// given.
std::string configText(int64_t version, int64_t width, int64_t height, const char* theme = "light") {
  AppConfig config;
  config.version = version;
  config.window.width = width;
  config.window.height = height;
  config.theme = theme;
  return json::toJson(config).dump();
}

// Relies on dump writing no blanks: the 11 characters replaced are exactly "version":8 with its
// quotes. The result is valid JSON whose version has the wrong type.
std::string mistypedVersion() {
  std::string text = configText(8, 500, 600);
  return text.replace(text.find("\"version\":8"), 11, "\"version\":\"8\"");
}

// The mask drops the file type bits and leaves the permissions, so results compare directly with
// 0600 or 0700.
mode_t modeOf(const fs::path& path) {
  struct stat info {};
  stat(path.c_str(), &info);
  return info.st_mode & 0777;
}

class ConfigStoreTest : public ::testing::Test {
protected:
  // googletest builds a new fixture for each test, so every test starts with its own folder.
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
  // The built-in record is version 6 with 461 × 592, and it goes through the same migration as a
  // file: × 1.1 gives 507 × 651. The position of -1 is left alone.
  EXPECT_EQ(config.window, (WindowSettings{-1, -1, 507, 651}));
  EXPECT_FALSE(fs::exists(current()));
  // The folder is created at construction, open to its owner only, even though no file is written
  // yet.
  EXPECT_EQ(modeOf(home / "Tunewright"), 0700u);
}

TEST_F(ConfigStoreTest, VersionSevenFileScalesByElevenNinths) {
  writeFile(current(), configText(7, 461, 592));
  ConfigStore store(home.path());
  EXPECT_EQ(store.config().version, 8);
  EXPECT_EQ(store.config().window.width, 563);
  EXPECT_EQ(store.config().window.height, 724);
}

// Matches by prefix alone, so tests need not know how the rest of the name is formed.
std::vector<fs::path> keptFiles(const fs::path& folder) {
  std::vector<fs::path> kept;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().starts_with("config.json.unreadable-")) kept.push_back(entry.path());
  return kept;
}

TEST_F(ConfigStoreTest, UnreadableCurrentFileIsKeptAsideToldOnceAndNeverSavedOverOrMigratedOver) {
  std::string trailingComma = configText(8, 600, 700, "dark");
  // Puts the comma just before the closing brace, which strict JSON rejects.
  trailingComma.insert(trailingComma.size() - 1, ",");
  std::string mistypedWindow = configText(8, 600, 700, "dark");
  mistypedWindow.replace(mistypedWindow.find("\"width\":600"), 11, "\"width\":\"600\"");
  // The samples fail at different stages: some are not JSON, some are JSON but not an object, and
  // some have a member of the wrong type or a number out of range. 1e400 is beyond a double, and
  // the twenty nines exceed 64 bits. All must be handled alike.
  const std::string unreadable[] = {"",
                                    "not json",
                                    "[1,2]",
                                    trailingComma,
                                    mistypedVersion(),
                                    mistypedWindow,
                                    R"({"version":1e400})",
                                    R"({"recommendationCount":99999999999999999999})",
                                    R"({"window":[1,2]})"};
  for (const auto& bytes : unreadable) {
    TempDir folder;
    const fs::path file = folder / "Tunewright/config.json";
    writeFile(file, bytes);
    // A readable older file lies beside the broken one; its 900 × 900 and "orange" must not turn
    // up in any result below.
    writeFile(folder / "Crateline/config.json", configText(8, 900, 900, "orange"));
    {
      ConfigStore store(folder.path());
      EXPECT_EQ(store.config().window.width, 507) << bytes; // built-in, not the older file's
      EXPECT_EQ(store.config().theme, "light");
      const auto kept = keptFiles(folder / "Tunewright");
      ASSERT_EQ(kept.size(), 1u) << bytes;
      EXPECT_EQ(readFile(kept[0]), bytes);
      EXPECT_FALSE(fs::exists(file));
      const auto problem = store.takeLoadProblem();
      ASSERT_TRUE(problem) << bytes;
      // The message has to name the kept file, so the user can find it.
      EXPECT_NE(problem->find(kept[0].filename().string()), std::string::npos) << *problem;
      EXPECT_FALSE(store.takeLoadProblem()); // once
    }
    // Nothing saved meanwhile: the kept file still means the older one is not wanted.
    ConfigStore again(folder.path());
    // There is no config.json now, which would normally start a migration; "light" instead of
    // "orange" shows that the kept file prevents it.
    EXPECT_EQ(again.config().theme, "light") << bytes;
    EXPECT_FALSE(again.takeLoadProblem());
    AppConfig changed = again.config();
    changed.theme = "red";
    again.save(changed);
    EXPECT_EQ(json::parse(readFile(file))["theme"], "red");
    // Saving creates a new config.json and leaves the kept bytes alone.
    EXPECT_EQ(readFile(keptFiles(folder / "Tunewright")[0]), bytes);
  }
}

TEST_F(ConfigStoreTest, CurrentFileThatIsADirectoryIsKeptAsideAndSavingWorks) {
  fs::create_directories(current());
  // The file inside shows that the directory is moved as a whole rather than emptied or deleted.
  writeFile(current() / "inside", "kept");
  ConfigStore store(home.path());
  EXPECT_EQ(store.config().window.width, 507);
  AppConfig changed = store.config();
  changed.theme = "red";
  store.save(changed);
  EXPECT_EQ(store.config().theme, "red");
  EXPECT_TRUE(fs::is_regular_file(current()));
  const auto kept = keptFiles(home / "Tunewright");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(readFile(kept[0] / "inside"), "kept");
}

TEST_F(ConfigStoreTest, AFileThatLacksFieldsKeepsWhatItHasAndFillsTheRest) {
  // decodeAppConfig throws on a record like this, but the store fills the gaps from the built-in
  // values, also inside window. As the file says version 8, nothing is scaled and the missing
  // height becomes 592, not 651.
  writeFile(current(), R"({"version":8,"theme":"dark","openaiApiKey":"sk-1","window":{"x":40,"width":600}})");
  ConfigStore store(home.path());
  const AppConfig config = store.config();
  EXPECT_EQ(config.theme, "dark");
  EXPECT_EQ(config.openaiApiKey, "sk-1");
  EXPECT_EQ(config.window, (WindowSettings{40, -1, 600, 592}));
  EXPECT_EQ(config.aiModel, "thinkingmachines/Inkling-Small");
  EXPECT_EQ(config.recommendationCount, 10);
  EXPECT_FALSE(store.takeLoadProblem());
}

TEST_F(ConfigStoreTest, AFileFromBeforeTheThemeChoiceCountsItsThemeAsPickedUnlessItIsLight) {
  struct Case {
    const char* file;
    const char* theme;
    bool chosen;
  };
  // A missing themeChosen is worked out from the theme, and a stored one is kept. In the version 5
  // row "dark" would count as picked, but the migration resets the theme and the flag with it.
  const Case cases[] = {
      {R"({"version":8,"theme":"light"})", "light", false},
      {R"({"version":8,"theme":"dark"})", "dark", true},
      {R"({"version":8,"theme":"red"})", "red", true},
      {R"({"version":8})", "light", false},
      {R"({"version":8,"theme":"dark","themeChosen":false})", "dark", false},
      {R"({"version":8,"theme":"light","themeChosen":true})", "light", true},
      {R"({"version":5,"theme":"dark"})", "light", false}, // old versions lose their theme
  };
  for (const auto& c : cases) {
    TempDir folder;
    writeFile(folder / "Tunewright" / "config.json", c.file);
    ConfigStore store(folder.path());
    EXPECT_EQ(store.config().theme, c.theme) << c.file;
    EXPECT_EQ(store.config().themeChosen, c.chosen) << c.file;
    EXPECT_FALSE(store.takeLoadProblem()) << c.file;
  }
  // A fresh installation has not picked; the first save writes the field.
  ConfigStore fresh(home.path());
  EXPECT_FALSE(fresh.config().themeChosen);
  fresh.save(fresh.config());
  EXPECT_EQ(json::parse(readFile(current()))["themeChosen"], false);
}

TEST_F(ConfigStoreTest, OlderFileIsMigratedOnceAndItsKeysAreBlankedAfterwards) {
  AppConfig olderRecord;
  olderRecord.version = 8;
  olderRecord.theme = "dark";
  olderRecord.openaiApiKey = "sk-old";
  writeFile(older(), json::toJson(olderRecord).dump());
  {
    ConfigStore store(home.path());
    EXPECT_EQ(store.config().theme, "dark");
    EXPECT_EQ(store.config().openaiApiKey, "sk-old");
    EXPECT_EQ(json::parse(readFile(current()))["openaiApiKey"], "sk-old"); // no keyring: the new file holds it
    // Once the new file holds the key, the older one must not keep a second copy of it.
    const auto left = json::parse(readFile(older()));
    EXPECT_EQ(left["openaiApiKey"], "");
    EXPECT_EQ(left["theme"], "dark"); // the rest of the older file stays
    EXPECT_EQ(modeOf(older()), 0600u);
  }
  // Newer settings, then a current file that cannot be read: the older file is not taken again.
  writeFile(older(), configText(8, 900, 900, "orange"));
  writeFile(current(), "{ broken");
  ConfigStore store(home.path());
  EXPECT_EQ(store.config().theme, "light");
  EXPECT_EQ(json::parse(readFile(older()))["theme"], "orange");
}

TEST_F(ConfigStoreTest, ClosingASecondWindowSavesOnlyItsFrameOverWhatTheFirstSaved) {
  writeFile(current(), configText(8, 500, 600));
  ConfigStore first(home.path());
  // Opened before the first store saves, so its record is out of date. Writing that record as a
  // whole would undo the theme and key saved below; saveWindowFrame has to change only the window
  // in what is on disk.
  ConfigStore second(home.path());
  AppConfig changed = first.config();
  changed.theme = "dark";
  changed.openaiApiKey = "sk-first";
  first.save(changed);

  second.saveWindowFrame({10, 20, 640, 700});
  const AppConfig onDisk = json::decodeAppConfig(json::parse(readFile(current())));
  EXPECT_EQ(onDisk.theme, "dark");
  EXPECT_EQ(onDisk.openaiApiKey, "sk-first");
  EXPECT_EQ(onDisk.window, (WindowSettings{10, 20, 640, 700}));
  EXPECT_EQ(second.config().window, (WindowSettings{10, 20, 640, 700}));

  // A file that cannot be read now is not saved over.
  writeFile(current(), "{ broken");
  // During a running session an unreadable file makes the call throw and stays where it is, unlike
  // at construction, where it is moved aside.
  EXPECT_THROW(second.saveWindowFrame({0, 0, 500, 600}), TunewrightError);
  EXPECT_EQ(readFile(current()), "{ broken");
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
  // The record in memory changes only if the write succeeds, so after the exception it still
  // matches the file on disk.
  EXPECT_EQ(store.config().theme, "orange");
  fs::remove(home / "Tunewright");
  fs::rename(home / "moved", home / "Tunewright");
  EXPECT_EQ(readFile(current()), before);
}

TEST_F(ConfigStoreTest, OlderFileThatCannotBeSavedFailsConstruction) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
  writeFile(older(), configText(8, 600, 700));
  fs::create_directories(home / "Tunewright");
  // The folder can be read and entered but not written to, so reading the older file works and
  // only saving the migrated record fails.
  fs::permissions(home / "Tunewright", fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
  // The failure must surface here; a store that carried on would hold migrated settings that were
  // never written.
  EXPECT_THROW(ConfigStore store(home.path()), fs::filesystem_error);
  fs::permissions(home / "Tunewright", fs::perms::owner_all, fs::perm_options::replace);
}

TEST_F(ConfigStoreTest, SettingsFolderThatCannotBeCreatedFailsConstruction) {
  writeFile(home / "Tunewright", "a file where the folder belongs");
  EXPECT_THROW(ConfigStore store(home.path()), fs::filesystem_error);
}

TEST_F(ConfigStoreTest, SaveNormalizesWritesSortedOwnerOnlyFileAndUpdatesTheRecord) {
  ConfigStore store(home.path());
  AppConfig config = store.config();
  // 4 is not an accepted count, so the 10 below shows that save repairs the record before both
  // storing and writing it.
  config.recommendationCount = 4;
  config.openaiApiKey = "sk-1";
  store.save(config);
  EXPECT_EQ(store.config().recommendationCount, 10);
  EXPECT_EQ(modeOf(current()), 0600u);
  const std::string text = readFile(current());
  auto file = json::decodeAppConfig(json::parse(text));
  // File and memory must agree after the repair, not just after a reload.
  EXPECT_EQ(file, store.config());
  // Sorted at every level: "aiModel" first, "window" last, "height" before "width".
  EXPECT_LT(text.find("\"aiModel\""), text.find("\"autoSuggestTracks\""));
  EXPECT_LT(text.find("\"version\""), text.find("\"window\""));
  EXPECT_LT(text.find("\"height\""), text.find("\"width\""));
  // A line break shows that the file is indented rather than written as one line.
  EXPECT_NE(text.find('\n'), std::string::npos);

  ConfigStore reloaded(home.path());
  EXPECT_EQ(reloaded.config(), store.config());
}

// Whatever a page sends, the saved file stays readable: an oversized text
// gets its built-in value instead of making the next start drop every setting.
TEST_F(ConfigStoreTest, ATextPastItsBoundIsNotSavedSoTheFileAlwaysReadsBack) {
  ConfigStore store(home.path());
  AppConfig config = store.config();
  config.openaiApiKey = "sk-kept";
  config.theme = "dark";
  // 2 << 20 is 2,097,152 characters. The path and the model below are much shorter but exceed
  // their own bounds. Each falls back to its own default, and the key and theme saved with them
  // survive.
  config.stream.textTemplate = std::string(2 << 20, 'x');
  config.stream.textFilePath = "/" + std::string(8192, 'p');
  config.aiModel = std::string(4096, 'm');
  store.save(config);
  ConfigStore next(home.path());
  EXPECT_FALSE(next.takeLoadProblem());
  EXPECT_EQ(next.config().openaiApiKey, "sk-kept");
  EXPECT_EQ(next.config().theme, "dark");
  EXPECT_EQ(next.config().stream.textTemplate, StreamSettings::defaultTemplate);
  EXPECT_EQ(next.config().stream.textFilePath, "");
  EXPECT_EQ(next.config().aiModel, AppConfig::defaultModel);
  // A template of a few kB is kept as it is.
  config.stream.textTemplate = std::string(4000, 't');
  store.save(config);
  EXPECT_EQ(ConfigStore(home.path()).config().stream.textTemplate, config.stream.textTemplate);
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
  // The model picks the variable and the stored key: trimmed and without regard to case it must
  // start like "gpt-", so "gpt5" uses the tinker key. An empty variable counts as unset, but "
  // env-openai" is used with its blank. The variable of the other provider is ignored.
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
    // Both overrides must live until apiKey has run. One store serves all rows, so the environment
    // has to be read at each call, not at construction.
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
  // The block above has ended its own override, so this one starts from the outer environment.
  // Without XDG_CONFIG_HOME the folder is .config below HOME.
  ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
  ScopedEnv home("HOME", "/home/dj");
  EXPECT_EQ(ConfigStore::defaultConfigurationFolder(), fs::path("/home/dj/.config"));
}

} // namespace
} // namespace tunewright
