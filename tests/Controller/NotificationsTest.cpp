// When the controller has the desktop notify: only with the settings on, once
// per track, and when the automatic suggestions for it are ready.
#include "ControllerFixture.h"
#include "support/MixxxLibrary.h"

#include <gmock/gmock.h>

#include <cmath>

namespace tunewright::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Keeps the headlines alone, in the order shown, so one ElementsAre checks order and count
// together and a repeated message fails the match.
std::vector<std::string> summaries(const std::vector<DesktopNotification>& shown) {
  std::vector<std::string> out;
  for (const auto& notification : shown) out.push_back(notification.summary);
  return out;
}

// Settings are written through the fixture's change(), so a test can set them before the watcher
// starts or flip them between polls.
class NotificationsTest : public ControllerTest {
protected:
  void notifyOn(bool trackChanged, bool suggestionsReady) {
    change([&](AppConfig& c) { c.notifications = {trackChanged, suggestionsReady}; });
  }
  // Lets two polls pass with nothing playing. The pause test expects exactly one trackStopped from
  // this.
  void stopPlaying() {
    desktop->playing.reset();
    nextPoll();
    nextPoll();
  }
};

// Waits for the suggestions of both tracks before looking at the notifier, so an empty list means
// silence was kept and not that the work had yet to run.
TEST_F(NotificationsTest, OffByDefaultNothingIsShown) {
  ASSERT_EQ(store->config().notifications, NotificationSettings{});
  desktop->playing = track("Strobe", "deadmau5");
  startWatching();
  ASSERT_TRUE(waitFor(AppEvents::suggestionsReady));
  desktop->playing = track("Ghosts n Stuff", "deadmau5");
  nextPoll();
  ASSERT_TRUE(waitFor(AppEvents::suggestionsReady, 2));
  EXPECT_THAT(notifier->shown(), IsEmpty());
}

TEST_F(NotificationsTest, OneMessagePerTrackWithItsTempoAndKey) {
  notifyOn(true, false);
  desktop->playing = track("Strobe", "deadmau5");
  startWatching();
  // The same track again, written otherwise or seen through another source: no news.
  desktop->playing = track("  STROBE ", "Deadmau5", "desktop media session (MPRIS)", "Desktop media");
  nextPoll();
  desktop->playing = track("Ghosts n Stuff", "deadmau5");
  // A tempo of 0 and an empty key count as unknown, so the second message is expected with an
  // empty body and no "0 BPM".
  desktop->playing->bpm = 0;
  desktop->playing->key = "";
  nextPoll();
  ASSERT_TRUE(waitFor(AppEvents::suggestionsReady));
  // Draining the queue lets a surplus message arrive before the count is taken.
  queue.runUntilIdle();

  const auto shown = notifier->shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0], (DesktopNotification{"deadmau5 \u2013 Strobe", "128 BPM \u00b7 8A"}));
  EXPECT_EQ(shown[1], (DesktopNotification{"deadmau5 \u2013 Ghosts n Stuff", ""}));
}

TEST_F(NotificationsTest, TheSameTrackIsNotToldAgainAfterAPauseOrASettingsChange) {
  notifyOn(true, false);
  desktop->playing = track("Strobe", "deadmau5");
  startWatching();
  stopPlaying();
  // Proves the stop was really noticed; otherwise the silence that follows would say nothing about
  // pauses.
  ASSERT_EQ(sink->count(AppEvents::trackStopped), 1u);
  desktop->playing = track("Strobe", "deadmau5");
  nextPoll();
  // A new model re-announces the track on air.
  controller->saveSettings([&] {
    AppConfig c = store->config();
    c.aiModel = "gpt-5";
    return c;
  }());
  nextPoll();
  queue.runUntilIdle();
  // Three announcements: the start, the return after the stop, and the one the settings save
  // causes. The page hears each of them while the desktop is told once, so the notifier's memory
  // of the last track has to outlive a trackStopped.
  EXPECT_EQ(sink->count(AppEvents::trackChanged), 3u);
  EXPECT_THAT(summaries(notifier->shown()), ElementsAre("deadmau5 \u2013 Strobe"));
}

