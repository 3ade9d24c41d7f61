/*
 * Nests the results into a JSON text with four-space indents and a final line feed; ordered
 * objects keep the sections in the order written here.
 */
#include "Analyzer/FeaturesJson.h"

#include <nlohmann/json.hpp>

namespace tunewright::analyzer {

std::string featuresJson(const Analysis& analysis) {
  nlohmann::ordered_json lowlevel = {{"average_loudness", analysis.averageLoudness}};
  // Without a loudness the whole object is left out, not written as null.
  if (analysis.integratedLoudness) lowlevel["loudness_ebu128"] = {{"integrated", *analysis.integratedLoudness}};
  nlohmann::ordered_json document = {
      {"rhythm", {{"bpm", analysis.bpm}}},
      {"tonal",
       {{"key_edma", {{"key", analysis.key.key}, {"scale", analysis.key.scale}, {"strength", analysis.key.strength}}}}},
      {"lowlevel", lowlevel},
      {"metadata", {{"audio_properties", {{"length", analysis.seconds}}}}},
  };
  return document.dump(4) + "\n";
}

} // namespace tunewright::analyzer
