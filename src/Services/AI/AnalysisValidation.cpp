/*
 * Checks a decoded answer from the outside in (playback flag, evidence, current track, count, each
 * recommendation), normalising keys and scores on the way and throwing at the first fault.
 */
#include "Services/AI/AnalysisValidation.h"

#include "Models/Text.h"
#include "Models/TunewrightError.h"
#include "Services/Audio/CamelotKey.h"

#include <algorithm>
#include <string>

namespace tunewright {
namespace {

bool blank(const std::string& value) { return text::trimmed(value).empty(); }

} // namespace

Analysis validateAnalysis(Analysis analysis, int64_t expected) {
  if (!analysis.playbackDetected) {
    // Starting from a fresh Analysis discards any track or recommendations sent along, and
    // returning here means an empty list is not measured against `expected`.
    Analysis none;
    none.playbackEvidence = std::move(analysis.playbackEvidence);
    return none;
  }
  if (blank(analysis.playbackEvidence)) throw TunewrightError("AI did not provide evidence of active playback");
  if (blank(analysis.currentTrack.song) || blank(analysis.currentTrack.artist))
    throw TunewrightError("active playback was reported without a song and artist");
  analysis.currentTrack.key = CamelotKey::toCamelot(analysis.currentTrack.key);

  const auto count = static_cast<int64_t>(analysis.recommendations.size());
  if (count != expected)
    throw TunewrightError("AI returned " + std::to_string(count) + " recommendations; expected " +
                          std::to_string(expected));

  int64_t number = 0;
  for (auto& recommendation : analysis.recommendations) {
    // Counts from 1, so the error names the position a reader would count.
    ++number;
    recommendation.key = CamelotKey::toCamelot(recommendation.key);
    if (blank(recommendation.song) || blank(recommendation.artist))
      throw TunewrightError("recommendation " + std::to_string(number) + " is missing song or artist");
    // A score of 130 becomes 100 and -5 becomes 0; an odd score does not reject the answer.
    recommendation.compatibilityScore = std::clamp<int64_t>(recommendation.compatibilityScore, 0, 100);
  }
  return analysis;
}

} // namespace tunewright
