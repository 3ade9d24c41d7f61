// The bus the controller's events travel on, and what the page, the feed and
// the set list make of them.
#include "Services/EventBus.h"
#include "Platform/ManualMainQueue.h"
#include "Services/PageEvents.h"
#include "Services/Stream/StreamOutputs.h"
#include "support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

namespace tunewright::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The name the page would see, or "(none)" for an event that is kept from the page, so a test's
// list shows that one too.
std::string nameOf(const AppEvent& event) {
  auto page = pageEvent(event);
  return page ? std::string(page->name) : "(none)";
}

// Only title and tempo vary; the rest is fixed so that two songs of one title differ in nothing
// but what the bus test changes.
NowPlayingTrack song(std::string title, double bpm = 124) {
  NowPlayingTrack t;
  t.title = std::move(title);
  t.artist = "Artist";
  t.bpm = bpm;
  t.key = "A minor";
  t.source = "Mixxx";
  t.detection = "Mixxx current-track metadata";
  return t;
}

TEST(EventBusTest, EverySubscriberHearsEachEventInTheOrderTheyJoined) {
  EventBus bus;
  std::vector<std::string> heard;
  // The returned subscription is kept in a variable for the whole test, as it is what ties the
  // listener to the bus.
  auto first = bus.subscribe([&](const AppEvent& e) { heard.push_back("first " + nameOf(e)); });
  auto second = bus.subscribe([&](const AppEvent& e) { heard.push_back("second " + nameOf(e)); });
  bus.publish(TrackStopped{});
  bus.publish(AnalysisError{"no"});
  // All listeners have heard the first event before anyone hears the second.
  EXPECT_THAT(heard, ElementsAre("first tunewright:track-stopped", "second tunewright:track-stopped",
                                 "first tunewright:analysis-error", "second tunewright:analysis-error"));
}

// Joining, leaving and publishing from inside a delivery: every subscriber
// still sees one order of events, and one that left is called no more.
TEST(EventBusTest, ChangesDuringADeliveryKeepOneOrderForEveryone) {
  // The bus and the variables the listeners capture by reference are declared before the
  // subscriptions `first` and `second`, so they are still there when those two are destroyed.
  EventBus bus;
  std::vector<std::string> heard;
  EventBus::Subscription late, third;
  auto first = bus.subscribe([&](const AppEvent& e) {
    heard.push_back("first " + nameOf(e));
    // Without this check the error published here would come back to this listener and publish
    // another, without end.
    if (std::holds_alternative<TrackStopped>(e)) {
      bus.publish(AnalysisError{"told during a delivery"});
      // `third` leaves before its turn in the delivery under way, so it hears not even the event
      // that is being told.
      third.reset();
      // `late` joins after the error was published but before it is delivered. It hears the error
      // and not the stop, so who hears an event is settled when its delivery starts.
      late = bus.subscribe([&](const AppEvent& l) { heard.push_back("late " + nameOf(l)); });
    }
  });
  auto second = bus.subscribe([&](const AppEvent& e) { heard.push_back("second " + nameOf(e)); });
  third = bus.subscribe([&](const AppEvent& e) { heard.push_back("third " + nameOf(e)); });
  bus.publish(TrackStopped{});
  // The error published inside the first listener waits until `second` has heard the stop.
  // Delivered at once, it would have put "first tunewright:analysis-error" ahead of "second
  // tunewright:track-stopped", and the two listeners would disagree on the order.
  EXPECT_THAT(heard, ElementsAre("first tunewright:track-stopped", "second tunewright:track-stopped",
                                 "first tunewright:analysis-error", "second tunewright:analysis-error",
                                 "late tunewright:analysis-error"));
}

TEST(EventBusTest, ASubscriberThatThrowsOrLeftHarmsNoOther) {
  EventBus bus;
  int heard = 0;
  // Joined first, so its exception comes up before the counting listener has its turn. The
  // exception must stay inside publish, or the test itself would end there.
  auto throwing = bus.subscribe([](const AppEvent&) { throw std::logic_error("a listener's fault"); });
  // Adds 100 so that a call after its reset cannot be mistaken for one of the counter's: two
  // events give 2, and a single stray call would give 102.
  auto left = bus.subscribe([&](const AppEvent&) { heard += 100; });
  auto counting = bus.subscribe([&](const AppEvent&) { ++heard; });
  left.reset();
  bus.publish(TrackStopped{});
  bus.publish(TrackStopped{});
  EXPECT_EQ(heard, 2);
}

TEST(EventBusTest, ASubscriptionMayOutliveItsBus) {
  EventBus::Subscription kept;
  {
    EventBus bus;
    kept = bus.subscribe([](const AppEvent&) {});
  }
  // The subscription still reads as held though its bus is gone: the bool tells whether reset was
  // called, not whether the bus lives. The reset that follows must cope without the bus.
  EXPECT_TRUE(kept);
  kept.reset();
  EXPECT_FALSE(kept);
}

// One event and what the page is told of it; no `expected` means the page hears nothing.
struct PageCase {
  const char* name;
  AppEvent event;
  std::optional<PageEvent> expected;
};

class PageEventTest : public ::testing::TestWithParam<PageCase> {};

