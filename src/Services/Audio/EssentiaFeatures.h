#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace tunewright {

/// What the audio analysis found; 0 and the empty text stand for not found.
struct Features {
  double bpm = 0;
  std::string key;
  std::string scale;
  double loudness = 0;
  /// EBU R128 integrated loudness in LUFS, when the analyser measured it.
  std::optional<double> integratedLoudness;
  /// Who analysed: "Essentia" or "tunewright-analyzer"; set by the service.
  std::string analyzer;

  bool operator==(const Features&) const = default;
};

/// Reads the Essentia music extractor's "features.json" document.
namespace EssentiaFeatures {

/// Lenient and total: "rhythm"."bpm", "tonal"."key_edma"."key" and "scale",
/// "lowlevel"."average_loudness", "lowlevel"."loudness_ebu128"."integrated"
/// (left out when absent). A value whose path is missing, passes through
/// something other than an object, or has another JSON type keeps its default;
/// a root that is not an object gives all the defaults.
Features read(const nlohmann::json& document);

} // namespace EssentiaFeatures
} // namespace tunewright
