#include "MprisPlayers.h"
#include "Platform/Linux/MprisMediaSession.h"
#include "Platform/Linux/MprisPlayerScripting.h"

#include <gtest/gtest.h>

namespace tunewright {
namespace {

using namespace std::chrono_literals;
using linux_desktop::MprisMediaSession;
using linux_desktop::MprisPlayerScripting;
using linux_desktop::SessionBus;

constexpr auto bound = 2000ms;

std::string textAt(const MediaInfo& info, std::string_view key) {
  auto it = info.find(key);
  if (it == info.end()) return "<absent>";
  if (const auto* text = std::get_if<std::string>(&it->second)) return *text;
  if (const auto* number = std::get_if<double>(&it->second)) return "number " + std::to_string(*number);
  return "<other kind>";
}

class MprisTest : public ::testing::Test {
protected:
  testing::MprisPlayers players;
  std::shared_ptr<SessionBus> bus = std::make_shared<SessionBus>(players.address());
  MprisMediaSession session{bus};
  MprisPlayerScripting scripting{bus};
};

// One player on the bus, as the media session reports it.
struct SessionCase {
  const char* label;
  std::vector<std::string> options;
  bool playing;
  std::string rate, title, artist, albumArtist, album, bundleIdentifier, client;
};

class MediaSessionCases : public MprisTest, public ::testing::WithParamInterface<SessionCase> {};

TEST_P(MediaSessionCases, ReportsThePlayer) {
  const auto& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(players.start("twplayer", c.options));
  auto query = session.open();
  ASSERT_TRUE(query);
  EXPECT_EQ(query->nowPlayingApplicationIsPlaying(bound), c.playing);
  auto info = query->nowPlayingInfo(bound);
  ASSERT_TRUE(info);
  EXPECT_EQ(textAt(*info, MediaInfoKey::playbackRate), c.rate);
  EXPECT_EQ(textAt(*info, MediaInfoKey::title), c.title);
  EXPECT_EQ(textAt(*info, MediaInfoKey::artist), c.artist);
  EXPECT_EQ(textAt(*info, MediaInfoKey::albumArtist), c.albumArtist);
  EXPECT_EQ(textAt(*info, MediaInfoKey::album), c.album);
  EXPECT_EQ(textAt(*info, MediaInfoKey::bundleIdentifier), c.bundleIdentifier);
  ASSERT_TRUE(query->canAskClient());
  EXPECT_EQ(query->nowPlayingClientBundleIdentifier(bound).value_or("<none>"), c.client);
}

const std::vector<std::string> track = {"--title", "One More Time", "--artist", "Daft Punk", "--album", "Discovery"};

std::vector<std::string> with(std::vector<std::string> options, std::vector<std::string> more) {
  options.insert(options.end(), more.begin(), more.end());
  return options;
}

INSTANTIATE_TEST_SUITE_P(
    Players, MediaSessionCases,
    ::testing::Values(
        SessionCase{"Playing", with(track, {"--desktop-entry", "vlc"}), true, "number 1.000000", "One More Time",
                    "Daft Punk", "<other kind>", "Discovery", "vlc", "twplayer"},
        SessionCase{"PlayingAtItsOwnRate", with(track, {"--rate", "1.5"}), true, "number 1.500000", "One More Time",
                    "Daft Punk", "<other kind>", "Discovery", "<absent>", "twplayer"},
        SessionCase{"PausedReportsRateZero", with(track, {"--status", "Paused"}), false, "number 0.000000",
                    "One More Time", "Daft Punk", "<other kind>", "Discovery", "<absent>", "twplayer"},
        SessionCase{"NoArtist",
                    {"--title", "Untitled", "--desktop-entry", "spotify"},
                    true,
                    "number 1.000000",
                    "Untitled",
                    "<other kind>",
                    "<other kind>",
                    "<other kind>",
                    "com.spotify.client",
                    "twplayer"},
        SessionCase{"AlbumArtistOnly",
                    {"--title", "Song", "--album-artist", "Various", "--album-artist", "Someone"},
                    true,
                    "number 1.000000",
                    "Song",
                    "<other kind>",
                    "Various, Someone",
                    "<other kind>",
                    "<absent>",
                    "twplayer"},
        SessionCase{"SeveralArtistsJoined",
                    {"--title", "Song", "--artist", "A", "--artist", " ", "--artist", "B"},
                    true,
                    "number 1.000000",
                    "Song",
                    "A, B",
                    "<other kind>",
                    "<other kind>",
                    "<absent>",
                    "twplayer"},
        SessionCase{"SpotifyDesktopEntry", with(track, {"--desktop-entry", "spotify"}), true, "number 1.000000",
                    "One More Time", "Daft Punk", "<other kind>", "Discovery", "com.spotify.client", "twplayer"},
        SessionCase{"ChromeDesktopEntry", with(track, {"--desktop-entry", "google-chrome"}), true, "number 1.000000",
                    "One More Time", "Daft Punk", "<other kind>", "Discovery", "com.google.Chrome", "twplayer"},
        SessionCase{"ChromiumDesktopEntry", with(track, {"--desktop-entry", "chromium"}), true, "number 1.000000",
                    "One More Time", "Daft Punk", "<other kind>", "Discovery", "com.google.Chrome", "twplayer"},
        SessionCase{"MetadataOfWrongTypes",
                    {"--mode", "wrong-metadata"},
                    true,
                    "number 1.000000",
                    "<other kind>",
                    "<other kind>",
                    "<other kind>",
                    "<other kind>",
                    "<absent>",
                    "twplayer"},
        SessionCase{"StatusAndMetadataOfWrongTypes",
                    {"--mode", "wrong-status", "--rate", "1"},
                    false,
                    "number 0.000000",
                    "<other kind>",
                    "<other kind>",
                    "<other kind>",
                    "<other kind>",
                    "<absent>",
                    "twplayer"}),
    [](const auto& test) { return std::string(test.param.label); });

TEST_F(MprisTest, NoPlayerMeansNoInformation) {
  auto query = session.open();
  ASSERT_TRUE(query);
  EXPECT_FALSE(query->nowPlayingApplicationIsPlaying(bound));
  EXPECT_FALSE(query->nowPlayingInfo(bound));
  EXPECT_FALSE(query->nowPlayingClientBundleIdentifier(bound));
}

TEST_F(MprisTest, ThePlayingPlayerWinsOverAPausedOneListedFirst) {
  ASSERT_NO_FATAL_FAILURE(players.start("aaa", with(track, {"--status", "Paused", "--title", "Paused One"})));
  ASSERT_NO_FATAL_FAILURE(players.start("bbb.instance42", with(track, {"--title", "Playing One"})));
  auto query = session.open();
  EXPECT_TRUE(query->nowPlayingApplicationIsPlaying(bound));
  EXPECT_EQ(textAt(*query->nowPlayingInfo(bound), MediaInfoKey::title), "Playing One");
  EXPECT_EQ(query->nowPlayingClientBundleIdentifier(bound), "bbb");
}

TEST_F(MprisTest, WithNothingPlayingTheFirstPlayerIsReported) {
  ASSERT_NO_FATAL_FAILURE(players.start("aaa", with(track, {"--status", "Stopped", "--title", "First"})));
  ASSERT_NO_FATAL_FAILURE(players.start("bbb", with(track, {"--status", "Paused", "--title", "Second"})));
  auto query = session.open();
  EXPECT_FALSE(query->nowPlayingApplicationIsPlaying(bound));
  EXPECT_EQ(textAt(*query->nowPlayingInfo(bound), MediaInfoKey::title), "First");
}

// A player that never answers and one that leaves mid-question cost their
// own short time-outs; the player that plays is still found.
TEST_F(MprisTest, SilentAndVanishingPlayersDoNotHideThePlayingOne) {
  ASSERT_NO_FATAL_FAILURE(players.start("aaa", {"--mode", "silent"}));
  ASSERT_NO_FATAL_FAILURE(players.start("bbb", {"--mode", "vanish"}));
  ASSERT_NO_FATAL_FAILURE(players.start("ccc", track));
  auto query = session.open();
  EXPECT_TRUE(query->nowPlayingApplicationIsPlaying(bound));
  EXPECT_EQ(textAt(*query->nowPlayingInfo(bound), MediaInfoKey::artist), "Daft Punk");
}

TEST_F(MprisTest, APlayerThatNeverAnswersGivesNoAnswerWithinTheBound) {
  ASSERT_NO_FATAL_FAILURE(players.start("silent", {"--mode", "silent"}));
  auto query = session.open();
  EXPECT_FALSE(query->nowPlayingApplicationIsPlaying(300ms));
  EXPECT_FALSE(query->nowPlayingInfo(300ms));
  EXPECT_NE(scripting.run(PlayerScript::pause, "silent").exitStatus, 0);
  EXPECT_EQ(scripting.run(PlayerScript::track, "silent").output, "");
}

TEST(MprisWithoutBus, AnUnreachableBusOpensNoQuery) {
  auto bus = std::make_shared<SessionBus>("unix:path=/nonexistent/tunewright-bus");
  EXPECT_FALSE(MprisMediaSession(bus).open());
  auto answer = MprisPlayerScripting(bus).run(PlayerScript::pause, "Spotify");
  EXPECT_NE(answer.exitStatus, 0);
  EXPECT_FALSE(answer.errorText.empty());
}

// The two player queries, in the forms the script answers take.
struct ScriptCase {
  const char* label;
  std::vector<std::string> options;
  PlayerScript script;
  int exitStatus;
  std::string output;
};

class PlayerScriptCases : public MprisTest, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(PlayerScriptCases, AnswersLikeTheScript) {
  const auto& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(players.start("spotify", c.options));
  auto answer = scripting.run(c.script, "Spotify");
  EXPECT_EQ(answer.exitStatus, c.exitStatus) << answer.errorText;
  EXPECT_EQ(answer.output, c.output);
}

INSTANTIATE_TEST_SUITE_P(
    Queries, PlayerScriptCases,
    ::testing::Values(
        ScriptCase{"TrackWhilePlaying", track, PlayerScript::track, 0,
                   "One More Time\x1E"
                   "Daft Punk\x1E"
                   "Discovery"},
        ScriptCase{"TrackWithoutArtist",
                   {"--title", "T", "--album", "A"},
                   PlayerScript::track,
                   0,
                   "T\x1E\x1E"
                   "A"},
        ScriptCase{"TrackWhilePaused", with(track, {"--status", "Paused"}), PlayerScript::track, 0, "STATE:paused"},
        ScriptCase{"TrackWhileStopped", with(track, {"--status", "Stopped"}), PlayerScript::track, 0, "STATE:paused"},
        ScriptCase{"PauseWhilePaused", with(track, {"--status", "Paused"}), PlayerScript::pause, 0, "yes"},
        ScriptCase{"PauseWhilePlaying", track, PlayerScript::pause, 0, "no"},
        ScriptCase{"PauseWhileStopped", with(track, {"--status", "Stopped"}), PlayerScript::pause, 0, "no"}),
    [](const auto& test) { return std::string(test.param.label); });

TEST_F(MprisTest, APlayerIsAlsoFoundByItsIdentity) {
  ASSERT_NO_FATAL_FAILURE(players.start("someplayer", with(track, {"--identity", "Spotify"})));
  EXPECT_EQ(scripting.run(PlayerScript::pause, "Spotify").output, "no");
}

TEST_F(MprisTest, AMissingPlayerAnswersNothingToTheTrackQueryAndIsNotPaused) {
  ASSERT_NO_FATAL_FAILURE(players.start("other", track));
  auto trackAnswer = scripting.run(PlayerScript::track, "Spotify");
  EXPECT_EQ(trackAnswer.exitStatus, 0);
  EXPECT_EQ(trackAnswer.output, "");
  auto pauseAnswer = scripting.run(PlayerScript::pause, "Spotify");
  EXPECT_EQ(pauseAnswer.exitStatus, 0);
  EXPECT_EQ(pauseAnswer.output, "no");
}

} // namespace
} // namespace tunewright
