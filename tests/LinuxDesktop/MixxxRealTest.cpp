// The real Mixxx (Debian's package) under the test display with a temporary
// HOME: a generated, tagged audio file loaded on deck 1 and played with the
// keyboard, then detected from its window title, its library and its set log;
// stopped, it is reported stopped; restarted with the file loaded but not
// played, nothing is on air. While it quits (its windows gone, its process
// not yet), the set log does not bring the stopped track back.
#include "Platform/ChildProcess.h"
#include "Platform/Linux/LinuxPlatformServices.h"
#include "Platform/Linux/X11Clients.h"
#include "Platform/ManualMainQueue.h"
#include "Services/AppController.h"
#include "Services/NowPlaying/DetectionEnvironment.h"
#include "Services/NowPlaying/MixxxDetector.h"
#include "Services/NowPlaying/NowPlayingDetector.h"
#include "Services/NowPlaying/NowPlayingError.h"
#include "Services/PageEvents.h"
#include "Services/Settings/ConfigStore.h"
#include "TestWindows.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace tunewright {
namespace {

using namespace std::chrono_literals;

const std::filesystem::path mixxx = "/usr/bin/mixxx";
const std::string playingTitle = "The Testers - Test Tone | Mixxx";

void xdotool(const std::vector<std::string>& arguments) {
  ChildProcess::run("/usr/bin/xdotool", arguments, {.timeout = 10s});
}

// Mixxx's managed top-level windows: the main window and any dialog.
std::vector<linux_desktop::x11::Client> windowsOf(pid_t pid) {
  std::vector<linux_desktop::x11::Client> windows;
  for (auto& client : linux_desktop::x11::topLevelClients())
    if (client.pid == pid && client.viewable) windows.push_back(std::move(client));
  return windows;
}

// Polls `done` every 200 ms until it holds or `limit` passes.
bool waitFor(std::chrono::seconds limit, const std::function<bool()>& done) {
  for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
    if (done()) return true;
    std::this_thread::sleep_for(200ms);
  }
  return done();
}

class EventNames : public EventSink {
public:
  void emit(std::string_view event, const std::optional<std::string>&) override { names.emplace_back(event); }
  std::vector<std::string> names;
};

class MixxxRealTest : public ::testing::Test {
protected:
  void SetUp() override {
    TW_REQUIRE_DISPLAY();
    if (!std::filesystem::exists(mixxx)) GTEST_SKIP() << "needs Debian's mixxx package";
    // Long enough that the set log's entry is still within its play time at the restart.
    auto made = ChildProcess::run("/usr/bin/ffmpeg",
                                  {"-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=600",
                                   "-ac", "1", "-ar", "8000", "-c:a", "flac", "-metadata", "title=Test Tone",
                                   "-metadata", "artist=The Testers", (work / "tone.flac").string()},
                                  {.timeout = 60s});
    ASSERT_TRUE(made.succeeded()) << made.standardError;
    std::filesystem::create_directories(home);
    startMixxx();
  }

  void TearDown() override { quitMixxx(); }

  // Mixxx runs in Tokyo time; what it writes into the set log is UTC all the same.
  void startMixxx() {
    app = std::make_unique<testing::BackgroundProcess>(
        mixxx, std::vector<std::string>{(work / "tone.flac").string()},
        std::map<std::string, std::string>{{"HOME", home.string()}, {"TZ", "Asia/Tokyo"}}, true);
  }

  // Quits as a user would: Ctrl+Q, confirming that a deck still plays.
  void quitMixxx() {
    if (!app) return;
    auto pressedAt = std::chrono::steady_clock::now() - 1h;
    bool quit = waitFor(60s, [&] {
      if (!app->running()) return true;
      auto windows = windowsOf(app->pid());
      for (auto& window : windows) {
        std::string id = std::to_string(window.window);
        if (window.name == "Confirm Exit")
          xdotool({"windowactivate", "--sync", id, "key", "alt+y"});
        else if (window.name != playingTitle && window.name != "Mixxx")
          xdotool({"windowactivate", "--sync", id, "key", "Return"});
        // A key can go astray while the window takes the focus: ask again after a while.
        else if (windows.size() == 1 && std::chrono::steady_clock::now() - pressedAt > 5s) {
          xdotool({"windowactivate", "--sync", id, "key", "ctrl+q"});
          pressedAt = std::chrono::steady_clock::now();
        }
      }
      return false;
    });
    EXPECT_TRUE(quit) << "Mixxx did not quit when asked";
    app->stop();
    app.reset();
  }

  // Answers the first-start dialogs (library folder: Escape; no sound
  // device: Return) until the main window is the only one, shown as
  // `mainTitle`; with `play`, presses play (deck 1: "d") until the title
  // shows the track.
  bool reach(const std::string& mainTitle, bool play) {
    auto pressedAt = std::chrono::steady_clock::now() - 1h;
    return waitFor(150s, [&] {
      auto windows = windowsOf(app->pid());
      for (auto& window : windows) {
        std::string name = window.name.value_or("");
        if (name == mainTitle && windows.size() == 1) return true;
        if (name == "Choose music library directory") {
          xdotool({"windowactivate", "--sync", std::to_string(window.window), "key", "Escape"});
          return false;
        }
        if (name != "Mixxx" && name != playingTitle) { // a message box, e.g. about the sound device
          xdotool({"windowactivate", "--sync", std::to_string(window.window), "key", "Return"});
          return false;
        }
      }
      // Only the main window: press play (or stop), again only if nothing changed for a while.
      if (play && windows.size() == 1 && std::chrono::steady_clock::now() - pressedAt > 8s) {
        xdotool({"windowactivate", "--sync", std::to_string(windows[0].window), "key", "d"});
        pressedAt = std::chrono::steady_clock::now();
      }
      return false;
    });
  }

