/*
 * Checks how NowPlayingDetector picks one track from many sources: the order in which it asks
 * them, which failures it passes over and which end the search, and what it reports when nothing
 * plays. A Scene holds switches and fake readers, and sources() wraps them in callables that log
 * each question, so a test can compare the answer and the path to it. The callables look at the
 * Scene when called, so a test may change it between two calls of one detector. The rekordbox
 * tests follow deck clocks from one poll to the next, then test deck selection directly on
 * vectors.
 */
#include "Services/NowPlaying/NowPlayingDetector.h"

#include "Services/NowPlaying/NowPlayingError.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace tunewright {
namespace {

NowPlayingTrack trackNamed(const std::string& title, const std::string& source = "test") {
  return NowPlayingTrack{title, "Artist", "", "", 0, "", source, source + " detection"};
}

// The artist is derived from the title, so two decks built with the same title share a
// fingerprint, whatever their clocks and heights.
RekordboxDeck deck(const std::string& title, int64_t elapsed, double top, std::string bpm = "128.00") {
  return RekordboxDeck{title, "Artist " + title, std::move(bpm), "8A", elapsed, top};
}

// Turns the NowPlayingError thrown by the call into its kind. An exception of another type is not
// caught here and goes on to the test.
template <typename F> NowPlayingError::Kind failureKind(F&& call) {
  try {
    call();
  } catch (const NowPlayingError& error) {
    return error.kind();
  }
  // The call returned normally. The failure is recorded first, so the test fails even if the kind
  // returned below happens to equal the expected one.
  ADD_FAILURE() << "no NowPlayingError";
  return NowPlayingError::Kind::noActiveSession;
}

// A desktop of fake sources that logs every question the dispatcher asks.
struct Scene {
  std::set<std::string> processes;
  bool mixxxApp = false, rekordboxApp = false, djayApp = false;
  // Lets one pass get different answers to the same question: {true, false} is running at first,
  // gone when asked again. Once the list is used up, rekordboxApp answers.
  std::vector<bool> rekordboxAnswers; ///< answered first, one per question
  // An unset reader stands for an absent source: the media session then answers nullopt, the
  // others throw noActiveSession.
  TrackReader mixxx, djay, mediaSession, virtualDJ, serato;
  DeckReader decks;
  std::map<std::string, TrackReader> players;
  std::set<std::string> paused;
  std::vector<std::string> log;

  // The callables hold the address of this Scene, and some hold references to its members, so the
  // Scene must stay in place for as long as a detector built from them is used.
  NowPlayingSources sources() {
    NowPlayingSources s;
    s.streamingSource = "macOS media";
    s.streamingDetection = "macOS media session";
    s.isRunning = [this](const std::vector<std::string>& names) {
      std::string entry = "isRunning";
      for (const auto& name : names) entry += " " + name;
      log.push_back(entry);
      for (const auto& name : names)
        if (processes.count(name)) return true;
      return false;
    };
    s.mixxxApplication = probe("mixxxApplication", mixxxApp);
    s.rekordboxApplication = [this] {
      log.push_back("rekordboxApplication");
      if (rekordboxAnswers.empty()) return rekordboxApp;
      bool answer = rekordboxAnswers.front();
      rekordboxAnswers.erase(rekordboxAnswers.begin());
      return answer;
    };
    s.djayApplication = probe("djayApplication", djayApp);
    s.mixxx = reader("mixxx", mixxx);
    s.djay = reader("djay", djay);
    s.mediaSession = [this]() -> std::optional<NowPlayingTrack> { // throws only a pause
      log.push_back("mediaSession");
      return mediaSession ? mediaSession() : std::nullopt;
    };
    s.virtualDJ = reader("virtualDJ", virtualDJ);
    s.serato = reader("serato", serato);
    s.rekordboxDecks = [this] {
      log.push_back("rekordboxDecks");
      if (!decks) throw NowPlayingError::noActiveSession();
      return decks();
    };
    s.streaming = [this](const StreamingQuery& query) -> std::optional<NowPlayingTrack> {
      log.push_back("streaming " + query.appName);
      // The detector has to hand on the two strings set at the top of this function and use the
      // app name as the one process name.
      EXPECT_EQ(query.processNames, std::vector<std::string>{query.appName});
      EXPECT_EQ(query.source, "macOS media");
      EXPECT_EQ(query.detection, "macOS media session");
      auto player = players.find(query.appName);
      if (player == players.end()) return std::nullopt;
      return player->second();
    };
    s.isPaused = [this](const std::string& appName) {
      log.push_back("isPaused " + appName);
      return paused.count(appName) > 0;
    };
    return s;
  }

