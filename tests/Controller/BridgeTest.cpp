// The real web bridge over the real controller: requests, replies and events
// as the page sees them.
#include "ControllerFixture.h"

#include "Bridge/WebBridge.h"
#include "Platform/Linux/AutostartEntry.h"
#include "Platform/Linux/XdgAutostart.h"
#include "fakes/RecordingWebView.h"

#include <gmock/gmock.h>

namespace tunewright::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Each test sets its configuration, track and autostart path first, then calls connect, sends
// requests and drains the queue. What the page would receive is read back as script text from the
// recording web view, in the order it was sent.
class BridgeTest : public ControllerTest {
protected:
  // Builds the controller from parts that are moved into it, so whatever a part depends on, such
  // as autostartEntry, must be set before this call. The web view is attached before events are
  // wired to the bridge, so an event has somewhere to go from the start.
  void connect(UpdateServiceOptions update = {}) {
    AppControllerParts parts;
    parts.nowPlaying = std::make_unique<NowPlayingDetector>(sources());
    parts.ai.openAIEndpoint = ai.url("/v1/responses");
    parts.audio.searchTool = "/bin/false";
    parts.update = std::move(update);
    parts.terminate = [this] { ++terminations; };
    // An empty path leaves startAtLogin null, which is how a desktop without autostart is played.
    if (!autostartEntry.empty())
      parts.startAtLogin = std::make_shared<linux_desktop::XdgAutostart>(autostartEntry, "/usr/bin/tunewright");
    controller = std::make_shared<AppController>(*store, queue, std::move(parts));
    bridge = std::make_shared<WebBridge>(controller, queue, AppInfo{"1.0.0", "18.12.2026"});
    bridge->setWebView(webView);
    pageFeed = sendToPage(controller->events(), bridge);
  }
  // The pieces are pasted in unescaped: id and method must need no JSON escaping, and args must
  // already be the text of a JSON array. For example, request("7", "SuggestTracks") sends
  // {"id":"7","method":"SuggestTracks","args":[]}.
  void request(const std::string& id, const std::string& method, const std::string& args = "[]") {
    bridge->receiveText("tunewright", R"({"id":")" + id + R"(","method":")" + method + R"(","args":)" + args + "}");
  }

  ScopedEnv noVersionOverride{"TUNEWRIGHTDJ_VERSION_URL", nullptr};
  std::shared_ptr<RecordingWebView> webView = std::make_shared<RecordingWebView>();
  std::shared_ptr<WebBridge> bridge;
  // Counts calls of the terminate callback, so Quit can be tested without ending the test process.
  int terminations = 0;
  /// Where the controller keeps the autostart entry; empty: the desktop has none.
  std::filesystem::path autostartEntry;
};

TEST_F(BridgeTest, TheUpdateCheckRunsOffTheMainThreadWhileOtherRequestsAreAnswered) {
  LoopbackHttpServer versions;
  versions.handle("GET", "/v1/linux", [&](const httplib::Request&, httplib::Response& response) {
    versions.holdUntilReleased();
    response.set_content(R"({"ok":true,"version":"9.0.0","download_url":"https://example.invalid/dl",)"
                         R"("release_notes_url":"https://example.invalid/notes"})",
                         "application/json");
  });
  versions.start();
  connect({.builtInEndpoint = versions.url(), .currentVersion = "1.0.0"});

  request("update", "CheckForUpdate");
  queue.runUntilIdle();
  // Waits until the check has really reached the server. Without this, GetState could be answered
  // first simply because the check had not begun.
  ASSERT_TRUE(versions.waitForHeld());
  request("state", "GetState");
  queue.runUntilIdle();
  // One script, and it answers "state" although "update" was asked first: the held check does not
  // block the queue.
  ASSERT_EQ(webView->scripts.size(), 1u);
  EXPECT_THAT(webView->scripts[0], StartsWith(R"(window.__tunewrightResolve("state", {"aiAvailable":true)"));

  versions.release();
  // The released reply arrives from outside the queue, so an idle queue would not prove it is
  // there; the wait is for the second script instead.
  ASSERT_TRUE(queue.runUntil([&] { return webView->scripts.size() == 2; }));
  EXPECT_THAT(
      webView->scripts[1],
      StartsWith(R"(window.__tunewrightResolve("update", {"current":"1.0.0","latest":"9.0.0","updateAvailable":true)"));
}

// The window shows the track on air whatever the setting; only the AI waits for it.
TEST_F(BridgeTest, WatcherEventsReachThePage) {
  change([](AppConfig& c) { c.autoSuggestTracks = false; });
  connect();
  desktop->playing = track("Strobe", "deadmau5");
  request("1", "StartAutoDetection");
  queue.runUntilIdle();
  EXPECT_TRUE(controller->isWatching());
  EXPECT_THAT(webView->scripts,
              ElementsAre(R"(window.__tunewrightResolve("1", null);)",
                          StartsWith(R"(window.__tunewrightEmit("tunewright:track-changed", {"song":"Strobe")")));
  // Polls again with the track unchanged. The full list further down shows that this adds no
  // second track-changed event before reply "2".
  nextPoll();
  queue.runUntilIdle();
  EXPECT_TRUE(ai.received().empty()) << "no AI request without automatic suggestions";

  AppConfig on = store->config();
  on.autoSuggestTracks = true;
  request("2", "SaveSettings", "[" + json::write(json::toJson(on)) + "]");
  request("3", "StartAutoDetection");
  queue.runUntilIdle();
  nextPoll();
  // Six scripts: the two from before, the replies to "2" and "3", the track announced again after
  // the restart, and the suggestions, which depend on the AI server's answer.
  ASSERT_TRUE(queue.runUntil([&] { return webView->scripts.size() >= 6; }));
  EXPECT_THAT(webView->scripts,
              ElementsAre(R"(window.__tunewrightResolve("1", null);)",
                          StartsWith(R"(window.__tunewrightEmit("tunewright:track-changed", {"song":"Strobe")"),
                          R"(window.__tunewrightResolve("2", null);)", R"(window.__tunewrightResolve("3", null);)",
                          StartsWith(R"(window.__tunewrightEmit("tunewright:track-changed", {"song":"Strobe")"),
                          StartsWith(R"(window.__tunewrightEmit("tunewright:suggestions-ready", {)")));

  desktop->playing.reset();
  nextPoll();
  nextPoll();
  EXPECT_EQ(webView->scripts.back(), R"(window.__tunewrightEmit("tunewright:track-stopped", null);)");
}

