// GET /cover of the real local server: the cover Tunewright cached for the
// track on air, and nothing a request names.
#include "Bridge/EventSink.h"
#include "Platform/Linux/SoupStreamServer.h"
#include "Services/Stream/StreamServer.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <memory>

namespace tunewright::testing {
namespace {

// Starts a real server for each test on top of a StreamFeed that the test keeps a share of, then
// changes the feed and looks at what clients would receive. The cover test goes through HTTP and
// relies on the order of calls: a cover belongs to the track set before it, and setting the next
// track drops it. The event test asks the feed directly for the greeting a newly connected client
// gets.
class CoverRouteTest : public ::testing::Test {
protected:
  void SetUp() override {
    StreamServerOptions options;
    // Port 0 lets the system choose a free port, so parallel runs do not collide; get() asks the
    // server which one it became.
    options.port = 0;
    options.overlayFolder = std::filesystem::path(TUNEWRIGHT_SOURCE_DIR) / "resources" / "Overlay";
    server = std::make_unique<linux_desktop::SoupStreamServer>(feedSite(feed, options.overlayFolder), options);
  }
  httplib::Result get(const std::string& path) {
    httplib::Client client("127.0.0.1", server->port());
    return client.Get(path.c_str());
  }
  void putOnAir(const std::string& title) {
    NowPlayingTrack track;
    track.title = title;
    feed->setTrack(onAir(track, WallClock::now()));
  }
  // A failed request yields a string instead of null, so it cannot pass for a track without a
  // cover.
  nlohmann::json nowPlayingCover() {
    auto answer = get("/now-playing.json");
    return answer ? nlohmann::json::parse(answer->body)["track"]["cover"] : nlohmann::json("no answer");
  }

  std::shared_ptr<StreamFeed> feed = std::make_shared<StreamFeed>();
  std::unique_ptr<linux_desktop::SoupStreamServer> server;
  // The length is given because the bytes contain a zero: without it the string would end after
  // the first 8 of its 18 bytes.
  const std::string png{"\x89PNG\r\n\x1A\n\0picture\r\n", 18};
};

TEST_F(CoverRouteTest, ServesTheCachedCoverOfTheTrackOnAirElse404) {
  auto none = get("/cover");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->status, 404);
  // The 404 must not be cached either, or a client could keep it after a cover has arrived.
  EXPECT_EQ(none->get_header_value("Cache-Control"), "no-store");

  putOnAir("Strobe");
  EXPECT_EQ(nowPlayingCover(), nullptr);
  feed->setCover(std::make_shared<const CoverImage>(CoverImage{png, "image/png", "00c0ffee00c0ffee", "/x.png"}));
  EXPECT_EQ(nowPlayingCover(), "/cover?v=00c0ffee00c0ffee");
  // The v parameter does not select anything: an outdated value gets the current cover too. It
  // only makes the address change with the picture, so that a page loads it again.
  for (const char* path : {"/cover", "/cover?v=00c0ffee00c0ffee", "/cover?v=old"}) {
    auto cover = get(path);
    ASSERT_TRUE(cover) << path;
    EXPECT_EQ(cover->status, 200) << path;
    EXPECT_EQ(cover->get_header_value("Content-Type"), "image/png");
    EXPECT_EQ(cover->get_header_value("Cache-Control"), "no-store");
    EXPECT_EQ(cover->get_header_value("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(cover->body, png) << "the bytes as cached, binary and all";
  }
  // No other path answers, whatever file it seems to name.
  for (const char* path : {"/cover/", "/cover/x.png", "/covers", "/cover.png", "/cover%2Fx.png",
                           "/cache/tunewright/covers/00c0ffee00c0ffee.png", "/x.png", "//x.png", "/etc/passwd"}) {
    auto other = get(path);
    ASSERT_TRUE(other) << path;
    EXPECT_EQ(other->status, 404) << path;
    EXPECT_NE(other->get_header_value("Content-Type"), "image/png") << path;
  }
  auto escaped = get("/cover%2F..%2Fx.png");
  ASSERT_TRUE(escaped);
  EXPECT_TRUE(escaped->status == 404 || escaped->status == 400) << "libsoup refuses an escaped slash itself";

  // No setCover follows, so the cover of the previous track would show here if setTrack kept it.
  putOnAir("Ghosts n Stuff");
  auto next = get("/cover");
  ASSERT_TRUE(next);
  EXPECT_EQ(next->status, 404) << "a new track has no cover until one is found for it";
  EXPECT_EQ(nowPlayingCover(), nullptr);
}

TEST_F(CoverRouteTest, LateClientsHearTheCoverOfTheTrackOnAir) {
  // The greeting replays the latest track event and then its cover event, each as an event line, a
  // data line and an empty line that ends it.
  feed->publish(AppEvents::trackChanged, R"({"song":"A"})");
  feed->publish(AppEvents::coverChanged, R"({"cover":"/cover?v=1"})");
  EXPECT_EQ(feed->greeting(), "event: tunewright:track-changed\ndata: {\"song\":\"A\"}\n\n"
                              "event: tunewright:cover-changed\ndata: {\"cover\":\"/cover?v=1\"}\n\n");
  // A new track event also discards the cover event of the track before, so a late client never
  // pairs B with the cover of A.
  feed->publish(AppEvents::trackChanged, R"({"song":"B"})");
  EXPECT_EQ(feed->greeting(), "event: tunewright:track-changed\ndata: {\"song\":\"B\"}\n\n");
  // An event without a payload is sent as null. After a stop there is no track for a cover to
  // belong to, so the cover event that follows stays out of the greeting.
  feed->publish(AppEvents::trackStopped, std::nullopt);
  feed->publish(AppEvents::coverChanged, R"({"cover":"/cover?v=2"})");
  EXPECT_EQ(feed->greeting(), "event: tunewright:track-stopped\ndata: null\n\n");
}

} // namespace
} // namespace tunewright::testing