  ApplicationProbe probe(std::string name, bool& answer) {
    return [this, name, &answer] {
      log.push_back(name);
      return answer;
    };
  }
  TrackReader reader(std::string name, TrackReader& inner) {
    return [this, name, &inner]() -> std::optional<NowPlayingTrack> {
      log.push_back(name);
      if (!inner) throw NowPlayingError::noActiveSession();
      return inner();
    };
  }
};

TrackReader failing() {
  return []() -> std::optional<NowPlayingTrack> { throw std::runtime_error("reader broke"); };
}
TrackReader giving(const std::string& title) {
  return [title]() -> std::optional<NowPlayingTrack> { return trackNamed(title); };
}

// The full order of a pass without a result. Mixxx is looked up by process first and by
// application second, rekordbox and djay the other way round. The last two entries come after the
// search: they find out which players run before any is asked whether it is paused.
const std::vector<std::string> askedWhenNothingRuns = {"isRunning mixxx Mixxx",
                                                       "mixxxApplication",
                                                       "rekordboxApplication",
                                                       "isRunning rekordbox",
                                                       "djayApplication",
                                                       "isRunning djay djay Pro djayapp",
                                                       "streaming Spotify",
                                                       "streaming Music",
                                                       "mediaSession",
                                                       "virtualDJ",
                                                       "serato",
                                                       "isRunning Spotify",
                                                       "isRunning Music"};

TEST(NowPlayingDetectorTest, NothingRunningAsksEverySourceInOrderThenNoActiveSession) {
  Scene scene;
  NowPlayingDetector detector(scene.sources());
  EXPECT_EQ(failureKind([&] { detector.current(); }), NowPlayingError::Kind::noActiveSession);
  EXPECT_EQ(scene.log, askedWhenNothingRuns);
}

TEST(NowPlayingDetectorTest, EmptySlotsCountAsAbsentSources) {
  // No slot is filled, so the detector has to test a slot before calling it. A pass over empty
  // slots ends like one where nothing runs.
  NowPlayingDetector detector(NowPlayingSources{});
  EXPECT_EQ(failureKind([&] { detector.current(); }), NowPlayingError::Kind::noActiveSession);
}

TEST(NowPlayingDetectorTest, TheSecondTestOfAnEitherOrIsMadeOnlyWhenTheFirstFails) {
  Scene scene;
  // Both are found by process. Mixxx is asked by process first, so mixxxApplication stays out of
  // the log; djayApplication is asked first and says no, so the process test follows.
  scene.processes = {"Mixxx", "djay Pro"};
  scene.rekordboxApp = false;
  scene.mixxx = failing();
  scene.djay = giving("djay track");
  NowPlayingDetector detector(scene.sources());
  EXPECT_EQ(detector.current().title, "djay track");
  EXPECT_EQ(scene.log,
            (std::vector<std::string>{"isRunning mixxx Mixxx", "mixxx", "rekordboxApplication", "isRunning rekordbox",
                                      "djayApplication", "isRunning djay djay Pro djayapp", "djay"}));
  scene.log.clear();
  // Now no process matches and both application probes say yes: mixxxApplication joins the log and
  // the djay process test drops out.
  scene.processes.clear();
  scene.mixxxApp = true;
  scene.djayApp = true;
  EXPECT_EQ(detector.current().title, "djay track");
  EXPECT_EQ(scene.log,
            (std::vector<std::string>{"isRunning mixxx Mixxx", "mixxxApplication", "mixxx", "rekordboxApplication",
                                      "isRunning rekordbox", "djayApplication", "djay"}));
}

TEST(NowPlayingDetectorTest, FailingApplicationReadersAreIgnoredAndTheNextSourceIsTried) {
  Scene scene;
  scene.processes = {"mixxx", "djay"};
  scene.mixxx = failing();
  scene.djay = failing();
  scene.virtualDJ = failing();
  scene.serato = giving("serato track");
  NowPlayingDetector detector(scene.sources());
  EXPECT_EQ(detector.current().title, "serato track");

  scene.serato = failing();
  EXPECT_EQ(failureKind([&] { detector.current(); }), NowPlayingError::Kind::noActiveSession);
}

// A source's own failure is no "not here": it is passed over as well, but
// the reason reaches the log, once however many passes meet it; a fault of
// this program says it is one.
TEST(NowPlayingDetectorTest, AReadersFailureIsLoggedOnceWithItsReason) {
  struct Case {
    TrackReader reader;
    const char* logged;
  };
  // std::out_of_range is a std::logic_error and is reported as a fault of the program, unlike the
  // runtime_error. The thrown int has no what(), so a fixed text takes the place of the reason.
  const Case cases[] = {
      {failing(), "Tunewright: a now-playing source failed and was passed over: reader broke\n"},
      {[]() -> std::optional<NowPlayingTrack> { throw std::out_of_range("vector::at"); },
       "Tunewright: a now-playing source met a fault of this program and was passed over (please report it): "
       "vector::at\n"},
      {[]() -> std::optional<NowPlayingTrack> { throw 42; },
       "Tunewright: a now-playing source met a fault of this program and was passed over (please report it): an "
       "exception that is no std::exception\n"},
  };
  for (const auto& c : cases) {
    Scene scene;
    scene.serato = c.reader;
    NowPlayingDetector detector(scene.sources());
    ::testing::internal::CaptureStderr();
    // Three passes on one detector meet the same failure, yet the captured text must equal a
    // single report, so a repeated one would fail the comparison.
    for (int pass = 0; pass < 3; ++pass)
      EXPECT_EQ(failureKind([&] { detector.current(); }), NowPlayingError::Kind::noActiveSession);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.logged);
  }
}

