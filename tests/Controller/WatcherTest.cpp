// The detection watcher on the virtual clock: when a track counts as new,
// when it counts as stopped, and what reaches the page on the way.
#include "ControllerFixture.h"

#include <gmock/gmock.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace tunewright::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Steps the watcher through polls on a clock that the tests move by hand, changing what the
// desktop plays in between and comparing the names of the events sent. The tests share a few
// rules: a track is new by title and artist, two misses in a row end it, and ending it forgets it.
// WakeupTest adds changes reported between the timed passes, which bring a pass forward without
// moving the rhythm. One test runs its passes on a real thread instead, and the last listens to
// the controller's events directly rather than through the page.
const std::string changed(AppEvents::trackChanged);
const std::string stopped(AppEvents::trackStopped);
const std::string analysisError(AppEvents::analysisError);

class WatcherTest : public ControllerTest {
protected:
  // Done in the constructor, before a test makes its controller. The event lists below then hold
  // no suggestionsReady.
  WatcherTest() {
    change([](AppConfig& c) { c.autoSuggestTracks = false; });
  } // no AI traffic here
};

TEST_F(WatcherTest, PollsAtOnceThenEveryInterval_AndStartingTwiceKeepsOneWatcher) {
  startWatching();
  controller->startNowPlayingWatcher();
  queue.runUntilIdle();
  EXPECT_EQ(desktop->polls, 1);
  // One millisecond short of the interval and then the last one, which pins the second poll to the
  // exact moment.
  queue.advance(interval - std::chrono::milliseconds(1));
  EXPECT_EQ(desktop->polls, 1);
  queue.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(desktop->polls, 2);
  queue.advance(interval * 10);
  // Two polls so far and ten more intervals make 12. A second watcher would have doubled the
  // count.
  EXPECT_EQ(desktop->polls, 12);
}

TEST_F(WatcherTest, AnnouncesTheDetectedTrackAsTheSuggestionFlowDescribesIt) {
  desktop->playing = track("Strobe", "deadmau5");
  startWatching();
  ASSERT_THAT(sink->names(), ElementsAre(changed));
  const auto payload = sink->last(AppEvents::trackChanged);
  EXPECT_EQ(payload["song"], "Strobe");
  EXPECT_EQ(payload["artist"], "deadmau5");
  EXPECT_EQ(payload["key"], "8A");
  EXPECT_EQ(payload["bpm"], 128);
  EXPECT_EQ(payload["energy"], 0);
  EXPECT_EQ(payload["confidence"], 100);
  EXPECT_EQ(payload["other"], "Verified by rekordbox deck metadata");
}

TEST_F(WatcherTest, TheSameTitleAndArtistInOtherLettersOrFromAnotherSourceIsNotANewTrack) {
  desktop->playing = track("Strobe", "deadmau5");
  startWatching();
  // Spaces, a line break and capitals are ignored in the comparison, and the evidence and source
  // are not part of it.
  for (auto same :
       {track(" STROBE\n", "Deadmau5 "), track("strobe", "DEADMAU5", "Serato performance history", "Serato"),
        track("Strobe", "deadmau5", "", "")}) {
    desktop->playing = same;
    nextPoll();
  }
  EXPECT_EQ(sink->count(AppEvents::trackChanged), 1u);
  desktop->playing = track("Ghosts n Stuff", "deadmau5");
  nextPoll();
  EXPECT_EQ(sink->count(AppEvents::trackChanged), 2u);
  EXPECT_EQ(sink->last(AppEvents::trackChanged)["song"], "Ghosts n Stuff");
}

TEST_F(WatcherTest, ATrackWithoutTitleIsIgnoredButCountsAsASuccessfulPoll) {
  desktop->playing = track("Strobe", "deadmau5");
  startWatching();
  desktop->playing.reset();
  nextPoll(); // one miss
  desktop->playing = track("", "deadmau5");
  nextPoll(); // a success: the miss count starts again
  desktop->playing.reset();
  nextPoll();
  // Miss, untitled track, miss: the misses are not in a row, so no stop is sent.
  EXPECT_THAT(sink->names(), ElementsAre(changed));
  // A title made of whitespace counts as no title.
  desktop->playing = track(" \n", "deadmau5");
  nextPoll();
  desktop->playing = track("Strobe", "deadmau5");
  nextPoll();
  EXPECT_THAT(sink->names(), ElementsAre(changed)) << "an ignored track must not reset the announced one";
}

