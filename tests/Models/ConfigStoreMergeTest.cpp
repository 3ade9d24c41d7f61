// Two stores over one settings file, as the open window and `tunewright config
// set` are: a save merges with what the file holds now, and `reload` takes a
// change made from outside.
#include "Services/Settings/ConfigStore.h"

#include "Models/Json.h"
#include "Models/TunewrightError.h"
#include "Services/Settings/ConfigMerge.h"
#include "fakes/FakeSecretStore.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace fs = std::filesystem;

namespace tunewright {
namespace {

using testing::FakeSecretStore;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

using Edit = std::function<void(AppConfig&)>;

// Edits a copy of what this store holds now, not of what the file holds. Fields the edit leaves
// alone therefore keep the store's possibly outdated values, which is what the merge in `save` has
// to recognize as unchanged.
void edited(ConfigStore& store, const Edit& edit) {
  AppConfig config = store.config();
  edit(config);
  store.save(config);
}

struct MergeCase {
  // Also becomes the name of the test instance, so it must be unique within the suite and made of
  // letters, digits and underscores.
  const char* name;
  // Whether the stores of this case share a keyring or keep the API keys in the settings file.
  bool keyring;
  Edit before;  ///< saved before the window opens
  Edit outside; ///< saved by the other process while the window is open
  Edit window;  ///< then saved by the window, from what it loaded
  /// The settings every reader sees afterwards (the window, a fresh store).
  std::function<void(const AppConfig&)> expect;
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be printed
// as raw bytes.
void PrintTo(const MergeCase& c, std::ostream* out) { *out << c.name; }

class MergeTest : public ::testing::TestWithParam<MergeCase> {
protected:
  // The stores of one test receive the same object, as processes of one user share one keyring.
  // Null stands for a system without a keyring.
  std::shared_ptr<FakeSecretStore> secrets() const { return GetParam().keyring ? keyring : nullptr; }
  // Uses the strict decoder, which throws if a required key is absent, so it also shows that the
  // saved file is a complete record.
  AppConfig onDisk() const { return json::decodeAppConfig(json::parse(readFile(home / "Tunewright/config.json"))); }

