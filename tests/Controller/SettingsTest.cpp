// Saving settings while the watcher runs: which changes re-announce the track
// and re-run its suggestion, and which change nothing.
#include "ControllerFixture.h"

#include <gmock/gmock.h>

#include <cmath>
#include <filesystem>

namespace tunewright::testing {
namespace {

using ::testing::ElementsAre;

// Changes the settings of a controller that is already watching a track, then reads the event
// names and the number of AI requests to see what followed. SetUp leaves one finished request and
// an empty event list, so later checks count from there. The parameterized tests send the same
// edits down two paths, through saveSettings and through a second ConfigStore on the same folder,
// and both paths end in the same expectation about the next poll. The tests at the end need no
// watcher and put two configs straight into recommendationSettingsChanged.
const std::string changed(AppEvents::trackChanged);
const std::string ready(AppEvents::suggestionsReady);

class SettingsTest : public ControllerTest {
protected:
  /// The watcher runs, the track is announced and its suggestion has arrived.
  void SetUp() override {
    desktop->playing = track("Strobe", "deadmau5");
    startWatching();
    // Waiting for the reply settles the first request before a test saves anything. A fatal
    // failure here in SetUp makes GoogleTest skip the test body.
    ASSERT_TRUE(waitFor(AppEvents::suggestionsReady));
    // Drops the first announcement and its suggestion, so the lists compared later hold what came
    // after the save.
    sink->events.clear();
  }
  // Starts from the controller's current settings, so the saved config differs in the edited
  // fields alone.
  void save(const std::function<void(AppConfig&)>& edit) {
    AppConfig config = controller->currentSettings();
    edit(config);
    controller->saveSettings(config);
  }
};

struct SettingsChange {
  const char* name;
  std::function<void(AppConfig&)> edit;
  // Covers two effects at once: the track is announced again and a new AI request goes out.
  bool reannounces;
};

class SettingsChangeTest : public SettingsTest, public ::testing::WithParamInterface<SettingsChange> {
protected:
  /// The next poll re-announces the track and asks again, or tells nothing.
  void expectTheNextPollToReact() {
    nextPoll();
    if (!GetParam().reannounces) {
      // There is no event to wait for here, so the queue is drained first. An unwanted event would
      // then be in the list before the check.
      queue.runUntilIdle();
      EXPECT_TRUE(sink->events.empty());
      // The one request is the one from SetUp.
      EXPECT_EQ(ai.received().size(), 1u);
      return;
    }
    ASSERT_TRUE(waitFor(AppEvents::suggestionsReady));
    EXPECT_THAT(sink->names(), ElementsAre(changed, ready));
    // One request from SetUp and one for the re-announced track, although the track itself did not
    // change.
    EXPECT_EQ(ai.received().size(), 2u);
  }
};

TEST_P(SettingsChangeTest, ReannouncesOnlyWhatShapesRecommendations) {
  save(GetParam().edit);
  expectTheNextPollToReact();
}

// `tunewright config set` while the window is open: the file watch tells, the
// controller reads the file again, tells the page and reacts as to a save.
TEST_P(SettingsChangeTest, AChangeSavedFromOutsideIsReadAgainAndReactedToAlike) {
  controller->followSettingsFile();
  ASSERT_EQ(fileWatch->files, std::vector<std::filesystem::path>{store->path()});
  // The same edit is made in memory and normalized, so the comparison below also holds for an edit
  // that normalize would alter.
  AppConfig expected = store->config();
  GetParam().edit(expected);
  normalize(expected);
  {
    // Plays the other process: it writes to the same folder without the controller's own store
    // knowing. The controller can learn of the change through the file watch alone.
    ConfigStore outside(folder.path());
    AppConfig config = outside.config();
    GetParam().edit(config);
    outside.save(config);
  }
  fileWatch->change();
  queue.runUntilIdle();
  // Holds for edits that re-announce the track too: that part waits for the next poll.
  EXPECT_THAT(sink->names(), ElementsAre(std::string(AppEvents::settingsChanged)));
  EXPECT_EQ(controller->currentSettings(), expected);
  // Without this, settingsChanged would still be in the list that expectTheNextPollToReact
  // compares.
  sink->events.clear();

  fileWatch->change(); // the same file again: nothing to tell
  expectTheNextPollToReact();
}

// The two key rows belong together: while an OpenAI model is set, openaiApiKey counts and
// tinkerApiKey does not. The last argument turns the row's name into the test's name, which
// GoogleTest wants unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Changes, SettingsChangeTest,
    ::testing::Values(SettingsChange{"ThemeOnly", [](AppConfig& c) { c.theme = "dark"; }, false},
                      SettingsChange{"ThemePicked",
                                     [](AppConfig& c) {
                                       c.theme = "light";
                                       c.themeChosen = true;
                                     },
                                     false},
                      SettingsChange{"WindowOnly",
                                     [](AppConfig& c) {
                                       c.window.x = 40;
                                       c.window.y = 50;
                                     },
                                     false},
                      SettingsChange{"OtherProvidersKey", [](AppConfig& c) { c.tinkerApiKey = "tk-other"; }, false},
                      SettingsChange{"Model", [](AppConfig& c) { c.aiModel = "gpt-4o-mini"; }, true},
                      SettingsChange{"Count", [](AppConfig& c) { c.recommendationCount = 5; }, true},
                      SettingsChange{"Tolerance", [](AppConfig& c) { c.bpmTolerance = 6; }, true},
                      SettingsChange{"TheModelsKey", [](AppConfig& c) { c.openaiApiKey = "sk-new"; }, true}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(SettingsTest, SwitchingAutomaticSuggestionsOffEndsOnlyTheSuggestions) {
  holdReplies = true;
  desktop->playing = track("Ghosts n Stuff", "deadmau5");
  nextPoll(); // a new track: its suggestion is under way
  // The save has to meet a suggestion in flight, so the test waits until the request has arrived
  // and its reply is held back.
  ASSERT_TRUE(ai.waitForHeld(std::chrono::seconds(20)));
  save([](AppConfig& c) { c.autoSuggestTracks = false; });
  EXPECT_TRUE(controller->isWatching());
  // The reply is let go after the save. Had the save not cancelled the suggestion,
  // suggestionsReady would show up in the names below.
  ai.release();
  holdReplies = false;
  const int polls = desktop->polls;
  queue.advance(interval * 4);
  EXPECT_EQ(desktop->polls, polls + 4);
  desktop->playing = track("Strobe", "deadmau5");
  nextPoll();
  queue.runUntilIdle();
  EXPECT_THAT(sink->names(), ElementsAre(changed, changed)) << "the cancelled suggestion sends nothing";
  // One request from SetUp and one for the held track. Strobe coming back is announced but adds no
  // third.
  EXPECT_EQ(ai.received().size(), 2u) << "no AI request without automatic suggestions";
  sink->events.clear();

  // The same track keeps playing, so the announcement below comes from the switch and not from a
  // new track.
  save([](AppConfig& c) { c.autoSuggestTracks = true; });
  EXPECT_TRUE(controller->isWatching());
  nextPoll();
  ASSERT_TRUE(waitFor(AppEvents::suggestionsReady));
  EXPECT_THAT(sink->names(), ElementsAre(changed, ready));
}

TEST_F(SettingsTest, ASaveThatFailsIsReportedAndChangesNothing) {
  // A folder where the file should be: the write fails, also for root.
  std::filesystem::remove(store->path());
  // The inner folder keeps the one at the store's path from being empty, so a plain remove cannot
  // clear it away.
  std::filesystem::create_directories(store->path() / "occupied");
  AppConfig config = controller->currentSettings();
  config.autoSuggestTracks = false;
  // The throw must leave the running settings as they were: the switch still reads true below, and
  // the next poll announces nothing.
  EXPECT_ANY_THROW(controller->saveSettings(config));
  EXPECT_TRUE(controller->isWatching());
  EXPECT_TRUE(controller->currentSettings().autoSuggestTracks);
  nextPoll();
  queue.runUntilIdle();
  EXPECT_TRUE(sink->events.empty());
}

TEST(RecommendationSettingsChanged, ANaNToleranceCountsAsAChange) {
  AppConfig previous, next;
  EXPECT_FALSE(AppController::recommendationSettingsChanged(previous, next));
  next.bpmTolerance = std::nan("");
  EXPECT_TRUE(AppController::recommendationSettingsChanged(previous, next));
  // NaN is unequal to itself, so a config holding one counts as changed even against itself.
  EXPECT_TRUE(AppController::recommendationSettingsChanged(next, next));
}

TEST(RecommendationSettingsChanged, TheKeyComparedIsTheOneOfTheNextModelsProvider) {
  AppConfig previous, next;
  // Spaces and capitals do not hide the provider: the OpenAI key counts below and the Tinker key
  // does not.
  previous.aiModel = next.aiModel = " GPT-4o ";
  next.tinkerApiKey = "changed";
  EXPECT_FALSE(AppController::recommendationSettingsChanged(previous, next));
  next.openaiApiKey = "changed";
  EXPECT_TRUE(AppController::recommendationSettingsChanged(previous, next));
}

// A local server's address, key and wait shape its suggestions; a hosted key does not then.
TEST(RecommendationSettingsChanged, ACompatibleServersOwnFieldsCountForIt) {
  AppConfig previous;
  previous.aiProvider = "compatible";
  const std::pair<const char*, std::function<void(AppConfig&)>> cases[] = {
      {"the provider", [](AppConfig& c) { c.aiProvider = "auto"; }},
      {"the address", [](AppConfig& c) { c.compatibleBaseUrl = "http://127.0.0.1:8080/v1"; }},
      {"the key", [](AppConfig& c) { c.compatibleApiKey = "sk-local"; }},
      {"the wait", [](AppConfig& c) { c.compatibleTimeoutSeconds = 300; }},
  };
  for (const auto& [what, change] : cases) {
    // A fresh copy for each case, so one field differs at a time and the label names the one that
    // failed.
    AppConfig next = previous;
    change(next);
    EXPECT_TRUE(AppController::recommendationSettingsChanged(previous, next)) << what;
  }
  AppConfig next = previous;
  next.openaiApiKey = next.tinkerApiKey = "changed";
  EXPECT_FALSE(AppController::recommendationSettingsChanged(previous, next));
}

} // namespace
} // namespace tunewright::testing