// Nothing on air is an answer of the pass, with the reason the user is told.
TEST(NowPlayingDetectorTest, DetectAnswersNothingOnAirWithItsReasonWithoutAnError) {
  Scene scene;
  NowPlayingDetector detector(scene.sources());
  // detect() returns the outcome that current() would throw. In the three answers below, either
  // track or nothing is set, not both.
  Detection answer = detector.detect();
  EXPECT_FALSE(answer.track);
  ASSERT_TRUE(answer.nothing);
  EXPECT_EQ(answer.nothing->kind(), NowPlayingError::Kind::noActiveSession);

  scene.serato = []() -> std::optional<NowPlayingTrack> { throw NowPlayingError::playbackPaused("Serato"); };
  NowPlayingDetector paused(scene.sources());
  answer = paused.detect();
  EXPECT_FALSE(answer.track);
  ASSERT_TRUE(answer.nothing);
  EXPECT_EQ(answer.nothing->kind(), NowPlayingError::Kind::playbackPaused);
  EXPECT_EQ(answer.nothing->app(), "Serato");

  scene.serato = giving("serato");
  answer = NowPlayingDetector(scene.sources()).detect();
  EXPECT_EQ(answer.track, trackNamed("serato"));
  EXPECT_FALSE(answer.nothing);
}

