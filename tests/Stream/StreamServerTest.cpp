// The real local server (libsoup, its own thread) on a free loopback port,
// asked by cpp-httplib clients.
#include "Services/Stream/StreamServer.h"
#include "Bridge/EventSink.h"
#include "Platform/Linux/SoupStreamServer.h"
#include "Stream/RawClient.h"
#include "Stream/SseClient.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tunewright::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Fills every field that the JSON of the track on air shows, so the comparison with the whole
// object below leaves none out.
NowPlayingTrack strobe() {
  NowPlayingTrack t;
  t.title = "Strobe";
  t.artist = "deadmau5";
  t.album = "For Lack of a Better Name";
  t.genre = "Progressive House";
  t.bpm = 128;
  t.key = "8A";
  t.source = "Mixxx";
  t.detection = "Mixxx current-track metadata";
  return t;
}

// Published as it stands and looked for unchanged in the stream, on a single data line.
constexpr const char* strobeChanged = R"({"song":"Strobe","artist":"deadmau5"})";

// Tests call start themselves, since most need limits or timeouts of their own. The server answers
// from the shared feed, so a test changes what clients see by changing `feed`.
class StreamServerTest : public ::testing::Test {
protected:
  void start(size_t maxConnections = 32, const std::function<void(StreamServerOptions&)>& adjust = {}) {
    StreamServerOptions options;
    // Port 0 lets the system choose a free one, so test runs side by side do not collide. The real
    // number is known only once the server exists.
    options.port = 0;
    // Short enough for a test to see a keep-alive without a long wait.
    options.keepAlive = std::chrono::milliseconds(50);
    options.maxConnections = maxConnections;
    options.overlayFolder = std::filesystem::path(TUNEWRIGHT_SOURCE_DIR) / "resources" / "Overlay";
    // Runs after the defaults are set, so a test can override any of them, and before the server
    // is made, which gets the finished options.
    if (adjust) adjust(options);
    server = std::make_unique<linux_desktop::SoupStreamServer>(feedSite(feed, options.overlayFolder), options);
    port = server->port();
  }
  // Each call uses a client, and so a connection, of its own. The result is false when no answer
  // came at all, which is why callers check it before they read the status.
  httplib::Result get(const std::string& path, httplib::Headers headers = {}) {
    httplib::Client client("127.0.0.1", port);
    return client.Get(path.c_str(), headers);
  }

  /// Asks until an answer is 200 (a freed place may take a moment to show).
  bool answeredSoon(std::chrono::milliseconds limit = std::chrono::seconds(2)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // Asks at least once, even with a limit of zero. A refusal and a missing answer both count as
    // not yet.
    do {
      auto result = get("/now-playing.json");
      if (result && result->status == 200) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    return false;
  }
  // The bytes of a complete request for clients that write to the socket themselves. The Host must
  // carry the port or the server refuses it.
  std::string eventsRequest() const {
    return "GET /events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
  }

  // Declared before the server, so the server is destroyed first and the fixture's feed outlives
  // it.
  std::shared_ptr<StreamFeed> feed = std::make_shared<StreamFeed>();
  std::unique_ptr<linux_desktop::SoupStreamServer> server;
  uint16_t port = 0;
};

TEST_F(StreamServerTest, NowPlayingIsNullThenTheTrackOnAirWithItsSource) {
  start();
  auto nothing = get("/now-playing.json");
  ASSERT_TRUE(nothing);
  EXPECT_EQ(nothing->status, 200);
  EXPECT_EQ(nothing->get_header_value("Content-Type"), "application/json");
  // Nothing on air is a normal answer with a null track, not an error or an empty body.
  EXPECT_EQ(nothing->body, R"({"track":null})");

  // The time given here is 56 minutes and 55 seconds before 22:00 UTC, hence the 21:03:05 expected
  // in "since".
  feed->setTrack(onAir(strobe(), WallClock::from_time_t(1797627785)));
  auto playing = get("/now-playing.json");
  ASSERT_TRUE(playing);
  // Both sides are parsed, so the order of the fields and the spacing do not matter, only names
  // and values.
  EXPECT_EQ(nlohmann::json::parse(playing->body), nlohmann::json::parse(R"({"track":{"title":"Strobe",
      "artist":"deadmau5","album":"For Lack of a Better Name","genre":"Progressive House","bpm":128.0,"key":"8A",
      "source":"Mixxx","detection":"Mixxx current-track metadata","since":"2026-12-18T21:03:05Z","cover":null}})"));
  EXPECT_EQ(playing->get_header_value("Cache-Control"), "no-store");
  EXPECT_EQ(playing->get_header_value("X-Content-Type-Options"), "nosniff");
  // Without this header a browser does not let a page from another origin read the answer.
  EXPECT_FALSE(playing->has_header("Access-Control-Allow-Origin"));
}

