// The controller's scheduling cost over an hour of virtual polling (2400
// polls) with nothing playing. Every source is a fake that answers at once,
// so this is the watcher's bookkeeping only, not what an hour of watching
// costs: that is the detection pass (bench_detection) times 2400, or
// bench/watch_idle.sh for the whole process.
#include "Bridge/EventSink.h"
#include "Platform/ManualMainQueue.h"
#include "Services/AppController.h"
#include "Services/NowPlaying/NowPlayingDetector.h"
#include "Services/PageEvents.h"
#include "Services/Settings/ConfigStore.h"

#include "support/TempDir.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace {

using namespace tunewright;

class CountingSink final : public EventSink {
public:
  void emit(std::string_view, const std::optional<std::string>&) override { ++events; }
  int events = 0;
};

/// Every source present and answering "nothing here" at once.
NowPlayingSources nothingPlaying(int& polls) {
  NowPlayingSources sources;
  sources.isRunning = [](const std::vector<std::string>&) { return false; };
  sources.mixxxApplication = [] { return false; };
  sources.rekordboxApplication = [] { return false; };
  sources.djayApplication = [] { return false; };
  sources.streaming = [](const StreamingQuery&) -> std::optional<NowPlayingTrack> { return std::nullopt; };
  sources.isPaused = [](const std::string&) { return false; };
  sources.mediaSession = [&polls]() -> std::optional<NowPlayingTrack> {
    ++polls;
    return std::nullopt;
  };
  sources.virtualDJ = [] { return std::optional<NowPlayingTrack>(); };
  sources.serato = [] { return std::optional<NowPlayingTrack>(); };
  return sources;
}

void BM_WatcherSchedulingForAnHour(benchmark::State& state) {
  testing::TempDir scratch;
  ConfigStore store(scratch.path());
  auto sink = std::make_shared<CountingSink>();
  int polls = 0;
  for (auto _ : state) {
    ManualMainQueue queue;
    AppControllerParts parts;
    parts.nowPlaying = std::make_unique<NowPlayingDetector>(nothingPlaying(polls));
    auto controller = std::make_shared<AppController>(store, queue, std::move(parts));
    auto pageFeed = sendToPage(controller->events(), sink);
    controller->startNowPlayingWatcher();
    queue.advance(std::chrono::hours(1));
    controller->stopNowPlayingWatcher();
    queue.runUntilIdle();
  }
  state.counters["fake_passes_per_hour"] = benchmark::Counter(double(polls) / double(state.iterations()));
  state.counters["events"] = sink->events;
}
BENCHMARK(BM_WatcherSchedulingForAnHour)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
