// The real app under the test session's display and window manager, with a
// temporary HOME and the real page: the page's own bridge calls (through a
// test probe that runs script in the page), the detected track, compact mode
// driven by xdotool, the saved frame, a missing page, the floating level and
// the desktop's light or dark preference (a stand-in portal, GTK's settings).
// Screenshots of each state land in the build tree's tests/Window/artifacts.
#include "LinuxDesktop/StandInPortal.h"
#include "Models/Json.h"
#include "Notifications/StandInNotificationServer.h"
#include "Platform/ChildProcess.h"
#include "Services/Settings/ConfigStore.h"
#include "support/BackgroundProcess.h"
#include "support/LoopbackHttpServer.h"
#include "support/NamedProcess.h"
#include "support/RecommendationReplies.h"
#include "support/SqliteFile.h"
#include "support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <netinet/in.h>
#include <optional>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

namespace tunewright::testing {
namespace {

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Geometry&) const = default;
};

void PrintTo(const Geometry& g, std::ostream* os) {
  *os << "(" << g.x << ", " << g.y << ", " << g.width << " x " << g.height << ")";
}

ChildProcess::Result tool(const std::string& program, const std::vector<std::string>& arguments) {
  return ChildProcess::run("/usr/bin/" + program, arguments, {.timeout = 20s});
}

bool pollUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto giveUp = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= giveUp) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

/// The client area of an X window as the server reports it.
std::optional<Geometry> geometryOf(const std::string& window) {
  auto result = tool("xdotool", {"getwindowgeometry", "--shell", window});
  if (!result.succeeded()) return std::nullopt;
  Geometry g;
  std::istringstream lines(result.standardOutput);
  for (std::string line; std::getline(lines, line);) {
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    const int value = std::atoi(line.c_str() + equals + 1);
    if (key == "X") g.x = value;
    if (key == "Y") g.y = value;
    if (key == "WIDTH") g.width = value;
    if (key == "HEIGHT") g.height = value;
  }
  return g;
}

/// The numbers of an X property as xprop prints them ("NAME(CARDINAL) = 1, 2, 3").
std::vector<int> cardinals(const std::vector<std::string>& xpropArguments) {
  const std::string text = tool("xprop", xpropArguments).standardOutput;
  std::vector<int> numbers;
  const auto equals = text.find('=');
  if (equals == std::string::npos) return numbers;
  std::istringstream list(text.substr(equals + 1));
  for (std::string item; std::getline(list, item, ',');) numbers.push_back(std::atoi(item.c_str()));
  return numbers;
}

/// The first desktop's work area (`_NET_WORKAREA`).
std::optional<Geometry> workArea() {
  const std::vector<int> area = cardinals({"-root", "_NET_WORKAREA"});
  if (area.size() < 4) return std::nullopt;
  return Geometry{area[0], area[1], area[2], area[3]};
}

/// The whole window on screen: its client area (as xwininfo reports it) with
/// the window manager's frame around it (`_NET_FRAME_EXTENTS`).
std::optional<Geometry> outerFrameOf(const std::string& window) {
  const std::vector<int> sides = cardinals({"-id", window, "_NET_FRAME_EXTENTS"});
  auto info = tool("xwininfo", {"-id", window});
  if (sides.size() != 4 || !info.succeeded()) return std::nullopt;
  Geometry client;
  std::istringstream lines(info.standardOutput);
  for (std::string line; std::getline(lines, line);) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    const int value = std::atoi(line.c_str() + colon + 1);
    if (line.find("Absolute upper-left X") != std::string::npos) client.x = value;
    if (line.find("Absolute upper-left Y") != std::string::npos) client.y = value;
    if (line.find("  Width") == 0) client.width = value;
    if (line.find("  Height") == 0) client.height = value;
  }
  return Geometry{client.x - sides[0], client.y - sides[2], client.width + sides[0] + sides[1],
                  client.height + sides[2] + sides[3]};
}

bool contains(const Geometry& outer, const Geometry& inner) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
         inner.y + inner.height <= outer.y + outer.height;
}

fs::path screenshot(const std::string& name) {
  const fs::path folder = fs::path(TUNEWRIGHT_BINARY_DIR) / "tests/Window/artifacts";
  fs::create_directories(folder);
  const fs::path file = folder / (name + ".png");
  tool("import", {"-window", "root", file.string()});
  return file;
}

struct Colour {
  int red = 0, green = 0, blue = 0;
};

/// One pixel of a screenshot, 0-255 per channel.
std::optional<Colour> pixelAt(const fs::path& image, int x, int y) {
  auto result = tool("convert", {image.string(), "-crop", "1x1+" + std::to_string(x) + "+" + std::to_string(y),
                                 "-format", "%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]", "info:"});
  Colour colour;
  std::istringstream channels(result.standardOutput);
  if (!result.succeeded() || !(channels >> colour.red >> colour.green >> colour.blue)) return std::nullopt;
  return colour;
}

/// The light theme's accent (the bubble's ring), give or take anti-aliasing.
bool isAccent(const std::optional<Colour>& c) {
  return c && c->blue > 150 && c->blue > c->red + 80 && c->blue > c->green + 60;
}

/// Whether the screen shows the whole round bubble in `bubble`: the ring at its
/// top, bottom, left and right and the clear corners of the transparent window
/// (black on the test display, which has no compositor). A bubble cut off by
/// the window, its frame or the page misses part of the ring.
bool showsWholeBubble(const fs::path& image, const Geometry& bubble) {
  const int middle = bubble.width / 2;
  const int ring = 4; // the face is inset 3 px and has a 3 px ring
  for (auto [x, y] :
       {std::pair{middle, ring}, {middle, bubble.height - 1 - ring}, {ring, middle}, {bubble.width - 1 - ring, middle}})
    if (!isAccent(pixelAt(image, bubble.x + x, bubble.y + y))) return false;
  for (auto [x, y] : {std::pair{1, 1}, {bubble.width - 2, bubble.height - 2}}) {
    const auto corner = pixelAt(image, bubble.x + x, bubble.y + y);
    if (!corner || corner->red + corner->green + corner->blue > 30) return false;
  }
  return true;
}