// Mixxx shows a track without an artist tag by its title alone.
TEST_F(WatcherTest, ATrackWithoutArtistIsAnnouncedByItsTitle) {
  desktop->playing = track("Intro Tool", "");
  startWatching();
  ASSERT_THAT(sink->names(), ElementsAre(changed));
  EXPECT_EQ(sink->last(AppEvents::trackChanged)["song"], "Intro Tool");
  EXPECT_EQ(sink->last(AppEvents::trackChanged)["artist"], "");
  desktop->playing = track("INTRO TOOL", "");
  nextPoll();
  // The artist belongs to a track's identity, so the same title with an artist is a new track,
  // while other capitals are not.
  desktop->playing = track("Intro Tool", "Someone");
  nextPoll();
  EXPECT_THAT(sink->names(), ElementsAre(changed, changed));
}

TEST_F(WatcherTest, OneMissGoesUnnoticed_TwoInARowStopTheTrackOnce) {
  desktop->playing = track("Strobe", "deadmau5");
  startWatching();
  desktop->playing.reset();
  nextPoll();
  desktop->playing = track("Strobe", "deadmau5");
  // Finding the track again clears the first miss, so the next one below counts as one and not as
  // two.
  nextPoll();
  EXPECT_THAT(sink->names(), ElementsAre(changed));

  desktop->playing.reset();
  nextPoll();
  EXPECT_THAT(sink->names(), ElementsAre(changed));
  nextPoll();
  EXPECT_THAT(sink->names(), ElementsAre(changed, stopped));
  // The stop carries no track.
  EXPECT_EQ(sink->events.back().payload, std::nullopt);
  // After the stop there is nothing announced that could end, so further misses stay silent.
  for (int i = 0; i < 5; ++i) nextPoll();
  EXPECT_THAT(sink->names(), ElementsAre(changed, stopped));

  desktop->playing = track("Strobe", "deadmau5");
  // The stop also forgot the track, so the same one is announced as new.
  nextPoll();
  EXPECT_THAT(sink->names(), ElementsAre(changed, stopped, changed));
}

TEST_F(WatcherTest, MissesWithNothingAnnouncedSendNothing) {
  startWatching();
  for (int i = 0; i < 4; ++i) nextPoll();
  EXPECT_THAT(sink->events, IsEmpty());
}

TEST_F(WatcherTest, AccessibilityRefusedWhileRekordboxRunsIsToldOncePerDistinctMessage) {
  // The deck error is met while rekordbox counts as running, so both are set.
  desktop->rekordbox = true;
  desktop->deckError = NowPlayingError::accessibilityDenied("rekordbox");
  const std::string first = desktop->deckError->what();
  startWatching();
  nextPoll();
  nextPoll();
  // Three passes met the same refusal and the page was told once.
  ASSERT_THAT(sink->names(), ElementsAre(analysisError));
  EXPECT_EQ(sink->last(AppEvents::analysisError), first);

  desktop->deckError = NowPlayingError::accessibilityDenied("rekordbox 7");
  nextPoll();
  nextPoll();
  // The first message again, after another one in between, is told a second time: a message is
  // compared with the latest one told, not with all earlier ones. That makes three events.
  desktop->deckError = NowPlayingError::accessibilityDenied("rekordbox");
  nextPoll();
  EXPECT_THAT(sink->names(), ElementsAre(analysisError, analysisError, analysisError));
  EXPECT_EQ(sink->last(AppEvents::analysisError), first);
}

