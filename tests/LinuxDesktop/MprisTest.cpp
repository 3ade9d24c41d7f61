/*
 * Starts scripted MPRIS players on a private session bus and checks what the Linux code makes of
 * them. The tests ask in two ways: the media session picks one player out of those on the bus,
 * while the player queries look for one by name. Both share a bus connection and answer on the
 * spot. The last tests put a directory between bus and session, which keeps the list of names,
 * reports changes through a callback and lets a silent player rest. Players must be started before
 * the question that should find them, and a session remembers earlier answers, so the order of
 * questions counts.
 */
#include "MprisPlayers.h"
#include "Platform/Linux/MprisDirectory.h"
#include "Platform/Linux/MprisMediaSession.h"
#include "Platform/Linux/MprisPlayerQueries.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <thread>

namespace tunewright {
namespace {

using namespace std::chrono_literals;
using linux_desktop::MprisMediaSession;
using linux_desktop::MprisPlayerQueries;
using linux_desktop::SessionBus;
using Outcome = PlayerAnswer::Outcome;

// The time limit given to a question where a test doesn't need a tighter one. The watch tests
// further down use it too, as both unnamed namespace blocks in this file are the same namespace.
constexpr auto bound = 2000ms;

class MprisTest : public ::testing::Test {
protected:
  // Declared first because the connection below takes its address from it. Members are destroyed
  // in reverse order, so the session and the queries go before the bus they talk to.
  testing::MprisPlayers players;
  std::shared_ptr<SessionBus> bus = std::make_shared<SessionBus>(players.address());
  // Lives as long as the test, so what it learned from one question is still there for the next.
  // The test on the player that started last depends on this.
  MprisMediaSession session{bus};
  MprisPlayerQueries queries{bus};
};

// One player on the bus, as the media session reports it.
struct SessionCase {
  const char* label;
  std::vector<std::string> options;
  // Compared as a whole, so a field that a case leaves alone must come back with its default
  // value.
  MediaSessionState state;
};

class MediaSessionCases : public MprisTest, public ::testing::WithParamInterface<SessionCase> {};

TEST_P(MediaSessionCases, ReportsThePlayer) {
  const auto& c = GetParam();
  // A failed ASSERT inside start() merely returns from start(). This wrapper is what ends the test
  // when the player didn't come up.
  ASSERT_NO_FATAL_FAILURE(players.start("twplayer", c.options));
  EXPECT_EQ(session.nowPlaying(bound), c.state);
}

// Gives no status, and the cases expect such a player to be playing at rate 1.
const std::vector<std::string> track = {"--title", "One More Time", "--artist", "Daft Punk", "--album", "Discovery"};

// Takes its first list by value, so the shared track options stay unchanged. Appending matters:
// where a test adds a second --title, the later one is expected to count, while repeated --artist
// or --genre options add up.
std::vector<std::string> with(std::vector<std::string> options, std::vector<std::string> more) {
  options.insert(options.end(), more.begin(), more.end());
  return options;
}

// Values are filled in by position, so the order here must follow the fields of MediaSessionState.
// The paused flag and the picture's address aren't among them; the two helpers below set those on
// a copy.
MediaSessionState reported(bool playing, double rate, std::string title, std::string artist, std::string albumArtist,
                           std::string album, std::string applicationId, std::string genre = "",
                           std::string address = "") {
  return {playing, rate, title, artist, albumArtist, album, applicationId, genre, "Test Player", address};
}

// Paused is a flag of its own and not the opposite of playing: a stopped player has both flags
// false.
MediaSessionState paused(MediaSessionState state) {
  state.paused = true;
  return state;
}

MediaSessionState withArt(MediaSessionState state, std::string art) {
  state.artAddress = std::move(art);
  return state;
}

// Without a desktop entry the application id is the player's name on the bus, here "twplayer";
// with one, a ".desktop" ending is dropped, so "spotify.desktop" gives "spotify". Lists are joined
// with ", " and blank entries left out: "A", " ", "B" becomes "A, B". A player that isn't playing
// reports rate 0, and a status of the wrong type counts as not playing even when --rate 1 is
// given. A blank --nowplaying doesn't replace the title.
INSTANTIATE_TEST_SUITE_P(
    Players, MediaSessionCases,
    ::testing::Values(
        SessionCase{"Playing", with(track, {"--desktop-entry", "vlc"}),
                    reported(true, 1, "One More Time", "Daft Punk", "", "Discovery", "vlc")},
        SessionCase{"PlayingAtItsOwnRate", with(track, {"--rate", "1.5"}),
                    reported(true, 1.5, "One More Time", "Daft Punk", "", "Discovery", "twplayer")},
        SessionCase{"PausedReportsRateZero", with(track, {"--status", "Paused"}),
                    paused(reported(false, 0, "One More Time", "Daft Punk", "", "Discovery", "twplayer"))},
        SessionCase{"StoppedIsNotPaused", with(track, {"--status", "Stopped"}),
                    reported(false, 0, "One More Time", "Daft Punk", "", "Discovery", "twplayer")},
        SessionCase{
            "OnlyTheAddress",
            {"--url", "file:///music/Daft%20Punk%20-%20Da%20Funk.flac"},
            reported(true, 1, "", "", "", "", "twplayer", "", "file:///music/Daft%20Punk%20-%20Da%20Funk.flac")},
        SessionCase{"ThePicture", with(track, {"--art-url", "file:///tmp/art/Daft%20Punk.png"}),
                    withArt(reported(true, 1, "One More Time", "Daft Punk", "", "Discovery", "twplayer"),
                            "file:///tmp/art/Daft%20Punk.png")},
        SessionCase{"NoArtist",
                    {"--title", "Untitled", "--desktop-entry", "spotify"},
                    reported(true, 1, "Untitled", "", "", "", "spotify")},
        SessionCase{"AlbumArtistOnly",
                    {"--title", "Song", "--album-artist", "Various", "--album-artist", "Someone"},
                    reported(true, 1, "Song", "", "Various, Someone", "", "twplayer")},
        SessionCase{"SeveralArtistsJoined",
                    {"--title", "Song", "--artist", "A", "--artist", " ", "--artist", "B"},
                    reported(true, 1, "Song", "A, B", "", "", "twplayer")},
        SessionCase{"SpotifyDesktopEntry", with(track, {"--desktop-entry", "spotify.desktop"}),
                    reported(true, 1, "One More Time", "Daft Punk", "", "Discovery", "spotify")},
        SessionCase{"ChromeDesktopEntry", with(track, {"--desktop-entry", "google-chrome"}),
                    reported(true, 1, "One More Time", "Daft Punk", "", "Discovery", "google-chrome")},
        SessionCase{"ChromiumDesktopEntry", with(track, {"--desktop-entry", "chromium"}),
                    reported(true, 1, "One More Time", "Daft Punk", "", "Discovery", "chromium")},
        SessionCase{
            "MetadataOfWrongTypes", {"--mode", "wrong-metadata"}, reported(true, 1, "", "", "", "", "twplayer")},
        SessionCase{"StatusAndMetadataOfWrongTypes",
                    {"--mode", "wrong-status", "--rate", "1"},
                    reported(false, 0, "", "", "", "", "twplayer")},
        SessionCase{
            "GenresJoined", with(track, {"--genre", "House", "--genre", "French House"}),
            reported(true, 1, "One More Time", "Daft Punk", "", "Discovery", "twplayer", "House, French House")},
        SessionCase{"VlcNowPlayingIsTheTitle",
                    {"--title", "Radio FG", "--nowplaying", "Daft Punk - One More Time"},
                    reported(true, 1, "Daft Punk - One More Time", "", "", "", "twplayer")},
        SessionCase{"BlankVlcNowPlayingKeepsTheTitle",
                    {"--title", "Radio FG", "--nowplaying", " "},
                    reported(true, 1, "Radio FG", "", "", "", "twplayer")}),
    [](const auto& test) { return std::string(test.param.label); });

TEST_F(MprisTest, NoPlayerMeansNoInformation) { EXPECT_FALSE(session.nowPlaying(bound)); }

TEST_F(MprisTest, ThePlayingPlayerWinsOverAPausedOneListedFirst) {
  ASSERT_NO_FATAL_FAILURE(players.start("aaa", with(track, {"--status", "Paused", "--title", "Paused One"})));
  // The suffix ".instance42" marks one of several instances on the bus; the application id checked
  // below is "bbb" without it.
  ASSERT_NO_FATAL_FAILURE(players.start("bbb.instance42", with(track, {"--title", "Playing One"})));
  auto state = session.nowPlaying(bound);
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->playing);
  EXPECT_EQ(state->title, "Playing One");
  EXPECT_EQ(state->applicationId, "bbb");
}

// With nothing playing, a paused player can be named to the user.
TEST_F(MprisTest, WithNothingPlayingAPausedPlayerIsReportedElseTheFirst) {
  ASSERT_NO_FATAL_FAILURE(players.start("aaa", with(track, {"--status", "Stopped", "--title", "First"})));
  auto state = session.nowPlaying(bound);
  ASSERT_TRUE(state);
  // Neither flag is set for the stopped player, yet it is reported, as there is no better
  // candidate.
  EXPECT_FALSE(state->playing || state->paused);
  EXPECT_EQ(state->title, "First");
  ASSERT_NO_FATAL_FAILURE(players.start("bbb", with(track, {"--status", "Paused", "--title", "Second"})));
  ASSERT_NO_FATAL_FAILURE(players.start("ccc", with(track, {"--status", "Paused", "--title", "Third"})));
  // The stopped "aaa" now loses to a paused player although it comes first by name. Of the two
  // paused ones, "bbb" is taken before "ccc".
  state = session.nowPlaying(bound);
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->paused);
  EXPECT_EQ(state->title, "Second");
}