/// One run of the app with its own HOME, settings folder and probe folder.
class RunningApp {
public:
  struct Options {
    std::optional<AppConfig> settings;
    std::optional<std::string> settingsFileText; ///< the settings file's bytes as they stand
    std::optional<fs::path> resources;
    bool sessionBus = false;                ///< the test session's bus (AT-SPI); else none, so no media player is seen
    std::optional<std::string> gtkSettings; ///< the text of GTK's settings.ini under XDG_CONFIG_HOME
    const char* executable = TUNEWRIGHT_EXECUTABLE; ///< the tests' program, with the page probe
    std::map<std::string, std::string> environment; ///< more variables for the app
  };

  explicit RunningApp(Options options) {
    fs::create_directories(root / "home");
    fs::create_directories(probeFolder());
    if (options.settings) ConfigStore(root / "config").save(*options.settings);
    if (options.settingsFileText) writeFile(configFile(), *options.settingsFileText);
    if (options.gtkSettings) writeFile(root / "config/gtk-3.0/settings.ini", *options.gtkSettings);
    std::map<std::string, std::string> environment{{"HOME", (root / "home").string()},
                                                   {"XDG_CONFIG_HOME", (root / "config").string()},
                                                   {"TUNEWRIGHT_TEST_PROBE_DIR", probeFolder().string()}};
    if (!options.sessionBus) {
      environment["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (root / "no-bus").string();
      environment["NO_AT_BRIDGE"] = "1";
    }
    if (options.resources) environment["TUNEWRIGHT_RESOURCES"] = options.resources->string();
    environment.merge(options.environment);
    process_.emplace(options.executable, std::vector<std::string>{}, environment, true);
    executable_ = options.executable;
    environment_ = environment;
  }

  /// The same program started once more, with the same environment, to its end.
  ChildProcess::Result startAgain() const {
    std::vector<std::string> arguments;
    for (const auto& [name, value] : environment_) arguments.push_back(name + "=" + value);
    arguments.push_back(executable_);
    return ChildProcess::run("/usr/bin/env", arguments, {.timeout = std::chrono::seconds(30)});
  }

  pid_t pid() const { return process_->pid(); }
  fs::path configFile() const { return root / "config/Tunewright/config.json"; }
  fs::path probeFolder() const { return root / "probe"; }

  /// The app's main window, once it is mapped.
  std::string window() {
    if (!window_.empty()) return window_;
    pollUntil(
        [&] {
          auto found = tool("xdotool", {"search", "--all", "--onlyvisible", "--pid", std::to_string(pid()), "--name",
                                        "^Tunewright$"});
          std::istringstream ids(found.standardOutput);
          std::getline(ids, window_);
          return !window_.empty();
        },
        20s);
    return window_;
  }

  /// Runs `body` in the page as an async function body; its JSON result.
  nlohmann::json probe(const std::string& body) {
    const std::string name = "q" + std::to_string(++probes_);
    const fs::path script = probeFolder() / (name + ".js");
    std::ofstream(probeFolder() / (name + ".tmp")) << body;
    fs::rename(probeFolder() / (name + ".tmp"), script);
    const fs::path answer = probeFolder() / (name + ".json");
    const fs::path failure = probeFolder() / (name + ".error");
    if (!pollUntil([&] { return fs::exists(answer) || fs::exists(failure); }, 20s))
      throw std::runtime_error("the page did not answer the probe: " + body);
    if (fs::exists(failure)) throw std::runtime_error("probe failed: " + readFile(failure));
    return nlohmann::json::parse(readFile(answer));
  }

  /// Waits until the page has loaded and asked for the settings.
  void waitForPage() {
    ASSERT_TRUE(pollUntil(
        [&] {
          try {
            return probe("return document.readyState === 'complete' && !!window.tunewright;") == true;
          } catch (const std::exception&) {
            return false;
          }
        },
        30s));
  }

  /// Waits until the page has put its current state on screen: two animation
  /// frames, so the one after the last change has been painted.
  void waitForPaint() {
    probe("await new Promise(done => requestAnimationFrame(() => requestAnimationFrame(done))); return true;");
  }

  /// Asks the app to quit as Ctrl+Q does and waits for it to end.
  int quit() {
    tool("xdotool", {"windowactivate", "--sync", window()});
    tool("xdotool", {"key", "--clearmodifiers", "ctrl+q"});
    // Ended by itself (a zombie until reaped), not by stop()'s SIGTERM.
    if (!pollUntil([&] { return hasEnded(); }, 20s)) ADD_FAILURE() << "Ctrl+Q did not end the app";
    return process_->stop();
  }

  TempDir root;

private:
  bool hasEnded() const {
    std::ifstream stat("/proc/" + std::to_string(pid()) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    return close == std::string::npos || text.compare(close + 1, 3, " Z ") == 0;
  }

  std::optional<BackgroundProcess> process_;
  std::string executable_;
  std::map<std::string, std::string> environment_;
  std::string window_;
  int probes_ = 0;
};

class AppWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "needs the test session's display (scripts/with-test-session.sh)";
  }

  static AppConfig currentSettings() {
    AppConfig config;
    config.version = 8; // current: no migration rescales the frame
    return config;
  }
  static AppConfig settingsWithFrame(WindowSettings frame) {
    AppConfig config = currentSettings();
    config.window = frame;
    return config;
  }
};