TEST(NowPlayingDetectorTest, EachSourceEndsTheSearchWithItsTrackUnchanged) {
  struct Case {
    const char* name;
    std::function<void(Scene&)> arrange;
    size_t asked; // entries of the log up to and including the answering source
  };
  // The count follows from the place in the order. Spotify takes two questions for Mixxx, two for
  // rekordbox, two for djay and its own query, 7 in all. For djay it is 6, because its application
  // probe says yes and the process test is skipped.
  const Case cases[] = {
      {"mixxx", [](Scene& s) { s.processes = {"mixxx"}, s.mixxx = giving("mixxx"); }, 2},
      {"djay", [](Scene& s) { s.djayApp = true, s.djay = giving("djay"); }, 6},
      {"Spotify", [](Scene& s) { s.players["Spotify"] = giving("Spotify"); }, 7},
      {"Music", [](Scene& s) { s.players["Music"] = giving("Music"); }, 8},
      {"media", [](Scene& s) { s.mediaSession = giving("media"); }, 9},
      {"virtualDJ", [](Scene& s) { s.virtualDJ = giving("virtualDJ"); }, 10},
      {"serato", [](Scene& s) { s.serato = giving("serato"); }, 11},
  };
  for (const auto& c : cases) {
    Scene scene;
    c.arrange(scene);
    NowPlayingDetector detector(scene.sources());
    EXPECT_EQ(detector.current(), trackNamed(c.name)) << c.name;
    EXPECT_EQ(scene.log.size(), c.asked) << c.name;
    if (!scene.log.empty()) {
      EXPECT_EQ(scene.log.back().find("isRunning"), std::string::npos) << c.name;
    }
  }
}

TEST(NowPlayingDetectorTest, WhileRekordboxRunsItsErrorsAreFinal) {
  // The second error is the one by which other sources say they are absent, and there it is passed
  // over. From a running rekordbox it ends the pass as well.
  const std::pair<NowPlayingError, NowPlayingError::Kind> errors[] = {
      {NowPlayingError::accessibilityDenied("rekordbox"), NowPlayingError::Kind::accessibilityDenied},
      {NowPlayingError::noActiveSession(), NowPlayingError::Kind::noActiveSession},
  };
  for (const auto& [error, kind] : errors) {
    Scene scene;
    scene.processes = {"rekordbox"};
    scene.players["Spotify"] = giving("spotify plays");
    scene.serato = giving("serato plays");
    scene.decks = [error]() -> std::vector<RekordboxDeck> { throw error; };
    NowPlayingDetector detector(scene.sources());
    try {
      detector.current();
      ADD_FAILURE() << "no error";
    } catch (const NowPlayingError& raised) {
      EXPECT_EQ(raised.kind(), kind);
      EXPECT_STREQ(raised.what(), error.what());
    }
    EXPECT_EQ(scene.log.back(), "rekordboxDecks") << "no later source is asked";
  }
}

TEST(NowPlayingDetectorTest, MixxxFailingWithRekordboxRunningGivesTheRekordboxTrack) {
  Scene scene;
  scene.processes = {"mixxx"};
  scene.rekordboxApp = true;
  scene.mixxx = failing();
  scene.decks = [] { return std::vector<RekordboxDeck>{deck("Deck Track", 83, 100)}; };
  NowPlayingDetector detector(scene.sources());
  EXPECT_EQ(detector.current(), (NowPlayingTrack{"Deck Track", "Artist Deck Track", "", "", 128, "8A", "rekordbox",
                                                 "rekordbox deck metadata"}));
}

TEST(NowPlayingDetectorTest, RefusedPlayerQueryEndsTheSearch) {
  // For Music, the Spotify query runs first and finds no entry. In both rounds the media session
  // has a track but must not be reached, since a refusal is final.
  for (const char* player : {"Spotify", "Music"}) {
    Scene scene;
    scene.players[player] = []() -> std::optional<NowPlayingTrack> {
      throw NowPlayingError::automationDenied("the media player");
    };
    scene.mediaSession = giving("media session track");
    NowPlayingDetector detector(scene.sources());
    try {
      detector.current();
      ADD_FAILURE() << "no error";
    } catch (const NowPlayingError& error) {
      EXPECT_EQ(error.kind(), NowPlayingError::Kind::automationDenied);
      EXPECT_EQ(error.app(), "the media player");
    }
    EXPECT_EQ(scene.log.back(), std::string("streaming ") + player);
  }
}

