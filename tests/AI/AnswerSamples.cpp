/*
 * Builds the JSON that the AI tests give to the response readers, and one track for the prompt
 * tests. analysisJson makes the inner analysis object, and openAIAnswer or tinkerAnswer wraps it
 * in a provider's envelope. The first takes each analysis as already serialised text, the second
 * as JSON blocks made by textBlock and toolUseBlock. Nothing is random, so equal arguments give
 * equal answers.
 */
#include "AnswerSamples.h"

namespace tunewright::testing {

// The values are positional and must follow the member order of TrackMetadata. The 127.9 in the
// notes differs from the tempo of 128, so a prompt that mixed up the two fields would show it.
TrackMetadata sampleTrack() {
  return TrackMetadata{
      "Strobe", "deadmau5", "For Lack of a Better Name", 128, "A minor", "Progressive House", 72, "Essentia: 127.9 BPM",
      80};
}

nlohmann::json analysisJson(int count) {
  nlohmann::json recommendations = nlohmann::json::array();
  // Values vary with the index: the third entry has 127.5 BPM, energy 73 and score 97. The key "F
  // major" is left for validation to turn into 7B.
  for (int i = 1; i <= count; ++i)
    recommendations.push_back({{"song", "Song " + std::to_string(i)},
                               {"artist", "Artist " + std::to_string(i)},
                               {"album", "Album"},
                               {"bpm", 126 + i * 0.5},
                               {"key", "F major"},
                               {"genre", "Progressive House"},
                               {"energy", 70 + i},
                               {"compatibilityScore", 100 - i},
                               {"explanation", "Same groove, one step up the wheel."}});
  return {{"playbackDetected", true},
          {"playbackEvidence", "macOS system media session reports Playing"},
          {"currentTrack",
           {{"song", "Model's Song"},
            {"artist", "Model's Artist"},
            {"album", ""},
            {"bpm", 128.0},
            {"key", "Am"},
            {"genre", "House"},
            {"energy", 70},
            {"other", ""},
            {"confidence", 90}}},
          {"recommendations", recommendations}};
}

std::string openAIAnswer(const std::vector<std::string>& functionArguments) {
  nlohmann::json output = nlohmann::json::array();
  // The summary is an explicit empty array, since empty braces would become null.
  output.push_back({{"id", "rs_01"}, {"type", "reasoning"}, {"summary", nlohmann::json::array()}});
  output.push_back(
      {{"id", "msg_01"},
       {"type", "message"},
       {"status", "completed"},
       {"role", "assistant"},
       {"content",
        {{{"type", "output_text"}, {"text", "Submitting the analysis."}, {"annotations", nlohmann::json::array()}}}}});
  int n = 0;
  for (const auto& arguments : functionArguments)
    output.push_back({{"id", "fc_0" + std::to_string(++n)},
                      {"type", "function_call"},
                      {"status", "completed"},
                      {"call_id", "call_0" + std::to_string(n)},
                      {"name", "submit_dj_analysis"},
                      {"arguments", arguments}});
  nlohmann::json answer = {
      {"id", "resp_01"},          {"object", "response"},
      {"created_at", 1766066400}, {"status", "completed"},
      {"error", nullptr},         {"model", "gpt-5-mini"},
      {"output", output},         {"usage", {{"input_tokens", 812}, {"output_tokens", 960}, {"total_tokens", 1772}}}};
  return answer.dump();
}

std::string tinkerAnswer(const std::vector<nlohmann::json>& contentBlocks) {
  nlohmann::json answer = {{"id", "msg_01"},
                           {"type", "message"},
                           {"role", "assistant"},
                           {"model", "thinkingmachines/Inkling"},
                           {"content", nlohmann::json(contentBlocks)},
                           {"stop_reason", "tool_use"},
                           {"stop_sequence", nullptr},
                           {"usage", {{"input_tokens", 900}, {"output_tokens", 1100}}}};
  return answer.dump();
}

nlohmann::json textBlock(const std::string& text) { return {{"type", "text"}, {"text", text}}; }

// The input is embedded as a JSON value, not as text, so a test can also pass null or a plain
// string.
nlohmann::json toolUseBlock(const nlohmann::json& input) {
  return {{"type", "tool_use"}, {"id", "toolu_01"}, {"name", "submit_dj_analysis"}, {"input", input}};
}

} // namespace tunewright::testing