// A first question knows no history: the players' own positions tell which
// started last, whatever the order of their names.
TEST_F(MprisTest, OnAFirstQuestionThePlayerLeastFarIntoItsTrackWins) {
  struct Case {
    int64_t first, second; // positions in seconds of aaa and bbb
    const char* expected;
  };
  // The first two cases swap the positions, so an answer that followed the names would fail one of
  // them. With 200 s and 5 s, B has started more recently and wins; equal positions fall back to
  // the order of names and give A.
  for (const Case c : {Case{200, 5, "B"}, Case{5, 200, "A"}, Case{0, 0, "A"}}) {
    // Each case gets its own bus, otherwise the players of the case before would still be there to
    // answer.
    testing::MprisPlayers own;
    // MPRIS counts positions in microseconds, so 200 s is passed as 200000000.
    ASSERT_NO_FATAL_FAILURE(
        own.start("aaa", with(track, {"--title", "A", "--position", std::to_string(c.first * 1000000)})));
    ASSERT_NO_FATAL_FAILURE(
        own.start("bbb", with(track, {"--title", "B", "--position", std::to_string(c.second * 1000000)})));
    // A new session for each case has no earlier answers to go by, which leaves the positions to
    // decide.
    MprisMediaSession firstLook(std::make_shared<SessionBus>(own.address()));
    auto state = firstLook.nowPlaying(bound);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->title, c.expected) << c.first << " s and " << c.second << " s";
  }
}

