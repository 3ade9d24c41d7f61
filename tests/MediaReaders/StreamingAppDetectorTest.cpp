/*
 * Runs StreamingAppDetector against a fake player and a fake process table, so the results depend
 * only on what each test sets up. A test stores the answer the fake is to give, calls current or
 * isPaused, then checks the returned track, the error raised or the text logged. The fixture and
 * its environment share one players object, so an answer set after the environment was built still
 * reaches the detector. The same object records which apps were asked about.
 */
#include "Services/NowPlaying/StreamingAppDetector.h"

#include "Services/NowPlaying/DetectionEnvironment.h"
#include "Services/NowPlaying/NowPlayingError.h"
#include "fakes/FakePlayerQueries.h"
#include "fakes/FakeProcessTable.h"

#include <gtest/gtest.h>

namespace tunewright {
namespace {

using testing::FakePlayerQueries;
using Outcome = PlayerAnswer::Outcome;

// The last two strings reappear as the last two fields of the expected track in TrackAnswers, so
// change them together.
const StreamingQuery spotify{"Spotify", {"Spotify"}, "macOS media", "macOS media session"};

class StreamingAppDetectorTest : public ::testing::Test {
protected:
  // Must stay declared before environment: members are initialised in this order, and
  // running(true) copies this pointer into the environment.
  std::shared_ptr<FakePlayerQueries> players = std::make_shared<FakePlayerQueries>();
  DetectionEnvironment environment = running(true);

  DetectionEnvironment running(bool runs) {
    DetectionEnvironment e;
    auto processes = testing::fakeProcesses();
    processes->everythingRuns = runs;
    e.processes = processes;
    e.playerQueries = players;
    return e;
  }
};

TEST_F(StreamingAppDetectorTest, APlayerThatDoesNotRunIsNeverAddressed) {
  // A playing answer is ready, so an empty result can only come from the process check, and the
  // empty asked list proves the player was left alone.
  players->answer = FakePlayerQueries::answering(PlaybackState::playing);
  EXPECT_FALSE(StreamingAppDetector::current(running(false), spotify));
  EXPECT_TRUE(players->asked.empty());
}

TEST_F(StreamingAppDetectorTest, TrackAnswers) {
  struct Case {
    const char* name;
    PlayerAnswer answer;
    std::optional<NowPlayingTrack> track;
  };
  auto track = [](std::string title, std::string artist, std::string album) {
    return NowPlayingTrack{title, artist, album, "", 0, "", "macOS media", "macOS media session"};
  };
  auto playing = [](std::string title, std::string artist, std::string album) {
    return FakePlayerQueries::answering(PlaybackState::playing, title, artist, album);
  };
  auto withAddress = [](PlayerAnswer answer, std::string address) {
    answer.player.address = std::move(address);
    return answer;
  };
  // Text is trimmed before it is judged, so an artist of " " counts as empty and still gives a
  // track, while an empty title beside an artist gives none. With no text at all the address is
  // used: "Daft%20Punk%20-%20Da%20Funk.mp3" is percent-decoded, loses its extension and splits at
  // " - " into artist and title. The byte 0xff cannot occur in UTF-8, so that title yields no
  // track.
  const Case cases[] = {
      {"trimmed", playing(" One More Time ", " Daft Punk", "\nDiscovery \n"),
       track("One More Time", "Daft Punk", "Discovery")},
      {"paused", FakePlayerQueries::answering(PlaybackState::paused), std::nullopt},
      {"stopped", FakePlayerQueries::answering(PlaybackState::stopped), std::nullopt},
      {"no player", FakePlayerQueries::failing(Outcome::noPlayer, ""), std::nullopt},
      {"empty artist", playing("Title", " ", "Album"), track("Title", "", "Album")},
      {"empty title", playing("", "Artist", "Album"), std::nullopt},
      {"only the address", withAddress(playing("", "", ""), "file:///m/Daft%20Punk%20-%20Da%20Funk.mp3"),
       track("Da Funk", "Daft Punk", "")},
      {"empty album", playing("Title", "Artist", ""), track("Title", "Artist", "")},
      {"undecodable title", playing("\xff", "Artist", "Album"), std::nullopt},
  };
  for (const auto& c : cases) {
    players->answer = c.answer;
    EXPECT_EQ(StreamingAppDetector::current(environment, spotify), c.track) << c.name;
  }
  EXPECT_EQ(players->asked.front(), "Spotify");
}

TEST_F(StreamingAppDetectorTest, ARefusalIsAutomationDeniedForTheMediaPlayer) {
  players->answer = FakePlayerQueries::failing(Outcome::refused, "not allowed");
  try {
    StreamingAppDetector::current(environment, spotify);
    // Reached only when current returns normally; without it a missing exception would pass
    // unnoticed.
    ADD_FAILURE() << "no error";
  } catch (const NowPlayingError& e) {
    EXPECT_EQ(e.kind(), NowPlayingError::Kind::automationDenied);
    EXPECT_EQ(e.app(), "the media player");
  }
}

TEST_F(StreamingAppDetectorTest, OtherFailuresAreLoggedAndGiveNothing) {
  // The log line is expected with the surrounding blanks trimmed and one newline added.
  players->answer = FakePlayerQueries::failing(Outcome::failed, " player exploded \n");
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(StreamingAppDetector::current(environment, spotify));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Tunewright AppleScript error: player exploded\n");

  // With an empty message not even the prefix is logged.
  players->answer = FakePlayerQueries::failing(Outcome::failed, "");
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(StreamingAppDetector::current(environment, spotify));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(StreamingAppDetectorTest, ARunnerThatCannotStartRaisesItsSystemError) {
  players->cannotStart = true;
  // The two calls differ here: current lets the system error out, while isPaused turns it into
  // false.
  EXPECT_THROW(StreamingAppDetector::current(environment, spotify), std::system_error);
  EXPECT_FALSE(StreamingAppDetector::isPaused(environment, "Spotify"));
}

TEST_F(StreamingAppDetectorTest, PausedOnlyWhenThePlayerSaysSo) {
  struct Case {
    PlayerAnswer answer;
    bool paused;
  };
  const Case cases[] = {{FakePlayerQueries::answering(PlaybackState::paused), true},
                        {FakePlayerQueries::answering(PlaybackState::playing), false},
                        {FakePlayerQueries::answering(PlaybackState::stopped), false},
                        {FakePlayerQueries::failing(Outcome::noPlayer, ""), false},
                        {FakePlayerQueries::failing(Outcome::failed, "failed"), false},
                        {FakePlayerQueries::failing(Outcome::refused, "refused"), false}};
  for (const auto& c : cases) {
    // The capture begun below has to end in the same pass, because googletest allows one stderr
    // capturer at a time. Its text is dropped, as only the result matters here.
    players->answer = c.answer;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(StreamingAppDetector::isPaused(environment, "Music"), c.paused) << int(c.answer.outcome);
    ::testing::internal::GetCapturedStderr();
  }
  EXPECT_EQ(players->asked.back(), "Music");
}

TEST_F(StreamingAppDetectorTest, WithoutPlayerQueriesNothingIsFound) {
  // A null playerQueries is a valid environment. Everything still counts as running, so the empty
  // results do not come from the process check.
  environment.playerQueries = nullptr;
  EXPECT_FALSE(StreamingAppDetector::current(environment, spotify));
  EXPECT_FALSE(StreamingAppDetector::isPaused(environment, "Spotify"));
}

} // namespace
} // namespace tunewright
