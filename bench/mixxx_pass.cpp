// What Mixxx costs a detection pass while it plays, at 50 000, 200 000 and
// 1 000 000 library tracks: the oldest track (the library lookup walks every
// row to find it) beside the newest (found at once). BM_MixxxPass is the pass
// as the watcher makes it, which looks the library up once per title;
// BM_MixxxLookup is that one lookup. BM_WatchWhileMixxxPlays runs the real
// `tunewright watch` beside a window standing in for Mixxx and reports the
// CPU of it and its children as a share of one core (run it inside
// scripts/with-test-session.sh; MIXXX_WATCH_SECONDS, default 60, per case: the counter moves in 10 ms steps).
#include "LibraryCollection.h"
#include "Services/NowPlaying/DetectionEnvironment.h"
#include "Services/NowPlaying/MixxxDetector.h"
#include "Services/NowPlaying/NowPlayingSources.h"
#include "fakes/FakeAccessibility.h"
#include "fakes/FakeWorkspace.h"
#include "support/BackgroundProcess.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

using namespace tunewright;

constexpr int32_t mixxxPid = 4242;

// The collection's first track is the oldest, its last the newest.
int playing(const benchmark::State& state) { return state.range(1) ? static_cast<int>(state.range(0)) - 1 : 0; }

DetectionEnvironment environmentPlaying(const std::filesystem::path& home, const std::string& display) {
  auto workspace = std::make_shared<testing::FakeWorkspace>();
  workspace->applications = {{"org.mixxx.mixxx", "Mixxx", mixxxPid, false}};
  auto window = testing::fakeElement();
  window->titled(display + " | Mixxx");
  auto app = testing::fakeApplication();
  app->windows({window});
  auto accessibility = std::make_shared<testing::FakeAccessibility>();
  accessibility->applications[mixxxPid] = app;
  DetectionEnvironment environment;
  environment.home = home;
  // No process table: the desktop lists Mixxx.
  environment.workspace = workspace;
  environment.accessibility = accessibility;
  return environment;
}

void label(benchmark::State& state) {
  state.SetLabel(std::to_string(state.range(0)) + " tracks, " + (state.range(1) ? "newest" : "oldest") + " track");
}

void BM_MixxxPass(benchmark::State& state) {
  const auto& home = bench::homeWithLibrary(static_cast<int>(state.range(0)));
  const auto mixxx = standardSources(environmentPlaying(home.path(), bench::display(playing(state)))).mixxx;
  mixxx(); // the title's one lookup
  for (auto _ : state) benchmark::DoNotOptimize(mixxx());
  label(state);
}

void BM_MixxxLookup(benchmark::State& state) {
  const auto& home = bench::homeWithLibrary(static_cast<int>(state.range(0)));
  const std::string display = bench::display(playing(state));
  const auto environment = environmentPlaying(home.path(), display);
  for (auto _ : state) benchmark::DoNotOptimize(MixxxDetector::track(environment, display));
  label(state);
}

// utime + stime + cutime + cstime of a process, in clock ticks.
long long ticks(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long long sum = 0;
  for (int i = 3; i <= 17 && fields >> field; ++i)
    if (i >= 14) sum += std::stoll(field);
  return sum;
}

void BM_WatchWhileMixxxPlays(benchmark::State& state) {
  if (std::getenv("DISPLAY") == nullptr) {
    state.SkipWithError("no display: run inside scripts/with-test-session.sh");
    return;
  }
  const auto& home = bench::homeWithLibrary(static_cast<int>(state.range(0)));
  const char* seconds = std::getenv("MIXXX_WATCH_SECONDS");
  const auto measured = std::chrono::seconds(seconds ? std::atoi(seconds) : 60);
  const std::string display = bench::display(playing(state));
  for (auto _ : state) {
    testing::BackgroundProcess mixxx(testing::systemPython,
                                     {TUNEWRIGHT_SOURCE_DIR "/bench/mixxx_stand_in.py", display + " | Mixxx"});
    if (mixxx.readLine(std::chrono::seconds(20)) != "ready") {
      state.SkipWithError("the Mixxx stand-in did not start");
      return;
    }
    testing::TempDir config;
    testing::BackgroundProcess watch(TUNEWRIGHT_EXECUTABLE, {"watch"},
                                     {{"HOME", home.path().string()}, {"XDG_CONFIG_HOME", config.path().string()}});
    for (;;) {
      const std::string line = watch.readLine(std::chrono::seconds(60));
      if (line.empty()) {
        state.SkipWithError("tunewright watch did not report the Mixxx track");
        return;
      }
      if (line.find("tunewright:track-changed") != std::string::npos) break;
    }
    std::this_thread::sleep_for(std::chrono::seconds(2)); // start-up and the first lookup are not playing
    const long long before = ticks(watch.pid());
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(measured);
    const long long used = ticks(watch.pid()) - before;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["cpu_ms"] = 1000.0 * static_cast<double>(used) / static_cast<double>(sysconf(_SC_CLK_TCK));
    state.counters["cpu_percent"] =
        100.0 * static_cast<double>(used) / static_cast<double>(sysconf(_SC_CLK_TCK)) / wall;
    state.SetIterationTime(wall);
  }
  label(state);
}

void sizes(benchmark::internal::Benchmark* b) {
  for (int64_t tracks : {50'000, 200'000, 1'000'000})
    for (int64_t newest : {0, 1}) b->Args({tracks, newest});
}

BENCHMARK(BM_MixxxPass)->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MixxxLookup)->Apply(sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WatchWhileMixxxPlays)->Apply(sizes)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
