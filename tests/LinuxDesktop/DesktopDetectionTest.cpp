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

// Gives each test a fresh private bus and an empty temporary home, and builds a new detector for
// each question. Tests start players on the bus first and then ask, so the answer comes from what
// those players report, with no memory of an earlier read. Tests that compare several situations
// use a bus of their own for each one and go through detectorOn.
class DesktopDetectionTest : public ::testing::Test {
protected:
  testing::MprisPlayers players;
  testing::TempDir home;

  std::unique_ptr<NowPlayingDetector> detector() { return detectorOn(players.address()); }

  std::unique_ptr<NowPlayingDetector> detectorOn(const std::string& busAddress) {
    auto services = linux_desktop::makeLinuxServices(linux_desktop::LinuxServicesOptions{busAddress, ":4242"});
    auto environment = DetectionEnvironment::ofThisProcess(services);
    // Replaced before standardSources is called, so that the sources are built for the temporary
    // home and not for that of the account running the tests.
    environment.home = home.path();
    return std::make_unique<NowPlayingDetector>(standardSources(environment));
  }
};

const std::vector<std::string> track = {"--title", "One More Time", "--artist", "Daft Punk", "--album", "Discovery"};

// Both lists are taken by value, so the shared track options stay as they are. Nothing is merged:
// a repeated option appears twice in the result, in order, which is how the Genres case passes two
// genres.
std::vector<std::string> with(std::vector<std::string> options, std::vector<std::string> more) {
  options.insert(options.end(), more.begin(), more.end());
  return options;
}

struct LabelCase {
  // Becomes the end of the test's name, so it must be unique in the suite and hold only letters
  // and digits.
  const char* label;
  std::vector<std::string> options;
  // The source the track must carry. An identity of one blank counts as no name, so google-chrome
  // gives Chrome. An entry such as org.gnome.Rhythmbox3 comes through unchanged, spotify becomes
  // Desktop media, and with neither name nor entry the bus name twplayer is left.
  std::string source;
};

// The parameter comes in through WithParamInterface because the fixture is already a Test;
// TestWithParam would add a second Test base.
class SourceLabels : public DesktopDetectionTest, public ::testing::WithParamInterface<LabelCase> {};

TEST_P(SourceLabels, APlayingPlayerIsTheCurrentTrackWithItsLabel) {
  // The paused player starts first and its name sorts before twplayer, so neither start order nor
  // name order can pick the right player by luck. ASSERT_NO_FATAL_FAILURE ends the test here if
  // the start fails; a fatal failure inside a helper would otherwise leave only the helper.
  ASSERT_NO_FATAL_FAILURE(players.start("aaa.paused", with(track, {"--status", "Paused", "--title", "Other"})));
  ASSERT_NO_FATAL_FAILURE(players.start("twplayer", GetParam().options));
  EXPECT_EQ(detector()->current(), (NowPlayingTrack{"One More Time", "Daft Punk", "Discovery", "", 0, "",
                                                    GetParam().source, "desktop media session (MPRIS)"}));
}

// The player's own name (MPRIS Identity) is the source; without one, its
// desktop entry or bus name through the source-label table.
INSTANTIATE_TEST_SUITE_P(
    Players, SourceLabels,
    ::testing::Values(
        LabelCase{"Identity", with(track, {"--identity", "VLC media player", "--desktop-entry", "vlc"}),
                  "VLC media player"},
        LabelCase{"SpotifyWithoutIdentity", with(track, {"--identity", "", "--desktop-entry", "spotify"}),
                  "Desktop media"},
        LabelCase{"ChromeWithoutIdentity", with(track, {"--identity", " ", "--desktop-entry", "google-chrome"}),
                  "Chrome"},
        LabelCase{"ChromiumWithoutIdentity", with(track, {"--identity", "", "--desktop-entry", "chromium"}), "Chrome"},
        LabelCase{"OtherDesktopEntry", with(track, {"--identity", "", "--desktop-entry", "org.gnome.Rhythmbox3"}),
                  "org.gnome.Rhythmbox3"},
        LabelCase{"NoDesktopEntry", with(track, {"--identity", ""}), "twplayer"}),
    [](const auto& test) { return std::string(test.param.label); });

