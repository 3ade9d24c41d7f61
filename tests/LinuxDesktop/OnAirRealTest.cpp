// Tempo and key for a media player's track, end to end: the real `tunewright
// watch` on a private bus with a test MPRIS player, the real ffmpeg recording
// the monitor of a null sink of the test's own while paplay plays a dance loop
// into it, the real analyser, a real Mixxx library file. No API key and no
// automatic suggestions. Then no recording outlives its track or the program.
#include "Models/Text.h"
#include "MprisPlayers.h"
#include "Platform/ChildProcess.h"
#include "support/MixxxLibrary.h"
#include "support/TempDir.h"
#include "support/WavFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sys/types.h>
#include <thread>
#include <unistd.h>

namespace tunewright::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

/// A running process's parent and command line.
struct ProcessInfo {
  pid_t parent = 0;
  std::vector<std::string> arguments;
};

std::optional<ProcessInfo> processInfo(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return std::nullopt;
  // "pid (comm) state ppid ...": the name may hold spaces and parentheses.
  const size_t close = line.rfind(')');
  if (close == std::string::npos || close + 4 >= line.size()) return std::nullopt;
  if (line[close + 2] == 'Z') return std::nullopt; // ended, not yet reaped
  ProcessInfo info;
  info.parent = static_cast<pid_t>(std::atoi(line.c_str() + close + 4));
  std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  for (std::string argument; std::getline(cmdline, argument, '\0');) info.arguments.push_back(argument);
  return info;
}

bool records(const ProcessInfo& info) {
  for (size_t i = 0; i + 1 < info.arguments.size(); ++i)
    if (info.arguments[i] == "-f" && info.arguments[i + 1] == "pulse") return true;
  return false;
}

bool descendsFrom(std::optional<ProcessInfo> info, pid_t ancestor) {
  for (int depth = 0; info && depth < 8; ++depth) {
    if (info->parent == ancestor) return true;
    if (info->parent <= 1) return false;
    info = processInfo(info->parent);
  }
  return false;
}

/// The recordings (ffmpeg reading from the sound server) that `ancestor` runs now.
std::vector<pid_t> recordingsOf(pid_t ancestor) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto info = processInfo(std::stoi(name));
    if (info && records(*info) && descendsFrom(info, ancestor)) found.push_back(std::stoi(name));
  }
  return found;
}

/// Whether `pid` still runs as the recording it was.
bool stillRecording(pid_t pid) {
  const auto info = processInfo(pid);
  return info && records(*info);
}

template <typename Condition> bool within(std::chrono::milliseconds limit, Condition condition) {
  const auto until = Clock::now() + limit;
  for (;;) {
    if (condition()) return true;
    if (Clock::now() >= until) return false;
    std::this_thread::sleep_for(20ms);
  }
}

class OnAirRealTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (ChildProcess::run("/usr/bin/pactl", {"info"}).exitStatus != 0) {
      if (std::getenv("TUNEWRIGHT_ALLOW_NO_AUDIO")) GTEST_SKIP() << "no sound server in this session";
      FAIL() << "no sound server: run inside scripts/with-test-session.sh";
    }
    setenv("HOME", home.path().c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    for (const char* key : {"OPENAI_API_KEY", "TINKER_API_KEY"}) unsetenv(key);
    const auto set = ChildProcess::run(TUNEWRIGHT_EXECUTABLE, {"config", "set", "autoSuggestTracks", "off"},
                                       {.timeout = std::chrono::seconds(30)});
    ASSERT_EQ(set.exitStatus, 0) << set.standardError;

    // A null sink of the test's own: other suites play into the session's default one.
    const auto loaded = ChildProcess::run("/usr/bin/pactl", {"load-module", "module-null-sink", "sink_name=" + sink});
    ASSERT_EQ(loaded.exitStatus, 0) << loaded.standardError;
    module = text::trimmed(loaded.standardOutput);
  }
  void TearDown() override {
    watch.reset();
    loop.reset();
    if (!module.empty()) ChildProcess::run("/usr/bin/pactl", {"unload-module", module});
  }

  /// `tunewright watch` on the players' bus, without a display (no other
  /// suite's window names a track), recording the test's own sink.
  void startWatch() {
    watch = std::make_unique<BackgroundProcess>(TUNEWRIGHT_EXECUTABLE, std::vector<std::string>{"watch"},
                                                std::map<std::string, std::string>{
                                                    {"TUNEWRIGHT_AUDIO_DEVICE", sink + ".monitor"},
                                                    {"DBUS_SESSION_BUS_ADDRESS", players.address()},
                                                    {"DISPLAY", ""},
                                                    {"WAYLAND_DISPLAY", ""},
                                                },
                                                true);
  }
  /// A dance loop at 124 BPM in A minor (8A), played into the sink.
  void playLoop() {
    const fs::path file = home / "loop.wav";
    writeFile(file, wav::file(wav::danceLoop(40, 124)));
    loop = std::make_unique<BackgroundProcess>("/usr/bin/paplay",
                                               std::vector<std::string>{"--device=" + sink, file.string()},
                                               std::map<std::string, std::string>{}, true);
  }
  /// The next event of `watch` named `name` within `limit`, skipping others.
  std::optional<nlohmann::json> nextEvent(const std::string& name, std::chrono::seconds limit) {
    const auto until = Clock::now() + limit;
    while (Clock::now() < until) {
      const std::string line = watch->readLine(500ms);
      if (line.empty()) continue;
      auto parsed = nlohmann::json::parse(line, nullptr, false);
      if (parsed.is_object() && parsed.value("event", "") == name) return parsed["payload"];
    }
    return std::nullopt;
  }
  /// Waits for the recording `watch` starts for the track on air.
  pid_t recording() {
    std::vector<pid_t> found;
    EXPECT_TRUE(within(10s, [&] { return !(found = recordingsOf(watch->pid())).empty(); })) << "no recording started";
    return found.empty() ? -1 : found.front();
  }

  TempDir home;
  const std::string sink = "tw_on_air_" + std::to_string(getpid());
  std::string module;
  MprisPlayers players;
  std::unique_ptr<BackgroundProcess> loop;
  std::unique_ptr<BackgroundProcess> watch;
};