TEST_F(AppWindowTest, ThePageTalksToTheNativeSideThroughTheRealBridge) {
  RunningApp app({.settings = settingsWithFrame({300, 200, 400, 520})});
  app.waitForPage();

  nlohmann::json settings = app.probe("return await window.tunewright.call('GetSettings');");
  EXPECT_EQ(settings["window"], (nlohmann::json{{"x", 300}, {"y", 200}, {"width", 400}, {"height", 520}}));
  EXPECT_EQ(settings["theme"], "light");

  settings["theme"] = "orange";
  app.probe("return await window.tunewright.call('SaveSettings', [" + settings.dump() + "]);");
  EXPECT_EQ(json::parse(readFile(app.configFile()))["theme"], "orange");
  EXPECT_EQ(app.probe("return (await window.tunewright.call('GetSettings')).theme;"), "orange");

  const nlohmann::json state = app.probe("return await window.tunewright.call('GetState');");
  EXPECT_TRUE(state.contains("hasApiKey") || state.is_object()) << state.dump();
  const nlohmann::json info = app.probe("return await window.tunewright.call('GetAppInfo');");
  EXPECT_EQ(info["version"], TUNEWRIGHT_VERSION);
  EXPECT_FALSE(info["buildDate"].get<std::string>().empty());
  EXPECT_EQ(app.probe("try { await window.tunewright.call('getstate'); return 'resolved'; } "
                      "catch (e) { return e.message; }"),
            "Unknown method getstate");
  // The window manager's buttons lie outside the content: no room is kept for them.
  EXPECT_EQ(app.probe("return document.documentElement.style.getPropertyValue('--macos-titlebar-inset');"), "0.0px");

  // Move, resize, minimise and close, no maximise: the saved size is where the
  // window opens, never its largest size; the window has the app's icon.
  const std::string window = app.window();
  const std::string actions = tool("xprop", {"-id", window, "_NET_WM_ALLOWED_ACTIONS"}).standardOutput;
  EXPECT_THAT(actions, HasSubstr("_NET_WM_ACTION_MINIMIZE"));
  EXPECT_THAT(actions, HasSubstr("_NET_WM_ACTION_CLOSE"));
  EXPECT_THAT(actions, HasSubstr("_NET_WM_ACTION_MOVE"));
  EXPECT_THAT(actions, HasSubstr("_NET_WM_ACTION_RESIZE"));
  const std::string hints = tool("xprop", {"-id", window, "WM_NORMAL_HINTS"}).standardOutput;
  EXPECT_THAT(hints, HasSubstr("minimum size: 376 by 495"));
  EXPECT_THAT(hints, Not(HasSubstr("maximum size")));
  EXPECT_THAT(tool("xprop", {"-id", window, "_NET_WM_ICON"}).standardOutput, HasSubstr("Icon (128 x 128)"));
  app.waitForPaint();
  screenshot("main-window");
  EXPECT_EQ(app.quit(), 0);
}

TEST_F(AppWindowTest, ATrackPlayingInSeratoShowsUpInThePageAndOnTheOverlayServer) {
  AppConfig settings = currentSettings();
  settings.autoSuggestTracks = true; // the page's StartAutoDetection then starts the watcher
  settings.stream.serverEnabled = true;
  settings.stream.serverPort = freeLoopbackPort();
  RunningApp app({.settings = settings});
  executeSql(app.root / "home/Music/_Serato_/Library/master.sqlite",
             "CREATE TABLE history_entry (id INTEGER PRIMARY KEY, name TEXT, artist TEXT, album TEXT, genre TEXT, "
             "bpm REAL, key TEXT, app_name TEXT, played INTEGER, start_time INTEGER, end_time INTEGER);"
             "INSERT INTO history_entry (name, artist, album, genre, bpm, key, app_name, played, start_time, end_time) "
             "VALUES ('Window Fixture Song', 'The Testers', 'Album', 'House', 124, '8A', 'Serato DJ Pro', 1, "
             "strftime('%s','now'), -1);");
  NamedProcess serato("Serato DJ Pro");
  app.waitForPage();
  EXPECT_TRUE(pollUntil(
      [&] { return app.probe("return document.getElementById('np-title').textContent;") == "Window Fixture Song"; },
      20s));
  EXPECT_EQ(app.probe("return document.getElementById('np-artist').textContent;"), "The Testers");
  app.waitForPaint();
  screenshot("detected-track");
  // Still the track once the picture is taken: the page did not fall back to waiting.
  EXPECT_EQ(app.probe("return document.getElementById('np-title').textContent;"), "Window Fixture Song");

  httplib::Client server("127.0.0.1", static_cast<int>(settings.stream.serverPort));
  auto now = server.Get("/now-playing.json");
  ASSERT_TRUE(now);
  EXPECT_EQ(json::parse(now->body)["track"]["title"], "Window Fixture Song");
  const nlohmann::json tonight = app.probe("return await window.tunewright.call('GetSetList');");
  EXPECT_TRUE(tonight["nights"].is_array()) << tonight.dump(); // not yet 30 seconds on air
  EXPECT_TRUE(tonight["text"].is_string());
  EXPECT_EQ(app.probe("return await window.tunewright.call('CopySetList');"), nullptr);
  EXPECT_EQ(app.quit(), 0);
}

// A model on this computer behind an OpenAI-compatible server, no key
// anywhere: the first page says what works, Test and Suggest in the real
// window reach the server, and a short answer is shown with its notice.
TEST_F(AppWindowTest, ALocalModelAnswersTheWindowWithoutAnyKey) {
  LoopbackHttpServer local;
  local.answer("GET", "/v1/models", 200, R"({"object":"list","data":[{"id":"llama3.2:3b"}]})");
  local.handle("POST", "/v1/chat/completions", [](const httplib::Request& request, httplib::Response& response) {
    const bool tiny = request.body.find("\"tools\"") == std::string::npos;
    response.set_content(tiny ? chatCompletion({{"role", "assistant"}, {"content", "OK"}})
                              : chatReply(sampleAnalysis(4), ChatForm::fencedContent),
                         "application/json");
  });
  local.start();
  AppConfig settings = currentSettings();
  settings.aiProvider = "compatible";
  settings.compatibleBaseUrl = local.url("/v1");
  settings.aiModel = "llama3.2:3b";
  settings.recommendationCount = 5;
  // No sound server to record from: the analysis fails at once instead of listening for 15 seconds.
  RunningApp app({.settings = settings, .environment = {{"PULSE_SERVER", "unix:/nonexistent"}}});
  executeSql(app.root / "home/Music/_Serato_/Library/master.sqlite",
             "CREATE TABLE history_entry (id INTEGER PRIMARY KEY, name TEXT, artist TEXT, album TEXT, genre TEXT, "
             "bpm REAL, key TEXT, app_name TEXT, played INTEGER, start_time INTEGER, end_time INTEGER);"
             "INSERT INTO history_entry (name, artist, album, genre, bpm, key, app_name, played, start_time, end_time) "
             "VALUES ('Local Song', 'The Testers', 'Album', 'House', 124, '8A', 'Serato DJ Pro', 1, "
             "strftime('%s','now'), -1);");
  NamedProcess serato("Serato DJ Pro");
  app.waitForPage();
  EXPECT_TRUE(pollUntil(
      [&] {
        return app.probe("return document.getElementById('status-provider').textContent;") ==
               "OpenAI-compatible recommendations ready";
      },
      10s));
  EXPECT_EQ(app.probe("return document.getElementById('welcome-found').textContent;"), "Found now: Serato DJ.");

  const nlohmann::json test = app.probe("const s = await window.tunewright.call('GetSettings');"
                                        "return await window.tunewright.call('TestProvider', [s]);");
  EXPECT_EQ(test["ok"], true) << test.dump();
  EXPECT_EQ(test["models"], nlohmann::json::array({"llama3.2:3b"}));

  app.probe("document.getElementById('btn-suggest').click(); return true;");
  EXPECT_TRUE(pollUntil(
      [&] { return app.probe("return document.querySelectorAll('#recommendations .rec').length;") == 4; }, 20s));
  EXPECT_THAT(app.probe("return document.getElementById('notice').textContent;").get<std::string>(),
              HasSubstr("The model returned 4 of the 5 suggestions asked for."));
  EXPECT_EQ(app.probe("return document.getElementById('source-label').textContent;"),
            "Serato Performance History + OpenAI-compatible");
  for (const auto& request : local.received()) EXPECT_EQ(request.headerCount("Authorization"), 0u);
  EXPECT_EQ(app.quit(), 0);
}

