// Cost of one detection pass when nothing plays, with and without a crowd of
// sleeping processes, next to the same pass by pgrep runs; and the deck parser
// on screens of growing size. The floor to compare with is bench_pass_floor.
#include "Platform/ChildProcess.h"
#include "Platform/Linux/ProcProcessTable.h"
#include "Platform/PlatformServices.h"
#include "Services/NowPlaying/DetectionEnvironment.h"
#include "Services/NowPlaying/NowPlayingDetector.h"
#include "Services/NowPlaying/NowPlayingError.h"
#include "Services/NowPlaying/NowPlayingSources.h"
#include "Services/NowPlaying/RekordboxDetector.h"

#include "SleepingProcesses.h"
#include "support/TempDir.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace tunewright;

constexpr const char* pgrep = "/usr/bin/pgrep";

// The pass as the program makes it: this desktop's services (the session bus
// for the media session), the home a scratch folder, nothing playing.
DetectionEnvironment emptyDesktop(const std::filesystem::path& home, bool snapshot) {
  DetectionEnvironment environment = DetectionEnvironment::ofThisProcess(makePlatformServices());
  environment.home = home;
  environment.variable = [](std::string_view) { return std::string(); };
  // Without /proc the table asks pgrep once per question, as the pass used to.
  if (!snapshot)
    environment.processes = std::make_shared<linux_desktop::ProcProcessTable>(
        linux_desktop::ProcessSources{.proc = "/nonexistent/proc", .pgrep = pgrep});
  return environment;
}

double childCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// One pass with nothing running beside `range(0)` extra sleeping processes.
// The process CPU time counts this process only; children_cpu_ms adds what
// the pass's child processes (pgrep, lsof) took, which the process time hides.
void runPasses(benchmark::State& state, bool snapshot) {
  tunewright::bench::SleepingProcesses crowd(static_cast<int>(state.range(0)));
  testing::TempDir scratch;
  NowPlayingDetector detector(standardSources(emptyDesktop(scratch.path(), snapshot)));
  const double childrenBefore = childCpuSeconds();
  for (auto _ : state) {
    try {
      benchmark::DoNotOptimize(detector.current());
    } catch (const NowPlayingError& error) {
      benchmark::DoNotOptimize(error.kind());
    }
  }
  const double children = childCpuSeconds() - childrenBefore;
  state.counters["processes"] = tunewright::bench::processCount();
  state.counters["children_cpu_ms"] = benchmark::Counter(children * 1000, benchmark::Counter::kAvgIterations);
}

void BM_DetectionPass(benchmark::State& state) { runPasses(state, true); }
BENCHMARK(BM_DetectionPass)->Arg(0)->Arg(300)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The same pass asking pgrep once per question, as before the snapshot.
void BM_DetectionPassByPgrep(benchmark::State& state) { runPasses(state, false); }
BENCHMARK(BM_DetectionPassByPgrep)
    ->Arg(0)
    ->Arg(300)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

void BM_ThePassesPgrepRunsAlone(benchmark::State& state) {
  const auto& names = tunewright::bench::passProcessNames();
  for (auto _ : state)
    for (const auto& name : names) benchmark::DoNotOptimize(ChildProcess::run(pgrep, {"-xi", name}).exitStatus);
  state.counters["pgrep_runs"] = static_cast<double>(names.size());
  state.counters["processes"] = tunewright::bench::processCount();
}
BENCHMARK(BM_ThePassesPgrepRunsAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

// A screen of `count` texts: two-deck panels repeated down a tall window,
// each on a place of its own, with unrelated labels between them.
std::vector<RekordboxDetector::UIAText> screenOf(int count) {
  std::vector<RekordboxDetector::UIAText> texts;
  for (int i = 0; texts.size() < static_cast<size_t>(count); ++i) {
    const double x = (i % 2) * 800 + 20, y = 100 + (i / 2) * 60;
    texts.push_back({"Title " + std::to_string(i), {x, y, 600, 20}});
    texts.push_back({"Artist " + std::to_string(i), {x, y + 25, 300, 16}});
    texts.push_back({std::to_string(i % 10) + ":" + std::to_string(10 + i % 50), {x + 320, y + 26, 50, 16}});
    texts.push_back({"128.00", {x + 380, y + 26, 50, 16}});
    texts.push_back({"8A", {x + 440, y + 26, 30, 16}});
    texts.push_back({"label " + std::to_string(i), {x + 100, y + 45, 80, 12}});
  }
  texts.resize(static_cast<size_t>(count));
  return texts;
}

void BM_ParseDecks(benchmark::State& state) {
  const auto texts = screenOf(static_cast<int>(state.range(0)));
  // Tall enough that every panel is in the decks' upper part of the window.
  const Rect window{0, 0, 1600, 100 + 60.0 * static_cast<double>(state.range(0)) / 3};
  for (auto _ : state) benchmark::DoNotOptimize(RekordboxDetector::parseDecks(texts, window));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ParseDecks)->Arg(200)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond)->Complexity();

} // namespace

BENCHMARK_MAIN();
