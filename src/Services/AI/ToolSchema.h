#pragma once

#include "Models/Json.h"

#include <cstdint>
#include <string_view>

/// The one tool through which the model answers, and its strict form for OpenAI.
namespace tunewright::ToolSchema {

inline constexpr std::string_view toolName = "submit_dj_analysis";

/// {"name", "description", "input_schema"} for an answer of exactly
/// `recommendationCount` recommendations ("maxItems"; "minItems" 0 allows the
/// empty answer when no playback is confirmed).
json::Value analysisTool(int64_t recommendationCount);

/// A copy of `schema` in which every object schema, at any depth reached
/// through object members, "properties" and "items", carries
/// "additionalProperties": false. Members holding arrays are kept as they are.
/// Applying it twice gives the same result.
json::Value strictObjectSchema(const json::Value& schema);

} // namespace tunewright::ToolSchema

namespace tunewright {
using ToolSchema::analysisTool;
using ToolSchema::strictObjectSchema;
} // namespace tunewright