  DetectionEnvironment environment() {
    auto e = DetectionEnvironment::ofThisProcess(services);
    e.home = home;
    return e;
  }

  // Stopped, Mixxx's title says it is paused.
  void expectNothingOnAir() {
    EXPECT_THROW(MixxxDetector::current(environment()), NowPlayingError);
    EXPECT_THROW(std::make_unique<NowPlayingDetector>(standardSources(environment()))->current(), NowPlayingError);
  }

  testing::TempDir work;
  std::filesystem::path home = work / "home";
  std::unique_ptr<testing::BackgroundProcess> app;
  PlatformServices services = linux_desktop::makeLinuxServices();
};

TEST_F(MixxxRealTest, PlayedStoppedAndRestartedMixxxIsReportedAsItIs) {
  ASSERT_TRUE(reach(playingTitle, true)) << "Mixxx never showed the playing track in its title";

  auto expected = NowPlayingTrack{"Test Tone", "The Testers", "", "", 0, "", "Mixxx", "Mixxx current-track metadata"};
  auto fromTitle = MixxxDetector::current(environment()).value();
  fromTitle.bpm = 0; // whatever Mixxx's analysis made of a sine wave
  fromTitle.key.clear();
  EXPECT_EQ(fromTitle, expected);
  EXPECT_EQ(std::make_unique<NowPlayingDetector>(standardSources(environment()))->current().title, "Test Tone");

  // Mixxx logs the track in its set log; read as UTC, the entry is current now.
  std::optional<NowPlayingTrack> logged;
  waitFor(30s, [&] {
    try {
      logged = MixxxDetector::currentFromSetlog(environment());
    } catch (const NowPlayingError&) {
    }
    return logged.has_value();
  });
  ASSERT_TRUE(logged) << "no current set-log entry in " << (home / ".mixxx/mixxxdb.sqlite");
  EXPECT_EQ(logged->title, "Test Tone");
  EXPECT_EQ(logged->artist, "The Testers");

  // The watcher over the real detector: on air, then stopped within two passes.
  testing::TempDir settings;
  ConfigStore store(settings.path());
  ManualMainQueue queue;
  AppControllerParts parts;
  parts.nowPlaying = std::make_unique<NowPlayingDetector>(standardSources(environment()));
  auto controller = std::make_shared<AppController>(store, queue, std::move(parts));
  auto events = std::make_shared<EventNames>();
  auto pageFeed = sendToPage(controller->events(), events);
  controller->startNowPlayingWatcher();
  queue.runUntilIdle();
  ASSERT_EQ(events->names, std::vector<std::string>{std::string(AppEvents::trackChanged)});

  auto windows = windowsOf(app->pid());
  ASSERT_EQ(windows.size(), 1u);
  xdotool({"windowactivate", "--sync", std::to_string(windows[0].window), "key", "d"});
  ASSERT_TRUE(waitFor(30s, [&] { return windowsOf(app->pid()).at(0).name == "Mixxx"; })) << "the deck did not stop";
  queue.advance(AppController::watchInterval);
  queue.advance(AppController::watchInterval);
  const std::vector<std::string> playedAndStopped = {std::string(AppEvents::trackChanged),
                                                     std::string(AppEvents::trackStopped)};
  EXPECT_EQ(events->names, playedAndStopped);

  // Quitting, Mixxx takes its windows away before its process ends. Its set
  // log still holds the stopped track within its play time; the watcher must
  // not announce it again meanwhile, though a first look would.
  const std::string mainWindow = std::to_string(windows[0].window);
  xdotool({"windowunmap", "--sync", mainWindow});
  ASSERT_TRUE(waitFor(30s, [&] { return windowsOf(app->pid()).empty(); })) << "the window did not go";
  EXPECT_EQ(MixxxDetector::current(environment()).value_or(NowPlayingTrack{}).title, "Test Tone")
      << "the set log alone speaks for the track";
  queue.advance(AppController::watchInterval);
  queue.advance(AppController::watchInterval);
  EXPECT_EQ(events->names, playedAndStopped) << "the stopped track came back";
  xdotool({"windowmap", "--sync", mainWindow});
  ASSERT_TRUE(waitFor(30s, [&] { return windowsOf(app->pid()).size() == 1; })) << "the window did not come back";
  controller->stopNowPlayingWatcher();
  queue.runUntilIdle(); // the cancelled watcher ends and lets go of the controller
  expectNothingOnAir();

  // Restarted with the file loaded on deck 1 and not played: the last
  // session's set-log entry, still within its play time, is not on air.
  quitMixxx();
  startMixxx();
  ASSERT_TRUE(reach("Mixxx", false)) << "Mixxx did not come back";
  std::this_thread::sleep_for(1s); // the file is loaded by now; nothing must start
  expectNothingOnAir();
  EXPECT_EQ(MixxxDetector::currentFromSetlog(environment()), std::nullopt) << "an entry of the last session";
}

} // namespace
} // namespace tunewright