TEST_F(StreamServerTest, OnlyTheLoopbackNamesWithThePortAreAnswered) {
  start();
  const std::string p = std::to_string(port);
  // The name is compared without regard to case, but name and port must match as a whole: with
  // port 40000, "localhost:140000" is refused, and so is a right address with more text behind it.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"127.0.0.1:" + p, true},   {"localhost:" + p, true},
      {"LocalHost:" + p, true},   {"evil.example:" + p, false},
      {"127.0.0.1", false},       {"localhost", false},
      {"localhost:1" + p, false}, {"127.0.0.2:" + p, false},
      {"[::1]:" + p, false},      {"127.0.0.1:" + p + ".evil.example", false},
  };
  for (const auto& [host, allowed] : cases) {
    for (const char* path : {"/now-playing.json", "/events", "/overlay"}) {
      // Such a request would keep its client reading until a timeout, so the allowed names are
      // tried on the other two paths only.
      if (allowed && std::string(path) == "/events") continue; // a stream stays open
      auto result = get(path, {{"Host", host}});
      ASSERT_TRUE(result) << host;
      if (allowed) {
        EXPECT_EQ(result->status, 200) << host << " " << path;
      } else {
        // 403 from the check, or 400 where libsoup already finds the name malformed.
        EXPECT_TRUE(result->status == 403 || result->status == 400) << host << " " << path << " " << result->status;
        // The word is in every now-playing answer, {"track":null} too, and in the first event of a
        // stream, so its absence shows that a refusal gives nothing away.
        EXPECT_EQ(result->body.find("track"), std::string::npos);
        EXPECT_EQ(result->body.find("<html"), std::string::npos);
      }
    }
  }
}

TEST_F(StreamServerTest, OtherMethodsPathsAndHugeRequestsAreRefused) {
  start();
  httplib::Client client("127.0.0.1", port);
  // A body of one mebibyte goes with a method that is not allowed, so the server must answer 405
  // and not be held up by the upload.
  auto post = client.Post("/now-playing.json", std::string(1 << 20, 'x'), "text/plain");
  ASSERT_TRUE(post);
  EXPECT_EQ(post->status, 405);
  EXPECT_EQ(post->get_header_value("Allow"), "GET, HEAD");
  auto missing = get("/config.json");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  auto traversal = get("/overlay/../../config.json");
  ASSERT_TRUE(traversal);
  // Only success is ruled out: which refusal it is depends on who resolves the dots first.
  EXPECT_NE(traversal->status, 200);
  // A request head past libsoup's bound is not answered as usual.
  auto huge = get("/now-playing.json", {{"X-Padding", std::string(200 * 1024, 'a')}});
  // Dropping the connection without an answer is as good as an error status here.
  EXPECT_TRUE(!huge || huge->status >= 400);
  // The server still answers afterwards.
  auto after = get("/now-playing.json");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 200);
}

