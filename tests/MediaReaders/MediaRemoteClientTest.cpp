/*
 * Checks how a system media session's state becomes a now-playing track, using a fake session that
 * holds the state and records the time limit of each question. Most tests start from one playing
 * state, change the field under test and look at the track or its absence. The last test covers
 * the mapping from bundle identifier to source label on its own.
 */
#include "Services/NowPlaying/MediaRemoteClient.h"

#include "fakes/FakeMediaSession.h"

#include <gtest/gtest.h>

namespace tunewright {
namespace {

using namespace std::chrono_literals;
using testing::FakeMediaSession;

// The blanks and the line break are deliberate, so that a found track also shows the trimming. The
// playing flag is not set here; the rate of 1.0 alone makes the session count as playing.
MediaSessionState playingState() {
  MediaSessionState state;
  state.playbackRate = 1.0;
  state.title = " One More Time\n";
  state.artist = "Daft Punk ";
  state.album = "Discovery";
  return state;
}

TEST(MediaRemoteClientTest, APlayingSessionGivesItsTrimmedTrack) {
  FakeMediaSession session;
  session.state = playingState();
  session.state->playing = true;
  session.state->bundleIdentifier = " com.google.Chrome ";
  auto track = MediaRemoteClient::currentTrack(&session);
  ASSERT_TRUE(track);
  EXPECT_EQ(*track,
            (NowPlayingTrack{"One More Time", "Daft Punk", "Discovery", "", 0, "", "Chrome", "macOS media session"}));
  // One question, bounded by two seconds.
  EXPECT_EQ(session.bounds, (std::vector<std::chrono::milliseconds>{2000ms}));
}

TEST(MediaRemoteClientTest, PlayingFlagOrPositiveRateDecides) {
  struct Case {
    bool playing;
    double rate;
    bool found;
  };
  // One sign of playback is enough: a rate of 1.0 without the flag, or the flag with a rate of 0.
  // A negative rate does not count.
  for (auto c : {Case{false, 1.0, true}, Case{false, 0.0, false}, Case{true, 0.0, true}, Case{false, -1.0, false}}) {
    FakeMediaSession session;
    session.state = playingState();
    session.state->playing = c.playing;
    session.state->playbackRate = c.rate;
    EXPECT_EQ(MediaRemoteClient::currentTrack(&session).has_value(), c.found)
        << "playing " << c.playing << " rate " << c.rate;
  }
}

TEST(MediaRemoteClientTest, TheAlbumArtistStandsInForAnEmptyArtist) {
  FakeMediaSession session;
  session.state = playingState();
  // Blanks count as empty, since the artist is trimmed before the choice is made.
  session.state->artist = "  ";
  session.state->albumArtist = " Various Artists";
  EXPECT_EQ(MediaRemoteClient::currentTrack(&session)->artist, "Various Artists");
}

TEST(MediaRemoteClientTest, NoSessionNoAnswerOrNoTitleOrArtistGiveNothing) {
  EXPECT_FALSE(MediaRemoteClient::currentTrack(nullptr));
  FakeMediaSession silent; // nothing reported, or not in time
  EXPECT_FALSE(MediaRemoteClient::currentTrack(&silent));
  // Walks over pointers to members, so each pass blanks one field and leaves the other filled. The
  // album artist is not set either, so nothing can stand in for the blank artist.
  for (auto blank : {&MediaSessionState::title, &MediaSessionState::artist}) {
    FakeMediaSession session;
    session.state = playingState();
    session.state.value().*blank = " \n";
    EXPECT_FALSE(MediaRemoteClient::currentTrack(&session));
  }
}

TEST(MediaRemoteClientTest, WithoutABundleIdentifierTheSourceIsTheSystemMedia) {
  FakeMediaSession session;
  session.state = playingState();
  EXPECT_EQ(MediaRemoteClient::currentTrack(&session)->source, "macOS media");
  session.state->bundleIdentifier = "org.videolan.vlc";
  EXPECT_EQ(MediaRemoteClient::currentTrack(&session)->source, "org.videolan.vlc");
}

TEST(MediaRemoteClientTest, SourceLabels) {
  // Identifiers are compared with their letter case: the lowercase Spotify one gets the general
  // label, while the uppercase one is unknown and comes back unchanged. The Chrome helper process
  // shares the browser's label.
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