TEST_F(OnAirRealTest, APlayersTrackTakesTheLibrarysValuesAtOnceElseTheAudiosWithin25Seconds) {
  // The library knows the file the player names, under other tags.
  const fs::path library = home / ".mixxx/mixxxdb.sqlite";
  createMixxxLibrary(library);
  const fs::path music = home / "Music";
  const fs::path known = music / "01 opus.mp3";
  addMixxxTracks(library,
                 {{.artist = "Eric Prydz", .title = "Opus", .bpm = 126, .keyId = 18, .location = known.string()}});
  playLoop();
  startWatch();

  players.start("known", {"--title", "01 opus", "--url", "file://" + music.string() + "/01%20opus.mp3"});
  auto changed = nextEvent("tunewright:track-changed", 20s);
  ASSERT_TRUE(changed.has_value());
  EXPECT_EQ((*changed)["song"], "01 opus");
  auto updated = nextEvent("tunewright:track-updated", 5s);
  ASSERT_TRUE(updated.has_value()) << "the library's values came not at once";
  EXPECT_EQ((*updated)["bpm"], 126);
  EXPECT_EQ((*updated)["key"], "4A");
  EXPECT_EQ((*updated)["other"], "Tempo and key from your Mixxx library");
  EXPECT_FALSE(within(1s, [&] { return !recordingsOf(watch->pid()).empty(); }))
      << "a track the library knows was recorded";

  // A track nobody knows: its values come from what plays.
  players.player(0).stop();
  const auto onAir = Clock::now();
  players.start("unknown", {"--title", "Fresh Track", "--artist", "Nobody"});
  changed = nextEvent("tunewright:track-changed", 20s);
  ASSERT_TRUE(changed.has_value());
  EXPECT_EQ((*changed)["song"], "Fresh Track");
  EXPECT_EQ((*changed)["bpm"], 0);
  updated = nextEvent("tunewright:track-updated", 30s);
  ASSERT_TRUE(updated.has_value()) << "no tempo and key from the audio";
  EXPECT_LE(Clock::now() - onAir, 25s);
  EXPECT_EQ((*updated)["song"], "Fresh Track");
  EXPECT_NEAR((*updated)["bpm"].get<double>(), 124, 1) << updated->dump();
  EXPECT_EQ((*updated)["key"], "8A") << updated->dump();
  EXPECT_EQ((*updated)["other"], "Tempo and key from the audio");
}

TEST_F(OnAirRealTest, NoRecordingOutlivesItsTrackOrTheProgram) {
  startWatch();
  players.start("first", {"--title", "Leaves The Air", "--artist", "Nobody"});
  ASSERT_TRUE(nextEvent("tunewright:track-changed", 20s).has_value());
  const pid_t first = recording();
  players.player(0).stop();
  ASSERT_TRUE(nextEvent("tunewright:track-stopped", 10s).has_value());
  EXPECT_TRUE(within(1s, [&] { return !stillRecording(first) && recordingsOf(watch->pid()).empty(); }))
      << "the recording went on after its track left the air";

  players.start("second", {"--title", "Still Playing", "--artist", "Nobody"});
  ASSERT_TRUE(nextEvent("tunewright:track-changed", 20s).has_value());
  const pid_t second = recording();
  ASSERT_EQ(::kill(watch->pid(), SIGTERM), 0); // to the program alone, not its group
  EXPECT_TRUE(within(5s, [&] { return !watch->running(); })) << "watch did not end on SIGTERM";
  EXPECT_TRUE(within(1s, [&] { return !stillRecording(second); })) << "the recording outlived the program";
}

} // namespace
} // namespace tunewright::testing
