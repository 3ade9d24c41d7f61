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
/// otherwise evidence, a current song and artist, exactly `expected`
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
  FUZZ_REQUIRE(!text::trimmed(analysis.currentTrack.song).empty() &&
                   !text::trimmed(analysis.currentTrack.artist).empty(),
               "current song and artist present");
  FUZZ_REQUIRE(CamelotKey::toCamelot(analysis.currentTrack.key) == analysis.currentTrack.key, "current key converted");
  FUZZ_REQUIRE(static_cast<int64_t>(analysis.recommendations.size()) == expected, "exactly the count asked for");
  for (const auto& r : analysis.recommendations) {
    FUZZ_REQUIRE(!text::trimmed(r.song).empty() && !text::trimmed(r.artist).empty(), "recommendation named");
    FUZZ_REQUIRE(r.compatibilityScore >= 0 && r.compatibilityScore <= 100, "score within 0 to 100");
    FUZZ_REQUIRE(CamelotKey::toCamelot(r.key) == r.key, "recommendation key converted");
  }
}

/// Runs a reader with a count of 5, and again with the count the answer has
/// when that was the only fault, so that whole valid answers are reached too.
/// The reader may fail only with the project's own errors.
template <typename Reader> void runReader(Reader read) {
  int64_t expected = 5;
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      requireValidated(read(expected), expected);
      return;
    } catch (const JsonError& error) {
      return;
    } catch (const TunewrightError& error) {
      const std::string message = error.what();
      const std::string prefix = "AI returned ";
      const std::string suffix = " recommendations; expected " + std::to_string(expected);
      if (!text::startsWith(message, prefix) || !text::endsWith(message, suffix)) return;
      expected = std::stoll(message.substr(prefix.size(), message.size() - prefix.size() - suffix.size()));
    }
  }
}

} // namespace tunewright::fuzz
