#pragma once

#include "Analyzer/KeyEstimator.h"

#include <istream>
#include <optional>

namespace tunewright::analyzer {

/// What one analysis found, in the units Essentia's music extractor uses.
struct Analysis {
  double bpm = 0; ///< as the beat tracker found it; 0 without a steady beat
  KeyEstimate key;
  double averageLoudness = 0;               ///< 0..1
  std::optional<double> integratedLoudness; ///< LUFS
  double seconds = 0;
};

/// The input the analyzer accepts: 2-channel 44.1 kHz WAV (what the
/// recording and the decoder write), 5 seconds to 20 minutes, not silent.
inline constexpr int requiredChannels = 2;
inline constexpr int requiredSampleRate = 44100;
inline constexpr double shortestSeconds = 5;
inline constexpr double longestSeconds = 20 * 60;

/// Streams the WAV once through the tempo, key and loudness estimators,
/// holding one block at a time. Throws AnalyzerError with the reason when the
/// input is not such a WAV, is too short, too long or silent.
Analysis analyse(std::istream& wav);

} // namespace tunewright::analyzer