TEST(NowPlayingDetectorTest, PlayerQueryThatCannotStartPassesItsSystemErrorThrough) {
  Scene scene;
  // std::system_error derives from std::runtime_error, the type that failing() throws and that is
  // passed over from an application reader. From a player query it leaves current() instead.
  scene.players["Spotify"] = []() -> std::optional<NowPlayingTrack> {
    throw std::system_error(ENOENT, std::generic_category(), "player query");
  };
  NowPlayingDetector detector(scene.sources());
  EXPECT_THROW(detector.current(), std::system_error);
}

TEST(NowPlayingDetectorTest, APausedRunningPlayerIsReportedWhenNothingPlays) {
  struct Case {
    std::set<std::string> processes, paused;
    std::string pausedPlayer; ///< empty: no pause reported
  };
  const Case cases[] = {
      {{"Spotify"}, {"Spotify"}, "Spotify"},
      {{"Spotify", "Music"}, {"Spotify", "Music"}, "Spotify"},
      {{"Spotify", "Music"}, {"Music"}, "Music"},
      {{"Music"}, {"Music"}, "Music"},
      {{}, {"Spotify", "Music"}, ""}, // paused but not running: not asked
      {{"Spotify", "Music"}, {}, ""},
  };
  for (const auto& c : cases) {
    Scene scene;
    scene.processes = c.processes;
    scene.paused = c.paused;
    NowPlayingDetector detector(scene.sources());
    try {
      detector.current();
      ADD_FAILURE() << "no error";
    } catch (const NowPlayingError& error) {
      if (!c.pausedPlayer.empty()) {
        EXPECT_EQ(error.kind(), NowPlayingError::Kind::playbackPaused);
        EXPECT_EQ(std::string(error.what()), c.pausedPlayer + " is paused. Start playback and try again.");
      } else {
        EXPECT_EQ(error.kind(), NowPlayingError::Kind::noActiveSession);
      }
    }
    // A player may be asked about a pause only if it runs. The row with both paused and neither
    // running is the one that would break this.
    for (const auto& entry : scene.log) {
      if (entry == "isPaused Spotify") {
        EXPECT_TRUE(c.processes.count("Spotify"));
      }
      if (entry == "isPaused Music") {
        EXPECT_TRUE(c.processes.count("Music"));
      }
    }
  }
}

// A reader that finds its player paused says so; the pass goes on, and names
// the player only when no source has a track (Spotify's and Music's own answers first).
TEST(NowPlayingDetectorTest, APauseAReaderReportsIsNamedWhenNothingElsePlays) {
  auto pausing = [](const char* app) {
    return [app]() -> std::optional<NowPlayingTrack> { throw NowPlayingError::playbackPaused(app); };
  };
  struct Case {
    const char* label;
    bool mixxxPaused, sessionPaused, spotifyPaused, seratoPlays;
    std::string expected; ///< a title, or the paused player's message
  };
  // Of two pauses reported by readers the first one met is named, and Mixxx is asked before the
  // media session. Spotify's own answer comes later in the pass and still goes first.
  const Case cases[] = {
      {"MixxxAlone", true, false, false, false, "Mixxx is paused. Start playback and try again."},
      {"MixxxBeforeTheSession", true, true, false, false, "Mixxx is paused. Start playback and try again."},
      {"TheSession", false, true, false, false, "mpv is paused. Start playback and try again."},
      {"SpotifysOwnAnswerFirst", true, true, true, false, "Spotify is paused. Start playback and try again."},
      {"ALaterSourceStillPlays", true, true, false, true, "Played"},
  };
  for (const auto& c : cases) {
    Scene scene;
    // Mixxx runs in every case, so its reader is asked even when unset; it then throws
    // noActiveSession, which leaves no pause to name.
    scene.processes = {"mixxx", "Spotify"};
    scene.mixxx = c.mixxxPaused ? pausing("Mixxx") : TrackReader();
    if (c.sessionPaused) scene.mediaSession = pausing("mpv");
    if (c.spotifyPaused) scene.paused = {"Spotify"};
    if (c.seratoPlays) scene.serato = giving("Played");
    NowPlayingDetector detector(scene.sources());
    try {
      // A track where a pause is expected fails here, since no title used equals the message. A
      // pause where a track is expected fails on the text in the handler.
      EXPECT_EQ(detector.current().title, c.expected) << c.label;
    } catch (const NowPlayingError& error) {
      EXPECT_EQ(error.kind(), NowPlayingError::Kind::playbackPaused) << c.label;
      EXPECT_EQ(std::string(error.what()), c.expected) << c.label;
    }
  }
}