TEST_F(WatcherTest, AccessibilityRefusedStopsAnAnnouncedTrackOnTheSecondFailureOnly) {
  desktop->playing = track("Strobe", "deadmau5");
  startWatching();
  desktop->rekordbox = true;
  desktop->deckError = NowPlayingError::accessibilityDenied("rekordbox");
  // A refusal is both told and counted as a miss. The first leaves the track announced, and the
  // second brings the stop without repeating the message.
  nextPoll();
  EXPECT_THAT(sink->names(), ElementsAre(changed, analysisError));
  nextPoll();
  EXPECT_THAT(sink->names(), ElementsAre(changed, analysisError, stopped));
}

TEST_F(WatcherTest, OtherDetectionErrorsAreQuietMisses) {
  desktop->playing = track("Strobe", "deadmau5");
  startWatching();
  desktop->rekordbox = true;
  // Two different errors, one pass each, still make two misses in a row. Neither is sent as an
  // analysisError.
  for (auto error : {NowPlayingError::playbackPaused("rekordbox"), NowPlayingError::automationDenied("rekordbox")}) {
    desktop->deckError = error;
    nextPoll();
  }
  EXPECT_THAT(sink->names(), ElementsAre(changed, stopped));
}

TEST_F(WatcherTest, ASystemErrorOfAPlayerQueryIsAQuietMissToo) {
  desktop->playing = track("Strobe", "deadmau5");
  startWatching();
  desktop->playerQueryFails = true;
  ::testing::internal::CaptureStderr();
  nextPoll();
  EXPECT_THAT(sink->names(), ElementsAre(changed));
  nextPoll();
  EXPECT_THAT(sink->names(), ElementsAre(changed, stopped));
  // Quiet for the page, not for the log: the reason once, however many passes meet it.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Tunewright: a detection pass failed: player query: Broken pipe\n");
  // The source recovers, and the first good pass announces the track again because the stop had
  // forgotten it.
  desktop->playerQueryFails = false;
  nextPoll();
  EXPECT_THAT(sink->names(), ElementsAre(changed, stopped, changed)) << "the watcher goes on";
}

// A fault of this program is no failure met outside: the log says which it is.
TEST_F(WatcherTest, AFaultInAPassIsLoggedAsOneAndThePollsGoOn) {
  desktop->playing = track("Strobe", "deadmau5");
  startWatching();
  desktop->playerQueryFaults = true;
  ::testing::internal::CaptureStderr();
  nextPoll();
  nextPoll();
  // Logged once for two passes, and with other words than a failure from outside. Both passes
  // count as misses, which is why a stop appears below.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Tunewright: a detection pass met a fault of this program (please report it): vector::at\n");
  desktop->playerQueryFaults = false;
  nextPoll();
  EXPECT_THAT(sink->names(), ElementsAre(changed, stopped, changed)) << "the watcher goes on";
}

TEST_F(WatcherTest, StoppingEndsThePollsAndForgetsTheTrackWithoutTellingThePage) {
  desktop->playing = track("Strobe", "deadmau5");
  startWatching();
  controller->stopNowPlayingWatcher();
  EXPECT_FALSE(controller->isWatching());
  queue.advance(interval * 4);
  // The one poll is the one from starting. Four intervals later there is still no other.
  EXPECT_EQ(desktop->polls, 1);
  EXPECT_THAT(sink->names(), ElementsAre(changed));

  controller->startNowPlayingWatcher();
  queue.runUntilIdle();
  // The same track is announced again, since stopping forgot it.
  EXPECT_THAT(sink->names(), ElementsAre(changed, changed));
}

TEST_F(WatcherTest, TheWatcherEndsWithTheController) {
  startWatching();
  controller.reset();
  queue.advance(interval * 4);
  EXPECT_EQ(desktop->polls, 1);
  // The timer must go as well; left behind, it would fire for a controller that no longer exists.
  EXPECT_EQ(queue.pendingTimers(), 0u);
}

TEST_F(WatcherTest, EventsWithoutASinkAreDropped) {
  makeController();
  // The sink goes after the controller has been connected to it, so the announcement of the track
  // finds no receiver.
  sink.reset();
  desktop->playing = track("Strobe", "deadmau5");
  startWatching();
  EXPECT_EQ(desktop->polls, 1);
}

// Reported changes: they bring a pass forward, never change what it answers.
class WakeupTest : public WatcherTest {
protected:
  static constexpr std::chrono::milliseconds debounce = AppController::wakeDebounce;
};