// What players send in the field, through the whole detector on a private bus.
struct MetadataCase {
  const char* label;
  std::vector<std::string> options;
  std::optional<NowPlayingTrack> expected; ///< none: nothing on air
};

class PlayerMetadata : public DesktopDetectionTest, public ::testing::WithParamInterface<MetadataCase> {};

// A case passes in one of two ways: the track read equals the expected one, or the detector throws
// and no track was expected.
TEST_P(PlayerMetadata, BecomesTheTrack) {
  ASSERT_NO_FATAL_FAILURE(players.start("twplayer", GetParam().options));
  try {
    // Comparing a track with an empty optional is false, so a track that turns up where none was
    // expected fails here too.
    EXPECT_EQ(detector()->current(), GetParam().expected);
  } catch (const NowPlayingError& e) {
    EXPECT_FALSE(GetParam().expected) << e.what();
  }
}

// The source is the identity the mpv cases pass to the player, so the two strings must stay the
// same. The third argument is the album; tempo and key stay 0 and empty.
NowPlayingTrack mpv(std::string title, std::string artist, std::string album = "", std::string genre = "") {
  return {title, artist, album, genre, 0, "", "mpv Media Player", "desktop media session (MPRIS)"};
}

// Unlike in mpv, the third argument is the genre and the album is always empty: vlc("One More
// Time", "Daft Punk", "House") expects the genre House.
NowPlayingTrack vlc(std::string title, std::string artist, std::string genre = "") {
  return {title, artist, "", genre, 0, "", "VLC media player", "desktop media session (MPRIS)"};
}

/// A player's file:// address is where the track's file is (for its cover).
NowPlayingTrack at(NowPlayingTrack played, std::string file) {
  played.location = std::move(file);
  return played;
}

INSTANTIATE_TEST_SUITE_P(
    Field, PlayerMetadata,
    ::testing::Values(
        MetadataCase{"StreamTitleWithoutArtist",
                     {"--identity", "mpv Media Player", "--title", "Daft Punk - One More Time"},
                     mpv("One More Time", "Daft Punk")},
        MetadataCase{"EnDash",
                     {"--identity", "mpv Media Player", "--title", "Daft Punk \u2013 Digital Love"},
                     mpv("Digital Love", "Daft Punk")},
        MetadataCase{"EmDashAndFirstDashWins",
                     {"--identity", "mpv Media Player", "--title", "Daft Punk \u2014 Aerodynamic - Remix"},
                     mpv("Aerodynamic - Remix", "Daft Punk")},
        MetadataCase{"AnArtistKeepsTheTitleWhole",
                     {"--identity", "mpv Media Player", "--title", "A - B", "--artist", "Someone"},
                     mpv("A - B", "Someone")},
        MetadataCase{"UntaggedFileName",
                     {"--identity", "mpv Media Player", "--title", "Daft Punk - One More Time.FLAC"},
                     mpv("One More Time", "Daft Punk")},
        MetadataCase{
            "FileNameWithoutArtist", {"--identity", "mpv Media Player", "--title", "intro.mp3"}, mpv("intro", "")},
        MetadataCase{"TitleWithoutArtist",
                     {"--identity", "mpv Media Player", "--title", "Essential Mix"},
                     mpv("Essential Mix", "")},
        MetadataCase{"OnlyTheAddress",
                     {"--identity", "VLC media player", "--url", "file:///music/Daft%20Punk%20-%20Da%20Funk.flac"},
                     at(vlc("Da Funk", "Daft Punk"), "/music/Daft Punk - Da Funk.flac")},
        MetadataCase{"OnlyTheAddressOfATitle",
                     {"--identity", "VLC media player", "--url", "file:///music/Untitled%20Groove.ogg?x=1"},
                     at(vlc("Untitled Groove", ""), "/music/Untitled Groove.ogg")},
        MetadataCase{"ATitleWinsOverTheAddress",
                     {"--identity", "mpv Media Player", "--title", "Da Funk", "--artist", "Daft Punk", "--url",
                      "file:///music/track01.flac"},
                     at(mpv("Da Funk", "Daft Punk"), "/music/track01.flac")},
        MetadataCase{"VideoExtensionStays",
                     {"--identity", "mpv Media Player", "--title", "Daft Punk - Live.mkv"},
                     mpv("Live.mkv", "Daft Punk")},
        MetadataCase{"VlcStation",
                     {"--identity", "VLC media player", "--title", "Radio FG", "--nowplaying",
                      "Daft Punk - One More Time", "--genre", "House"},
                     vlc("One More Time", "Daft Punk", "House")},
        MetadataCase{
            "VlcStationWithoutSong", {"--identity", "VLC media player", "--title", "Radio FG"}, vlc("Radio FG", "")},
        MetadataCase{"Genres",
                     with(track, {"--identity", "mpv Media Player", "--genre", "House", "--genre", "French House"}),
                     mpv("One More Time", "Daft Punk", "Discovery", "House, French House")}),
    [](const auto& test) { return std::string(test.param.label); });

