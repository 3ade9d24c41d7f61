// tunewright-analyzer's whole analysis (tempo, key, loudness) of one 15-second
// stereo clip held in memory, on one core. Goal: under 0.2 s per clip
// (bench/analyser_accuracy.py gives the same figure on rendered music).
#include "Analyzer/Analysis.h"
#include "support/WavFiles.h"

#include <benchmark/benchmark.h>

#include <sstream>

namespace {

void AnalyseFifteenSecondClip(benchmark::State& state) {
  const std::string clip = tunewright::testing::wav::file(tunewright::testing::wav::danceLoop(15, 126));
  for (auto _ : state) {
    std::istringstream in(clip);
    auto analysis = tunewright::analyzer::analyse(in);
    benchmark::DoNotOptimize(analysis);
  }
}
BENCHMARK(AnalyseFifteenSecondClip)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