TEST_P(PageEventTest, IsWhatThePageIsTold) {
  const auto told = pageEvent(GetParam().event);
  // An ASSERT, because the lines after the return read both optionals: past this check either both
  // hold a value or neither does.
  ASSERT_EQ(told.has_value(), GetParam().expected.has_value());
  if (!told) return;
  EXPECT_EQ(told->name, GetParam().expected->name);
  EXPECT_EQ(told->payloadJson, GetParam().expected->payloadJson);
}

// Metadata with nothing but a song name. The page's payload is expected to be this and not the
// NowPlayingTrack beside it in the event.
TrackMetadata shown(std::string song) {
  TrackMetadata metadata;
  metadata.song = std::move(song);
  return metadata;
}

// Two cases tell the page nothing: a stop because the watcher ended, and settings saved by the
// program itself. A payload is JSON text, so the error no key arrives with its quotes. JSON has no
// infinity, so that notice still goes out under its name but without a payload. The names at the
// end become part of the test names, which googletest wants unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Events, PageEventTest,
    ::testing::Values(PageCase{"Changed", TrackChanged{song("A"), shown("A")},
                               PageEvent{AppEvents::trackChanged, json::write(json::toJson(shown("A")))}},
                      PageCase{"UpdatedLikeChanged", TrackUpdated{song("A"), shown("A")},
                               PageEvent{AppEvents::trackUpdated, json::write(json::toJson(shown("A")))}},
                      PageCase{"Stopped", TrackStopped{}, PageEvent{AppEvents::trackStopped, std::nullopt}},
                      PageCase{"StoppedWithTheWatcher", TrackStopped{.watcherEnded = true}, std::nullopt},
                      PageCase{"Error", AnalysisError{"no key"}, PageEvent{AppEvents::analysisError, "\"no key\""}},
                      PageCase{"SavedHere", SettingsChanged{AppConfig{}, false}, std::nullopt},
                      PageCase{"ChangedOutside", SettingsChanged{AppConfig{}, true},
                               PageEvent{AppEvents::settingsChanged, std::nullopt}},
                      PageCase{"Notice", PageNotice{std::string(AppEvents::compactMode), json::Value(true)},
                               PageEvent{AppEvents::compactMode, "true"}},
                      PageCase{"UnencodableIsNull",
                               PageNotice{std::string(AppEvents::analysisError),
                                          json::Value(std::numeric_limits<double>::infinity())},
                               PageEvent{AppEvents::analysisError, std::nullopt}}),
    [](const auto& test) { return std::string(test.param.name); });

// The outputs on the bus: a track, a better knowledge of it, its end when the
// watcher stops; one play in the set list, the feed and its events follow.
TEST(EventBusTest, TheOutputsFollowTheTrackOnAirAndPassThePagesEventsToTheFeed) {
  TempDir folder;
  ManualMainQueue queue;
  auto setList = std::make_shared<SetListStore>(folder / "setlist.sqlite");
  StreamOutputs::Parts parts;
  parts.setList = setList;
  // The wall clock is a fixed start plus the queue's virtual time, so queue.advance moves the set
  // list's clock too: two minutes pass for it without any waiting.
  parts.clock = [&queue] { return WallClock::from_time_t(1797631200) + (queue.now() - ManualMainQueue::TimePoint{}); };
  auto outputs = std::make_shared<StreamOutputs>(queue, std::move(parts));
  std::vector<std::string> frames;
  outputs->feed()->addListener([&](const std::string& frame) { frames.push_back(frame); });
  EventBus bus;
  auto listening = StreamOutputs::listenTo(bus, outputs);

  bus.publish(TrackChanged{song("Opener"), shown("Opener")});
  // Read straight after publish, without running the queue: the feed's state is already up to date
  // when publish returns.
  EXPECT_THAT(outputs->feed()->nowPlayingJson(), HasSubstr("\"bpm\":124"));
  bus.publish(TrackUpdated{song("Opener", 126), shown("Opener")});
  EXPECT_THAT(outputs->feed()->nowPlayingJson(), HasSubstr("\"bpm\":126"));
  queue.advance(std::chrono::minutes(2)); // long enough to count as played
  // The page is told nothing of a stop like this one, but the outputs still have to clear the
  // track and finish its play.
  bus.publish(TrackStopped{.watcherEnded = true});
  EXPECT_EQ(outputs->feed()->nowPlayingJson(), "{\"track\":null}");

  // Zero is the start of the epoch, so this reads every play in the store. There is one, since the
  // update at 126 BPM changed the running play and did not begin a second.
  const std::vector<Play> plays = setList->playedSince(0);
  ASSERT_EQ(plays.size(), 1u);
  EXPECT_EQ(plays[0].track.title, "Opener");
  std::vector<std::string> names;
  // The first line of a frame names its event. The list has no entry for the stop, which matches
  // what the page is told.
  for (const std::string& frame : frames) names.push_back(frame.substr(0, frame.find('\n')));
  EXPECT_THAT(names, ElementsAre("event: tunewright:track-changed", "event: tunewright:track-updated"));
}

} // namespace
} // namespace tunewright::testing
