// Cost of one detection pass when nothing plays, next to the cost of the
// pgrep runs such a pass makes; and the deck parser on screens of growing size.
#include "Platform/ChildProcess.h"
#include "Services/NowPlaying/DetectionEnvironment.h"
#include "Services/NowPlaying/NowPlayingDetector.h"
#include "Services/NowPlaying/NowPlayingError.h"
#include "Services/NowPlaying/NowPlayingSources.h"
#include "Services/NowPlaying/RekordboxDetector.h"

#include "support/TempDir.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace tunewright;

constexpr const char* pgrep = "/usr/bin/pgrep";

DetectionEnvironment emptyDesktop(const std::filesystem::path& home, const std::filesystem::path& tool) {
  DetectionEnvironment environment;
  environment.home = home;
  environment.pgrep = tool;
  environment.variable = [](std::string_view) { return std::string(); };
  return environment;
}

// The names one pass asks pgrep for, learned once through a logging wrapper.
std::vector<std::string> namesAskedByOnePass() {
  testing::TempDir scratch;
  const auto log = scratch.path() / "names";
  const auto wrapper = scratch.path() / "pgrep";
  std::ofstream(wrapper) << "#!/bin/sh\nprintf '%s\\n' \"$2\" >> '" << log.string() << "'\nexec " << pgrep
                         << " \"$@\"\n";
  chmod(wrapper.c_str(), 0755);
  NowPlayingDetector detector(standardSources(emptyDesktop(scratch.path(), wrapper)));
  try {
    detector.current();
  } catch (const std::exception&) {
  }
  std::vector<std::string> names;
  std::ifstream in(log);
  for (std::string name; std::getline(in, name);) names.push_back(name);
  return names;
}

void BM_DetectionPassWithNothingRunning(benchmark::State& state) {
  testing::TempDir scratch;
  NowPlayingDetector detector(standardSources(emptyDesktop(scratch.path(), pgrep)));
  for (auto _ : state) {
    try {
      benchmark::DoNotOptimize(detector.current());
    } catch (const NowPlayingError& error) {
      benchmark::DoNotOptimize(error.kind());
    }
  }
}
BENCHMARK(BM_DetectionPassWithNothingRunning)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ThePassesPgrepRunsAlone(benchmark::State& state) {
  static const std::vector<std::string> names = namesAskedByOnePass();
  for (auto _ : state)
    for (const auto& name : names) benchmark::DoNotOptimize(ChildProcess::run(pgrep, {"-xi", name}).exitStatus);
  state.counters["pgrep_runs"] = static_cast<double>(names.size());
}
BENCHMARK(BM_ThePassesPgrepRunsAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

// A screen of `count` texts: two-deck panels repeated down the window, with
// unrelated labels between them, as a busy rekordbox window shows.
std::vector<RekordboxDetector::UIAText> screenOf(int count) {
  std::vector<RekordboxDetector::UIAText> texts;
  for (int i = 0; texts.size() < static_cast<size_t>(count); ++i) {
    const double x = (i % 2) * 800 + 20, y = 100 + (i / 2 % 20) * 40;
    texts.push_back({"Title " + std::to_string(i), {x, y, 600, 20}});
    texts.push_back({"Artist " + std::to_string(i), {x, y + 25, 300, 16}});
    texts.push_back({std::to_string(i % 10) + ":" + std::to_string(10 + i % 50), {x + 320, y + 26, 50, 16}});
    texts.push_back({"128.00", {x + 380, y + 26, 50, 16}});
    texts.push_back({"8A", {x + 440, y + 26, 30, 16}});
    texts.push_back({"label " + std::to_string(i), {x + 100, 700.0 + i % 100, 80, 12}});
  }
  texts.resize(static_cast<size_t>(count));
  return texts;
}

void BM_ParseDecks(benchmark::State& state) {
  const auto texts = screenOf(static_cast<int>(state.range(0)));
  const RekordboxDetector::AXRect window{0, 0, 1600, 1000};
  for (auto _ : state) benchmark::DoNotOptimize(RekordboxDetector::parseDecks(texts, window));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ParseDecks)->Arg(200)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond)->Complexity();

} // namespace

BENCHMARK_MAIN();