TEST_F(NotificationsTest, SuggestionsReadyNameTheirCountAndTheFirstTwo) {
  notifyOn(false, true);
  desktop->playing = track("Strobe", "deadmau5");
  startWatching();
  EXPECT_THAT(notifier->shown(), IsEmpty()); // the track alone is not told
  ASSERT_TRUE(waitFor(AppEvents::suggestionsReady));
  const auto shown = notifier->shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].summary, "3 suggestions ready");
  // Three suggestions are counted in the summary but only two are listed, one per line, each with
  // its tempo and key in brackets.
  EXPECT_EQ(shown[0].body, "Artist 1 \u2013 Next 1 (124 BPM \u00b7 9A)\nArtist 2 \u2013 Next 2 (124 BPM \u00b7 9A)");
}

TEST_F(NotificationsTest, BothOnTellTheTrackThenItsSuggestions) {
  notifyOn(true, true);
  desktop->playing = track("Strobe", "deadmau5");
  startWatching();
  ASSERT_TRUE(waitFor(AppEvents::suggestionsReady));
  EXPECT_THAT(summaries(notifier->shown()), ElementsAre("deadmau5 \u2013 Strobe", "3 suggestions ready"));
}

TEST_F(NotificationsTest, FailedOrStaleSuggestionsAreNotTold) {
  notifyOn(false, true);
  replyStatus = 400; // refused for good: no library stands in
  desktop->playing = track("Strobe", "deadmau5");
  startWatching();
  // The error event marks the end of the failed request, so the empty check after it covers the
  // whole attempt.
  ASSERT_TRUE(waitFor(AppEvents::analysisError));
  EXPECT_THAT(notifier->shown(), IsEmpty());

  replyStatus = 200;
  // The reply is held so the track can stop while its request is under way. The order matters:
  // waitForHeld() confirms the request is out, stopPlaying() makes it stale, and only then does
  // release() let the answer in.
  holdReplies = true;
  desktop->playing = track("Ghosts n Stuff", "deadmau5");
  nextPoll();
  ASSERT_TRUE(ai.waitForHeld());
  stopPlaying();
  ai.release();
  queue.runUntilIdle();
  // The sink is not cleared between the halves, so zero covers the refused request as well as the
  // stale one.
  EXPECT_EQ(sink->count(AppEvents::suggestionsReady), 0u);
  EXPECT_THAT(notifier->shown(), IsEmpty());
}

// A player's track told without tempo and key: the library's values, found
// at once, refresh the same message (the desktop shows it in place).
TEST_F(NotificationsTest, TheTempoAndKeyFoundForATrackRefreshItsMessage) {
  notifyOn(true, true);
  mixxxLibrary = folder / "home/.mixxx/mixxxdb.sqlite";
  createMixxxLibrary(mixxxLibrary);
  // The stored keyId 22 is the key shown as 8A below.
  addMixxxTracks(mixxxLibrary, {{.artist = "deadmau5", .title = "Strobe", .bpm = 128, .keyId = 22}});
  makeController();
  desktop->playing = track("Strobe", "deadmau5", "desktop media session (MPRIS)", "Audacious");
  desktop->playing->bpm = 0;
  desktop->playing->key = "";
  startWatching();
  ASSERT_TRUE(waitFor(AppEvents::suggestionsReady));
  queue.runUntilIdle();
  const auto shown = notifier->shown();
  // The recording notifier lists a refresh as an entry of its own: the bare message, the same one
  // with tempo and key, then the suggestions.
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0], (DesktopNotification{"deadmau5 \u2013 Strobe", ""}));
  EXPECT_EQ(shown[1], (DesktopNotification{"deadmau5 \u2013 Strobe", "128 BPM \u00b7 8A"}));
  EXPECT_EQ(shown[2].summary, "3 suggestions ready");
}