TEST(NowPlayingDetectorTest, SpotifyPauseIsAskedBeforeMusic) {
  Scene scene;
  scene.processes = {"Spotify", "Music"};
  scene.paused = {"Spotify", "Music"};
  NowPlayingDetector detector(scene.sources());
  EXPECT_EQ(failureKind([&] { detector.current(); }), NowPlayingError::Kind::playbackPaused);
  // Spotify's answer settles the matter, so Music is not asked although it is paused too.
  EXPECT_EQ(std::count(scene.log.begin(), scene.log.end(), "isPaused Music"), 0);
}

// The rekordbox memory across polls.
class RekordboxMemory : public ::testing::Test {
protected:
  // This runs after detector has been built, which works because the application probe reads the
  // flag when it is asked.
  RekordboxMemory() { scene.rekordboxApp = true; }

  // One poll with these decks on screen; the title reported, or "" for noActiveSession.
  std::string poll(std::vector<RekordboxDeck> decks) {
    scene.decks = [decks] { return decks; };
    try {
      return detector.current().title;
    } catch (const NowPlayingError& error) {
      EXPECT_EQ(error.kind(), NowPlayingError::Kind::noActiveSession);
      return "";
    }
  }

  // Must be declared before detector: members are built in this order, and detector takes its
  // sources from scene. Destruction runs the other way, so the callables do not outlive what they
  // point to.
  Scene scene;
  NowPlayingDetector detector{scene.sources()};
};

TEST_F(RekordboxMemory, FirstReadChoosesTheDeckWhoseClockIsAboveZero) {
  // With nothing remembered there is no movement to compare, so a clock above zero is enough: B at
  // 83 qualifies, A at 0 does not.
  EXPECT_EQ(poll({deck("A", 0, 100), deck("B", 83, 300)}), "B");
}

TEST_F(RekordboxMemory, PausedDecksReportTheLastTrackOnceThenNothingUntilAClockMoves) {
  // A is chosen at 10, moves to 11, then stands still. The first standstill is bridged by the last
  // track, the following ones give nothing, until B goes from 0 to 1.
  EXPECT_EQ(poll({deck("A", 10, 100), deck("B", 0, 300)}), "A");
  EXPECT_EQ(poll({deck("A", 11, 100), deck("B", 0, 300)}), "A");
  EXPECT_EQ(poll({deck("A", 11, 100), deck("B", 0, 300)}), "A") << "first read without a moving clock";
  EXPECT_EQ(poll({deck("A", 11, 100), deck("B", 0, 300)}), "");
  EXPECT_EQ(poll({deck("A", 11, 100), deck("B", 0, 300)}), "");
  EXPECT_EQ(poll({deck("A", 11, 100), deck("B", 1, 300)}), "B");
}

TEST_F(RekordboxMemory, FallbackFindsNothingWhenTheLastTrackIsNoLongerLoaded) {
  EXPECT_EQ(poll({deck("A", 10, 100)}), "A");
  // C is new and stands at 0, so no deck is moving, and the fallback looks in vain for A's
  // fingerprint.
  EXPECT_EQ(poll({deck("C", 0, 100)}), "");
}

