/*
 * Builds a predictable analysis and wraps it in the reply JSON of two model APIs, so tests can
 * compare what was parsed with what went in. The envelopes differ in how they nest the analysis.
 */
#include "support/RecommendationReplies.h"

#include "Models/Json.h"

namespace tunewright::testing {

// Recommendations are numbered from 1 and differ only in song and artist; a count of 0 or less
// gives none.
Analysis sampleAnalysis(int64_t count) {
  Analysis analysis;
  analysis.playbackDetected = true;
  analysis.playbackEvidence = "the deck is playing";
  analysis.currentTrack = {"Model Song", "Model Artist", "", 124, "8A", "House", 6, "", 90};
  for (int64_t i = 1; i <= count; ++i) {
    Recommendation next;
    next.song = "Next " + std::to_string(i);
    next.artist = "Artist " + std::to_string(i);
    next.bpm = 124;
    next.key = "9A";
    next.genre = "House";
    next.energy = 7;
    next.compatibilityScore = 90;
    next.explanation = "keeps the groove";
    analysis.recommendations.push_back(next);
  }
  return analysis;
}

std::string openAIReply(const Analysis& analysis) {
  // The arguments are JSON text inside JSON, so the analysis is written once here and escaped by
  // the outer write.
  json::Value call = {
      {"type", "function_call"}, {"name", "submit_dj_analysis"}, {"arguments", json::write(json::toJson(analysis))}};
  json::Value reply = {{"id", "resp_1"}, {"output", json::Value::array({call})}};
  return json::write(reply);
}

std::string tinkerReply(const Analysis& analysis) {
  // Here the input is a nested object, not text.
  json::Value block = {{"type", "tool_use"}, {"name", "submit_dj_analysis"}, {"input", json::toJson(analysis)}};
  json::Value reply = {{"id", "msg_1"}, {"content", json::Value::array({block})}};
  return json::write(reply);
}

} // namespace tunewright::testing