// A player that never answers and one that leaves mid-question cost their
// own short time-outs; the player that plays is still found.
TEST_F(MprisTest, SilentAndVanishingPlayersDoNotHideThePlayingOne) {
  // Both troublesome players have names that sort before "ccc", so a search that gave up at the
  // first failure would miss the one playing.
  ASSERT_NO_FATAL_FAILURE(players.start("aaa", {"--mode", "silent"}));
  ASSERT_NO_FATAL_FAILURE(players.start("bbb", {"--mode", "vanish"}));
  ASSERT_NO_FATAL_FAILURE(players.start("ccc", track));
  auto state = session.nowPlaying(bound);
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->playing);
  EXPECT_EQ(state->artist, "Daft Punk");
}

TEST_F(MprisTest, APlayerThatNeverAnswersGivesNoAnswerWithinTheBound) {
  ASSERT_NO_FATAL_FAILURE(players.start("silent", {"--mode", "silent"}));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(session.nowPlaying(300ms));
  // Looser than the 300 ms allowed for the question, to leave room for a slow machine, but still a
  // sign that the limit was kept.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
  auto answer = queries.ask("silent");
  // A player that is on the bus but silent counts as failed, not as noPlayer, and the error text
  // carries its full bus name.
  EXPECT_EQ(answer.outcome, Outcome::failed);
  EXPECT_EQ(answer.errorText, "the MPRIS player org.mpris.MediaPlayer2.silent did not answer");
}

TEST(MprisWithoutBus, AnUnreachableBusAnswersNothing) {
  // Building the connection object must not throw for an address nobody listens on. The trouble
  // shows in the questions: the session gives an empty answer, the queries give a failure with
  // some text.
  auto bus = std::make_shared<SessionBus>("unix:path=/nonexistent/tunewright-bus");
  EXPECT_FALSE(MprisMediaSession(bus).nowPlaying(bound));
  auto answer = MprisPlayerQueries(bus).ask("Spotify");
  EXPECT_EQ(answer.outcome, Outcome::failed);
  EXPECT_FALSE(answer.errorText.empty());
}

