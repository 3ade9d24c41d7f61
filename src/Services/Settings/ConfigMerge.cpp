#include "Services/Settings/ConfigMerge.h"

#include "Models/Json.h"

#include <string>

namespace tunewright {
namespace {

using Record = nlohmann::ordered_json;

/// A frame is one place on the screen: half of one and half of another would be neither.
bool isWhole(const std::string& key) { return key == "window"; }

// Walks the JSON form, so a field added to the record later is merged without a word here.
void mergeInto(Record& merged, const Record& base, const Record& ours, const Record& theirs) {
  for (auto& [key, value] : merged.items()) {
    const auto inBase = base.find(key);
    const auto inTheirs = theirs.find(key);
    if (inBase == base.end() || inTheirs == theirs.end()) continue;
    const Record& mine = ours.at(key);
    if (mine.is_object() && !isWhole(key) && inBase->is_object() && inTheirs->is_object()) {
      mergeInto(value, *inBase, mine, *inTheirs);
      continue;
    }
    if (mine == *inBase) value = *inTheirs;
  }
}

} // namespace

AppConfig mergeSettings(const AppConfig& base, const AppConfig& ours, const AppConfig& theirs) {
  Record merged = json::toJson(ours);
  mergeInto(merged, json::toJson(base), json::toJson(ours), json::toJson(theirs));
  return json::decodeAppConfig(nlohmann::json::parse(merged.dump()));
}

} // namespace tunewright