TEST_F(RekordboxMemory, AJustLoadedDeckIsNotChosenOnItsFirstRead) {
  EXPECT_EQ(poll({deck("A", 10, 100)}), "A");
  // New has no remembered clock, so its 5 proves no movement yet. This read stores it; on the next
  // one 5 to 6 counts, and 6 is below A's 12.
  EXPECT_EQ(poll({deck("A", 11, 100), deck("New", 5, 300)}), "A");
  EXPECT_EQ(poll({deck("A", 12, 100), deck("New", 6, 300)}), "New") << "both moved: the smaller clock";
}

TEST_F(RekordboxMemory, ClockThatRunsBackwardsCountsAsMoving) {
  EXPECT_EQ(poll({deck("A", 10, 100), deck("B", 50, 300)}), "A");
  // B jumps from 50 to 3 while A stays at 10. Any difference from the remembered clock is
  // movement, not just an increase.
  EXPECT_EQ(poll({deck("A", 10, 100), deck("B", 3, 300)}), "B");
}

TEST_F(RekordboxMemory, FailedScreenReadLeavesTheMemoryAsItWas) {
  EXPECT_EQ(poll({deck("A", 10, 100)}), "A");
  // The reader throws before there are decks to compare, so the single fallback is not used up.
  // The next poll sees A at 10 again, finds no movement and answers from that fallback.
  scene.decks = []() -> std::vector<RekordboxDeck> { throw NowPlayingError::accessibilityDenied("rekordbox"); };
  EXPECT_EQ(failureKind([&] { detector.current(); }), NowPlayingError::Kind::accessibilityDenied);
  EXPECT_EQ(poll({deck("A", 10, 100)}), "A") << "the fallback still knows A";
}

TEST_F(RekordboxMemory, RekordboxGoneAtTheRecheckResetsTheMemory) {
  EXPECT_EQ(poll({deck("A", 10, 100)}), "A");
  scene.rekordboxAnswers = {true, false}; // seen by the first test, gone at the re-check
  // The second rekordboxApplication answer is false and no process is listed, so both halves of
  // the re-check fail and the poll ends without a track.
  EXPECT_EQ(poll({deck("A", 10, 100)}), "");
  EXPECT_EQ(scene.log.back(), "isRunning rekordbox") << "nothing after the failed re-check";
  // With the memory cleared, a deck at 0:00 is neither chosen nor found by the fallback.
  EXPECT_EQ(poll({deck("A", 0, 100)}), "");
}

TEST_F(RekordboxMemory, MemoryStaysWhileRekordboxIsNotRunningAtAll) {
  EXPECT_EQ(poll({deck("A", 10, 100)}), "A");
  // Here rekordbox is absent at the first test already, so the memory is left alone, and the
  // remembered 10 makes a later 0 count as a change. After a failed re-check the same 0 finds
  // nothing.
  scene.rekordboxApp = false;
  EXPECT_EQ(poll({}), "");
  scene.rekordboxApp = true;
  EXPECT_EQ(poll({deck("A", 0, 100)}), "A") << "the clock moved from the remembered 0:10";
}

TEST_F(RekordboxMemory, DecksSharingAFingerprintDoNotFailTheRead) {
  // Both decks have one fingerprint, so a memory keyed by it meets two clocks, 10 and 20, for one
  // key. The read has to accept that.
  EXPECT_EQ(poll({deck("Same", 10, 100), deck("Same", 20, 300)}), "Same");
  EXPECT_EQ(poll({deck("Same", 11, 100), deck("Same", 21, 300)}), "Same");
}

TEST(RekordboxTrack, BpmTextIsReadAsADecimalNumber) {
  // The whole text must be a number: "12x" gives 0 and not 12.
  const std::pair<const char*, double> cases[] = {{"128.00", 128}, {"", 0}, {"12x", 0}, {"99.5", 99.5}};
  for (auto [bpm, expected] : cases) {
    Scene scene;
    scene.rekordboxApp = true;
    scene.decks = [bpm = std::string(bpm)] { return std::vector<RekordboxDeck>{deck("A", 5, 1, bpm)}; };
    NowPlayingDetector detector(scene.sources());
    EXPECT_EQ(detector.current().bpm, expected) << bpm;
  }
}

