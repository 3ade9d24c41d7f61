// One detection pass with an MPRIS player playing, measured side by side in
// one run with `playerctl metadata` for the same player. The player is the
// test player on a private session bus; no display is given, so the pass
// goes through the process probes and the media-session reader to the player.
//   bench_mpris_detection            (needs /usr/bin/python3 with python3-dbus, playerctl)
#include "Platform/ChildProcess.h"
#include "Platform/Linux/LinuxPlatformServices.h"
#include "Services/NowPlaying/DetectionEnvironment.h"
#include "Services/NowPlaying/MediaRemoteClient.h"
#include "Services/NowPlaying/NowPlayingDetector.h"
#include "support/BackgroundProcess.h"
#include "support/TempDir.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>

namespace {

using namespace tunewright;
using namespace std::chrono_literals;

struct Player {
  testing::PrivateBus bus;
  std::unique_ptr<testing::BackgroundProcess> process;
  testing::TempDir home;
  bool ready = false;

  Player() {
    process = std::make_unique<testing::BackgroundProcess>(
        testing::systemPython,
        std::vector<std::string>{std::string(TW_HELPERS_DIR) + "/mpris_test_player.py", "--bus", bus.address(),
                                 "--name", "twbench", "--title", "One More Time", "--artist", "Daft Punk", "--album",
                                 "Discovery", "--desktop-entry", "spotify"});
    ready = process->readLine(20s) == "ready";
    // playerctl finds the bus through the environment, as any client does.
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  }
};

Player& player() {
  static Player instance;
  return instance;
}

PlatformServices services() {
  return linux_desktop::makeLinuxServices(linux_desktop::LinuxServicesOptions{player().bus.address(), ":4242"});
}

void BM_DetectionPass(benchmark::State& state) {
  if (!player().ready) return state.SkipWithError("the test player did not start");
  auto desktop = services();
  auto environment = DetectionEnvironment::ofThisProcess(desktop);
  environment.home = player().home.path();
  auto detector = std::make_unique<NowPlayingDetector>(standardSources(environment));
  for (auto _ : state) {
    auto track = detector->current();
    if (track.title != "One More Time") return state.SkipWithError("wrong track");
    benchmark::DoNotOptimize(track);
  }
}
BENCHMARK(BM_DetectionPass)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MediaSessionReader(benchmark::State& state) {
  if (!player().ready) return state.SkipWithError("the test player did not start");
  auto desktop = services();
  for (auto _ : state) {
    auto track = MediaRemoteClient::currentTrack(desktop.mediaSession.get(), desktop.texts);
    if (!track) return state.SkipWithError("no track");
    benchmark::DoNotOptimize(track);
  }
}
BENCHMARK(BM_MediaSessionReader)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlayerctlMetadata(benchmark::State& state) {
  if (!player().ready) return state.SkipWithError("the test player did not start");
  for (auto _ : state) {
    auto result = ChildProcess::run("/usr/bin/playerctl", {"--player=twbench", "metadata"}, {.timeout = 10s});
    if (!result.succeeded()) return state.SkipWithError(("playerctl failed: " + result.standardError).c_str());
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_PlayerctlMetadata)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