// The player's own answer, as the typed record carries it.
struct QueryCase {
  const char* label;
  std::vector<std::string> options;
  PlayerState player;
};

class PlayerQueryCases : public MprisTest, public ::testing::WithParamInterface<QueryCase> {};

TEST_P(PlayerQueryCases, ReportsThePlayersState) {
  const auto& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(players.start("spotify", c.options));
  // Asked with a capital S while the bus name ends in "spotify", so letter case must not matter in
  // the search.
  auto answer = queries.ask("Spotify");
  ASSERT_EQ(answer.outcome, Outcome::answered) << answer.errorText;
  EXPECT_EQ(answer.player, c.player);
}

// Duration and position are in seconds here, whereas the helper's options take microseconds. The
// first field is fixed because the test above starts its player as "spotify" in each case.
PlayerState state(PlaybackState playback, std::string title, std::string artist, std::string album,
                  std::string genre = "", double duration = 0, double position = 0) {
  return {"spotify", playback, title, artist, album, genre, duration, position, "Test Player"};
}

// The length 320500000 becomes 320.5 and the position 61250000 becomes 61.25. Both have an exact
// binary form, so comparing the records for equality works without a tolerance.
INSTANTIATE_TEST_SUITE_P(
    Queries, PlayerQueryCases,
    ::testing::Values(
        QueryCase{"Playing", track, state(PlaybackState::playing, "One More Time", "Daft Punk", "Discovery")},
        QueryCase{"WithoutArtist", {"--title", "T", "--album", "A"}, state(PlaybackState::playing, "T", "", "A")},
        QueryCase{"Paused", with(track, {"--status", "Paused"}),
                  state(PlaybackState::paused, "One More Time", "Daft Punk", "Discovery")},
        QueryCase{"Stopped", with(track, {"--status", "Stopped"}),
                  state(PlaybackState::stopped, "One More Time", "Daft Punk", "Discovery")},
        QueryCase{
            "GenreLengthAndPosition",
            with(track, {"--genre", "House", "--genre", "French", "--length", "320500000", "--position", "61250000"}),
            state(PlaybackState::playing, "One More Time", "Daft Punk", "Discovery", "House, French", 320.5, 61.25)}),
    [](const auto& test) { return std::string(test.param.label); });

TEST_F(MprisTest, APlayerIsAlsoFoundByItsIdentity) {
  ASSERT_NO_FATAL_FAILURE(players.start("someplayer", with(track, {"--identity", "Spotify"})));
  auto answer = queries.ask("Spotify");
  ASSERT_EQ(answer.outcome, Outcome::answered);
  // The identity led to the player, but the record still carries the name from the bus.
  EXPECT_EQ(answer.player.player, "someplayer");
}

TEST_F(MprisTest, AMissingPlayerIsNoPlayer) {
  ASSERT_NO_FATAL_FAILURE(players.start("other", track));
  // The bus works and holds a player, just not the wanted one, which must be told apart from a
  // failed question.
  EXPECT_EQ(queries.ask("Spotify").outcome, Outcome::noPlayer);
}

// Two players whose states change between questions: the one that most
// recently started playing is on air; at the start (equal positions), the order of names decides.
TEST_F(MprisTest, ThePlayerThatStartedPlayingLastWins) {
  testing::TempDir states;
  const auto a = states / "a", b = states / "b";
  // The files must exist before the players start, as each player takes its status from its own
  // file. Rewriting a file later changes what that player answers.
  testing::writeFile(a, "Playing");
  testing::writeFile(b, "Playing");
  ASSERT_NO_FATAL_FAILURE(players.start("aaa", with(track, {"--title", "A", "--status-file", a.string()})));
  ASSERT_NO_FATAL_FAILURE(players.start("bbb", with(track, {"--title", "B", "--status-file", b.string()})));
  // Each call is a real question that also adds to the session's history, so leaving one out or
  // moving it can change later answers. A paused or stopped result is turned into "(nothing)".
  auto title = [&] {
    auto state = session.nowPlaying(bound);
    return state && state->playing ? state->title : std::string("(nothing)");
  };
  EXPECT_EQ(title(), "A") << "both already playing: the old order";
  testing::writeFile(b, "Paused");
  // Not just a repeated check: here the session sees B paused, so that B playing again afterwards
  // counts as a new start.
  EXPECT_EQ(title(), "A");
  testing::writeFile(b, "Playing");
  EXPECT_EQ(title(), "B") << "B started again while A went on";
  // Asking again without a change must not hand the air back to A.
  EXPECT_EQ(title(), "B");
  testing::writeFile(a, "Stopped");
  EXPECT_EQ(title(), "B");
  testing::writeFile(a, "Playing");
  EXPECT_EQ(title(), "A");
  testing::writeFile(a, "Paused");
  // A started last but is paused now, so the earlier start of B counts again.
  EXPECT_EQ(title(), "B") << "the one still playing";
  testing::writeFile(b, "Paused");
  EXPECT_EQ(title(), "(nothing)");
}

} // namespace
} // namespace tunewright

