#include "Services/NowPlaying/StreamingAppDetector.h"

#include "Services/NowPlaying/DetectionEnvironment.h"
#include "Services/NowPlaying/NowPlayingError.h"
#include "fakes/FakePlayerScripting.h"

#include <gtest/gtest.h>

namespace tunewright {
namespace {

using testing::FakePlayerScripting;

const StreamingQuery spotify{"Spotify", {"Spotify"}, "macOS media", "macOS media session"};

class StreamingAppDetectorTest : public ::testing::Test {
protected:
  std::shared_ptr<FakePlayerScripting> scripting = std::make_shared<FakePlayerScripting>();
  DetectionEnvironment environment = running(true);

  DetectionEnvironment running(bool runs) {
    DetectionEnvironment e;
    e.pgrep = runs ? "/bin/true" : "/bin/false"; // stands in for pgrep's exit status
    e.playerScripting = scripting;
    return e;
  }
};

TEST_F(StreamingAppDetectorTest, APlayerThatDoesNotRunIsNeverAddressed) {
  scripting->trackAnswer = {0,
                            "A\x1E"
                            "B\x1E"
                            "C",
                            ""};
  EXPECT_FALSE(StreamingAppDetector::current(running(false), spotify));
  EXPECT_TRUE(scripting->runs.empty());
}

TEST_F(StreamingAppDetectorTest, TrackAnswers) {
  struct Case {
    std::string output;
    std::optional<NowPlayingTrack> track;
  };
  auto track = [](std::string title, std::string artist, std::string album) {
    return NowPlayingTrack{title, artist, album, "", 0, "", "macOS media", "macOS media session"};
  };
  const Case cases[] = {
      {" One More Time \x1E Daft Punk\x1E\nDiscovery \n", track("One More Time", "Daft Punk", "Discovery")},
      {"STATE:paused", std::nullopt},
      {"  STATE:paused\n", std::nullopt},
      {"", std::nullopt},
      {"Title\x1E\x1E"
       "Album",
       std::nullopt}, // empty artist: two pieces
      {"Title\x1E"
       "Artist",
       std::nullopt},
      {"\x1ETitle\x1E"
       "Artist\x1E"
       "Album",
       track("Title", "Artist", "Album")},
      {"T\x1E"
       "A\x1E"
       "B\x1E"
       "C",
       track("T", "A",
             "B\x1E"
             "C")}, // at most three pieces
      {"T\x1E"
       "A\x1E"
       "\xff",
       std::nullopt}, // undecodable output is empty
  };
  for (const auto& c : cases) {
    scripting->trackAnswer = {0, c.output, ""};
    EXPECT_EQ(StreamingAppDetector::current(environment, spotify), c.track) << c.output;
  }
  EXPECT_EQ(scripting->runs.front(), std::pair(PlayerScript::track, std::string("Spotify")));
}

TEST_F(StreamingAppDetectorTest, ARefusalIsAutomationDeniedForTheMediaPlayer) {
  for (const char* error :
       {"execution error: Not authorized to send Apple events to Spotify.", "Spotify got an error: (-1743)"}) {
    scripting->trackAnswer = {1, "", error};
    try {
      StreamingAppDetector::current(environment, spotify);
      ADD_FAILURE() << "no error for " << error;
    } catch (const NowPlayingError& e) {
      EXPECT_EQ(e.kind(), NowPlayingError::Kind::automationDenied);
      EXPECT_EQ(e.app(), "the media player");
    }
  }
}

TEST_F(StreamingAppDetectorTest, OtherFailuresAreLoggedAndGiveNothing) {
  scripting->trackAnswer = {1, "ignored", " player exploded \n"};
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(StreamingAppDetector::current(environment, spotify));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Tunewright AppleScript error: player exploded\n");

  scripting->trackAnswer = {1, "", ""};
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(StreamingAppDetector::current(environment, spotify));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(StreamingAppDetectorTest, ARunnerThatCannotStartRaisesItsSystemError) {
  scripting->cannotStart = true;
  EXPECT_THROW(StreamingAppDetector::current(environment, spotify), std::system_error);
  EXPECT_FALSE(StreamingAppDetector::isPaused(environment, "Spotify"));
}

TEST_F(StreamingAppDetectorTest, PausedOnlyWhenThePlayerSaysYes) {
  struct Case {
    PlayerScriptAnswer answer;
    bool paused;
  };
  const Case cases[] = {{{0, "yes", ""}, true},  {{0, " yes\n", ""}, true},     {{0, "no", ""}, false},
                        {{0, "YES", ""}, false}, {{1, "yes", "failed"}, false}, {{1, "", "Not authorized"}, false}};
  for (const auto& c : cases) {
    scripting->pauseAnswer = c.answer;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(StreamingAppDetector::isPaused(environment, "Music"), c.paused) << c.answer.output;
    ::testing::internal::GetCapturedStderr();
  }
  EXPECT_EQ(scripting->runs.back(), std::pair(PlayerScript::pause, std::string("Music")));
}

TEST_F(StreamingAppDetectorTest, WithoutPlayerQueriesNothingIsFound) {
  environment.playerScripting = nullptr;
  EXPECT_FALSE(StreamingAppDetector::current(environment, spotify));
  EXPECT_FALSE(StreamingAppDetector::isPaused(environment, "Spotify"));
}

} // namespace
} // namespace tunewright
