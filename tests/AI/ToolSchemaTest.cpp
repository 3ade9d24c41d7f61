/*
 * Checks the tool definition that describes the analysis to the model, and the strict variant of
 * its schema. analysisTool is compared with a complete literal for ten recommendations, then
 * tested for where another count appears. strictObjectSchema is checked by counting the
 * additionalProperties members it adds, removing them again to get the input back, and running it
 * on a schema made to show where it stops.
 */
#include "Services/AI/ToolSchema.h"

#include <gtest/gtest.h>

namespace tunewright {
namespace {

// Holds the count 10 twice, in the description and in maxItems. Order inside the "required" arrays
// matters in the comparison, so they must match the generated order.
const char* const expectedTool = R"({
  "name": "submit_dj_analysis",
  "description": "Report whether active playback is confirmed. Return no recommendations when false; otherwise submit current-track metadata and exactly 10 ranked recommendations.",
  "input_schema": {
    "type": "object",
    "properties": {
      "playbackDetected": {"type": "boolean"},
      "playbackEvidence": {"type": "string"},
      "currentTrack": {
        "type": "object",
        "properties": {
          "song": {"type": "string"}, "artist": {"type": "string"}, "album": {"type": "string"},
          "bpm": {"type": "number"}, "key": {"type": "string"}, "genre": {"type": "string"},
          "energy": {"type": "integer"}, "other": {"type": "string"}, "confidence": {"type": "integer"}
        },
        "required": ["album", "artist", "bpm", "confidence", "energy", "genre", "key", "other", "song"]
      },
      "recommendations": {
        "type": "array", "minItems": 0, "maxItems": 10,
        "items": {
          "type": "object",
          "properties": {
            "song": {"type": "string"}, "artist": {"type": "string"}, "album": {"type": "string"},
            "bpm": {"type": "number"}, "key": {"type": "string"}, "genre": {"type": "string"},
            "energy": {"type": "integer"}, "compatibilityScore": {"type": "integer"}, "explanation": {"type": "string"}
          },
          "required": ["album", "artist", "bpm", "compatibilityScore", "energy", "explanation", "genre", "key", "song"]
        }
      }
    },
    "required": ["playbackDetected", "playbackEvidence", "currentTrack", "recommendations"]
  }
})";

// Counts how often a key occurs at any depth. An object adds one for its own member, then its
// values and the elements of arrays are searched too, including the value of a match. Plain values
// give 0.
size_t countMembers(const json::Value& value, const std::string& key) {
  size_t count = 0;
  if (value.is_object() && value.contains(key)) ++count;
  if (value.is_structured())
    for (const auto& element : value) count += countMembers(element, key);
  return count;
}

TEST(ToolSchema, AnalysisToolIsExactlyTheAnswerStructure) {
  // Passing both sides through nlohmann::json, which sorts object members by name, makes member
  // order irrelevant.
  EXPECT_EQ(nlohmann::json::parse(analysisTool(10).dump()), nlohmann::json::parse(expectedTool));
}

TEST(ToolSchema, TheCountGoesIntoTheDescriptionAndMaxItems) {
  const json::Value tool = analysisTool(5);
  const std::string description = tool["description"];
  EXPECT_TRUE(description.ends_with("exactly 5 ranked recommendations.")) << description;
  EXPECT_EQ(tool["input_schema"]["properties"]["recommendations"]["maxItems"], 5);
  // The plain tool has none of these members, so the three counted in the next test all come from
  // strictObjectSchema.
  EXPECT_EQ(countMembers(tool, "additionalProperties"), 0u);
}

TEST(ToolSchema, StrictFormOnlyClosesTheThreeObjectSchemas) {
  const json::Value input = analysisTool(10)["input_schema"];
  const json::Value strict = strictObjectSchema(input);
  // The three are the input itself, currentTrack and the recommendation items. An exact count also
  // shows that the "properties" maps, which are not schemas, stay untouched.
  EXPECT_EQ(countMembers(strict, "additionalProperties"), 3u);
  EXPECT_EQ(strict["additionalProperties"], false);
  EXPECT_EQ(strict["properties"]["currentTrack"]["additionalProperties"], false);
  EXPECT_EQ(strict["properties"]["recommendations"]["items"]["additionalProperties"], false);

  json::Value withoutThem = strict;
  withoutThem.erase("additionalProperties");
  withoutThem["properties"]["currentTrack"].erase("additionalProperties");
  withoutThem["properties"]["recommendations"]["items"].erase("additionalProperties");
  // With the three additions removed the input is back, so nothing else was altered.
  EXPECT_EQ(withoutThem, input);
  // Applying it twice must equal applying it once.
  EXPECT_EQ(strictObjectSchema(strict), strict);
}

TEST(ToolSchema, StrictFormReachesObjectMembersButLeavesArraysAndOtherValues) {
  // Each member tests one rule. "$defs" has no object type of its own, so it stays open while the
  // schemas inside it are closed. "anyOf" is an array and is left as it is, even with an object
  // schema in it. The existing true must be overwritten.
  const json::Value schema = json::Value::parse(R"({
    "type": "object",
    "$defs": {"inner": {"type": "object", "properties": {"deep": {"type": "object"}}}},
    "anyOf": [{"type": "object"}],
    "properties": {"name": {"type": "string"}},
    "additionalProperties": true
  })");
  const json::Value strict = strictObjectSchema(schema);
  EXPECT_EQ(strict["additionalProperties"], false);
  EXPECT_EQ(strict["$defs"]["inner"]["additionalProperties"], false);
  EXPECT_EQ(strict["$defs"]["inner"]["properties"]["deep"]["additionalProperties"], false);
  EXPECT_FALSE(strict["$defs"].contains("additionalProperties"));
  EXPECT_EQ(strict["anyOf"], schema["anyOf"]);
  EXPECT_FALSE(strict["properties"]["name"].contains("additionalProperties"));
  // A value that is not an object comes back unchanged.
  EXPECT_EQ(strictObjectSchema(json::Value("text")), json::Value("text"));
}

} // namespace
} // namespace tunewright