// The window's own notifier, on a bus whose notification server is the test's.
TEST_F(AppWindowTest, WithTheSettingOnANewTrackIsToldOnTheDesktop) {
  PrivateBus bus; // WebKit asks it for the accessibility bus: none starts
  StandInNotificationServer notifications(bus.address());
  AppConfig settings = currentSettings();
  settings.autoSuggestTracks = true; // the page's StartAutoDetection then starts the watcher
  settings.notifications.trackChanged = true;
  RunningApp app({.settings = settings,
                  .sessionBus = true,
                  .environment = {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}, {"NO_AT_BRIDGE", "1"}}});
  executeSql(app.root / "home/Music/_Serato_/Library/master.sqlite",
             "CREATE TABLE history_entry (id INTEGER PRIMARY KEY, name TEXT, artist TEXT, album TEXT, genre TEXT, "
             "bpm REAL, key TEXT, app_name TEXT, played INTEGER, start_time INTEGER, end_time INTEGER);"
             "INSERT INTO history_entry (name, artist, album, genre, bpm, key, app_name, played, start_time, end_time) "
             "VALUES ('<b>Told</b> & Song', 'The Testers', 'Album', 'House', 124, '8A', 'Serato DJ Pro', 1, "
             "strftime('%s','now'), -1);");
  NamedProcess serato("Serato DJ Pro");
  app.waitForPage();
  ASSERT_TRUE(notifications.waitForCalls(1, 30s));
  const auto told = notifications.calls().at(0);
  EXPECT_EQ(told.appName, "Tunewright");
  EXPECT_EQ(told.summary, "The Testers \u2013 <b>Told</b> & Song"); // the summary is plain text
  EXPECT_EQ(told.body, "124 BPM \u00b7 8A");
  EXPECT_EQ(told.textHints.at("desktop-entry"), "app.tunewright.Tunewright");
  EXPECT_EQ(app.quit(), 0);
  EXPECT_EQ(notifications.calls().size(), 1u); // one track, one message
}

// A media player on the bus with a file:// picture: the real window's card
// shows it, and the track's message is told again with it.
TEST_F(AppWindowTest, APlayersPictureShowsInTheCardAndTheNotification) {
  PrivateBus bus;
  StandInNotificationServer notifications(bus.address());
  AppConfig settings = currentSettings();
  settings.autoSuggestTracks = true; // the page's StartAutoDetection then starts the watcher
  settings.notifications.trackChanged = true;
  TempDir art;
  const fs::path picture = art / "Cover Art.png";
  fs::copy_file(fs::path(TUNEWRIGHT_SOURCE_DIR) / "tests/web/support/cover.png", picture);
  RunningApp app({.settings = settings,
                  .sessionBus = true,
                  .environment = {{"DBUS_SESSION_BUS_ADDRESS", bus.address()},
                                  {"NO_AT_BRIDGE", "1"},
                                  {"XDG_CACHE_HOME", (art / "cache").string()}}});
  BackgroundProcess player(systemPython,
                           {std::string(TUNEWRIGHT_SOURCE_DIR) + "/tests/LinuxDesktop/helpers/mpris_test_player.py",
                            "--bus", bus.address(), "--name", "twcover", "--title", "Pictured Song", "--artist",
                            "The Testers", "--art-url", "file://" + (art / "Cover%20Art.png").string()});
  ASSERT_EQ(player.readLine(20s), "ready");
  app.waitForPage();
  ASSERT_TRUE(pollUntil(
      [&] { return app.probe("return document.getElementById('np-cover-frame').dataset.cover;") == "shown"; }, 20s));
  EXPECT_EQ(app.probe("return document.getElementById('np-title').textContent;"), "Pictured Song");
  EXPECT_EQ(app.probe("return document.getElementById('np-cover').naturalWidth;"), 96);
  app.waitForPaint();
  screenshot("cover-in-card");

  // Told at once and again with the picture; a first message still unsent is only replaced.
  const auto lastImage = [&] {
    const auto calls = notifications.calls();
    return calls.empty() || !calls.back().textHints.count("image-path") ? std::string()
                                                                        : calls.back().textHints.at("image-path");
  };
  ASSERT_TRUE(pollUntil([&] { return !lastImage().empty(); }, 20s));
  EXPECT_EQ(notifications.calls().back().summary, "The Testers \u2013 Pictured Song");
  const std::string image = lastImage();
  EXPECT_THAT(image, ::testing::StartsWith("file://" + (art / "cache/tunewright/covers/").string()));
  EXPECT_EQ(app.quit(), 0);
}