TEST(RekordboxSelection, ChoosesTheSmallestMovingClockThenTheHighestDeck) {
  using D = NowPlayingDetector;
  std::vector<RekordboxDeck> decks = {deck("A", 0, 100), deck("B", 83, 200), deck("C", 250, 300)};
  EXPECT_EQ(D::selectRekordboxDeck(decks, {})->title, "B");
  // Now a clock has to differ from its remembered value. B went from 80 to 83 and C from 240 to
  // 250, so both move and the smaller one wins; A has no entry and stays out.
  std::map<std::string, int64_t> previous = {{decks[1].fingerprint(), 80}, {decks[2].fingerprint(), 240}};
  EXPECT_EQ(D::selectRekordboxDeck(decks, previous)->title, "B");
  // B now stands still, which leaves C. Once C's entry is 250 as well, no deck moves and the
  // result is empty.
  previous[decks[1].fingerprint()] = 83;
  EXPECT_EQ(D::selectRekordboxDeck(decks, previous)->title, "C");
  previous[decks[2].fingerprint()] = 250;
  EXPECT_FALSE(D::selectRekordboxDeck(decks, previous));

  // A smaller top is higher on screen, so 100 beats 400. High and High2 tie on both values, and
  // the earlier one in the vector wins.
  std::vector<RekordboxDeck> level = {deck("Low", 60, 400), deck("High", 60, 100), deck("High2", 60, 100)};
  EXPECT_EQ(D::selectRekordboxDeck(level, {})->title, "High") << "equal clocks: higher on screen, then first";
  EXPECT_FALSE(D::selectRekordboxDeck({}, {}));
  EXPECT_FALSE(D::selectRekordboxDeck({deck("A", 0, 1)}, {}));
}

TEST(RekordboxSelection, DeckByFingerprintFindsTheFirstMatch) {
  using D = NowPlayingDetector;
  std::vector<RekordboxDeck> decks = {deck("A", 1, 100), deck("B", 2, 200), deck("B", 3, 300)};
  EXPECT_EQ(D::rekordboxDeckByFingerprint(decks, decks[1].fingerprint())->elapsed, 2);
  EXPECT_FALSE(D::rekordboxDeckByFingerprint(decks, ""));
  EXPECT_FALSE(D::rekordboxDeckByFingerprint({}, decks[0].fingerprint()));
  // fingerprint() lower-cases title and artist, the Ä included, and joins them with a NUL byte.
  // The length is spelled out below because a plain literal would end at that NUL: 5 bytes, the
  // NUL, and 7 for the artist in UTF-8, where ä takes two, make 13.
  RekordboxDeck shouting{"TITLE", "ÄRTIST", "", "", 0, 0};
  EXPECT_EQ(shouting.fingerprint(), std::string("title\0ärtist", 13));
}

TEST(NowPlayingDetectorConcurrency, OverlappingCallsApplyTheirSelectionsOneAfterTheOther) {
  // fetch_add gives each read a clock of its own, so no read repeats the value of another. Threads
  // may apply their reads out of order, which still counts as movement because a clock running
  // backwards does.
  auto clock = std::make_shared<std::atomic<int64_t>>(1);
  NowPlayingSources sources;
  sources.rekordboxApplication = [] { return true; };
  sources.rekordboxDecks = [clock] { return std::vector<RekordboxDeck>{deck("A", clock->fetch_add(1), 100)}; };
  NowPlayingDetector detector(sources);
  std::vector<std::thread> threads;
  std::atomic<int> found{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        // A poll without a track is accepted here. An exception of another type would leave the
        // thread function and end the process through std::terminate.
        try {
          if (detector.current().title == "A") ++found;
        } catch (const NowPlayingError&) {
        }
      }
    });
  // The threads use detector and found by reference, so they must be joined before either goes out
  // of scope.
  for (auto& thread : threads) thread.join();
  EXPECT_GT(found.load(), 0);
}

} // namespace
} // namespace tunewright