TEST_F(WakeupTest, AChangeBringsThePassForwardByTheDebounce_ABurstIsOnePass_TheRhythmStays) {
  startWatching();
  // Checked first, because without a subscriber the wakes below would have no effect.
  ASSERT_EQ(wakeups->subscribers(), 1u);
  desktop->playing = track("Strobe", "deadmau5");
  queue.advance(std::chrono::milliseconds(200));
  // All five fall at 200 ms, so one pass is due at 200 ms plus the debounce. The two steps that
  // follow stop one millisecond before it and then exactly on it.
  for (int i = 0; i < 5; ++i) wakeups->wake();
  queue.advance(debounce - std::chrono::milliseconds(1));
  EXPECT_EQ(desktop->polls, 1);
  EXPECT_THAT(sink->names(), IsEmpty());
  queue.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(desktop->polls, 2) << "five changes, one pass";
  EXPECT_THAT(sink->names(), ElementsAre(changed));
  // The timed pass still comes one interval after the first.
  queue.advance(interval - std::chrono::milliseconds(200) - debounce - std::chrono::milliseconds(1));
  EXPECT_EQ(desktop->polls, 2);
  // The clock now stands at exactly one interval since the start. Had the early pass restarted the
  // rhythm, the timed one would come later than this.
  queue.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(desktop->polls, 3);
}

TEST_F(WakeupTest, AChangeDuringAPassGetsAPassOfItsOwn) {
  AppControllerParts parts;
  NowPlayingSources changing = sources();
  // The first pass sees the change reported while it reads.
  changing.mediaSession = [shown = desktop, wake = wakeups] {
    // Wakes in the first pass alone. Doing so in each pass would bring on another one without end.
    if (++shown->polls == 1) wake->wake();
    return shown->playing;
  };
  parts.nowPlaying = std::make_unique<NowPlayingDetector>(changing);
  parts.wakeups = wakeups;
  controller = std::make_shared<AppController>(*store, queue, std::move(parts));
  pageFeed = sendToPage(controller->events(), sink);
  startWatching();
  // The change reported during the pass does not start a second one at once; that one comes after
  // the debounce.
  EXPECT_EQ(desktop->polls, 1);
  queue.advance(debounce);
  EXPECT_EQ(desktop->polls, 2);
}

TEST_F(WakeupTest, MissesOfPassesBroughtForwardStopTheTrackOnlyAtTheNextTimedPass) {
  desktop->playing = track("Strobe", "deadmau5");
  startWatching();
  desktop->playing.reset();
  // Three passes brought forward, each with a miss. Counted like timed ones, the second would
  // already have ended the track after two debounces, far sooner than two polls take.
  for (int i = 0; i < 3; ++i) {
    wakeups->wake();
    queue.advance(debounce);
  }
  EXPECT_EQ(desktop->polls, 4);
  EXPECT_THAT(sink->names(), ElementsAre(changed)) << "three quick misses are not yet a stop";
  // Moves on to one interval after the start. The timed pass is the fifth poll, and its miss is
  // the one that may end the track.
  queue.advance(interval - debounce * 3);
  EXPECT_EQ(desktop->polls, 5);
  EXPECT_THAT(sink->names(), ElementsAre(changed, stopped));
}

TEST_F(WakeupTest, StoppingTheWatcherEndsItsSubscription) {
  startWatching();
  EXPECT_EQ(wakeups->subscribers(), 1u);
  controller->stopNowPlayingWatcher();
  // The queue gets its turn so that the ended watcher can give up its subscription.
  queue.runUntilIdle();
  EXPECT_EQ(wakeups->subscribers(), 0u);
  // With no subscriber left the wake leads to no pass, and no timed one is left either.
  wakeups->wake();
  queue.advance(interval * 2);
  EXPECT_EQ(desktop->polls, 1);
}