TEST_F(BridgeTest, SuggestTracksWithoutAKeyIsRejectedWithTheMessage) {
  // The key is removed before connect, so the controller never starts with one.
  change([](AppConfig& c) { c.openaiApiKey = ""; });
  connect();
  request("7", "SuggestTracks");
  queue.runUntilIdle();
  EXPECT_THAT(webView->scripts,
              ElementsAre(R"(window.__tunewrightReject("7", "OpenAI API key is required for recommendations");)"));
}

TEST_F(BridgeTest, SaveSettingsReactsAndQuitEndsTheApplication) {
  connect();
  desktop->playing = track("Strobe", "deadmau5");
  // Started on the controller directly, so no reply to a start request appears among the scripts.
  controller->startNowPlayingWatcher();
  queue.runUntilIdle();
  AppConfig off = store->config();
  off.autoSuggestTracks = false;
  request("s", "SaveSettings", "[" + json::write(json::toJson(off)) + "]");
  request("q", "Quit");
  queue.runUntilIdle();
  EXPECT_TRUE(controller->isWatching()) << "the window still shows the track";
  EXPECT_FALSE(store->config().autoSuggestTracks);
  EXPECT_EQ(terminations, 1);
  EXPECT_THAT(webView->scripts, ::testing::Contains(R"(window.__tunewrightResolve("s", null);)"));
}

// The page's settings record carries "startWithDesktop", read from the entry
// itself and written to it; the settings file never holds it.
TEST_F(BridgeTest, StartWithDesktopIsTheAutostartEntryAndARefusalSavesNothing) {
  autostartEntry = folder / "autostart/app.tunewright.Tunewright.desktop";
  connect();
  // Takes the settings as stored at the moment of the call and changes two fields. The round trip
  // through text gives an nlohmann object, to which a field unknown to AppConfig can be added.
  auto settingsWith = [&](bool on, const char* theme) {
    nlohmann::json record = nlohmann::json::parse(json::toJson(store->config()).dump());
    record["startWithDesktop"] = on;
    record["theme"] = theme;
    return nlohmann::json::array({record}).dump();
  };
  // Needs at least one script, since back() on an empty list is undefined; drain the queue first.
  auto lastReply = [&] { return webView->scripts.back(); };

  request("1", "GetSettings");
  queue.runUntilIdle();
  // The closing brace in the pattern requires startWithDesktop to be the last field of the reply.
  EXPECT_THAT(lastReply(), HasSubstr(R"("startWithDesktop":false})"));
  request("2", "SaveSettings", settingsWith(true, "dark"));
  queue.runUntilIdle();
  EXPECT_EQ(lastReply(), R"(window.__tunewrightResolve("2", null);)");
  EXPECT_TRUE(linux_desktop::AutostartEntry::isOurs(autostartEntry));
  EXPECT_THAT(readFile(autostartEntry), HasSubstr("\nExec=/usr/bin/tunewright\n"));
  EXPECT_THAT(readFile(store->path()), Not(HasSubstr("startWithDesktop")));

  std::filesystem::remove(autostartEntry); // with the desktop's own tools
  request("3", "GetSettings");
  queue.runUntilIdle();
  EXPECT_THAT(lastReply(), HasSubstr(R"("startWithDesktop":false})"));

  writeFile(autostartEntry, "[Desktop Entry]\nType=Application\nExec=tunewright --mine\n");
  // Two changes in one save: switching off meets an entry with foreign content and is refused, so
  // the theme must stay "dark" from request "2" and not become "red".
  request("4", "SaveSettings", settingsWith(false, "red"));
  queue.runUntilIdle();
  EXPECT_THAT(lastReply(), StartsWith(R"(window.__tunewrightReject("4", "The autostart entry )"));
  EXPECT_THAT(lastReply(), HasSubstr("was not written by Tunewright"));
  EXPECT_EQ(readFile(autostartEntry), "[Desktop Entry]\nType=Application\nExec=tunewright --mine\n");
  EXPECT_EQ(store->config().theme, "dark") << "nothing else was saved";
}

TEST_F(BridgeTest, WithoutAnAutostartFolderStartWithDesktopReadsOffAndCannotBeSwitchedOn) {
  connect();
  nlohmann::json record = nlohmann::json::parse(json::toJson(store->config()).dump());
  record["startWithDesktop"] = true;
  request("1", "SaveSettings", nlohmann::json::array({record}).dump());
  queue.runUntilIdle();
  EXPECT_THAT(webView->scripts.back(), HasSubstr("cannot start with this desktop"));
  record["startWithDesktop"] = false;
  // The same record with the flag off is accepted, so a page that sends back what it read can
  // still save its other settings here.
  request("2", "SaveSettings", nlohmann::json::array({record}).dump());
  queue.runUntilIdle();
  EXPECT_EQ(webView->scripts.back(), R"(window.__tunewrightResolve("2", null);)");
}

} // namespace
} // namespace tunewright::testing