TEST_F(AppWindowTest, CompactModeShrinksToTheBubbleMovesRestoresAndTheNormalFrameIsSaved) {
  RunningApp app({.settings = settingsWithFrame({300, 200, 400, 520})});
  app.waitForPage();
  const std::string window = app.window();
  std::this_thread::sleep_for(300ms); // a few checks record the full frame
  const Geometry bubble{300 + 400 - 82, 200 + 520 - 82, 82, 82};

  tool("xdotool", {"windowminimize", "--sync", window});
  EXPECT_TRUE(pollUntil([&] { return geometryOf(window) == bubble; }, 500ms))
      << ::testing::PrintToString(geometryOf(window));
  ASSERT_TRUE(pollUntil([&] { return geometryOf(window) == bubble; }, 10s));
  EXPECT_EQ(app.probe("return document.documentElement.classList.contains('compact');"), true);
  // The page lays the bubble over the whole 82 x 82 viewport, and the screen shows all of it.
  EXPECT_EQ(app.probe("const r = document.getElementById('bubble').getBoundingClientRect();"
                      "return [window.innerWidth, window.innerHeight, r.left, r.top, r.width, r.height];"),
            (nlohmann::json{82, 82, 0, 0, 82, 82}));
  app.waitForPaint();
  fs::path shot;
  if (!pollUntil([&] { return showsWholeBubble(shot = screenshot("compact-bubble"), bubble); }, 5s)) {
    // Kept under its own name: a second try of this case takes the same pictures.
    fs::copy_file(shot, fs::path(shot).replace_filename("compact-bubble-cut.png"),
                  fs::copy_options::overwrite_existing);
    ADD_FAILURE() << "the bubble is cut off in compact-bubble-cut.png";
  }
  // The bubble stays on top and in the taskbar, so it can be found behind a full-screen program.
  const std::string bubbleState = tool("xprop", {"-id", window, "_NET_WM_STATE"}).standardOutput;
  EXPECT_THAT(bubbleState, HasSubstr("_NET_WM_STATE_ABOVE"));
  EXPECT_THAT(bubbleState, Not(HasSubstr("_NET_WM_STATE_SKIP_TASKBAR")));

  // A drag moves the bubble; the press does not restore it.
  tool("xdotool", {"mousemove", "--sync", std::to_string(bubble.x + 41), std::to_string(bubble.y + 41)});
  tool("xdotool", {"mousedown", "1"});
  tool("xdotool", {"mousemove", "--sync", "700", "400"});
  tool("xdotool", {"mousemove", "--sync", "941", "91"});
  tool("xdotool", {"mouseup", "1"});
  const Geometry moved{900, 50, 82, 82};
  ASSERT_TRUE(pollUntil([&] { return geometryOf(window) == moved; }, 10s))
      << ::testing::PrintToString(geometryOf(window));
  EXPECT_TRUE(pollUntil([&] { return showsWholeBubble(screenshot("compact-bubble-moved"), moved); }, 5s))
      << "the moved bubble is cut off in compact-bubble-moved.png";

  // A click restores the full window and tells the page.
  std::this_thread::sleep_for(200ms);
  tool("xdotool", {"click", "1"});
  ASSERT_TRUE(pollUntil([&] { return geometryOf(window)->width == 400 && geometryOf(window)->height == 520; }, 10s))
      << ::testing::PrintToString(geometryOf(window));
  EXPECT_TRUE(pollUntil(
      [&] { return app.probe("return document.documentElement.classList.contains('compact');") == false; }, 10s));
  screenshot("restored");

  // The next bubble appears where the last one was left.
  std::this_thread::sleep_for(300ms);
  tool("xdotool", {"windowminimize", "--sync", window});
  ASSERT_TRUE(pollUntil([&] { return geometryOf(window) == moved; }, 10s))
      << ::testing::PrintToString(geometryOf(window));

  // Closing while compact saves the normal frame, never the bubble.
  EXPECT_EQ(app.quit(), 0);
  const nlohmann::json saved = json::parse(readFile(app.configFile()))["window"];
  EXPECT_EQ(saved, (nlohmann::json{{"x", 300}, {"y", 200}, {"width", 400}, {"height", 520}}));
}

TEST_F(AppWindowTest, ASavedFrameLargerThanTheScreenOpensWhollyInsideTheWorkArea) {
  // As saved on a larger monitor, or before a HiDPI start halved the screen.
  RunningApp app({.settings = settingsWithFrame({100, 100, 5000, 5000})});
  app.waitForPage();
  const std::string window = app.window();
  const std::optional<Geometry> area = workArea();
  ASSERT_TRUE(area);
  std::optional<Geometry> outer;
  EXPECT_TRUE(pollUntil(
      [&] {
        outer = outerFrameOf(window);
        return outer && contains(*area, *outer) && outer->width > 1000;
      },
      10s))
      << ::testing::PrintToString(outer) << " in the work area " << ::testing::PrintToString(*area);
  // The page lays itself out in the room the window has, not in the saved size.
  const nlohmann::json viewport = app.probe("return [window.innerWidth, window.innerHeight];");
  EXPECT_LE(viewport[0].get<int>(), area->width);
  EXPECT_LE(viewport[1].get<int>(), area->height);
  app.waitForPaint();
  screenshot("oversized-frame");
  EXPECT_EQ(app.quit(), 0);
  const nlohmann::json saved = json::parse(readFile(app.configFile()))["window"];
  EXPECT_LE(saved["width"].get<int>(), area->width);
  EXPECT_LE(saved["height"].get<int>(), area->height);
}

TEST_F(AppWindowTest, ThePageNeverLeavesItsOwnFileAndNoOtherPageIsAnswered) {
  AppConfig settings = currentSettings();
  settings.openaiApiKey = "sk-secret";
  RunningApp app({.settings = settings});
  // What a dropped or linked page would do with the bridge: read the key, change the settings.
  const fs::path other = app.root / "other.html";
  std::ofstream(other) << "<!doctype html><title>other</title><script>"
                          "window.tunewright.call('GetSettings').then(s => {"
                          "  s.theme = 'red'; s.aiModel = s.openaiApiKey;"
                          "  return window.tunewright.call('SaveSettings', [s]); });"
                          "</script>";
  app.waitForPage();
  const std::string page = app.probe("return location.href;");
  const std::string otherUrl = "file://" + other.string();
  for (const std::string& leave :
       {"location.href = '" + otherUrl + "';", std::string("location.href = 'https://example.invalid/';"),
        "window.open('" + otherUrl + "');",
        "const a = document.createElement('a'); a.href = '" + otherUrl +
            "'; a.target = '_blank'; document.body.append(a); a.click();"}) {
    // Left at a later turn, so that this probe's answer comes back before any navigation.
    app.probe("setTimeout(() => { " + leave + " }, 0); await new Promise(done => setTimeout(done, 500)); return 1;");
    EXPECT_EQ(app.probe("return location.href;"), page) << leave;
  }
  EXPECT_EQ(tool("xdotool", {"search", "--all", "--pid", std::to_string(app.pid()), "--name", "other"}).standardOutput,
            "");
  const auto saved = json::parse(readFile(app.configFile()));
  EXPECT_EQ(saved["theme"], "light");
  EXPECT_NE(saved["aiModel"], "sk-secret");
  EXPECT_EQ(app.quit(), 0);
}

