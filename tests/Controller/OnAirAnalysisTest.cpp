// The track on air gets its tempo and key without being asked: from the DJ's
// Mixxx library when it holds the track, else from a recording of what plays,
// announced as an update of the same track.
#include "../Audio/StandInTools.h"
#include "ControllerFixture.h"
#include "Platform/Linux/PulseCapture.h"
#include "support/MixxxLibrary.h"

#include <gmock/gmock.h>

#include <fstream>

namespace tunewright::testing {
namespace {

using ::testing::ElementsAre;

const std::string changed(AppEvents::trackChanged);
const std::string updated(AppEvents::trackUpdated);
const std::string stateChanged(AppEvents::stateChanged);

/// A media player's track: no tempo, no key.
NowPlayingTrack fromAPlayer(std::string title, std::string artist) {
  NowPlayingTrack t = track(std::move(title), std::move(artist), "", "Audacious");
  t.bpm = 0;
  t.key = "";
  return t;
}

class OnAirAnalysisTest : public ControllerTest {
protected:
  OnAirAnalysisTest() {
    // No key for any model and no automatic suggestions: the values come anyway.
    change([](AppConfig& c) {
      c.openaiApiKey = "";
      c.autoSuggestTracks = false;
    });
  }

  /// ffmpeg and the extractor stand-ins; the extractor finds `features`.
  AudioAnalysisTools audio(const std::string& features) {
    extractor_.emplace("ESSENTIA_EXTRACTOR", tools.script("extractor", "printf '" + features + "' > \"$2\"").c_str());
    return {.ffmpegLocations = {tools.ffmpeg("printf 'RIFF' > \"$out\"")},
            .capture = linux_desktop::pulseCapture(),
            .searchTool = "/bin/false"};
  }
  static std::string features(double bpm, const std::string& key, const std::string& scale) {
    return R"({"rhythm":{"bpm":)" + std::to_string(bpm) + R"(},"tonal":{"key_edma":{"key":")" + key + R"(","scale":")" +
           scale + R"("}},"lowlevel":{"average_loudness":0.9}})";
  }
  size_t recordings() const { return tools.devicesTried().size(); }
  /// Makes the controller over stand-ins whose recordings fail while the
  /// file returned exists (at first it does not).
  std::filesystem::path makeControllerWithASwitch() {
    const auto failing = tools / "recordings-fail";
    AudioAnalysisTools parts = audio(features(124, "F", "minor"));
    parts.ffmpegLocations = {tools.ffmpeg("[ -e " + quoted(failing) + " ] && exit 1; printf 'RIFF' > \"$out\"")};
    makeController(std::move(parts));
    return failing;
  }

  StandInTools tools;
  std::optional<ScopedEnv> extractor_;
};

TEST_F(OnAirAnalysisTest, APlayersTrackGetsTempoAndKeyFromTheAudioWithoutAKeyOrSuggestions) {
  makeController(audio(features(124.07, "F", "minor")));
  desktop->playing = fromAPlayer("Strobe", "deadmau5");
  startWatching();
  ASSERT_TRUE(waitFor(updated));
  const auto shown = sink->last(updated);
  EXPECT_EQ(shown["song"], "Strobe");
  EXPECT_DOUBLE_EQ(shown["bpm"].get<double>(), 124.07);
  EXPECT_EQ(shown["key"], "4A");
  EXPECT_EQ(shown["other"], "Tempo and key from the audio");

  nextPoll();
  nextPoll();
  queue.runUntilIdle();
  EXPECT_EQ(recordings(), 1u) << "the same track is recorded once";
  EXPECT_THAT(sink->names(), ElementsAre(changed, updated)) << "no suggestions were asked for";
  EXPECT_EQ(controller->getState().essentiaAvailable, true);
}

// Whether a track is recorded: what its source gave, and the setting.
TEST_F(OnAirAnalysisTest, TheSourceAndTheSettingDecideWhetherATrackIsRecorded) {
  struct Case {
    const char* mode;
    double bpm;
    const char* key;
    bool records;
    double shownBpm;
    const char* shownKey;
  };
  const Case cases[] = {
      {"auto", 128, "A minor", false, 128, "8A"},  // both given: never recorded
      {"auto", 0, "A minor", true, 124, "8A"},     // only the missing tempo is filled
      {"auto", 128, "", true, 128, "4A"},          // only the missing key
      {"always", 128, "A minor", true, 124, "4A"}, // the analysed values replace
      {"off", 0, "", false, 0, ""},
  };
  makeController(audio(features(124, "F", "minor")));
  startWatching();
  size_t before = 0;
  int number = 0;
  for (const auto& c : cases) {
    change([&](AppConfig& config) { config.audioAnalysis = c.mode; });
    NowPlayingTrack playing = fromAPlayer("Track " + std::to_string(++number), "Artist");
    playing.bpm = c.bpm;
    playing.key = c.key;
    desktop->playing = playing;
    const size_t updates = sink->count(updated);
    nextPoll();
    if (c.records) {
      ASSERT_TRUE(waitFor(updated, updates + 1)) << c.mode << " " << c.bpm << " " << c.key;
    }
    queue.runUntilIdle();
    EXPECT_EQ(recordings() - before, c.records ? 1u : 0u) << c.mode << " " << c.bpm << " " << c.key;
    before = recordings();
    const auto shown = c.records ? sink->last(updated) : sink->last(changed);
    EXPECT_EQ(shown["song"], playing.title);
    EXPECT_DOUBLE_EQ(shown["bpm"].get<double>(), c.shownBpm) << c.mode << " " << c.bpm << " " << c.key;
    EXPECT_EQ(shown["key"], c.shownKey) << c.mode << " " << c.bpm << " " << c.key;
  }
}

