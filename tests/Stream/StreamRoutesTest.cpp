// What the feed keeps for clients that come later, and its SSE framing.
#include "Bridge/EventSink.h"
#include "Services/Stream/StreamFeed.h"

#include <gtest/gtest.h>

namespace tunewright::testing {
namespace {

// A client joins the data lines of one event with line breaks, so "a\nb" arrives whole. Empty data
// still gets its data line, without which a browser would drop the event.
TEST(SseFrame, EachLineOfTheDataGetsItsOwnDataField) {
  EXPECT_EQ(Sse::frame("tunewright:track-stopped", "null"), "event: tunewright:track-stopped\ndata: null\n\n");
  EXPECT_EQ(Sse::frame("e", "a\nb"), "event: e\ndata: a\ndata: b\n\n");
  EXPECT_EQ(Sse::frame("e", ""), "event: e\ndata: \n\n");
}

// Listeners hear each published frame as it comes, while the greeting is built from the state: the
// current track and the suggestions that arrived after it.
TEST(StreamFeedGreeting, IsTheTrackOnAirWithItsSuggestionsElseStopped) {
  StreamFeed feed;
  EXPECT_EQ(feed.greeting(), "event: tunewright:track-stopped\ndata: null\n\n");
  std::vector<std::string> heard;
  const int id = feed.addListener([&](const std::string& frame) { heard.push_back(frame); });
  feed.publish(AppEvents::suggestionsReady, "{}"); // no track: not part of the state
  feed.publish(AppEvents::trackChanged, R"({"song":"A"})");
  feed.publish(AppEvents::analysisError, R"("no key")");
  feed.publish(AppEvents::suggestionsReady, R"({"n":1})");
  EXPECT_EQ(feed.greeting(), "event: tunewright:track-changed\ndata: {\"song\":\"A\"}\n\n"
                             "event: tunewright:suggestions-ready\ndata: {\"n\":1}\n\n");
  // A new track drops the suggestions of the one before.
  feed.publish(AppEvents::trackChanged, R"({"song":"B"})");
  EXPECT_EQ(feed.greeting(), "event: tunewright:track-changed\ndata: {\"song\":\"B\"}\n\n");
  feed.publish(AppEvents::trackStopped, std::nullopt);
  EXPECT_EQ(feed.greeting(), "event: tunewright:track-stopped\ndata: null\n\n");
  feed.removeListener(id);
  feed.publish(AppEvents::trackChanged, R"({"song":"C"})");
  // Six frames were published before the listener was removed. The error is among them although
  // the greeting never held it.
  ASSERT_EQ(heard.size(), 6u);
  EXPECT_EQ(heard[2], "event: tunewright:analysis-error\ndata: \"no key\"\n\n");
}

} // namespace
} // namespace tunewright::testing
