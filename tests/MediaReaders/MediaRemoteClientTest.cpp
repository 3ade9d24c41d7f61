/*
 * Turns canned media session states into the track on air and checks the outcome, with a fake
 * session in place of a real player. The track cases start from one shared playing state, change
 * the fields they are about and call currentTrack. It answers in three ways: a track, an empty
 * optional when nothing is on air, or a thrown NowPlayingError when the player is paused. The last
 * case checks the source labels on their own.
 */
#include "Services/NowPlaying/MediaRemoteClient.h"

#include "Platform/Mac/MacTexts.h"
#include "Services/NowPlaying/NowPlayingError.h"
#include "fakes/FakeMediaSession.h"

#include <gtest/gtest.h>

namespace tunewright {
namespace {

using namespace std::chrono_literals;
using testing::FakeMediaSession;

// The words these cases expect are macOS's.
const PlatformTexts texts = mac::macTexts();

// The padding around title and artist is deliberate, so cases that keep these fields also pass
// through the trimming. Only the rate says that the session plays: the playing flag, the
// application id and the address are not set here.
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
  session.state->applicationId = " com.google.Chrome ";
  auto track = MediaRemoteClient::currentTrack(&session, texts);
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
  // Either sign of playing is enough: a set flag wins over a rate of 0, and a rate of 1 over a
  // cleared flag. A negative rate is not positive, so -1 with the flag cleared finds nothing.
  for (auto c : {Case{false, 1.0, true}, Case{false, 0.0, false}, Case{true, 0.0, true}, Case{false, -1.0, false}}) {
    FakeMediaSession session;
    session.state = playingState();
    session.state->playing = c.playing;
    session.state->playbackRate = c.rate;
    EXPECT_EQ(MediaRemoteClient::currentTrack(&session, texts).has_value(), c.found)
        << "playing " << c.playing << " rate " << c.rate;
  }
}

TEST(MediaRemoteClientTest, TheAlbumArtistStandsInForAnEmptyArtist) {
  FakeMediaSession session;
  session.state = playingState();
  // Blank rather than empty: the artist has to be trimmed before it is tested, or the two spaces
  // would keep the album artist out.
  session.state->artist = "  ";
  session.state->albumArtist = " Various Artists";
  EXPECT_EQ(MediaRemoteClient::currentTrack(&session, texts)->artist, "Various Artists");
}

TEST(MediaRemoteClientTest, NoSessionNoAnswerOrNoTitleGiveNothing) {
  EXPECT_FALSE(MediaRemoteClient::currentTrack(nullptr, texts));
  FakeMediaSession silent; // nothing reported, or not in time
  EXPECT_FALSE(MediaRemoteClient::currentTrack(&silent, texts));
  FakeMediaSession session;
  session.state = playingState();
  // A blank title counts as none, and with no address set either, nothing is left to name the
  // track by.
  session.state->title = " \n";
  EXPECT_FALSE(MediaRemoteClient::currentTrack(&session, texts));
}

// A show, a mix, a file tagged with its title alone: on air without an artist.
TEST(MediaRemoteClientTest, ATitleAloneIsATrackWithoutArtist) {
  FakeMediaSession session;
  session.state = playingState();
  session.state->artist = " ";
  session.state->title = "Essential Mix";
  auto track = MediaRemoteClient::currentTrack(&session, texts);
  ASSERT_TRUE(track);
  EXPECT_EQ(track->title, "Essential Mix");
  EXPECT_EQ(track->artist, "");
}

// A player that sends only where the track comes from is named by the file.
TEST(MediaRemoteClientTest, WithoutATitleTheAddressNamesTheTrack) {
  struct Case {
    const char* address;
    std::optional<std::pair<std::string, std::string>> artistAndTitle;
  };
  // The file name is percent-decoded, loses its extension and is split at the dash:
  // "Daft%20Punk%20-%20Da%20Funk.flac" gives "Daft Punk" and "Da Funk". The en dash (%E2%80%93)
  // splits as the hyphen does. Without a dash the whole name is the title and the artist stays
  // empty.
  const Case cases[] = {
      {"file:///music/Daft%20Punk%20-%20Da%20Funk.flac", std::pair("Daft Punk", "Da Funk")},
      {"file:///music/Untitled%20Groove.ogg", std::pair("", "Untitled Groove")},
      {"file:///music/%C3%89dith%20Piaf%20%E2%80%93%20Padam.mp3", std::pair("\u00c9dith Piaf", "Padam")},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    FakeMediaSession session;
    session.state = playingState();
    session.state->title = "";
    session.state->artist = "";
    session.state->address = c.address;
    auto track = MediaRemoteClient::currentTrack(&session, texts);
    ASSERT_EQ(track.has_value(), c.artistAndTitle.has_value()) << c.address;
    if (!track) continue;
    EXPECT_EQ(track->artist, c.artistAndTitle->first) << c.address;
    EXPECT_EQ(track->title, c.artistAndTitle->second) << c.address;
  }
}

TEST(MediaRemoteClientTest, APausedPlayerIsNamedAndAStoppedOneIsNothing) {
  FakeMediaSession session;
  session.state = playingState();
  // A rate of 0 keeps the session from counting as playing, so that the paused flag decides.
  session.state->playbackRate = 0;
  session.state->paused = true;
  session.state->playerName = " mpv Media Player ";
  try {
    MediaRemoteClient::currentTrack(&session, texts);
    ADD_FAILURE() << "no error";
  } catch (const NowPlayingError& error) {
    EXPECT_EQ(error.kind(), NowPlayingError::Kind::playbackPaused);
    EXPECT_EQ(error.app(), "mpv Media Player");
  }
  session.state->playerName = "";
  session.state->applicationId = "org.videolan.vlc";
  try {
    MediaRemoteClient::currentTrack(&session, texts);
    ADD_FAILURE() << "no error";
  } catch (const NowPlayingError& error) {
    EXPECT_EQ(error.app(), "org.videolan.vlc") << "the source label names a player without a name";
  }
  // Neither playing nor paused means stopped: an empty answer now, where the same state raised an
  // error just before.
  session.state->paused = false;
  EXPECT_FALSE(MediaRemoteClient::currentTrack(&session, texts));
}

TEST(MediaRemoteClientTest, WithoutAnApplicationIdTheSourceIsTheSystemMedia) {
  FakeMediaSession session;
  session.state = playingState();
  EXPECT_EQ(MediaRemoteClient::currentTrack(&session, texts)->source, "macOS media");
  session.state->applicationId = "org.videolan.vlc";
  EXPECT_EQ(MediaRemoteClient::currentTrack(&session, texts)->source, "org.videolan.vlc");
}

TEST(MediaRemoteClientTest, SourceLabels) {
  // Spotify and Apple Music get the general label instead of their own names, and so does an empty
  // id. An id that is not known comes back unchanged. Case matters: "COM.SPOTIFY.CLIENT" is
  // returned as it stands, while "com.spotify.Client" is known in that very spelling.
  const std::pair<const char*, const char*> cases[] = {
      {"com.spotify.client", "macOS media"},
      {"com.apple.Music", "macOS media"},
      {"com.google.Chrome", "Chrome"},
      {"com.google.Chrome.helper", "Chrome"},
      {"com.apple.Safari", "Safari"},
      {"", "macOS media"},
      {"org.videolan.vlc", "org.videolan.vlc"},
      {"COM.SPOTIFY.CLIENT", "COM.SPOTIFY.CLIENT"},
      // The ids the Linux desktop gives them: desktop entries and Flatpak ids.
      {"spotify", "macOS media"},
      {"com.spotify.Client", "macOS media"},
      {"google-chrome", "Chrome"},
      {"chromium", "Chrome"},
      {"org.chromium.Chromium", "Chrome"},
      {"vlc", "vlc"},
  };
  for (auto [id, label] : cases)
    EXPECT_EQ(MediaRemoteClient::mediaSourceName(id, texts.mediaSessionSource), label) << id;
}

} // namespace
} // namespace tunewright
