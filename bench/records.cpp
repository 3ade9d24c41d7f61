// Cost of the work done for every event sent to the page: writing a full
// suggestion result, reading a model's answer back, and converting keys.
#include "Models/Json.h"
#include "Services/Audio/CamelotKey.h"

#include <benchmark/benchmark.h>

namespace {

// Shared by the encode and decode benchmarks, so both work on the same ten entries.
tunewright::VisionResult tenRecommendations() {
  tunewright::VisionResult result;
  // Values are matched to fields by position; a field inserted or moved in the track type would
  // shift those after it.
  result.currentTrack = {"Strobe", "deadmau5", "For Lack of a Better Name", 128, "10A", "Progressive House", 0,
                         "",       100};
  // Tempo runs from 126 to 135 while the score falls from 90 to 81.
  for (int i = 0; i < 10; ++i)
    result.recommendations.push_back({"Track " + std::to_string(i), "Artist", "Album", 126.0 + i, "11A", "House", 70,
                                      90 - i, "Moves up one step on the wheel with a similar groove."});
  result.source = "Mixxx Current Track + OpenAI";
  result.notice = "Detected through Mixxx current-track metadata.";
  return result;
}

void BM_EncodeVisionResult(benchmark::State& state) {
  const auto result = tenRecommendations();
  for (auto _ : state) benchmark::DoNotOptimize(tunewright::json::encode(result));
}
BENCHMARK(BM_EncodeVisionResult);

void BM_DecodeAnalysis(benchmark::State& state) {
  const auto result = tenRecommendations();
  tunewright::Analysis analysis{true, "deck playing", result.currentTrack, result.recommendations};
  // The text comes from the project's own encoder and is made once. The loop times both steps of
  // reading it, parsing the JSON and decoding the analysis.
  const std::string text = tunewright::json::encode(analysis);
  for (auto _ : state) benchmark::DoNotOptimize(tunewright::json::decodeAnalysis(tunewright::json::parse(text)));
}
BENCHMARK(BM_DecodeAnalysis);

void BM_ToCamelot(benchmark::State& state) {
  // Six inputs: a key already in wheel form, long and short names, a flat, a spelled-out sharp and
  // a word that is no key. One iteration converts all six, so the reported time is for the set.
  const char* keys[] = {"8A", "A minor", "F#m", "Bb major", "F-sharp minor", "unknown"};
  for (auto _ : state)
    for (const char* key : keys) benchmark::DoNotOptimize(tunewright::CamelotKey::toCamelot(key));
}
BENCHMARK(BM_ToCamelot);

} // namespace

BENCHMARK_MAIN();