TEST_F(DesktopDetectionTest, AnAlbumArtistStandsInForTheArtist) {
  // No artist is passed, so the album's artist is the only name there is to report.
  ASSERT_NO_FATAL_FAILURE(players.start("twplayer", {"--title", "Song", "--album-artist", "Various"}));
  EXPECT_EQ(detector()->current().artist, "Various");
}

TEST_F(DesktopDetectionTest, NothingPlayingIsNoActiveSession) {
  // Four ways to have nothing on air: stopped with full metadata, an artist without a title, and
  // two player modes that give no usable answer. The last option of each names the case in a
  // failure message.
  for (auto options :
       {with(track, {"--status", "Stopped"}), std::vector<std::string>{"--artist", "No title"},
        std::vector<std::string>{"--mode", "silent"}, std::vector<std::string>{"--mode", "wrong-status"}}) {
    // Made anew on each turn and gone at its end, so a case never sees the player of the one
    // before.
    testing::MprisPlayers own;
    ASSERT_NO_FATAL_FAILURE(own.start("twplayer", options));
    try {
      detectorOn(own.address())->current();
      // Without this, a detector that returned a track would pass unnoticed, since the checks
      // below run only after a throw.
      ADD_FAILURE() << "a track for " << options.back();
    } catch (const NowPlayingError& e) {
      EXPECT_EQ(e.kind(), NowPlayingError::Kind::noActiveSession) << options.back();
    }
  }
}

// Whatever the player, a pause is named: by the player's own name, else its label.
TEST_F(DesktopDetectionTest, APausedPlayerIsNamed) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--identity", "mpv Media Player"}, "mpv Media Player"},
      {{"--identity", "VLC media player", "--desktop-entry", "vlc"}, "VLC media player"},
      {{"--identity", "", "--desktop-entry", "org.gnome.Rhythmbox3"}, "org.gnome.Rhythmbox3"},
  };
  for (const auto& [options, name] : cases) {
    testing::MprisPlayers own;
    // The player has a full track, so its pause is the only reason for the error.
    ASSERT_NO_FATAL_FAILURE(own.start("twplayer", with(with(track, {"--status", "Paused"}), options)));
    try {
      detectorOn(own.address())->current();
      ADD_FAILURE() << "a track for " << name;
    } catch (const NowPlayingError& e) {
      // The whole sentence is compared, for example "mpv Media Player is paused. Start playback
      // and try again."
      EXPECT_EQ(std::string(e.what()), name + " is paused. Start playback and try again.");
    }
  }
}