// A connection carries one request: every answer says that it closes the
// connection and does close it, so a client never waits on it for an answer
// to a second request (kept alive or sent behind the first).
TEST_F(StreamServerTest, EveryAnswerSaysItClosesItsConnectionAndDoes) {
  // With room for one connection, each case also shows that the one before gave its place back.
  start(1);
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  const std::string request = "GET /now-playing.json HTTP/1.1\r\n" + host + "\r\n";
  // The bytes are sent as they are, since a normal client would neither pipeline requests nor name
  // a wrong host.
  struct Case {
    const char* name;
    std::string bytes;
    const char* status;
  };
  const Case cases[] = {
      {"one request", request, "200"},
      {"three pipelined", request + request + request, "200"},
      {"asking to keep it", "GET /now-playing.json HTTP/1.1\r\n" + host + "Connection: keep-alive\r\n\r\n", "200"},
      {"head", "HEAD /overlay HTTP/1.1\r\n" + host + "\r\n", "200"},
      {"missing", "GET /nothing HTTP/1.1\r\n" + host + "\r\n", "404"},
      {"wrong host", "GET /now-playing.json HTTP/1.1\r\nHost: example.com\r\n\r\n", "403"},
  };
  for (const auto& c : cases) {
    RawClient client(port);
    ASSERT_TRUE(client.send(c.bytes)) << c.name;
    EXPECT_TRUE(client.readUntilClosed(std::chrono::seconds(3))) << c.name;
    const std::string& answer = client.received();
    EXPECT_THAT(answer, StartsWith(std::string("HTTP/1.1 ") + c.status)) << c.name;
    // The line ends on both sides make this match a complete header line, not part of another one.
    EXPECT_THAT(answer, HasSubstr("\r\nConnection: close\r\n")) << c.name;
    size_t answers = 0;
    // Counts the status lines in everything received: three requests sent together must still give
    // one answer, as the connection closes after the first.
    for (size_t at = answer.find("HTTP/1.1 "); at != std::string::npos; at = answer.find("HTTP/1.1 ", at + 1))
      ++answers;
    EXPECT_EQ(answers, 1u) << c.name;
  }

  // An event stream says so too, and a request past the limit is refused the same way.
  RawClient stream(port);
  ASSERT_TRUE(stream.send(eventsRequest()));
  // Waiting for the first event makes sure that the stream holds the only place before the next
  // client asks. Otherwise either of them could be the one refused.
  ASSERT_TRUE(stream.readUntil("track-stopped"));
  EXPECT_THAT(stream.received(), HasSubstr("\r\nConnection: close\r\n"));
  RawClient refused(port);
  ASSERT_TRUE(refused.send(request));
  EXPECT_TRUE(refused.readUntilClosed(std::chrono::seconds(3)));
  EXPECT_THAT(refused.received(), StartsWith("HTTP/1.1 503"));
  EXPECT_THAT(refused.received(), HasSubstr("\r\nConnection: close\r\n"));
}

TEST_F(StreamServerTest, TheOverlayComesWithItsPolicyAndItsOwnFiles) {
  start();
  // The query is there for the page's own script; the route has to be found with it attached.
  auto page = get("/overlay?theme=light&fields=title,key&align=right");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_THAT(page->get_header_value("Content-Type"), StartsWith("text/html"));
  EXPECT_EQ(page->get_header_value("Content-Security-Policy"), StreamRoutes::overlayPolicy);
  EXPECT_THAT(page->body, HasSubstr("/overlay.js"));
  // The page asks for these at the root of the server, not below /overlay, so they need routes of
  // their own.
  for (const char* file : {"/overlay.js", "/overlay.css"}) {
    auto result = get(file);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200) << file;
    EXPECT_FALSE(result->body.empty());
  }
}

