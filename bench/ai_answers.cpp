// Time to read and validate one provider answer with ten recommendations, as
// the suggestion flow does for every reply: OpenAI's function call with its
// arguments as a JSON string, Tinker's tool_use block, and Tinker's fenced text.
#include "Services/AI/ResponseParsing.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <string>

namespace {

// The payload that the three benchmarks wrap, so their timings differ by the envelope around it
// and not by its content.
nlohmann::json tenRecommendationAnalysis() {
  nlohmann::json recommendations = nlohmann::json::array();
  // The ten entries match the limit of 10 handed to the parsers. The values move with i: the first
  // has bpm 126.5, energy 71 and score 97, the last bpm 131, energy 80 and score 70. Odd entries
  // spell the key "F major", even ones "Dm", so both spellings are in the input.
  for (int i = 1; i <= 10; ++i)
    recommendations.push_back({{"song", "Track " + std::to_string(i)},
                               {"artist", "Artist " + std::to_string(i)},
                               {"album", "Album"},
                               {"bpm", 126.0 + i * 0.5},
                               {"key", i % 2 ? "F major" : "Dm"},
                               {"genre", "Progressive House"},
                               {"energy", 70 + i},
                               {"compatibilityScore", 100 - 3 * i},
                               {"explanation", "Keeps the groove and moves one step around the wheel."}});
  return {{"playbackDetected", true},
          {"playbackEvidence", "macOS system media session reports Playing"},
          {"currentTrack",
           {{"song", "Strobe"},
            {"artist", "deadmau5"},
            {"album", "For Lack of a Better Name"},
            {"bpm", 128.0},
            {"key", "A minor"},
            {"genre", "Progressive House"},
            {"energy", 72},
            {"other", ""},
            {"confidence", 90}}},
          {"recommendations", recommendations}};
}

std::string openAIAnswer() {
  nlohmann::json output = nlohmann::json::array();
  // A reasoning item comes first, so the function call is not the first element of the output and
  // has to be looked for.
  output.push_back({{"id", "rs_01"}, {"type", "reasoning"}, {"summary", nlohmann::json::array()}});
  // dump() turns the analysis into a string, and the outer dump() escapes its quotes. Getting at
  // the fields therefore takes a second JSON parse, of the unescaped text.
  output.push_back({{"id", "fc_01"},
                    {"type", "function_call"},
                    {"status", "completed"},
                    {"call_id", "call_01"},
                    {"name", "submit_dj_analysis"},
                    {"arguments", tenRecommendationAnalysis().dump()}});
  return nlohmann::json{{"id", "resp_01"}, {"object", "response"}, {"status", "completed"}, {"output", output}}.dump();
}

std::string tinkerAnswer(nlohmann::json block) {
  // An explicit array, because a brace list holding a single json value may be taken as a copy of
  // that value instead of a one-element array.
  nlohmann::json content = nlohmann::json::array();
  content.push_back(std::move(block));
  return nlohmann::json{{"id", "msg_01"}, {"type", "message"}, {"role", "assistant"}, {"content", content}}.dump();
}

void BM_ReadOpenAIAnswer(benchmark::State& state) {
  // Built before the loop, so only the parsing is timed.
  const std::string answer = openAIAnswer();
  for (auto _ : state) benchmark::DoNotOptimize(tunewright::parseOpenAIResponse(answer, 10));
  // Gives a rate in bytes per second, which allows comparison between envelopes of different
  // length: 1000 iterations over a 3000-byte answer count as 3,000,000 bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * answer.size()));
}
BENCHMARK(BM_ReadOpenAIAnswer);

void BM_ReadTinkerToolUse(benchmark::State& state) {
  // The input stays a nested object, so one JSON parse reaches its fields, unlike the string
  // arguments of the OpenAI answer.
  const std::string answer = tinkerAnswer({{"type", "tool_use"},
                                           {"id", "toolu_01"},
                                           {"name", "submit_dj_analysis"},
                                           {"input", tenRecommendationAnalysis()}});
  for (auto _ : state) benchmark::DoNotOptimize(tunewright::parseTinkerResponse(answer, 10));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * answer.size()));
}
BENCHMARK(BM_ReadTinkerToolUse);

void BM_ReadTinkerFencedText(benchmark::State& state) {
  // dump(2) indents the analysis over many lines, and the outer dump() escapes each line break and
  // quote. The parser gets a longer text than in the tool_use case and has to deal with the fence
  // around it.
  const std::string answer =
      tinkerAnswer({{"type", "text"}, {"text", "```json\n" + tenRecommendationAnalysis().dump(2) + "\n```"}});
  for (auto _ : state) benchmark::DoNotOptimize(tunewright::parseTinkerResponse(answer, 10));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * answer.size()));
}
BENCHMARK(BM_ReadTinkerFencedText);

} // namespace

BENCHMARK_MAIN();