TEST_F(AppWindowTest, ASettingsFileThatCannotBeReadIsShownInThePageOnce) {
  RunningApp app({.settingsFileText = "{\"theme\": \"dark\",}"});
  app.waitForPage();
  EXPECT_TRUE(pollUntil(
      [&] {
        return app.probe("return document.getElementById('alerts').textContent;")
                   .get<std::string>()
                   .find("config.json.unreadable-") != std::string::npos;
      },
      10s));
  EXPECT_EQ(app.probe("return document.getElementById('alerts').children.length;"), 1);
  EXPECT_EQ(app.quit(), 0);
  // Closing saved a new file; the unreadable one is kept beside it.
  EXPECT_EQ(json::parse(readFile(app.configFile()))["theme"], "light");
}

// `tunewright config set` while the window is open reaches the page at once;
// "Start with the desktop" from the page writes the autostart entry.
TEST_F(AppWindowTest, ConfigSetWhileTheWindowIsOpenReachesThePageAndTheAutostartBoxWritesTheEntry) {
  RunningApp app({.settings = currentSettings()});
  app.waitForPage();
  EXPECT_EQ(app.probe("return document.documentElement.dataset.theme;"), "light");
  auto set = ChildProcess::run("/usr/bin/env",
                               {"-i", "PATH=/usr/bin:/bin", "HOME=" + (app.root / "home").string(),
                                "XDG_CONFIG_HOME=" + (app.root / "config").string(),
                                "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (app.root / "no-bus").string(),
                                TUNEWRIGHT_COMMAND, "config", "set", "theme", "red"},
                               {.timeout = 30s});
  ASSERT_EQ(set.exitStatus, 0) << set.standardError;
  EXPECT_TRUE(pollUntil([&] { return app.probe("return document.documentElement.dataset.theme;") == "red"; }, 10s));

  nlohmann::json settings = app.probe("return await window.tunewright.call('GetSettings');");
  EXPECT_EQ(settings["startWithDesktop"], false);
  settings["startWithDesktop"] = true;
  app.probe("return await window.tunewright.call('SaveSettings', [" + settings.dump() + "]);");
  const fs::path entry = app.root / "config/autostart/app.tunewright.Tunewright.desktop";
  EXPECT_THAT(readFile(entry), HasSubstr("\nX-Tunewright-Autostart=true\n"));
  EXPECT_EQ(app.probe("return (await window.tunewright.call('GetSettings')).startWithDesktop;"), true);
  EXPECT_EQ(json::parse(readFile(app.configFile()))["theme"], "red");
  EXPECT_EQ(app.quit(), 0);
}

TEST_F(AppWindowTest, AThemeNeverPickedFollowsTheDesktopsPortalElseGtk) {
  auto themeBecomes = [](RunningApp& app, const std::string& theme) {
    return pollUntil([&] { return app.probe("return document.documentElement.dataset.theme;") == theme; }, 10s);
  };
  {
    PrivateBus bus; // WebKit asks it for the accessibility bus: none starts
    StandInPortal portal(bus.address(), 1);
    RunningApp app({.settings = currentSettings(),
                    .sessionBus = true,
                    .environment = {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}, {"NO_AT_BRIDGE", "1"}}});
    app.waitForPage();
    EXPECT_TRUE(themeBecomes(app, "dark")) << "the portal prefers dark";
    portal.setScheme(2);
    EXPECT_TRUE(themeBecomes(app, "light")) << "a live change, without a restart";
    EXPECT_EQ(app.quit(), 0);
    EXPECT_EQ(json::parse(readFile(app.configFile()))["themeChosen"], false);
  }
  // No portal: GTK's own dark preference.
  RunningApp app({.settings = currentSettings(), .gtkSettings = "[Settings]\ngtk-application-prefer-dark-theme=1\n"});
  app.waitForPage();
  EXPECT_TRUE(themeBecomes(app, "dark"));
  EXPECT_EQ(app.quit(), 0);
}

TEST_F(AppWindowTest, TunewrightWithoutAVerbStartsTheWindowProgram) {
  RunningApp app({.executable = TUNEWRIGHT_COMMAND});
  ASSERT_FALSE(app.window().empty());
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(app.pid()) + "/exe"),
            fs::canonical(TUNEWRIGHT_SHIPPED_EXECUTABLE));
  EXPECT_EQ(app.quit(), 0);
}

TEST_F(AppWindowTest, OnlyTheTestsProgramHasThePageProbe) {
  EXPECT_THAT(readFile(TUNEWRIGHT_EXECUTABLE), HasSubstr("TUNEWRIGHT_TEST_PROBE_DIR"));
  EXPECT_THAT(readFile(TUNEWRIGHT_SHIPPED_EXECUTABLE), Not(HasSubstr("TUNEWRIGHT_TEST_PROBE_DIR")));
}

/// Every process below `pid`, found through their parents in /proc.
std::vector<pid_t> descendantsOf(pid_t pid) {
  std::map<pid_t, pid_t> parents;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = readFile(entry.path() / "stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    if (rest >> state >> parent) parents[std::stoi(name)] = parent;
  }
  std::vector<pid_t> found{pid};
  for (size_t i = 0; i < found.size(); ++i)
    for (auto [child, parent] : parents)
      if (parent == found[i]) found.push_back(child);
  found.erase(found.begin());
  return found;
}

TEST_F(AppWindowTest, AKeyFromTheEnvironmentServesTheWindowButReachesNoneOfItsChildren) {
  const std::string key = "sk-test-kept-from-children";
  RunningApp app({.environment = {{"TINKER_API_KEY", key}, {"OPENAI_API_KEY", key}}});
  app.waitForPage();
  EXPECT_EQ(app.probe("return (await window.tunewright.call('GetState')).aiAvailable;"), true);

  // The web engine's own processes run by now: the page answered.
  const std::vector<pid_t> children = descendantsOf(app.pid());
  EXPECT_FALSE(children.empty());
  for (pid_t child : children) {
    const std::string environment = readFile(fs::path("/proc") / std::to_string(child) / "environ");
    EXPECT_EQ(environment.find(key), std::string::npos) << "process " << child << " inherited the key";
  }
  EXPECT_EQ(app.quit(), 0);
}