// An analysis that finds no beat and no key blanks nothing; the suggestions
// that follow take the track as it is and record nothing again.
TEST_F(OnAirAnalysisTest, NothingFoundKeepsTheSourcesValuesAndSuggestionsDoNotRecordAgain) {
  change([](AppConfig& c) {
    c.audioAnalysis = "always";
    c.openaiApiKey = "sk-test";
    c.autoSuggestTracks = true;
  });
  makeController(audio(features(0, "", "")));
  desktop->playing = track("Strobe", "deadmau5");
  startWatching();
  ASSERT_TRUE(waitFor(std::string(AppEvents::suggestionsReady)));
  EXPECT_EQ(sink->count(updated), 0u);
  EXPECT_EQ(recordings(), 1u);
  const auto current = sink->last(AppEvents::suggestionsReady)["currentTrack"];
  EXPECT_EQ(current["bpm"], 128);
  EXPECT_EQ(current["key"], "8A");
}

// The library's values at once and no recording: by the track's file when
// the player names one (whatever its tags say), else by artist and title.
TEST_F(OnAirAnalysisTest, ATrackTheMixxxLibraryHoldsTakesItsValuesAtOnceWithoutRecording) {
  mixxxLibrary = folder / "home/.mixxx/mixxxdb.sqlite";
  createMixxxLibrary(mixxxLibrary);
  addMixxxTracks(
      mixxxLibrary,
      {{.artist = "deadmau5", .title = "Strobe", .bpm = 128, .keyId = 22},
       {.artist = "Eric Prydz", .title = "Opus", .bpm = 126, .keyId = 18, .location = "/home/dj/Music/01 opus.mp3"}});
  struct Case {
    const char* title;
    const char* artist;
    const char* location;
    double bpm;
    const char* key;
  };
  const Case cases[] = {
      {"Strobe", "deadmau5", "", 128, "8A"},
      {"01 opus", "", "/home/dj/Music/01 opus.mp3", 126, "4A"},        // untagged: its file names it
      {"Strobe", "deadmau5", "/home/dj/Music/01 opus.mp3", 126, "4A"}, // the file wins over the tags
      {"Strobe", "deadmau5", "/home/dj/Music/not in the library.mp3", 128, "8A"},
  };
  makeController(audio(features(124, "F", "minor")));
  startWatching();
  for (const auto& c : cases) {
    NowPlayingTrack playing = fromAPlayer(c.title, c.artist);
    playing.location = c.location;
    desktop->playing = playing;
    const size_t updates = sink->count(updated);
    nextPoll();
    ASSERT_TRUE(waitFor(updated, updates + 1)) << c.title << " " << c.location;
    queue.runUntilIdle();
    const auto shown = sink->last(updated);
    EXPECT_EQ(shown["song"], c.title);
    EXPECT_EQ(shown["bpm"], c.bpm) << c.title << " " << c.location;
    EXPECT_EQ(shown["key"], c.key) << c.title << " " << c.location;
    EXPECT_EQ(shown["other"], "Tempo and key from your Mixxx library");
    EXPECT_EQ(sink->count(updated), updates + 1);
    // Between the tracks the player stops, so the same title comes on air again as a new track.
    desktop->playing.reset();
    nextPoll();
    nextPoll();
  }
  EXPECT_EQ(recordings(), 0u);
}

// "Audio analysis on" only when a recording can run: ffmpeg, an analyser and
// a sound server that answers; else the first thing missing is named. The
// state comes at once: until the server's first answer it counts as
// answering, and a "no" follows as a state change. Without ffmpeg or an
// analyser nothing is asked.
TEST_F(OnAirAnalysisTest, AnalysisIsOnOnlyWithFfmpegAnAnalyserAndASoundServer) {
  AudioAnalysisTools both = audio(features(124, "F", "minor"));
  AudioAnalysisTools noFfmpeg = both;
  noFfmpeg.ffmpegLocations = {tools.plainFile("ffmpeg-not-executable")};
  AudioAnalysisTools noAnalyser = both;
  noAnalyser.analyzer = std::nullopt;
  struct Case {
    AudioAnalysisTools parts;
    bool serverAnswers;
    const char* first;
    const char* missing;
    int asked;
  };
  const Case cases[] = {{both, true, "", "", 1},
                        {both, false, "", "soundServer", 1},
                        {noFfmpeg, false, "ffmpeg", "ffmpeg", 0},
                        {noAnalyser, true, "analyzer", "analyzer", 0}};
  for (const auto& c : cases) {
    if (!c.parts.analyzer) extractor_.reset();
    soundServer = std::make_shared<FakeSoundServer>(&queue);
    soundServer->answering = c.serverAnswers;
    makeController(c.parts);
    sink->events.clear();
    EXPECT_EQ(controller->getState().audioAnalysisMissing, c.first) << c.missing;
    if (c.asked) {
      ASSERT_TRUE(queue.runUntil([&] { return soundServer->asked == c.asked; })) << c.missing;
    }
    if (c.first != std::string(c.missing)) {
      ASSERT_TRUE(waitFor(stateChanged)) << c.missing;
    }
    const AppState state = controller->getState();
    EXPECT_EQ(state.essentiaAvailable, c.missing == std::string()) << c.missing;
    EXPECT_EQ(state.audioAnalysisMissing, c.missing);
    EXPECT_EQ(soundServer->asked, c.asked) << c.missing;
  }
}