// What an update may show: only the track's own message, only while it is
// the last one, only when it says more, and never with the setting off.
TEST(TrackNotificationUpdatesTest, RefreshTheTracksMessageOnlyWhileItIsTheLastAndSaysMore) {
  // Drives TrackNotifications directly, without controller or queue, so each call's effect is
  // there as soon as it returns.
  auto notifier = std::make_shared<RecordingNotifier>();
  TrackNotifications notifications(notifier);
  const NotificationSettings both{true, true};
  const TrackMetadata bare{"Strobe", "deadmau5", "", 0, ""};
  const TrackMetadata known{"Strobe", "deadmau5", "", 128, "8A"};
  notifications.trackChanged(bare, "strobe", both);
  notifications.coverFound("strobe", "/covers/strobe.jpg", both);
  // Another track's key shows nothing, and neither does the next call, whose first flag turns
  // track messages off although the key matches.
  notifications.trackUpdated(known, "other track", both);
  notifications.trackUpdated(known, "strobe", {false, true});
  notifications.trackUpdated(known, "strobe", both);
  notifications.trackUpdated(known, "strobe", both); // says nothing new
  VisionResult ready;
  // One default recommendation is enough, as only the count in the summary is checked.
  ready.recommendations.resize(1);
  notifications.suggestionsReady(ready, both);
  notifications.trackUpdated({"Strobe", "deadmau5", "", 126, "8A"}, "strobe", both); // behind its suggestions
  notifications.coverFound("strobe", "/covers/other.jpg", both);

  const auto shown = notifier->shown();
  // Four of the nine calls show something: the bare track, its cover, its tempo and key, and the
  // suggestions. The third message still carries the cover found earlier, so an update must add to
  // what was known and not replace it.
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[2], (DesktopNotification{"deadmau5 \u2013 Strobe", "128 BPM \u00b7 8A", "/covers/strobe.jpg"}));
  EXPECT_EQ(shown[3].summary, "1 suggestion ready");
}

// Strobe comes on with the setting off and is not told belatedly once it is on; the third track
// comes after it is off again. Only the middle one is left.
TEST_F(NotificationsTest, TheSettingCountsWhenTheTrackChanges) {
  desktop->playing = track("Strobe", "deadmau5");
  startWatching();
  notifyOn(true, false); // as the page's save does, read at the next change
  desktop->playing = track("Ghosts n Stuff", "deadmau5");
  nextPoll();
  notifyOn(false, false);
  desktop->playing = track("Raise Your Weapon", "deadmau5");
  nextPoll();
  queue.runUntilIdle();
  EXPECT_THAT(summaries(notifier->shown()), ElementsAre("deadmau5 \u2013 Ghosts n Stuff"));
}

TEST(TrackNotificationTextsTest, SayWhatIsKnownAndNothingElse) {
  // The rows pin the text rules: 127.46 is rounded to 127.5 while 128 gets no decimals, a blank
  // artist drops the dash too, spaces around title and key are trimmed, and a NaN tempo is left
  // out just as 0 is.
  struct Case {
    TrackMetadata track;
    DesktopNotification told;
  } const cases[] = {
      {{"Strobe", "deadmau5", "", 128, "8A"}, {"deadmau5 \u2013 Strobe", "128 BPM \u00b7 8A"}},
      {{"Strobe", "", "", 127.46, ""}, {"Strobe", "127.5 BPM"}}, // Mixxx shows a title alone
      {{" Strobe ", "  ", "", 0, " 8A "}, {"Strobe", "8A"}},
      {{"Strobe", "deadmau5", "", std::nan(""), ""}, {"deadmau5 \u2013 Strobe", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(TrackNotifications::forTrack(c.track), c.told) << c.track.song;

  VisionResult result;
  // No suggestions gives no notification at all, not one that says "0 suggestions ready".
  EXPECT_EQ(TrackNotifications::forSuggestions(result), std::nullopt) << "nothing to tell";
  Recommendation pick;
  pick.song = "Opus";
  pick.artist = "Eric Prydz";
  result.recommendations = {pick};
  // With only song and artist set, the line ends after the title, without empty brackets.
  EXPECT_EQ(TrackNotifications::forSuggestions(result),
            (DesktopNotification{"1 suggestion ready", "Eric Prydz \u2013 Opus"}));
}

} // namespace
} // namespace tunewright::testing
