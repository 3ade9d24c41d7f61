#pragma once

#include "Models/Models.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

/// The one shared JSON writer and reader for the records: field names as keys,
/// compact output, keys in field order, nothing left out or null, non-finite
/// numbers rejected. Reading is strict: a missing, null or mistyped member fails
/// the whole record with JsonError; unknown keys are ignored; no defaults.
namespace tunewright::json {

using Value = nlohmann::ordered_json;

Value toJson(const TrackMetadata& record);
Value toJson(const LibraryMatch& record);
Value toJson(const Recommendation& record);
Value toJson(const Analysis& record);
Value toJson(const VisionResult& record);
Value toJson(const AppState& record);
Value toJson(const AppInfo& record);

/// Compact text of any JSON value. Throws JsonError when the value holds a
/// non-finite number. Invalid UTF-8 in strings is written as U+FFFD.
std::string write(const Value& value);

template <typename Record> std::string encode(const Record& record) { return write(toJson(record)); }

/// Nesting and size past which `parse` refuses a text before building anything.
constexpr int maxParseDepth = 64;
constexpr size_t maxParseValues = 2'000'000;

/// Parses a JSON text; throws JsonError carrying the parser's message, or
/// naming the limit when the text nests deeper than `maxParseDepth` or holds
/// more than `maxParseValues` values.
nlohmann::json parse(std::string_view text);

TrackMetadata decodeTrackMetadata(const nlohmann::json& value);
Recommendation decodeRecommendation(const nlohmann::json& value);
Analysis decodeAnalysis(const nlohmann::json& value);

/// Strict member reads shared by every record decoder. Each throws JsonError
/// naming the key when it is missing, null or of another JSON type.
namespace member {
const nlohmann::json& object(const nlohmann::json& parent, const char* key);
const nlohmann::json& array(const nlohmann::json& parent, const char* key);
std::string string(const nlohmann::json& parent, const char* key);
bool boolean(const nlohmann::json& parent, const char* key);
/// A JSON number whose value is integral and fits a signed 64-bit integer.
int64_t integer(const nlohmann::json& parent, const char* key);
/// Any JSON number.
double number(const nlohmann::json& parent, const char* key);
} // namespace member

} // namespace tunewright::json
