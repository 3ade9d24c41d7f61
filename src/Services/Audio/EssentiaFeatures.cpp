/*
 * Turns the extractor's JSON into a Features record by walking fixed member paths, so that a
 * missing or mistyped value leaves a default instead of throwing. The number and text readers
 * share one path walk, and the caller's document is only read.
 */
#include "Services/Audio/EssentiaFeatures.h"

#include <initializer_list>

namespace tunewright::EssentiaFeatures {
namespace {

// The value at the end of a path of object members, or null when any step is
// missing or not an object.
const nlohmann::json* at(const nlohmann::json& document, std::initializer_list<const char*> path) {
  const nlohmann::json* node = &document;
  for (const char* key : path) {
    if (!node->is_object()) return nullptr;
    auto it = node->find(key);
    if (it == node->end()) return nullptr;
    // Points into the caller's document, so the result is usable only while that document lives
    // unchanged.
    node = &*it;
  }
  return node;
}

double numberAt(const nlohmann::json& document, std::initializer_list<const char*> path) {
  const auto* value = at(document, path);
  // Integers count as numbers too: 120 reads as 120.0, but the text "120" gives 0.
  return value && value->is_number() ? value->get<double>() : 0;
}

std::string stringAt(const nlohmann::json& document, std::initializer_list<const char*> path) {
  const auto* value = at(document, path);
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

} // namespace

Features read(const nlohmann::json& document) {
  Features features{
      .bpm = numberAt(document, {"rhythm", "bpm"}),
      .key = stringAt(document, {"tonal", "key_edma", "key"}),
      .scale = stringAt(document, {"tonal", "key_edma", "scale"}),
      .loudness = numberAt(document, {"lowlevel", "average_loudness"}),
  };
  // Not read through numberAt, whose 0 could not be told from a measured 0 LUFS.
  const auto* lufs = at(document, {"lowlevel", "loudness_ebu128", "integrated"});
  if (lufs && lufs->is_number()) features.integratedLoudness = lufs->get<double>();
  return features;
}

} // namespace tunewright::EssentiaFeatures
