// The dispatcher built by the desktop factory, answering from real MPRIS
// players on a private bus. No display is given, so no window of another
// test can take part.
#include "MprisPlayers.h"
#include "Platform/Linux/LinuxPlatformServices.h"
#include "Services/NowPlaying/DetectionEnvironment.h"
#include "Services/NowPlaying/NowPlayingDetector.h"
#include "Services/NowPlaying/NowPlayingError.h"
#include "support/NamedProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace tunewright {
namespace {

class DesktopDetectionTest : public ::testing::Test {
protected:
  testing::MprisPlayers players;
  testing::TempDir home;

  std::unique_ptr<NowPlayingDetector> detector() {
    auto services = linux_desktop::makeLinuxServices(linux_desktop::LinuxServicesOptions{players.address(), ":4242"});
    auto environment = DetectionEnvironment::ofThisProcess(services);
    environment.home = home.path();
    return std::make_unique<NowPlayingDetector>(standardSources(environment));
  }
};

const std::vector<std::string> track = {"--title", "One More Time", "--artist", "Daft Punk", "--album", "Discovery"};

std::vector<std::string> with(std::vector<std::string> options, std::vector<std::string> more) {
  options.insert(options.end(), more.begin(), more.end());
  return options;
}

struct LabelCase {
  const char* label;
  std::vector<std::string> options;
  std::string source;
};

class SourceLabels : public DesktopDetectionTest, public ::testing::WithParamInterface<LabelCase> {};

TEST_P(SourceLabels, APlayingPlayerIsTheCurrentTrackWithItsLabel) {
  ASSERT_NO_FATAL_FAILURE(players.start("aaa.paused", with(track, {"--status", "Paused", "--title", "Other"})));
  ASSERT_NO_FATAL_FAILURE(players.start("twplayer", GetParam().options));
  EXPECT_EQ(detector()->current(), (NowPlayingTrack{"One More Time", "Daft Punk", "Discovery", "", 0, "",
                                                    GetParam().source, "macOS media session"}));
}

INSTANTIATE_TEST_SUITE_P(
    Players, SourceLabels,
    ::testing::Values(LabelCase{"Spotify", with(track, {"--desktop-entry", "spotify"}), "macOS media"},
                      LabelCase{"Chrome", with(track, {"--desktop-entry", "google-chrome"}), "Chrome"},
                      LabelCase{"Chromium", with(track, {"--desktop-entry", "chromium"}), "Chrome"},
                      LabelCase{"OtherDesktopEntry", with(track, {"--desktop-entry", "org.gnome.Rhythmbox3"}),
                                "org.gnome.Rhythmbox3"},
                      LabelCase{"NoDesktopEntry", track, "twplayer"}),
    [](const auto& test) { return std::string(test.param.label); });

TEST_F(DesktopDetectionTest, AnAlbumArtistStandsInForTheArtist) {
  ASSERT_NO_FATAL_FAILURE(players.start("twplayer", {"--title", "Song", "--album-artist", "Various"}));
  EXPECT_EQ(detector()->current().artist, "Various");
}

TEST_F(DesktopDetectionTest, NothingPlayingIsNoActiveSession) {
  for (auto options :
       {with(track, {"--status", "Paused"}), std::vector<std::string>{"--title", "No artist"},
        std::vector<std::string>{"--mode", "silent"}, std::vector<std::string>{"--mode", "wrong-status"}}) {
    testing::MprisPlayers own;
    ASSERT_NO_FATAL_FAILURE(own.start("twplayer", options));
    auto services = linux_desktop::makeLinuxServices(linux_desktop::LinuxServicesOptions{own.address(), ":4242"});
    auto environment = DetectionEnvironment::ofThisProcess(services);
    environment.home = home.path();
    try {
      std::make_unique<NowPlayingDetector>(standardSources(environment))->current();
      ADD_FAILURE() << "a track for " << options.back();
    } catch (const NowPlayingError& e) {
      EXPECT_EQ(e.kind(), NowPlayingError::Kind::noActiveSession) << options.back();
    }
  }
}

// A process named spotify makes the dispatcher ask the Spotify player directly.
TEST_F(DesktopDetectionTest, SpotifyIsAskedDirectlyAndItsPauseIsReported) {
  testing::NamedProcess spotify("spotify");
  ASSERT_NO_FATAL_FAILURE(players.start("spotify", with(track, {"--desktop-entry", "spotify"})));
  EXPECT_EQ(detector()->current(), (NowPlayingTrack{"One More Time", "Daft Punk", "Discovery", "", 0, "", "macOS media",
                                                    "macOS media session"}));

  testing::MprisPlayers pausedBus;
  ASSERT_NO_FATAL_FAILURE(pausedBus.start("spotify", with(track, {"--status", "Paused"})));
  auto services = linux_desktop::makeLinuxServices(linux_desktop::LinuxServicesOptions{pausedBus.address(), ":4242"});
  auto environment = DetectionEnvironment::ofThisProcess(services);
  environment.home = home.path();
  try {
    std::make_unique<NowPlayingDetector>(standardSources(environment))->current();
    ADD_FAILURE() << "no error";
  } catch (const NowPlayingError& e) {
    EXPECT_EQ(e.kind(), NowPlayingError::Kind::playbackPaused);
    EXPECT_EQ(std::string(e.what()), "Spotify is paused. Start playback and try again.");
  }
}

TEST(DesktopDetectionWithoutDesktop, NoBusAndNoDisplayIsNoActiveSession) {
  testing::TempDir home;
  auto services = linux_desktop::makeLinuxServices(
      linux_desktop::LinuxServicesOptions{"unix:path=/nonexistent/tunewright-bus", ":4242"});
  auto environment = DetectionEnvironment::ofThisProcess(services);
  environment.home = home.path();
  EXPECT_THROW(std::make_unique<NowPlayingDetector>(standardSources(environment))->current(), NowPlayingError);
}

} // namespace
} // namespace tunewright