TEST_F(StreamServerTest, EventsStartWithTheCurrentStateThenFollowInOrderWithKeepAlives) {
  start();
  SseClient idle(port);
  ASSERT_TRUE(idle.waitForText("event: tunewright:track-stopped\ndata: null\n\n"));
  // The state comes before anything else, even before a keep-alive, so a client knows at once
  // whether something is playing.
  EXPECT_THAT(idle.text(), StartsWith("event: tunewright:track-stopped\n"));
  // A line that begins with a colon is a comment in an event stream: it keeps the connection busy
  // without an event reaching the page.
  ASSERT_TRUE(idle.waitForText(": keep-alive\n\n"));

  feed->publish(AppEvents::trackChanged, strobeChanged);
  feed->publish(AppEvents::suggestionsReady, R"({"recommendations":[]})");
  // An event without a payload is still sent with a data line, "null", because browsers drop an
  // event that has none.
  feed->publish(AppEvents::trackStopped, std::nullopt);
  feed->publish(AppEvents::trackChanged, R"({"song":"Ghosts","artist":"deadmau5"})");
  // This is the last event published, so once it is here the earlier ones must be in the text as
  // well.
  ASSERT_TRUE(idle.waitForText("Ghosts"));
  std::string text = idle.text();
  // Keep-alives may come between; the events keep their order.
  const size_t changed = text.find(std::string("event: tunewright:track-changed\ndata: ") + strobeChanged + "\n\n");
  const size_t ready = text.find("event: tunewright:suggestions-ready\ndata: {\"recommendations\":[]}\n\n");
  // Searched from the track change onwards, because the greeting at the start of the stream has
  // exactly the same text and would be found first.
  const size_t stopped = text.find("event: tunewright:track-stopped\ndata: null\n\n", changed);
  const size_t next = text.find("Ghosts");
  // The other positions need no such check. A missing one would be npos, the largest value, and
  // break the chain of comparisons that ends at "Ghosts", which was already waited for.
  ASSERT_NE(changed, std::string::npos);
  EXPECT_LT(changed, ready);
  EXPECT_LT(ready, stopped);
  EXPECT_LT(stopped, next);

  // A client that comes now hears the track on air first.
  SseClient late(port);
  ASSERT_TRUE(late.waitForText("Ghosts"));
  // The newcomer gets the latest track only, not the events that led to it.
  EXPECT_THAT(late.text(), StartsWith("event: tunewright:track-changed\ndata: {\"song\":\"Ghosts\""));
}

TEST_F(StreamServerTest, ConnectionsPastTheLimitAreAnswered503AndTheirPlacesComeBack) {
  start(4);
  {
    std::vector<std::unique_ptr<SseClient>> clients;
    for (int i = 0; i < 4; ++i) {
      clients.push_back(std::make_unique<SseClient>(port));
      // A greeted client surely holds its place. Without the wait, the request below might be
      // served before all four streams were counted.
      ASSERT_TRUE(clients.back()->waitForText("track-stopped"));
    }
    auto refused = get("/now-playing.json");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 503);
    EXPECT_EQ(refused->body, "Too many connections\n");
  }
  // The streams hung up: their places are free again.
  bool answered = false;
  // Up to 100 tries with 20 ms between them give the server about two seconds to notice that the
  // streams are gone.
  for (int attempt = 0; attempt < 100 && !answered; ++attempt) {
    auto result = get("/now-playing.json");
    answered = result && result->status == 200;
    if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(answered);
  // Twenty requests against four places: if finished requests kept theirs, the fifth at the latest
  // would be refused.
  for (int i = 0; i < 20; ++i) {
    auto result = get("/now-playing.json");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
  }
}

