/*
 * Builds the JSON description of the tool call through which the model answers, and derives a
 * stricter copy of any such schema. Small builders nest: typed leaves go into object schemas, and
 * these go into the tool's "input_schema". The functions work on values alone and share no state;
 * the strict form is a separate step, applied to a schema that is already complete.
 */
#include "Services/AI/ToolSchema.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace tunewright::ToolSchema {
namespace {

using Property = std::pair<const char*, const char*>; // name, JSON type

json::Value typed(const char* type) {
  json::Value schema = json::Value::object();
  schema["type"] = type;
  return schema;
}

// An object schema whose "required" lists every property, sorted.
json::Value objectSchema(const std::vector<Property>& properties) {
  json::Value schema = json::Value::object();
  schema["type"] = "object";
  json::Value members = json::Value::object();
  std::vector<std::string> required;
  for (const auto& [name, type] : properties) {
    members[name] = typed(type);
    required.emplace_back(name);
  }
  // Sorting makes the order of "required" independent of how the property table is written: song,
  // artist, album comes out as album, artist, song.
  std::sort(required.begin(), required.end());
  schema["properties"] = std::move(members);
  schema["required"] = required;
  return schema;
}

} // namespace

json::Value analysisTool(int64_t recommendationCount) {
  json::Value currentTrack = objectSchema({{"song", "string"},
                                           {"artist", "string"},
                                           {"album", "string"},
                                           {"bpm", "number"},
                                           {"key", "string"},
                                           {"genre", "string"},
                                           {"energy", "integer"},
                                           {"other", "string"},
                                           {"confidence", "integer"}});
  json::Value recommendations = json::Value::object();
  recommendations["type"] = "array";
  recommendations["minItems"] = 0;
  // The count goes in unchecked, so the caller has to pass one that makes sense as an upper bound.
  recommendations["maxItems"] = recommendationCount;
  recommendations["items"] = objectSchema({{"song", "string"},
                                           {"artist", "string"},
                                           {"album", "string"},
                                           {"bpm", "number"},
                                           {"key", "string"},
                                           {"genre", "string"},
                                           {"energy", "integer"},
                                           {"compatibilityScore", "integer"},
                                           {"explanation", "string"}});

  json::Value properties = json::Value::object();
  properties["playbackDetected"] = typed("boolean");
  properties["playbackEvidence"] = typed("string");
  properties["currentTrack"] = std::move(currentTrack);
  properties["recommendations"] = std::move(recommendations);

  json::Value input = json::Value::object();
  input["type"] = "object";
  input["properties"] = std::move(properties);
  // "currentTrack" is required even when no playback is found, and so are its own members, so an
  // answer without playback still has to fill them in.
  input["required"] = {"playbackDetected", "playbackEvidence", "currentTrack", "recommendations"};

  json::Value tool = json::Value::object();
  tool["name"] = toolName;
  // The schema allows from none up to the maximum, so the exact number is asked for in words: a
  // count of 5 ends the text with "exactly 5 ranked recommendations."
  tool["description"] = "Report whether active playback is confirmed. Return no recommendations when false; otherwise "
                        "submit current-track metadata and exactly " +
                        std::to_string(recommendationCount) + " ranked recommendations.";
  tool["input_schema"] = std::move(input);
  return tool;
}

json::Value strictObjectSchema(const json::Value& schema) {
  json::Value result = schema;
  if (!result.is_object()) return result;
  // Every object member is made strict, "properties" values and "items" among them.
  for (auto& value : result)
    if (value.is_object()) value = strictObjectSchema(value);
  // A "properties" map is visited like a schema, and a property that is itself named "type" has an
  // object there, not a string. The string test keeps such a map from being taken for an object
  // schema.
  auto type = result.find("type");
  if (type != result.end() && type->is_string() && type->get_ref<const std::string&>() == "object")
    result["additionalProperties"] = false;
  return result;
}

} // namespace tunewright::ToolSchema