TEST_F(AppWindowTest, ASecondStartRaisesTheRunningWindowAndEndsWithZero) {
  RunningApp app({.settings = currentSettings(), .sessionBus = true});
  const std::string window = app.window();
  app.waitForPage();
  tool("xdotool", {"windowminimize", "--sync", window});
  // The running instance answers on the session bus; the new process shows nothing of its own.
  auto second = app.startAgain();
  EXPECT_EQ(second.exitStatus, 0) << second.standardError;
  EXPECT_FALSE(second.timedOut);
  EXPECT_TRUE(pollUntil(
      [&] {
        return tool("xdotool", {"search", "--onlyvisible", "--name", "^Tunewright$"}).standardOutput == window + "\n";
      },
      10s))
      << "one window, shown again";
  EXPECT_EQ(app.quit(), 0);
}

/// A track on air with three suggestions, put in the page as its events would.
void showSuggestions(RunningApp& app) {
  const std::string track = R"({"song":"Strobe","artist":"deadmau5","album":"","bpm":124,"key":"8A","genre":"House",)"
                            R"("energy":0,"other":"","confidence":100})";
  std::string picks = "[";
  for (const char* key : {"8A", "9A", "3A"})
    picks += std::string(picks.size() > 1 ? "," : "") + R"({"song":"Pick )" + key +
             R"(","artist":"Artist","album":"",)" + R"("bpm":126,"key":")" + key +
             R"(","genre":"House","energy":70,"compatibilityScore":90,)" + R"("explanation":"Fits.","library":null})";
  app.probe("window.__tunewrightEmit('tunewright:track-changed', " + track + ");" +
            "window.__tunewrightEmit('tunewright:suggestions-ready', {currentTrack: " + track +
            ", recommendations: " + picks + "], source: 'Test', notice: ''}); return true;");
  app.waitForPaint();
}

// What AT-SPI hears from WebKitGTK, not only what a browser's tree holds.
TEST_F(AppWindowTest, AScreenReaderHearsEachFigureByNameAndTonightAsADisclosure) {
  RunningApp app({.sessionBus = true});
  app.waitForPage();
  showSuggestions(app);
  auto read = ChildProcess::run(TW_ATSPI_NODES, {std::to_string(app.pid()), "20", "124 BPM"}, {.timeout = 40s});
  ASSERT_TRUE(read.succeeded()) << read.standardError;
  const nlohmann::json nodes = json::parse(read.standardOutput);
  auto named = [&](const std::string& name, const std::string& role = "") {
    for (const auto& node : nodes)
      if (node["name"] == name && (role.empty() || node["role"] == role)) return node;
    return nlohmann::json();
  };
  for (const char* name :
       {"On air", "124 BPM", "key 8A", "126 BPM", "key 8A, mixes with the track on air",
        "key 3A, clashes with the track on air", "compatibility 90 of 100", "2 BPM faster than the track on air"})
    EXPECT_FALSE(named(name).is_null()) << name << " is not in " << read.standardOutput;
  const nlohmann::json tonight = named("Tonight", "push button");
  ASSERT_FALSE(tonight.is_null()) << read.standardOutput;
  EXPECT_THAT(tonight["states"], ::testing::Contains("expandable"));
  EXPECT_THAT(tonight["states"], ::testing::Not(::testing::Contains("expanded")));
  EXPECT_EQ(app.quit(), 0);
}

// Tab and Shift+Tab pressed on the real window: WebKitGTK's own focus steps.
TEST_F(AppWindowTest, TabAndShiftTabReachEveryControlInReadingOrderAndWrap) {
  RunningApp app({});
  app.waitForPage();
  showSuggestions(app);
  const std::string window = app.window();
  tool("xdotool", {"windowactivate", "--sync", window});
  const auto focused = [&] {
    return app
        .probe("const n = document.activeElement;"
               "if (!n || n === document.body) return 'body';"
               "if (n.classList.contains('rec')) return 'rec ' + n.querySelector('.rec-rank').textContent;"
               "return n.id || n.tagName;")
        .get<std::string>();
  };
  const std::vector<std::string> order = {"btn-compact", "btn-about", "btn-settings",   "wheel-toggle", "rec 1",
                                          "rec 2",       "rec 3",     "setlist-toggle", "btn-suggest"};
  app.probe("document.getElementById('btn-suggest').focus(); return true;");
  std::vector<std::string> forward, back;
  for (size_t i = 0; i < order.size(); ++i) {
    tool("xdotool", {"key", "--clearmodifiers", "Tab"});
    forward.push_back(focused());
  }
  EXPECT_EQ(forward, order);
  for (size_t i = 0; i < order.size(); ++i) {
    tool("xdotool", {"key", "--clearmodifiers", "shift+Tab"});
    back.push_back(focused());
  }
  std::vector<std::string> reversed(order.rbegin() + 1, order.rend());
  reversed.push_back(order.back());
  EXPECT_EQ(back, reversed);

  // A click on the title, then Tab: the next control after it, its ring drawn.
  const auto at = geometryOf(window);
  ASSERT_TRUE(at);
  const nlohmann::json title = app.probe("const r = document.getElementById('np-title').getBoundingClientRect();"
                                         "return [Math.round(r.left + 10), Math.round(r.top + r.height / 2)];");
  tool("xdotool", {"mousemove", "--sync", std::to_string(at->x + title[0].get<int>()),
                   std::to_string(at->y + title[1].get<int>())});
  tool("xdotool", {"click", "1"});
  tool("xdotool", {"key", "--clearmodifiers", "Tab"});
  EXPECT_EQ(focused(), "wheel-toggle");
  EXPECT_EQ(app.probe("return document.activeElement.matches(':focus-visible');"), true);
  EXPECT_EQ(app.quit(), 0);
}

TEST_F(AppWindowTest, AMissingPageShowsTheFailureText) {
  TempDir emptyResources;
  RunningApp app({.resources = emptyResources.path(), .sessionBus = true});
  ASSERT_FALSE(app.window().empty());
  const std::string failure = "Tunewright failed to load.\n\nTunewright could not find its UI files in the app bundle.";
  auto read = ChildProcess::run(TW_ATSPI_NODES, {std::to_string(app.pid()), "20", failure}, {.timeout = 40s});
  ASSERT_TRUE(read.succeeded()) << read.standardError;
  std::vector<std::string> labels;
  for (const auto& node : json::parse(read.standardOutput))
    if (node["role"] == "label") labels.push_back(node["name"]);
  EXPECT_THAT(labels, ::testing::Contains(failure)) << read.standardOutput;
  screenshot("missing-page");
  EXPECT_EQ(app.quit(), 0);
}

