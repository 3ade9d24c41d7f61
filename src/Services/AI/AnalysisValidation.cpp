/*
 * Settles a decoded model answer in one of three ways: a result with only the evidence when no
 * playback was reported, an exception with the reason, or a ranked list holding at least one
 * usable recommendation.
 */
#include "Services/AI/AnalysisValidation.h"

#include "Models/Text.h"
#include "Models/TunewrightError.h"
#include "Services/Audio/CamelotKey.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace tunewright {
namespace {

bool blank(const std::string& value) { return text::trimmed(value).empty(); }

} // namespace

Analysis validateAnalysis(Analysis analysis, int64_t expected) {
  if (!analysis.playbackDetected) {
    Analysis none;
    none.playbackEvidence = std::move(analysis.playbackEvidence);
    return none;
  }
  if (blank(analysis.playbackEvidence)) throw TunewrightError("AI did not provide evidence of active playback");
  // A track without artist (a show, a file tagged with its title alone) is still a track.
  if (blank(analysis.currentTrack.song)) throw TunewrightError("active playback was reported without a song");
  analysis.currentTrack.key = CamelotKey::toCamelot(analysis.currentTrack.key);

  std::vector<Recommendation> kept;
  std::string firstFault;
  int64_t number = 0;
  for (auto& recommendation : analysis.recommendations) {
    ++number;
    // Tested before the entry is looked at, and skipped entries do not count: with 2 expected and
    // the second of four lacking an artist, the first and third are kept. An `expected` of 0 or
    // less keeps nothing and ends in the exception below.
    if (static_cast<int64_t>(kept.size()) >= expected) break; // ranked: the best ones asked for
    if (blank(recommendation.song) || blank(recommendation.artist)) {
      // The number is the position in the model's answer, counted from 1 with skipped entries
      // included.
      if (firstFault.empty()) firstFault = "recommendation " + std::to_string(number) + " is missing song or artist";
      continue;
    }
    recommendation.key = CamelotKey::toCamelot(recommendation.key);
    recommendation.compatibilityScore = std::clamp<int64_t>(recommendation.compatibilityScore, 0, 100);
    kept.push_back(std::move(recommendation));
  }
  if (kept.empty()) {
    // A fault matters only here; one good entry is enough to drop it silently.
    if (!firstFault.empty()) throw TunewrightError(firstFault);
    throw TunewrightError("AI returned " + std::to_string(analysis.recommendations.size()) +
                          " recommendations; expected " + std::to_string(expected));
  }
  analysis.recommendations = std::move(kept);
  return analysis;
}

} // namespace tunewright
