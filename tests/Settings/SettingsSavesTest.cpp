// Saves of several processes at once: `tunewright config set` as child
// processes beside a store of the test's own (an open window), the lock they
// share held by util-linux's flock, temporary files a killed save left.
#include "Platform/ChildProcess.h"
#include "Services/Settings/ConfigStore.h"
#include "support/BackgroundProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <thread>
#include <vector>

namespace tunewright::testing {
namespace {

// Runs the real executable in child processes beside a ConfigStore in the test process, both
// rooted in one temporary folder, and judges the result by exit statuses, elapsed time and the
// JSON left on disk. The fixture starts the children, parses the file and has the lock held from
// outside. Each test saves through a store before anything else, so the settings folder exists by
// the time a lock or a stray file is placed in it.
class SettingsSavesTest : public ::testing::Test {
protected:
  // env -i empties the environment first, so the child sees only these variables. HOME and
  // XDG_CONFIG_HOME both name the temporary folder, which keeps the settings of whoever runs the
  // tests out of reach, and the bus address names a socket that no test creates.
  ChildProcess::Result tunewright(const std::vector<std::string>& arguments) const {
    std::vector<std::string> all = {"-i",
                                    "PATH=/usr/bin:/bin",
                                    "HOME=" + home.path().string(),
                                    "XDG_CONFIG_HOME=" + home.path().string(),
                                    "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (home / "no-bus").string(),
                                    TUNEWRIGHT_EXECUTABLE};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return ChildProcess::run("/usr/bin/env", all, {.timeout = std::chrono::seconds(60)});
  }
  // Parses afresh on each call and throws on malformed JSON, so a half-written file fails the
  // test.
  nlohmann::json file() const { return nlohmann::json::parse(readFile(home / "Tunewright/config.json")); }
  /// util-linux's flock holding the settings' lock for `seconds` once it printed "held".
  std::unique_ptr<BackgroundProcess> holdLock(const std::string& seconds) const {
    // With -o flock closes the lock's descriptor before it starts the shell, so the sleep does not
    // inherit the lock and the lock lasts no longer than flock itself.
    auto holder = std::make_unique<BackgroundProcess>(
        "/usr/bin/flock", std::vector<std::string>{"-o", (home / "Tunewright/.config.json.lock").string(), "-c",
                                                   "echo held; sleep " + seconds});
    // Waiting for this line matters: the shell prints it only once the lock is taken, so a child
    // started afterwards cannot get there first.
    EXPECT_EQ(holder->readLine(std::chrono::seconds(10)), "held");
    return holder;
  }

  TempDir home;
};

TEST_F(SettingsSavesTest, ConfigSetsAtOnceAndAnOpenWindowLoseNoChange) {
  ConfigStore window(home.path());
  window.save(window.config());
  // The keys are all different, and theme and window are left to the window below, so the order of
  // the saves cannot matter: a value missing at the end means one save wrote over another.
  const std::vector<std::pair<std::string, std::string>> changes = {
      {"recommendationCount", "5"},
      {"bpmTolerance", "6.5"},
      {"autoSuggestTracks", "true"},
      {"aiModel", "gpt-4.1-mini"},
      {"preferLibrary", "true"},
      {"stream.serverEnabled", "true"},
      {"stream.serverPort", "9500"},
      {"stream.textFileEnabled", "true"},
      {"stream.textTemplate", "{title}"},
      {"notifications.trackChanged", "true"},
      {"notifications.suggestionsReady", "true"},
      {"compatibleBaseUrl", "http://127.0.0.1:11434/v1"},
      {"compatibleTimeoutSeconds", "60"},
      {"tinkerApiKey", "tk-1"},
      {"openaiApiKey", "sk-1"},
      {"aiProvider", "openai"},
  };
  // Sized up front so that each thread writes an element of its own without a lock; -1 marks a
  // child that gave no exit status.
  std::vector<int> statuses(changes.size(), -1);
  std::vector<std::thread> running;
  for (size_t i = 0; i < changes.size(); ++i)
    running.emplace_back([&, i] {
      statuses[i] = tunewright({"config", "set", changes[i].first, changes[i].second}).exitStatus;
    });
  // The window saves meanwhile too: a setting of its own and its frame.
  AppConfig edited = window.config();
  // The copy still holds what the window last read for the children's keys. Saving it must not put
  // those older values back over theirs.
  edited.theme = "dark";
  window.save(edited);
  WindowSettings frame = window.config().window;
  frame.width = 600;
  window.saveWindowFrame(frame);
  for (auto& thread : running) thread.join();

  const nlohmann::json saved = file();
  for (size_t i = 0; i < changes.size(); ++i) {
    EXPECT_EQ(statuses[i], 0) << changes[i].first;
    const std::string& key = changes[i].first;
    // A dot means one level of nesting: in "stream.serverPort" it is at 6, which gives the object
    // "stream" and its member "serverPort".
    const size_t dot = key.find('.');
    const nlohmann::json& value =
        dot == std::string::npos ? saved[key] : saved[key.substr(0, dot)][key.substr(dot + 1)];
    // dump() would put quotes around a string, so strings are compared raw; 6.5 and true dump just
    // as they were typed.
    EXPECT_EQ(value.is_string() ? value.get<std::string>() : value.dump(), changes[i].second) << key;
  }
  EXPECT_EQ(saved["theme"], "dark");
  EXPECT_EQ(saved["window"]["width"], 600);
}

TEST_F(SettingsSavesTest, AConfigSetWaitsWhileAnotherProgramHoldsTheLock) {
  ConfigStore(home.path()).save(AppConfig{});
  const auto holder = holdLock("0.6");
  // The lock is already held when the clock starts, so part of the 0.6 seconds may be gone; the
  // check asks for 500 ms to allow for that.
  const auto held = std::chrono::steady_clock::now();
  const auto result = tunewright({"config", "set", "theme", "dark"});
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  EXPECT_GE(std::chrono::steady_clock::now() - held, std::chrono::milliseconds(500)) << "it did not wait";
  EXPECT_EQ(file()["theme"], "dark");
}

TEST_F(SettingsSavesTest, TemporaryFilesOfAKilledSaveGoAtTheNextStartUnlessASaveRuns) {
  ConfigStore(home.path()).save(AppConfig{});
  const auto leftOver = home / "Tunewright/.config.json.Ab12Cd";
  // The locked round comes first and must leave the file; the second writes it again and expects
  // it gone.
  for (const bool saving : {true, false}) {
    writeFile(leftOver, R"({"openaiApiKey": "sk-left-behind"})");
    std::unique_ptr<BackgroundProcess> holder = saving ? holdLock("0.3") : nullptr;
    // A get changes no setting, so the removal has to come from the start of the program and not
    // from a save.
    EXPECT_EQ(tunewright({"config", "get", "theme"}).exitStatus, 0);
    EXPECT_EQ(std::filesystem::exists(leftOver), saving) << (saving ? "another save runs" : "no save runs");
  }
  EXPECT_TRUE(std::filesystem::exists(home / "Tunewright/config.json"));
}

} // namespace
} // namespace tunewright::testing