// The sound server is asked at first, after a settings save and after a
// recording failed, not at every look at the state, and never twice at once:
// meanwhile the last answer stands. A failed recording and one that ran again
// each tell the page that the state changed.
TEST_F(OnAirAnalysisTest, TheSoundServerIsAskedAgainAfterASaveOrAFailedRecording) {
  const auto failing = makeControllerWithASwitch();
  soundServer->hold(); // a server that hangs until the test lets it answer
  EXPECT_EQ(controller->getState().audioAnalysisMissing, "");
  ASSERT_TRUE(queue.runUntil([&] { return soundServer->inFlight == 1; }));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(controller->getState().audioAnalysisMissing, "");
  controller->saveSettings(store->config());
  EXPECT_EQ(controller->getState().audioAnalysisMissing, "");
  queue.runUntilIdle();
  EXPECT_EQ(soundServer->asked, 1) << "one question at a time";
  // Its answer in, the one the save asked for follows.
  soundServer->release();
  ASSERT_TRUE(queue.runUntil([&] { return soundServer->asked == 2; }));
  EXPECT_EQ(soundServer->mostAtOnce, 1);
  EXPECT_EQ(sink->count(stateChanged), 0u) << "the server answered as it was thought to";

  // The server goes: the next recording fails and the page hears of it.
  soundServer->answering = false;
  std::ofstream(failing).put('x');
  startWatching();
  desktop->playing = fromAPlayer("Strobe", "deadmau5");
  nextPoll();
  ASSERT_TRUE(waitFor(stateChanged));
  EXPECT_EQ(controller->getState().audioAnalysisMissing, "soundServer");
  EXPECT_EQ(sink->count(updated), 0u);

  // It comes back: a recording that runs says so without asking it.
  soundServer->answering = true;
  std::filesystem::remove(failing);
  const int asked = soundServer->asked;
  desktop->playing = fromAPlayer("Opus", "Eric Prydz");
  nextPoll();
  ASSERT_TRUE(waitFor(stateChanged, 2));
  ASSERT_TRUE(waitFor(updated));
  EXPECT_EQ(controller->getState().audioAnalysisMissing, "");
  EXPECT_EQ(soundServer->asked, asked);
}

// Suggest pressed while the track still has no tempo or key records again:
// how that recording went tells the same readiness, both ways.
TEST_F(OnAirAnalysisTest, ASuggestionsRecordingTellsWhetherTheSoundServerAnswers) {
  change([](AppConfig& c) { c.openaiApiKey = "sk-test"; });
  const auto failing = makeControllerWithASwitch();
  desktop->playing = fromAPlayer("Strobe", "deadmau5");
  auto suggest = [&] {
    auto outcome = run(controller->suggestTracks());
    EXPECT_TRUE(outcome.hasValue()) << describe(outcome.error());
  };
  const struct {
    bool recordingRuns;
    const char* missing;
  } steps[] = {{false, "soundServer"}, {true, ""}};
  size_t changes = 0;
  for (const auto& step : steps) {
    soundServer->answering = step.recordingRuns;
    if (step.recordingRuns)
      std::filesystem::remove(failing);
    else
      std::ofstream(failing).put('x');
    suggest();
    ASSERT_TRUE(waitFor(stateChanged, ++changes)) << step.missing;
    EXPECT_EQ(controller->getState().audioAnalysisMissing, step.missing);
  }
  EXPECT_EQ(recordings(), 2u);
}

// Quitting while the sound server is asked ends the question with the
// controller, and nobody is told its answer.
TEST_F(OnAirAnalysisTest, QuittingDuringAQuestionToTheSoundServerLeavesNothingBehind) {
  makeController(audio(features(124, "F", "minor")));
  soundServer->answering = false;
  soundServer->hold();
  (void)controller->getState();
  ASSERT_TRUE(queue.runUntil([&] { return soundServer->inFlight == 1; }));
  controller.reset();
  EXPECT_EQ(soundServer->inFlight, 0) << "its thread was ended and joined";
  queue.runUntilIdle();
  EXPECT_EQ(sink->count(stateChanged), 0u);
}

} // namespace
} // namespace tunewright::testing
