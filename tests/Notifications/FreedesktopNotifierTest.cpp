// The Linux notifier against a stand-in notification server on a private bus.
#include "Platform/Linux/FreedesktopNotifier.h"
#include "StandInNotificationServer.h"
#include "support/BackgroundProcess.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>

namespace tunewright {
namespace {

using namespace std::chrono_literals;
using linux_desktop::FreedesktopNotifier;
using testing::PrivateBus;
using testing::StandInNotificationServer;

/// The lines the notifier logs, waited for with a bound.
class LogLines {
public:
  // The returned function holds a pointer to this object, so the object must outlive the notifier
  // that logs through it. The lock lets lines arrive from a thread other than the test's.
  std::function<void(std::string_view)> sink() {
    return [this](std::string_view line) {
      std::lock_guard guard(mutex_);
      lines_.emplace_back(line);
      changed_.notify_all();
    };
  }
  // Lines logged before the call count as well, so a fast notifier can't be missed. False means
  // that ten seconds passed without enough lines.
  bool waitFor(size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return lines_.size() >= count; });
  }
  std::vector<std::string> lines() {
    std::lock_guard guard(mutex_);
    return lines_;
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

// Members are destroyed in reverse order, so notifier_ goes first, while the log it writes to and
// the bus it talks to still exist. It is built on first use, which lets a test decide whether a
// server is there beforehand.
class FreedesktopNotifierTest : public ::testing::Test {
protected:
  void startServer() { server.emplace(bus.address()); }
  FreedesktopNotifier& notifier() {
    if (!notifier_) notifier_.emplace(FreedesktopNotifier::Options{.busAddress = bus.address(), .log = log.sink()});
    return *notifier_;
  }

  PrivateBus bus;
  std::optional<StandInNotificationServer> server;
  LogLines log;

private:
  std::optional<FreedesktopNotifier> notifier_;
};

TEST_F(FreedesktopNotifierTest, SendsTheMessageAsTheApplicationWithItsIconAndDesktopEntry) {
  startServer();
  notifier().notify({"Daft Punk \u2013 One More Time", "122 BPM \u00b7 4A"});
  ASSERT_TRUE(server->waitForCalls(1));
  const auto call = server->calls().at(0);
  EXPECT_EQ(call.appName, "Tunewright");
  EXPECT_EQ(call.replacesId, 0u);
  EXPECT_EQ(call.appIcon, "app.tunewright.Tunewright");
  EXPECT_EQ(call.summary, "Daft Punk \u2013 One More Time");
  EXPECT_EQ(call.body, "122 BPM \u00b7 4A");
  EXPECT_TRUE(call.actions.empty());
  // The server records string hints alone, so hints of other types would not show up in this
  // comparison.
  EXPECT_EQ(call.textHints, (std::map<std::string, std::string>{{"desktop-entry", "app.tunewright.Tunewright"}}));
  EXPECT_EQ(call.expireTimeout, 5000);
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(FreedesktopNotifierTest, EachMessageReplacesTheOneTheLastReplyNamed) {
  startServer();
  for (size_t i = 1; i <= 3; ++i) {
    notifier().notify({"Track " + std::to_string(i), ""});
    // Waiting in each round keeps the messages apart; sent in one burst, they could collapse into
    // the newest. The reply may still be on its way here, but the next message waits for it inside
    // the notifier.
    ASSERT_TRUE(server->waitForCalls(i));
  }
  const auto calls = server->calls();
  // The stand-in answers a fresh id every time: the notifier must take the newest.
  EXPECT_EQ(calls[0].replacesId, 0u);
  // With a server that counts from 1, the second call replaces 1 and the third replaces 2.
  EXPECT_EQ(calls[1].replacesId, calls[0].answeredId);
  EXPECT_EQ(calls[2].replacesId, calls[1].answeredId);
  EXPECT_NE(calls[1].answeredId, calls[0].answeredId);
}

TEST_F(FreedesktopNotifierTest, MessagesWhileOneIsOnItsWayCollapseIntoTheNewest) {
  startServer();
  // Must come before the first message, or A could be answered before B and C are handed over.
  server->holdReplies();
  notifier().notify({"A", ""});
  ASSERT_TRUE(server->waitForCalls(1));
  // The server has not answered: these return at once and wait on the notifier's side.
  notifier().notify({"B", ""});
  notifier().notify({"C", ""});
  server->releaseReplies();
  // Two calls, not three: once A is answered, the notifier sends C with A's id as the one to
  // replace.
  ASSERT_TRUE(server->waitForCalls(2));
  notifier().notify({"D", ""});
  ASSERT_TRUE(server->waitForCalls(3));
  const auto calls = server->calls();
  EXPECT_EQ(calls[1].summary, "C"); // B was never sent: calls go one after another
  EXPECT_EQ(calls[1].replacesId, calls[0].answeredId);
  EXPECT_EQ(calls[2].summary, "D");
  EXPECT_EQ(calls[2].replacesId, calls[1].answeredId);
}

// Titles come from other applications: the body is markup to most servers, the summary is not.
TEST(FreedesktopNotifierTextTest, BodyBecomesMarkupThatShowsTheTextAsItIs) {
  // The ampersand is escaped even in front of amp;, so text that already looks escaped is shown
  // literally. Line breaks survive in the body, while tabs and carriage returns become spaces and
  // other controls become U+FFFD. The summary below keeps its markup characters and turns the line
  // break into a space.
  struct Case {
    std::string body, markup;
  } const cases[] = {
      {"Tom & Jerry", "Tom &amp; Jerry"},
      {"<b>bold</b> <a href=\"x\">link</a>", "&lt;b&gt;bold&lt;/b&gt; &lt;a href=\"x\"&gt;link&lt;/a&gt;"},
      {"&amp; already", "&amp;amp; already"},
      {"<img src=\"file:///etc/passwd\"/>", "&lt;img src=\"file:///etc/passwd\"/&gt;"},
      {"line one\nline two", "line one\nline two"},
      {"tab\tand\rreturn", "tab and return"},
      {"bell\x07 escape\x1b[31m", "bell\uFFFD escape\uFFFD[31m"},
      {"bad \xff byte", "bad \uFFFD byte"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FreedesktopNotifier::bodyMarkup(c.body), c.markup) << c.body;
  EXPECT_EQ(FreedesktopNotifier::summaryText("A & B <i>x</i>\nnext"), "A & B <i>x</i> next");
  EXPECT_EQ(FreedesktopNotifier::summaryText("bad \xc3 byte"), "bad \uFFFD byte");
}

TEST_F(FreedesktopNotifierTest, HostileTextsReachTheServerEscapedAndAsValidUtf8) {
  startServer();
  // D-Bus strings must be valid UTF-8, so the stray byte has to be replaced before the message is
  // sent.
  notifier().notify({"DJ <b>Bad</b> & \xff", "<script>&</script>\n128 BPM"});
  ASSERT_TRUE(server->waitForCalls(1));
  const auto call = server->calls().at(0);
  EXPECT_EQ(call.summary, "DJ <b>Bad</b> & \uFFFD");
  EXPECT_EQ(call.body, "&lt;script&gt;&amp;&lt;/script&gt;\n128 BPM");
}

TEST_F(FreedesktopNotifierTest, WithoutAServerNothingIsShownAndOneLineSaysSo) {
  notifier().notify({"Nobody listens", ""});
  // Waiting for the log line makes sure the first message has failed before a server appears;
  // otherwise it might still be delivered.
  ASSERT_TRUE(log.waitFor(1));
  EXPECT_EQ(log.lines().at(0), "Tunewright: no notification server on the session bus, so notifications are not shown");

  // A server that comes later gets the next message, replacing nothing.
  startServer();
  notifier().notify({"Now someone does", ""});
  ASSERT_TRUE(server->waitForCalls(1));
  EXPECT_EQ(server->calls().at(0).summary, "Now someone does");
  EXPECT_EQ(server->calls().at(0).replacesId, 0u);
  EXPECT_EQ(log.lines().size(), 1u);
}

TEST_F(FreedesktopNotifierTest, RefusedMessagesAreLoggedOnceAndTheNextStartsAfresh) {
  startServer();
  notifier().notify({"first", ""});
  // Waits for the answer, not just the call: the server records a call before it looks at its
  // refusals, so refuseNext could otherwise hit the first message.
  ASSERT_TRUE(server->waitForAnswers(1));
  server->refuseNext(2);
  for (size_t i = 2; i <= 4; ++i) {
    notifier().notify({"message " + std::to_string(i), ""});
    ASSERT_TRUE(server->waitForCalls(i));
  }
  // Calls go one at a time: the fourth was sent after the refusals had been handled.
  ASSERT_TRUE(server->waitForAnswers(2)); // the first and the fourth
  const auto calls = server->calls();
  // Message 2 still names the first id and is refused, as is message 3. After that the old id is
  // dropped, so message 4 replaces 0, that is, nothing.
  EXPECT_EQ(calls[1].replacesId, calls[0].answeredId);
  EXPECT_EQ(calls[3].replacesId, 0u);
  ASSERT_EQ(log.lines().size(), 1u);
  // rfind from position 0 tests for a prefix; the error text after it is left open.
  EXPECT_EQ(log.lines()[0].rfind("Tunewright: the notification server refused a notification: ", 0), 0u);
}

TEST(FreedesktopNotifierLifetimeTest, GoesQuietlyWithACallStillUnanswered) {
  PrivateBus bus;
  StandInNotificationServer server(bus.address());
  server.holdReplies();
  {
    FreedesktopNotifier notifier(FreedesktopNotifier::Options{.busAddress = bus.address()});
    notifier.notify({"held", ""});
    ASSERT_TRUE(server.waitForCalls(1));
  } // must not wait for the reply, nor crash when it comes
  server.releaseReplies();
  // Made and destroyed without sending a message, which has to work as well.
  FreedesktopNotifier unused(FreedesktopNotifier::Options{.busAddress = bus.address()});
}

} // namespace
} // namespace tunewright