// A process named spotify makes the dispatcher ask the Spotify player directly.
TEST_F(DesktopDetectionTest, SpotifyIsAskedDirectlyAndItsPauseIsReported) {
  // Must live until the end of the test, because both detectors below have to find the process
  // running.
  testing::NamedProcess spotify("spotify");
  ASSERT_NO_FATAL_FAILURE(players.start(
      "spotify", with(track, {"--desktop-entry", "spotify", "--identity", "Spotify", "--genre", "House"})));
  // The source is Spotify here, while the same desktop entry without an identity and without this
  // process gives Desktop media in the label cases.
  EXPECT_EQ(detector()->current(), (NowPlayingTrack{"One More Time", "Daft Punk", "Discovery", "House", 0, "",
                                                    "Spotify", "desktop media session (MPRIS)"}));

  // A second bus, because the playing Spotify is still on the first one and would answer instead.
  testing::MprisPlayers pausedBus;
  // Neither identity nor desktop entry is passed, yet the message must name Spotify.
  ASSERT_NO_FATAL_FAILURE(pausedBus.start("spotify", with(track, {"--status", "Paused"})));
  try {
    detectorOn(pausedBus.address())->current();
    ADD_FAILURE() << "no error";
  } catch (const NowPlayingError& e) {
    EXPECT_EQ(e.kind(), NowPlayingError::Kind::playbackPaused);
    EXPECT_EQ(std::string(e.what()), "Spotify is paused. Start playback and try again.");
  }
}

// Uses no fixture, since that would start a bus. The address points to a socket path that does not
// exist, and the failed connection must surface as a NowPlayingError; an exception of another type
// fails the test.
TEST(DesktopDetectionWithoutDesktop, NoBusAndNoDisplayIsNoActiveSession) {
  testing::TempDir home;
  auto services = linux_desktop::makeLinuxServices(
      linux_desktop::LinuxServicesOptions{"unix:path=/nonexistent/tunewright-bus", ":4242"});
  auto environment = DetectionEnvironment::ofThisProcess(services);
  environment.home = home.path();
  EXPECT_THROW(std::make_unique<NowPlayingDetector>(standardSources(environment))->current(), NowPlayingError);
}

// The Linux build's own words: none of the original design's macOS facts.
TEST(LinuxTexts, NameTheLinuxDesktopsOwnParts) {
  const PlatformTexts texts = linux_desktop::linuxTexts();
  for (const std::string& words :
       {texts.mediaSessionDetection, texts.mediaSessionSource, texts.mediaSessionSourcePrefix, texts.nowPlayingMetadata,
        texts.promptVerification, texts.promptPlaybackEvidence, texts.captureFailure}) {
    // An empty text would pass the word search below, so it is ruled out first.
    EXPECT_FALSE(words.empty());
    for (const char* macOnly : {"macOS", "BlackHole", "Homebrew"})
      EXPECT_EQ(words.find(macOnly), std::string::npos) << words;
  }
  // The same string the detection tests above expect in each track read from a player.
  EXPECT_EQ(texts.mediaSessionDetection, "desktop media session (MPRIS)");
  EXPECT_NE(texts.captureFailure.find("PulseAudio or PipeWire"), std::string::npos);
  // The search is case-sensitive, hence the lower-case spelling for paths where the texts are
  // searched for "Homebrew".
  for (const auto& ffmpeg : texts.ffmpegLocations)
    EXPECT_EQ(ffmpeg.string().find("homebrew"), std::string::npos) << ffmpeg;
  // The services carry their own copy of the texts; this one field is compared to show that they
  // hold the Linux wording too.
  EXPECT_EQ(
      linux_desktop::makeLinuxServices(linux_desktop::LinuxServicesOptions{"", ":4242"}).texts.mediaSessionDetection,
      texts.mediaSessionDetection);
}

} // namespace
} // namespace tunewright
