#pragma once

#include "FuzzCheck.h"

#include "Models/Json.h"
#include "Models/Models.h"
#include "Models/Text.h"
#include "Models/TunewrightError.h"
#include "Services/Audio/CamelotKey.h"

#include <cstdint>
#include <exception>
#include <string>

/// What every validated answer must be: with no playback, the evidence alone;
/// otherwise evidence, a current song, one to `expected`
/// recommendations with a song, an artist and a score within 0 to 100, every
/// key already in the form Camelot conversion leaves as it is; and the whole
/// answer can be written for the page.
namespace tunewright::fuzz {

inline void requireValidated(const Analysis& analysis, int64_t expected) {
  (void)json::encode(analysis); // throws JsonError for a non-finite number, which must not get this far
  if (!analysis.playbackDetected) {
    FUZZ_REQUIRE(analysis.currentTrack == TrackMetadata{} && analysis.recommendations.empty(),
                 "no playback: empty track, no recommendations");
    return;
  }
  FUZZ_REQUIRE(!text::trimmed(analysis.playbackEvidence).empty(), "evidence present");
  // A current track without artist is still a track; one without a song is not.
  FUZZ_REQUIRE(!text::trimmed(analysis.currentTrack.song).empty(), "current song present");
  FUZZ_REQUIRE(CamelotKey::toCamelot(analysis.currentTrack.key) == analysis.currentTrack.key, "current key converted");
  const auto count = static_cast<int64_t>(analysis.recommendations.size());
  FUZZ_REQUIRE(count >= 1 && count <= expected, "one to the count asked for");
  for (const auto& r : analysis.recommendations) {
    FUZZ_REQUIRE(!text::trimmed(r.song).empty() && !text::trimmed(r.artist).empty(), "recommendation named");
    FUZZ_REQUIRE(r.compatibilityScore >= 0 && r.compatibilityScore <= 100, "score within 0 to 100");
    FUZZ_REQUIRE(CamelotKey::toCamelot(r.key) == r.key, "recommendation key converted");
  }
}

/// Runs a reader with a count of 5 and of 1. The reader may fail only with
/// the project's own errors; what it returns is a validated answer.
template <typename Reader> void runReader(Reader read) {
  for (int64_t expected : {5, 1}) {
    try {
      requireValidated(read(expected), expected);
    } catch (const JsonError& error) {
    } catch (const TunewrightError& error) {
    }
  }
}

} // namespace tunewright::fuzz
