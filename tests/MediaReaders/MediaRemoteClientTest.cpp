#include "Services/NowPlaying/MediaRemoteClient.h"

#include "fakes/FakeMediaSession.h"

#include <gtest/gtest.h>

namespace tunewright {
namespace {

using namespace std::chrono_literals;
using testing::FakeMediaSession;

MediaInfo playingInfo() {
  return {{std::string(MediaInfoKey::title), std::string(" One More Time\n")},
          {std::string(MediaInfoKey::artist), std::string("Daft Punk ")},
          {std::string(MediaInfoKey::album), std::string("Discovery")},
          {std::string(MediaInfoKey::playbackRate), 1.0}};
}

TEST(MediaRemoteClientTest, APlayingSessionGivesItsTrimmedTrack) {
  FakeMediaSession session;
  session.playing = true;
  session.info = playingInfo();
  session.info->emplace(std::string(MediaInfoKey::bundleIdentifier), std::string("com.google.Chrome"));
  auto track = MediaRemoteClient::currentTrack(&session);
  ASSERT_TRUE(track);
  EXPECT_EQ(*track,
            (NowPlayingTrack{"One More Time", "Daft Punk", "Discovery", "", 0, "", "Chrome", "macOS media session"}));
  // Two questions, each with its own two-second bound; the client is not asked.
  EXPECT_EQ(session.asked, (std::vector<std::string>{"playing", "info"}));
  EXPECT_EQ(session.bounds, (std::vector<std::chrono::milliseconds>{2000ms, 2000ms}));
}

TEST(MediaRemoteClientTest, PlayingFlagOrPositiveRateDecides) {
  struct Case {
    bool playing;
    std::optional<double> rate;
    bool found;
  };
  for (auto c : {Case{false, 1.0, true}, Case{false, 0.0, false}, Case{false, std::nullopt, false},
                 Case{true, 0.0, true}, Case{false, -1.0, false}}) {
    FakeMediaSession session;
    session.playing = c.playing;
    session.info = playingInfo();
    session.info->erase(std::string(MediaInfoKey::playbackRate));
    if (c.rate) session.info->emplace(std::string(MediaInfoKey::playbackRate), *c.rate);
    EXPECT_EQ(MediaRemoteClient::currentTrack(&session).has_value(), c.found)
        << "playing " << c.playing << " rate " << c.rate.value_or(-99);
  }
}

TEST(MediaRemoteClientTest, TheAlbumArtistStandsInForAnEmptyArtist) {
  FakeMediaSession session;
  session.info = playingInfo();
  session.info->at(std::string(MediaInfoKey::artist)) = std::string("  ");
  session.info->emplace(std::string(MediaInfoKey::albumArtist), std::string("Various Artists"));
  EXPECT_EQ(MediaRemoteClient::currentTrack(&session)->artist, "Various Artists");
}

TEST(MediaRemoteClientTest, ValuesOfAnotherKindCountAsEmpty) {
  FakeMediaSession session;
  session.info = playingInfo();
  session.info->at(std::string(MediaInfoKey::title)) = 42.0;
  EXPECT_FALSE(MediaRemoteClient::currentTrack(&session));
  session.info = playingInfo();
  session.info->at(std::string(MediaInfoKey::artist)) = std::monostate{};
  EXPECT_FALSE(MediaRemoteClient::currentTrack(&session));
  session.info = playingInfo();
  session.info->at(std::string(MediaInfoKey::playbackRate)) = std::string("1.0");
  EXPECT_FALSE(MediaRemoteClient::currentTrack(&session));
}

TEST(MediaRemoteClientTest, NoSessionNoInformationOrNoTitleGiveNothing) {
  EXPECT_FALSE(MediaRemoteClient::currentTrack(nullptr));
  FakeMediaSession unreachable;
  unreachable.reachable = false;
  EXPECT_FALSE(MediaRemoteClient::currentTrack(&unreachable));
  FakeMediaSession silent; // the information never came
  silent.playing = true;
  EXPECT_FALSE(MediaRemoteClient::currentTrack(&silent));
  FakeMediaSession untitled;
  untitled.info = playingInfo();
  untitled.info->erase(std::string(MediaInfoKey::title));
  EXPECT_FALSE(MediaRemoteClient::currentTrack(&untitled));
}

TEST(MediaRemoteClientTest, WithoutABundleIdentifierTheClientIsAsked) {
  FakeMediaSession session;
  session.info = playingInfo();
  session.client = " vlc ";
  EXPECT_EQ(MediaRemoteClient::currentTrack(&session)->source, "vlc");
  EXPECT_EQ(session.asked.back(), "client");

  session.client.reset();
  EXPECT_EQ(MediaRemoteClient::currentTrack(&session)->source, "macOS media");

  session.client = "vlc";
  session.clientAskable = false;
  session.asked.clear();
  EXPECT_EQ(MediaRemoteClient::currentTrack(&session)->source, "macOS media");
  EXPECT_EQ(session.asked, (std::vector<std::string>{"playing", "info"}));
}

TEST(MediaRemoteClientTest, SourceLabels) {
  const std::pair<const char*, const char*> cases[] = {
      {"com.spotify.client", "macOS media"},    {"com.apple.Music", "macOS media"},
      {"com.google.Chrome", "Chrome"},          {"com.google.Chrome.helper", "Chrome"},
      {"com.apple.Safari", "Safari"},           {"", "macOS media"},
      {"org.videolan.vlc", "org.videolan.vlc"}, {"COM.SPOTIFY.CLIENT", "COM.SPOTIFY.CLIENT"},
  };
  for (auto [bundle, label] : cases) EXPECT_EQ(MediaRemoteClient::mediaSourceName(bundle), label) << bundle;
}

} // namespace
} // namespace tunewright