TEST_F(AppWindowTest, TheWindowStaysAboveANormalWindow) {
  RunningApp app({});
  app.waitForPage();
  const std::string ours = app.window();
  BackgroundProcess other(TW_X11_TEST_WINDOW, {"4f74686572", "other", "Other"});
  const std::string ready = other.readLine(10s); // "ready WINDOW-ID"
  ASSERT_THAT(ready, ::testing::StartsWith("ready "));
  const std::string otherWindow = ready.substr(6);
  tool("xdotool", {"windowactivate", "--sync", otherWindow});
  tool("xdotool", {"windowraise", otherWindow});

  // _NET_CLIENT_LIST_STACKING lists from the bottom up.
  auto stackingPosition = [&](const std::string& id) {
    auto stacking = tool("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"}).standardOutput;
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%lx", std::stoul(id));
    return stacking.find(hex);
  };
  EXPECT_TRUE(pollUntil(
      [&] {
        return stackingPosition(ours) != std::string::npos && stackingPosition(otherWindow) != std::string::npos &&
               stackingPosition(ours) > stackingPosition(otherWindow);
      },
      10s));
  // Above, yet in the taskbar, the pager and Alt+Tab like any window.
  const std::string state = tool("xprop", {"-id", ours, "_NET_WM_STATE"}).standardOutput;
  EXPECT_THAT(state, HasSubstr("_NET_WM_STATE_ABOVE"));
  EXPECT_THAT(state, Not(HasSubstr("_NET_WM_STATE_SKIP_TASKBAR")));
  EXPECT_THAT(state, Not(HasSubstr("_NET_WM_STATE_SKIP_PAGER")));
  screenshot("above-other-window");

  // On every workspace: switching to another one keeps it shown and above.
  tool("xdotool", {"set_desktop", "1"});
  EXPECT_TRUE(pollUntil([&] { return tool("xdotool", {"get_desktop"}).standardOutput == "1\n"; }, 10s));
  EXPECT_TRUE(pollUntil(
      [&] {
        return tool("xdotool",
                    {"search", "--onlyvisible", "--pid", std::to_string(app.pid()), "--name", "^Tunewright$"})
                   .standardOutput.find(ours) != std::string::npos;
      },
      10s));
  EXPECT_THAT(tool("xprop", {"-id", ours, "_NET_WM_STATE"}).standardOutput, HasSubstr("_NET_WM_STATE_ABOVE"));
  tool("xdotool", {"set_desktop", "0"});
  EXPECT_EQ(app.quit(), 0);
}

/// The page's figure check (tests/web/support/figures.mjs) run in the real web
/// view on `groups`: what it finds wrong.
nlohmann::json figureProblems(RunningApp& app, const std::string& groups) {
  std::string check = readFile(TW_FIGURE_CHECK);
  const auto exported = check.find("export function figureProblems");
  if (exported == std::string::npos) throw std::runtime_error("no figure check in " TW_FIGURE_CHECK);
  check.erase(exported, std::string("export ").size());
  return app.probe(check + "\nreturn figureProblems(" + groups + ");");
}

// WebKitGTK's own type and layout, as the DJ sees them: the widest tempo and
// key beside the longest texts, from the smallest window to a large one and
// in the bubble.
TEST_F(AppWindowTest, EveryFigureIsWholeAndApartInTheRealWebViewFromTheSmallestWindowUp) {
  RunningApp app({.settings = settingsWithFrame({40, 40, 376, 495})});
  app.waitForPage();
  const std::string window = app.window();
  const std::string show = R"(
    const long = 'Ghosts \u2019n\u2019 Stuff (feat. Rob Swire) [Nero Remix \u2013 Extended Version]';
    const artist = 'Above & Beyond pres. OceanLab feat. Justine Suissa';
    const track = { song: long, artist, album: 'Anjunabeats Volume Seventeen', bpm: 174.5, key: '12A',
      genre: 'Liquid Drum & Bass', energy: 0, other: 'Tempo and key from your Mixxx library', confidence: 100 };
    const recommendations = [[174.5, '12A', 100], [199.5, '10B', 99], [87.3, '11B', 100], [128, '10B', 7]].map(
      ([bpm, key, score], i) => ({ song: i % 2 ? long : 'W', artist, album: '', bpm, key, genre: 'House', energy: 80,
        compatibilityScore: score, explanation: 'Fits.', library: i % 3 === 2 ? null : { location: '/music/Long.flac', bpm, key, rating: 5 } }));
    window.__tunewrightEmit('tunewright:track-changed', track);
    window.__tunewrightEmit('tunewright:suggestions-ready', { currentTrack: track, recommendations, source: 'Test', notice: '' });
    return true;)";
  const std::string page = R"([
    { "name": "card", "container": "#now-playing", "figures": ["#np-bpm", "#np-key", ".fact-label", "#np-status"],
      "boxes": [".fact", ".np-cover", ".live-dot"] },
    { "name": "row", "container": ".rec", "within": ".recs",
      "figures": [".rec-rank", ".rec-bpm", ".rec-key", ".score-value", ".rec-delta", ".rec-facts", ".rec-library"],
      "boxes": [".rec-key", ".rec-library-mark", ".score-track"] }])";
  for (auto [width, height] : {std::pair{376, 495}, {461, 592}, {700, 560}, {1280, 800}, {1500, 950}}) {
    tool("xdotool", {"windowsize", "--sync", window, std::to_string(width), std::to_string(height)});
    const std::string size = "return [window.innerWidth, window.innerHeight];";
    const nlohmann::json wanted{width, height};
    ASSERT_TRUE(pollUntil([&] { return app.probe(size) == wanted; }, 10s)) << wanted << ": " << app.probe(size);
    app.probe(show); // laid out as they come at this size (the top pick opens in a tall window)
    app.waitForPaint();
    EXPECT_EQ(figureProblems(app, page), nlohmann::json::array()) << width << " x " << height;
  }
  screenshot("figures-large");

  tool("xdotool", {"windowminimize", "--sync", window});
  ASSERT_TRUE(pollUntil([&] { return app.probe("return window.innerWidth;") == 82; }, 10s));
  app.waitForPaint();
  EXPECT_EQ(figureProblems(app, R"([{ "name": "bubble", "container": ".bubble-face", "round": true,
                                      "figures": ["#bubble-key", "#bubble-bpm"] }])"),
            nlohmann::json::array());
  EXPECT_EQ(app.quit(), 0);
}

} // namespace
} // namespace tunewright::testing
