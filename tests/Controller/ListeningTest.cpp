// Listen for tracks and its folders: the controller keeps the background
// fingerprinting in step with the setting and the watcher, tells the page how
// far it has come, and refuses folders that are not there.
#include "ControllerFixture.h"

#include <gmock/gmock.h>

#include <thread>

namespace tunewright::testing {
namespace {

using ::testing::ElementsAre;
namespace fs = std::filesystem;

const std::string progressEvent = "tunewright:fingerprint-progress";

class ListeningTest : public ControllerTest {
protected:
  ListeningTest() {
    fingerprint = [this](std::optional<std::string> folders, std::function<void(const FingerprintProgress&)> report) {
      asked.push_back(folders);
      if (report) reporter = std::move(report);
    };
    fs::create_directories(folder.path() / "Music");
  }
  void save(const std::function<void(AppConfig&)>& edit) {
    AppConfig config = controller->currentSettings();
    edit(config);
    controller->saveSettings(config);
  }
  std::string music() const { return (folder.path() / "Music").string(); }

  std::vector<std::optional<std::string>> asked;
  std::function<void(const FingerprintProgress&)> reporter;
};

TEST_F(ListeningTest, FingerprintsWhileListeningIsOnAndTellsThePage) {
  startWatching();
  save([](AppConfig& c) { c.listenForTracks = true; });
  save([&](AppConfig& c) { c.listenFolders = music(); });
  ASSERT_TRUE(reporter);
  // From the pass's own thread, as the real one reports.
  std::thread([&] {
    reporter({.running = true, .done = 1, .total = 3, .secondsLeft = 4.4});
    reporter({.running = false, .done = 3, .total = 3, .tracks = 120, .failed = 1});
  }).join();
  ASSERT_TRUE(waitFor(progressEvent, 2));
  EXPECT_EQ(sink->events[sink->events.size() - 2].payload,
            std::optional<std::string>(R"({"running":true,"done":1,"left":2,"secondsLeft":4})"));
  EXPECT_EQ(sink->last(progressEvent), nlohmann::json::parse(R"({"running":false,"done":3,"left":0,"tracks":120,
            "failed":1})"));
  // A page loaded again (its web process restarted) is told where things stand.
  sink->events.clear();
  controller->pageDidLoad();
  EXPECT_EQ(sink->last(progressEvent)["tracks"], 120);
  save([](AppConfig& c) { c.listenForTracks = false; });
  controller->stopNowPlayingWatcher();
  // Off at the start (the setting's default), on with the default folders,
  // again with the folders named, then off; asking again for the same is
  // allowed (the hook runs one pass per setting).
  asked.erase(std::unique(asked.begin(), asked.end()), asked.end());
  EXPECT_THAT(asked, ElementsAre(std::nullopt, std::optional<std::string>(""), std::optional<std::string>(music()),
                                 std::nullopt));
}

TEST_F(ListeningTest, APassStartsWithTheWatcherWhenListeningIsOn) {
  change([&](AppConfig& c) {
    c.listenForTracks = true;
    c.listenFolders = music();
  });
  EXPECT_TRUE(asked.empty()) << "nothing before the watcher runs";
  startWatching();
  EXPECT_THAT(asked, ElementsAre(std::optional<std::string>(music())));
}

TEST_F(ListeningTest, RefusesFoldersThatAreNotThereAndAnInputThatIsNoSourceName) {
  makeController();
  const std::string noSource = " (pactl list short sources lists them)";
  const struct {
    std::string folders;
    std::string input;
    std::string refusal; ///< empty: saved
  } cases[] = {
      {music(), "", ""},
      {" " + music() + " : " + music() + ":", "", ""},
      {music() + ":" + (folder.path() / "Gone").string(), "", "No such folder: " + (folder.path() / "Gone").string()},
      {"Music", "", "Listen folders need a full path, starting with /: Music"},
      {(folder.path() / "settings.json").string(), "", "No such folder: " + (folder.path() / "settings.json").string()},
      {music(), "alsa_input.usb-mixer.analog-stereo", ""},
      {music(), "USB mixer", "Not the name of a sound source: USB mixer" + noSource},
      {music(), "-f", "Not the name of a sound source: -f" + noSource},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folders + " / " + c.input);
    const AppConfig before = controller->currentSettings();
    AppConfig edited = before;
    edited.listenFolders = c.folders;
    edited.listenInput = c.input;
    edited.recommendationCount = before.recommendationCount == 5 ? 7 : 5;
    if (c.refusal.empty()) {
      EXPECT_NO_THROW(controller->saveSettings(edited));
      EXPECT_EQ(controller->currentSettings().listenFolders, c.folders);
      EXPECT_EQ(controller->currentSettings().listenInput, c.input);
      continue;
    }
    try {
      controller->saveSettings(edited);
      ADD_FAILURE() << "saved";
    } catch (const TunewrightError& error) {
      EXPECT_EQ(error.message(), c.refusal);
    }
    EXPECT_EQ(controller->currentSettings(), before) << "nothing of the record is saved";
  }
}

TEST_F(ListeningTest, AFolderSavedBeforeAndGoneSinceKeepsTheRestSavable) {
  const std::string drive = (folder.path() / "USB").string();
  change([&](AppConfig& c) { c.listenFolders = drive; });
  makeController();
  save([](AppConfig& c) { c.recommendationCount = 5; });
  EXPECT_EQ(controller->currentSettings().recommendationCount, 5);
  EXPECT_EQ(controller->currentSettings().listenFolders, drive);
}

} // namespace
} // namespace tunewright::testing