// In the program the passes run on the background runner: the main queue
// goes on with other work while a pass waits for a slow source.
TEST_F(WatcherTest, PassesOnTheBackgroundRunnerLeaveTheMainQueueFree) {
  // Guards released, which the test sets on its own thread and the waiting pass reads on another.
  std::mutex mutex;
  std::condition_variable release;
  bool released = false;
  std::thread::id passThread;
  desktop->playing = track("Strobe", "deadmau5");
  // The media session is the slow source: it waits until the test lets it go.
  AppControllerParts parts;
  NowPlayingSources slow = sources();
  slow.mediaSession = [&, shown = desktop]() -> std::optional<NowPlayingTrack> {
    passThread = std::this_thread::get_id();
    std::unique_lock lock(mutex);
    // Bounded to ten seconds, so that a failing test ends instead of hanging.
    release.wait_for(lock, std::chrono::seconds(10), [&] { return released; });
    return shown->playing;
  };
  parts.nowPlaying = std::make_unique<NowPlayingDetector>(slow);
  // Moves the passes off the main queue. Without it the source would block this thread, and the
  // work posted below could not run in time.
  parts.detectInBackground = true;
  controller = std::make_shared<AppController>(*store, queue, std::move(parts));
  pageFeed = sendToPage(controller->events(), sink);
  controller->startNowPlayingWatcher();
  bool ranMeanwhile = false;
  queue.post([&] { ranMeanwhile = true; });
  EXPECT_TRUE(queue.runUntil([&] { return ranMeanwhile; }, std::chrono::seconds(5)));
  // The posted work has run while the pass is still waiting, so nothing can have been announced
  // yet.
  EXPECT_THAT(sink->names(), IsEmpty());
  {
    std::lock_guard guard(mutex);
    // Set under the mutex, so the pass cannot miss the notification between checking the flag and
    // going to sleep.
    released = true;
  }
  release.notify_all();
  EXPECT_TRUE(waitFor(AppEvents::trackChanged));
  EXPECT_NE(passThread, std::this_thread::get_id());
  // The source refers to locals of this test, while the controller is a member of the fixture and
  // outlives them. The watcher therefore has to be stopped before the test body ends.
  controller->stopNowPlayingWatcher();
  queue.runUntil([&] { return !queue.hasReadyWork(); }, std::chrono::seconds(1));
}

} // namespace
} // namespace tunewright::testing

namespace tunewright::testing {
namespace {

// The outputs hear the detected track (source and evidence) and its end, also
// the end the page is not told of.
TEST_F(WatcherTest, TheTrackOnAirAndItsEndAreEvents_AlsoWhenTheWatcherStops) {
  std::vector<std::string> heard; // "on:TITLE (SOURCE)" or "off"
  makeController();
  // Subscribes before the watcher starts, so the first announcement is heard too. The typed events
  // carry the detected track with its source, which the page's payload is not checked for.
  auto listening = controller->events().subscribe([&heard](const AppEvent& event) {
    if (const auto* onAir = std::get_if<TrackChanged>(&event))
      heard.push_back("on:" + onAir->track.title + " (" + onAir->track.source + ")");
    if (std::holds_alternative<TrackStopped>(event)) heard.push_back("off");
  });
  desktop->playing = track("Strobe", "deadmau5");
  startWatching();
  desktop->playing = track("Ghosts", "deadmau5", "Mixxx current-track metadata", "Mixxx");
  nextPoll();
  desktop->playing.reset();
  // Three misses in a row give a single "off".
  nextPoll();
  nextPoll();
  nextPoll();
  desktop->playing = track("Strobe", "deadmau5");
  nextPoll();
  controller->stopNowPlayingWatcher();
  // The second stop finds no watcher and no track on air, so it adds no further "off".
  controller->stopNowPlayingWatcher();
  queue.runUntilIdle();
  // The last "off" comes from stopping the watcher while Strobe was on air.
  EXPECT_THAT(heard, ElementsAre("on:Strobe (rekordbox)", "on:Ghosts (Mixxx)", "off", "on:Strobe (rekordbox)", "off"));
  // The page heard of the stop only when the track stopped, not when the watcher ended.
  EXPECT_EQ(sink->count(AppEvents::trackStopped), 1u);
}

} // namespace
} // namespace tunewright::testing