TEST_F(StreamServerTest, AConnectionThatSendsNoHeadInTimeIsClosed) {
  // Far shorter than the three seconds each client waits, so a close within that time comes from
  // this limit.
  start(32, [](StreamServerOptions& options) { options.headTimeout = std::chrono::milliseconds(200); });
  // Leaves out the blank line that ends a head, so on its own it is never a complete request. The
  // "kept" case adds it.
  const std::string head = "GET /now-playing.json HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
  // Nothing at all; a head dripped a byte at a time; a request answered, then
  // nothing more on the kept connection.
  for (const char* how : {"silent", "dripping", "kept"}) {
    RawClient client(port);
    ASSERT_TRUE(client.connected());
    const std::string_view mode = how;
    if (mode == "kept") {
      ASSERT_TRUE(client.send(head + "\r\n"));
    }
    bool closed = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    // Each turn waits up to 50 ms for the close, so a dripping client sends a byte about that
    // often. The time limit must hold for the head as a whole: if each byte started it anew, this
    // connection would stay open.
    for (size_t sent = 0; !closed && std::chrono::steady_clock::now() < end; ++sent) {
      // Starts over when the head is used up. As it has no blank line, the repeated text does not
      // complete a request either.
      if (mode == "dripping") client.send(std::string(1, head[sent % head.size()]));
      closed = client.readUntilClosed(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(closed) << how;
    if (mode == "kept") {
      // The closing must not cost the client its answer.
      EXPECT_THAT(client.received(), StartsWith("HTTP/1.1 200"));
    }
  }
  // The closed connections must leave the server able to serve a normal request.
  EXPECT_TRUE(answeredSoon());
}

TEST_F(StreamServerTest, ConnectionsThatSendNothingNeverShutANewcomerOut) {
  start(4);
  // Keeps the connections open until the test ends, ten times as many as there are places.
  std::vector<std::unique_ptr<RawClient>> silent;
  for (int i = 0; i < 40; ++i) {
    silent.push_back(std::make_unique<RawClient>(port));
    std::this_thread::sleep_for(std::chrono::milliseconds(5)); // within the listen backlog
  }
  for (int i = 0; i < 5; ++i) {
    // Each request comes while all the silent clients are still connected from their side, and
    // must get a real answer, not a 503.
    auto result = get("/now-playing.json");
    ASSERT_TRUE(result) << i;
    EXPECT_EQ(result->status, 200);
  }
  // A long-lived stream has to find a place among them too, not just a short request.
  SseClient stream(port);
  EXPECT_TRUE(stream.waitForText("track-stopped"));
}

TEST_F(StreamServerTest, AStreamWhoseClientHangsUpLeavesItsPlaceAtOnce) {
  // No keep-alive writes that would find the closed clients.
  start(2, [](StreamServerOptions& options) { options.keepAlive = std::chrono::minutes(10); });
  // Hung up once greeted, or before anything came (a page looping fetch and abort).
  for (const bool greeted : {true, false}) {
    // Twenty clients for two places, each hanging up when it goes out of scope at the end of its
    // turn. With keep-alives ten minutes apart, places can come back only if the server notices
    // the hang-up itself.
    for (int i = 0; i < 20; ++i) {
      RawClient client(port);
      ASSERT_TRUE(client.send(eventsRequest()));
      if (greeted) {
        // If hung-up streams kept their places, the third client would be refused and would not
        // see this event.
        ASSERT_TRUE(client.readUntil("track-stopped")) << i;
      }
    }
    EXPECT_TRUE(answeredSoon()) << (greeted ? "greeted" : "at once");
  }
}

TEST_F(StreamServerTest, TheOverlaysStreamIsServedPastTheLimit) {
  start(2);
  SseClient first(port);
  // Takes an ordinary place like the first one: only the value "same-origin" gets special
  // treatment.
  SseClient second(port, {{"Sec-Fetch-Site", "same-site"}});
  ASSERT_TRUE(first.waitForText("track-stopped"));
  ASSERT_TRUE(second.waitForText("track-stopped"));
  // Shows that both places are taken, so the two results below are about the exception and not
  // about free room.
  auto refused = get("/now-playing.json");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 503);
  // A page of another loopback origin is not the overlay.
  SseClient other(port, {{"Sec-Fetch-Site", "same-site"}});
  EXPECT_EQ(other.finalStatus(), 503);

  // Browsers set this header themselves and do not let a script change it. "same-origin" means the
  // request comes from a page this server delivered, which is the overlay.
  SseClient overlay(port, {{"Sec-Fetch-Site", "same-origin"}});
  EXPECT_TRUE(overlay.waitForText("track-stopped"));
}

TEST_F(StreamServerTest, AClientThatNeverReadsIsDroppedWhileTheOthersGetEveryFrame) {
  start(32, [](StreamServerOptions& options) {
    // Room for one of the frames below, about 200 KiB, but not for two, so a client that does not
    // read soon has too much waiting.
    options.maxQueuedBytes = 256 * 1024;
    options.stallTimeout = std::chrono::milliseconds(100);
  });
  RawClient stuck(port, 4096);
  // Asks for the stream and then reads nothing until the very end of the test.
  ASSERT_TRUE(stuck.send(eventsRequest()));
  SseClient reader(port);
  ASSERT_TRUE(reader.waitForText("track-stopped"));
  // Enough to fill the sockets' buffers many times over, in bursts with time
  // between for the reading client to catch up.
  const std::string title(200 * 1024, 'x');
  // Four bursts of five frames make about 4 MB for each client.
  for (int burst = 0; burst < 4; ++burst) {
    for (int i = 0; i < 5; ++i)
      feed->publish(AppEvents::trackChanged, R"({"song":")" + title + R"(","artist":")" + std::to_string(i) + R"("})");
    // Three times the stall timeout, so a client that reads has emptied its queue before the next
    // burst while the stuck one has run out of time.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  feed->publish(AppEvents::trackChanged, R"({"song":"last"})");
  // Only the end is looked at: the whole text is megabytes long.
  ASSERT_TRUE(reader.waitFor(
      [](const std::string& text) {
        // Starts 64 characters before the end. The check for a short text is needed because the
        // subtraction is unsigned and would wrap to a huge position.
        return text.find("\"last\"", text.size() < 64 ? 0 : text.size() - 64) != std::string::npos;
      },
      std::chrono::seconds(20)));
  // Now it reads what was still in the buffers and must then find the connection closed.
  EXPECT_TRUE(stuck.readUntilClosed(std::chrono::seconds(5)));
  // It was dropped before the last frame, so that one must not be among what it received.
  EXPECT_EQ(stuck.received().find("\"last\""), std::string::npos);
}

TEST_F(StreamServerTest, ARequestWithMoreThanOneHostIsRefused) {
  start();
  const std::string good = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  const std::string evil = "Host: evil.example:" + std::to_string(port) + "\r\n";
  // The wrong host comes once before and once after the right one, so taking just the first or
  // just the last would let one through. Two equal and correct hosts are refused as well.
  for (const auto& hosts : {good + good, evil + good, good + evil}) {
    RawClient client(port);
    ASSERT_TRUE(client.send("GET /now-playing.json HTTP/1.1\r\n" + hosts + "Connection: close\r\n\r\n"));
    // Only collects the answer. Whether the close was seen in time is not what this test is about.
    client.readUntilClosed(std::chrono::seconds(5));
    EXPECT_THAT(client.received(), ::testing::AnyOf(StartsWith("HTTP/1.1 400"), StartsWith("HTTP/1.1 403"))) << hosts;
    EXPECT_EQ(client.received().find("track"), std::string::npos);
  }
}

TEST_F(StreamServerTest, APortInUseSaysSo) {
  start();
  StreamServerOptions options;
  options.port = port;
  try {
    // The port is taken in the constructor, so a failure shows here as an exception and no
    // half-started server is left to deal with.
    linux_desktop::SoupStreamServer second(feedSite(feed, options.overlayFolder), options);
    FAIL() << "a second server started on the same port";
  } catch (const std::exception& error) {
    // The whole text is compared because it is what the user reads: it has to name the port and
    // say what to do.
    EXPECT_EQ(std::string(error.what()), "Port " + std::to_string(port) +
                                             " on 127.0.0.1 is already in use: choose another port for the overlay "
                                             "server");
  }
  // The first one is unharmed.
  auto result = get("/now-playing.json");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
}

TEST_F(StreamServerTest, StoppingTheServerEndsOpenStreams) {
  start();
  SseClient client(port);
  ASSERT_TRUE(client.waitForText("track-stopped"));
  // Must return although a stream is still open, and must end that stream instead of waiting for
  // its client.
  server.reset();
  // The status is 0 until the exchange has ended. Both 200 and -1 are accepted, as it matters only
  // that the client is no longer left waiting.
  EXPECT_NE(client.finalStatus(), 0);
}

} // namespace
} // namespace tunewright::testing