  TempDir home;
  std::shared_ptr<FakeSecretStore> keyring = std::make_shared<FakeSecretStore>();
};

TEST_P(MergeTest, TheWindowsSaveKeepsWhatWasSavedFromOutsideUnlessItChangedItToo) {
  const MergeCase& c = GetParam();
  {
    ConfigStore first(home.path(), secrets());
    edited(first, c.before);
  }
  // Must be opened before the outside save: the window then holds the older record, and its own
  // save is the one that has to merge.
  ConfigStore window(home.path(), secrets());
  {
    ConfigStore outside(home.path(), secrets());
    edited(outside, c.outside);
  }
  edited(window, c.window);

  c.expect(window.config());
  // A fresh store reads back what was stored, so a merge that reached only the window's memory
  // would fail here.
  c.expect(ConfigStore(home.path(), secrets()).config());
  if (c.keyring) {
    EXPECT_EQ(onDisk().openaiApiKey, "") << "a key the keyring holds stays out of the file";
    EXPECT_EQ(onDisk().tinkerApiKey, "");
  }
}

// Even an edit that changes nothing goes through `save`, so the file exists before the window
// opens.
const Edit nothing = [](AppConfig&) {};
const Edit withKeys = [](AppConfig& c) {
  c.openaiApiKey = "sk-old";
  c.tinkerApiKey = "tk-old";
};

INSTANTIATE_TEST_SUITE_P(
    Cases, MergeTest,
    ::testing::Values(
        MergeCase{"DifferentFieldsAreBothKept", false, nothing, [](AppConfig& c) { c.aiModel = "gpt-4o"; },
                  [](AppConfig& c) { c.theme = "dark"; },
                  [](const AppConfig& c) {
                    EXPECT_EQ(c.aiModel, "gpt-4o");
                    EXPECT_EQ(c.theme, "dark");
                  }},
        MergeCase{"TheSameFieldTakesTheWindowsValue", false, nothing, [](AppConfig& c) { c.theme = "red"; },
                  [](AppConfig& c) { c.theme = "orange"; }, [](const AppConfig& c) { EXPECT_EQ(c.theme, "orange"); }},
        MergeCase{"NestedMembersMergeOneByOne", false, nothing, [](AppConfig& c) { c.stream.serverPort = 9600; },
                  [](AppConfig& c) { c.stream.textTemplate = "{title}"; },
                  [](const AppConfig& c) {
                    EXPECT_EQ(c.stream.serverPort, 9600);
                    EXPECT_EQ(c.stream.textTemplate, "{title}");
                  }},
        MergeCase{"TheFrameIsOneField", false, nothing, [](AppConfig& c) { c.window.width = 900; },
                  [](AppConfig& c) { c.window.x = 40; },
                  [](const AppConfig& c) {
                    // The outside width of 900 is lost on purpose: the window changed x, and the
                    // frame is taken from one side as a whole. Mixing members could produce a
                    // rectangle that neither side ever had.
                    EXPECT_EQ(c.window, (WindowSettings{40, -1, 507, 651}));
                  }},
        MergeCase{"AKeySetInTheFileStays", false, nothing, [](AppConfig& c) { c.openaiApiKey = "sk-outside"; },
                  [](AppConfig& c) { c.theme = "dark"; },
                  [](const AppConfig& c) {
                    EXPECT_EQ(c.openaiApiKey, "sk-outside");
                    EXPECT_EQ(c.theme, "dark");
                  }},
        MergeCase{"AKeyClearedInTheFileStaysCleared", false, withKeys, [](AppConfig& c) { c.openaiApiKey = ""; },
                  [](AppConfig& c) { c.theme = "dark"; },
                  [](const AppConfig& c) {
                    // The window still holds "sk-old" from its load. Since it did not change that
                    // key itself, its old copy must not bring the cleared key back.
                    EXPECT_EQ(c.openaiApiKey, "");
                    EXPECT_EQ(c.tinkerApiKey, "tk-old");
                  }},
        MergeCase{"AKeyTheWindowClearsIsCleared", false, withKeys, [](AppConfig& c) { c.aiModel = "gpt-4o"; },
                  [](AppConfig& c) { c.tinkerApiKey = ""; },
                  [](const AppConfig& c) {
                    // Emptying a key counts as a change like any other, so the empty value wins
                    // over the "tk-old" still in the file.
                    EXPECT_EQ(c.tinkerApiKey, "");
                    EXPECT_EQ(c.openaiApiKey, "sk-old");
                    EXPECT_EQ(c.aiModel, "gpt-4o");
                  }},
        MergeCase{"AKeySetInTheKeyringStays", true, withKeys, [](AppConfig& c) { c.openaiApiKey = "sk-outside"; },
                  [](AppConfig& c) { c.theme = "dark"; },
                  [](const AppConfig& c) {
                    EXPECT_EQ(c.openaiApiKey, "sk-outside");
                    EXPECT_EQ(c.tinkerApiKey, "tk-old");
                    EXPECT_EQ(c.theme, "dark");
                  }},
        MergeCase{"AKeyFirstSetInTheKeyringStays", true, nothing, [](AppConfig& c) { c.openaiApiKey = "sk-outside"; },
                  [](AppConfig& c) { c.theme = "dark"; },
                  [](const AppConfig& c) { EXPECT_EQ(c.openaiApiKey, "sk-outside"); }},
        MergeCase{"AKeyRemovedFromTheKeyringStaysRemoved", true, withKeys, [](AppConfig& c) { c.openaiApiKey = ""; },
                  [](AppConfig& c) { c.theme = "dark"; },
                  [](const AppConfig& c) {
                    // A key that is gone from the keyring means removed, not unknown; falling back
                    // to the window's loaded "sk-old" would undo the removal.
                    EXPECT_EQ(c.openaiApiKey, "");
                    EXPECT_EQ(c.tinkerApiKey, "tk-old");
                  }},
        MergeCase{"AKeyTheWindowClearsLeavesTheKeyring", true, withKeys, [](AppConfig& c) { c.aiModel = "gpt-4o"; },
                  [](AppConfig& c) { c.tinkerApiKey = ""; },
                  [](const AppConfig& c) {
                    EXPECT_EQ(c.tinkerApiKey, "");
                    EXPECT_EQ(c.openaiApiKey, "sk-old");
                    EXPECT_EQ(c.aiModel, "gpt-4o");
                  }},
        MergeCase{"BothSettingAKeyTakesTheWindowsKey", true, withKeys,
                  [](AppConfig& c) { c.openaiApiKey = "sk-outside"; },
                  [](AppConfig& c) { c.openaiApiKey = "sk-window"; },
                  [](const AppConfig& c) { EXPECT_EQ(c.openaiApiKey, "sk-window"); }}),
    [](const auto& test) { return std::string(test.param.name); });

// A three-way merge: a field that `ours` changed from `base` is taken from `ours`, otherwise from
// `theirs`. The count was changed on both sides, to 5 and 3, and ends at 5. The stream members are
// decided singly, so one switch from each side survives.
TEST(MergeSettings, AFieldOnlyTheFileChangedComesFromTheFileEvenWhenTheCallerChangedOthers) {
  AppConfig base;
  AppConfig ours = base;
  ours.recommendationCount = 5;
  ours.stream.serverEnabled = true;
  AppConfig theirs = base;
  theirs.recommendationCount = 3;
  theirs.preferLibrary = true;
  theirs.stream.textFileEnabled = true;
  const AppConfig merged = mergeSettings(base, ours, theirs);
  EXPECT_EQ(merged.recommendationCount, 5);
  EXPECT_TRUE(merged.preferLibrary);
  EXPECT_TRUE(merged.stream.serverEnabled);
  EXPECT_TRUE(merged.stream.textFileEnabled);
  // The two limits of the rule: a caller that changed nothing gets the file's record, and an
  // unchanged file gives the caller's record.
  EXPECT_EQ(mergeSettings(base, base, theirs), theirs);
  EXPECT_EQ(mergeSettings(base, ours, base), ours);
}

class ReloadTest : public ::testing::Test {
protected:
  fs::path file() const { return home / "Tunewright/config.json"; }
  TempDir home;
  std::shared_ptr<FakeSecretStore> keyring = std::make_shared<FakeSecretStore>();
};

// `reload` returns true only when the settings it took differ from those already held. A missing
// file, the store's own save and a file seen before all give false.
TEST_F(ReloadTest, TakesAChangeFromOutsideOnceAndNotItsOwnSave) {
  ConfigStore window(home.path(), keyring);
  EXPECT_FALSE(window.reload()) << "no file yet";
  edited(window, [](AppConfig& c) { c.theme = "dark"; });
  EXPECT_FALSE(window.reload()) << "its own save";

  ConfigStore outside(home.path(), keyring);
  edited(outside, [](AppConfig& c) {
    c.aiModel = "gpt-4o";
    c.openaiApiKey = "sk-outside";
  });
  EXPECT_TRUE(window.reload());
  EXPECT_EQ(window.config().aiModel, "gpt-4o");
  EXPECT_EQ(window.config().openaiApiKey, "sk-outside") << "read from the keyring";
  // Survives because `outside` was opened after the window's save and so wrote "dark" back along
  // with its own changes.
  EXPECT_EQ(window.config().theme, "dark");
  EXPECT_FALSE(window.reload()) << "the same file again";

  // Saved again with the same record: another file, but nothing changed.
  edited(outside, [](AppConfig&) {});
  EXPECT_FALSE(window.reload());
}

TEST_F(ReloadTest, AHandWrittenFileIsReadLenientlyAndAnUnreadableOneIsIgnored) {
  ConfigStore window(home.path());
  edited(window, [](AppConfig& c) { c.theme = "dark"; });
  const AppConfig before = window.config();

  // The closing brace is missing, as when an editor saves halfway through a change.
  writeFile(file(), "{ \"theme\": \"red\", \"recommendationCount\": 5 ");
  EXPECT_FALSE(window.reload());
  EXPECT_EQ(window.config(), before);
  // Not saved over either: the user's half-edited file stays for them to mend.
  AppConfig changed = before;
  changed.aiModel = "gpt-4o";
  // The merge needs to read the file first. If that fails, saving has to stop, because writing
  // anyway would replace text the user can still repair.
  EXPECT_THROW(window.save(changed), TunewrightError);
  EXPECT_EQ(readFile(file()), "{ \"theme\": \"red\", \"recommendationCount\": 5 ");

  writeFile(file(), "{ \"theme\": \"red\", \"recommendationCount\": 5 }");
  EXPECT_TRUE(window.reload());
  EXPECT_EQ(window.config().theme, "red");
  EXPECT_EQ(window.config().recommendationCount, 5);
  EXPECT_EQ(window.config().aiModel, AppConfig::defaultModel) << "what the file lacks is built in, as at launch";
  changed = window.config();
  changed.aiModel = "gpt-4o";
  window.save(changed);
  EXPECT_EQ(json::parse(readFile(file()))["aiModel"], "gpt-4o");
  EXPECT_EQ(json::parse(readFile(file()))["theme"], "red") << "the hand-written change was not undone";
}

// A missing file must not be merged as if it were a record full of defaults. The last edit changes
// only the model, yet "dark" has to be in the new file, so the store writes everything it holds.
TEST_F(ReloadTest, ARemovedFileLeavesTheSettingsAndTheNextSaveWritesThemWhole) {
  ConfigStore window(home.path());
  edited(window, [](AppConfig& c) { c.theme = "dark"; });
  fs::remove(file());
  EXPECT_FALSE(window.reload());
  EXPECT_EQ(window.config().theme, "dark");
  edited(window, [](AppConfig& c) { c.aiModel = "gpt-4o"; });
  EXPECT_EQ(json::parse(readFile(file()))["theme"], "dark");
  EXPECT_EQ(json::parse(readFile(file()))["aiModel"], "gpt-4o");
}

TEST_F(ReloadTest, AFrameSavedOverAChangeFromOutsideLeavesThatChangeForTheReload) {
  ConfigStore window(home.path());
  edited(window, [](AppConfig& c) { c.theme = "dark"; });
  ConfigStore outside(home.path());
  edited(outside, [](AppConfig& c) { c.aiModel = "gpt-4o"; });
  // Saving the frame rewrites the file with the outside model still in it. The store must not
  // count that file as fully seen, or the reload below would return false and the window would
  // keep its old model.
  window.saveWindowFrame({10, 20, 640, 700});
  EXPECT_TRUE(window.reload());
  EXPECT_EQ(window.config().aiModel, "gpt-4o");
  EXPECT_EQ(window.config().window, (WindowSettings{10, 20, 640, 700}));
}

} // namespace
} // namespace tunewright