namespace tunewright {
namespace {

using namespace std::chrono_literals;
using linux_desktop::Deadline;
using linux_desktop::MprisDirectory;
using linux_desktop::MprisMediaSession;
using linux_desktop::SessionBus;

// Waits (bounded) for `done`.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 5000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    // The time is looked at after the condition has failed, so the condition is tried at least
    // once even with a limit of zero.
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

class MprisWatchTest : public ::testing::Test {
protected:
  testing::MprisPlayers players;
  std::shared_ptr<MprisDirectory> directory =
      std::make_shared<MprisDirectory>(std::make_shared<SessionBus>(players.address()), players.address());
  // Atomic because the callback raises it while the test's own thread just sleeps and polls, so
  // the two run on different threads.
  std::atomic<int> changes{0};
};

TEST_F(MprisWatchTest, KeepsTheNameListAndTellsOfPlayersComingAndOfTheirNewTracks) {
  directory->watch([this] { ++changes; });
  // The player may come only once the watch is running, or its arrival could go unnoticed.
  ASSERT_TRUE(eventually([&] { return directory->watching(); }));
  // Starting the watch may already have called back, so later checks compare with this count and
  // not with zero.
  const int seeded = changes.load();
  ASSERT_NO_FATAL_FAILURE(players.start("twwatch", {"--title", "One", "--artist", "Daft Punk"}));
  EXPECT_TRUE(eventually([&] { return changes.load() > seeded; })) << "a player came";
  EXPECT_EQ(directory->playerNames(Deadline(bound)), std::vector<std::string>{"org.mpris.MediaPlayer2.twwatch"});

  const int before = changes.load();
  ::kill(players.player(0).pid(), SIGUSR1);
  // The helper prints "changed" in answer to the signal, which shows that it acted before the wait
  // for the bus message begins.
  EXPECT_EQ(players.player(0).readLine(5s), "changed");
  EXPECT_TRUE(eventually([&] { return changes.load() > before; })) << "PropertiesChanged of its Metadata";
  auto state = MprisMediaSession(directory).nowPlaying(bound);
  ASSERT_TRUE(state);
  // On the signal the helper's title went from "One" to "One next", so a session still holding old
  // metadata would fail here.
  EXPECT_EQ(state->title, "One next");
}

TEST_F(MprisWatchTest, APlayerThatNeverAnswersCostsItsBoundOnceThenRests) {
  ASSERT_NO_FATAL_FAILURE(players.start("aaa", {"--mode", "silent"}));
  ASSERT_NO_FATAL_FAILURE(players.start("ccc", track));
  MprisMediaSession session(directory);
  // Each measured question must also find the playing "ccc"; a quick but empty answer doesn't
  // pass.
  auto timed = [&] {
    const auto start = std::chrono::steady_clock::now();
    auto state = session.nowPlaying(bound);
    EXPECT_TRUE(state && state->playing);
    return std::chrono::steady_clock::now() - start;
  };
  // The order of these three calls is the point. The first pays for the silent player's own
  // time-out, which stays below the 2000 ms for the whole question. The later ones must take under
  // 300 ms, less than that wait, which works only if the player is skipped.
  EXPECT_GE(timed(), 400ms) << "the first question waits for the silent player";
  EXPECT_LT(timed(), 300ms) << "then it rests and is not asked";
  EXPECT_LT(timed(), 300ms);
}

} // namespace
} // namespace tunewright
