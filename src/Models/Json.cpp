/*
 * Turns the records into JSON text and rebuilds tracks, recommendations and analyses from it. On
 * the way out, a toJson overload builds an ordered tree and `write` checks its numbers before
 * dumping it. On the way in, `parse` scans the raw text for depth and size before the library
 * builds a tree, and the decoders then pull each field through the `member` readers, which share
 * `present` for the missing and null checks. Refusals on both paths are thrown as JsonError, and
 * nothing is kept between calls.
 */
#include "Models/Json.h"

#include "Models/TunewrightError.h"

#include <cmath>

namespace tunewright::json {
namespace {

// Walks the whole tree, because the library's dump writes NaN and infinity as null without
// complaint: a NaN bpm would go out as "bpm":null, which the strict readers here refuse.
void requireFinite(const Value& value) {
  if (value.is_number_float()) {
    if (!std::isfinite(value.get<double>())) throw JsonError("A number that is not finite cannot be written as JSON");
    return;
  }
  if (value.is_structured())
    for (const auto& element : value) requireFinite(element);
}

// Starts from an explicit array so that an empty vector is written as [] and not as null.
template <typename Record> Value arrayOf(const std::vector<Record>& records) {
  Value out = Value::array();
  for (const auto& record : records) out.push_back(toJson(record));
  return out;
}

// Returns a reference into `parent`, which must outlive it. The object check comes first so that a
// wrong parent is reported as such and not as a missing key.
const nlohmann::json& present(const nlohmann::json& parent, const char* key) {
  if (!parent.is_object()) throw JsonError("Expected a JSON object");
  auto it = parent.find(key);
  if (it == parent.end()) throw JsonError(std::string("Missing key \"") + key + "\"");
  if (it->is_null()) throw JsonError(std::string("Null value for key \"") + key + "\"");
  return *it;
}

// Being [[noreturn]], it can end `integer` without a return value after it.
[[noreturn]] void mistyped(const char* key, const char* expected) {
  throw JsonError(std::string("Expected ") + expected + " for key \"" + key + "\"");
}

} // namespace

Value toJson(const TrackMetadata& r) {
  // The library reads a braced list as an object only while each element is a pair that starts
  // with a string; one entry of another shape would turn the whole record into an array.
  return Value{{"song", r.song},     {"artist", r.artist}, {"album", r.album},
               {"bpm", r.bpm},       {"key", r.key},       {"genre", r.genre},
               {"energy", r.energy}, {"other", r.other},   {"confidence", r.confidence}};
}

Value toJson(const LibraryMatch& r) {
  return Value{{"location", r.location}, {"bpm", r.bpm}, {"key", r.key}, {"rating", r.rating}};
}

// The "library" key stays in place, as null, when there is no match. decodeRecommendation does not
// read it back, so a record with a match does not survive a round trip unchanged.
Value toJson(const Recommendation& r) {
  return Value{{"song", r.song},
               {"artist", r.artist},
               {"album", r.album},
               {"bpm", r.bpm},
               {"key", r.key},
               {"genre", r.genre},
               {"energy", r.energy},
               {"compatibilityScore", r.compatibilityScore},
               {"explanation", r.explanation},
               {"library", r.library ? toJson(*r.library) : Value(nullptr)}};
}

Value toJson(const Analysis& r) {
  return Value{{"playbackDetected", r.playbackDetected},
               {"playbackEvidence", r.playbackEvidence},
               {"currentTrack", toJson(r.currentTrack)},
               {"recommendations", arrayOf(r.recommendations)}};
}

Value toJson(const VisionResult& r) {
  return Value{{"currentTrack", toJson(r.currentTrack)},
               {"recommendations", arrayOf(r.recommendations)},
               {"source", r.source},
               {"notice", r.notice}};
}

Value toJson(const AppState& r) {
  return Value{{"aiAvailable", r.aiAvailable},
               {"essentiaAvailable", r.essentiaAvailable},
               {"audioAnalysisMissing", r.audioAnalysisMissing},
               {"provider", r.provider},
               {"libraryAvailable", r.libraryAvailable},
               {"detected", r.detected}};
}

Value toJson(const AppInfo& r) { return Value{{"version", r.version}, {"buildDate", r.buildDate}}; }

std::string write(const Value& value) {
  requireFinite(value);
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {

// One pass over the bytes before any value is built: a document that nests too
// deep (the parser recurses, the tree holds a node per level) or holds too many
// values (each costs far more memory than its text) is refused outright.
void requireModestShape(std::string_view text) {
  // Counts without validating: [1,2] starts at 1, adds one for the bracket and one for the comma,
  // and gives 3, the array and its two numbers. An empty container counts one too many.
  int depth = 0;
  size_t values = 1;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        // Skips the escaped character, so that \" does not end the string and brackets after it
        // are still taken as text. A backslash at the very end just ends the loop.
        ++i;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
    case '"':
      inString = true;
      break;
    case '[':
    case '{':
      // 64 open levels pass; the 65th throws.
      if (++depth > maxParseDepth)
        throw JsonError("JSON nested deeper than " + std::to_string(maxParseDepth) + " levels");
      // Not tested here: siblings need a comma between them, and the test at the next comma
      // includes this count.
      ++values;
      break;
    case ']':
    case '}':
      // Kinds of bracket are not matched, and a stray closer can take the depth below zero; such
      // text is not JSON, and the parser refuses it.
      --depth;
      break;
    case ',':
      if (++values > maxParseValues)
        throw JsonError("JSON with more than " + std::to_string(maxParseValues) + " values");
      break;
    default:
      break;
    }
  }
}

} // namespace

nlohmann::json parse(std::string_view text) {
  // Must run before the parser, since its purpose is to refuse a text before memory and stack are
  // spent on it.
  requireModestShape(text);
  try {
    return nlohmann::json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& error) {
    throw JsonError(error.what());
  }
}

namespace member {

const nlohmann::json& object(const nlohmann::json& parent, const char* key) {
  const auto& value = present(parent, key);
  if (!value.is_object()) mistyped(key, "an object");
  return value;
}

const nlohmann::json& array(const nlohmann::json& parent, const char* key) {
  const auto& value = present(parent, key);
  if (!value.is_array()) mistyped(key, "an array");
  return value;
}

std::string string(const nlohmann::json& parent, const char* key) {
  const auto& value = present(parent, key);
  if (!value.is_string()) mistyped(key, "a string");
  return value.get<std::string>();
}

// No conversions: 0, 1 and "true" are refused.
bool boolean(const nlohmann::json& parent, const char* key) {
  const auto& value = present(parent, key);
  if (!value.is_boolean()) mistyped(key, "true or false");
  return value.get<bool>();
}

// The parser stores 7 as unsigned, -5 as signed and 85.0 as a float, so each storage form has its
// own branch; 85.0 is accepted as 85, while 85.5 is refused.
int64_t integer(const nlohmann::json& parent, const char* key) {
  const auto& value = present(parent, key);
  // The library's is_number_integer is also true for unsigned values, so these are excluded here
  // and range-checked below.
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<int64_t>();
  if (value.is_number_unsigned()) {
    auto u = value.get<uint64_t>();
    // A larger value, such as 9223372036854775808, leaves the branches and ends in `mistyped`.
    if (u <= static_cast<uint64_t>(INT64_MAX)) return static_cast<int64_t>(u);
  } else if (value.is_number_float()) {
    double d = value.get<double>();
    // 2^63 itself is out of range; -2^63 is the smallest value that fits.
    if (std::isfinite(d) && std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
      return static_cast<int64_t>(d);
  }
  mistyped(key, "an integer that fits 64 bits");
}

// Integers pass too, so a tempo written as 124 reads as 124.0.
double number(const nlohmann::json& parent, const char* key) {
  const auto& value = present(parent, key);
  if (!value.is_number()) mistyped(key, "a number");
  return value.get<double>();
}

} // namespace member

TrackMetadata decodeTrackMetadata(const nlohmann::json& v) {
  if (!v.is_object()) throw JsonError("Expected a JSON object for a track");
  // Filled by position, so the order must match the fields of TrackMetadata: swapping two strings
  // would still compile. Braced initialisers run left to right, so the first bad field in this
  // order is the one reported.
  return TrackMetadata{member::string(v, "song"),    member::string(v, "artist"), member::string(v, "album"),
                       member::number(v, "bpm"),     member::string(v, "key"),    member::string(v, "genre"),
                       member::integer(v, "energy"), member::string(v, "other"),  member::integer(v, "confidence")};
}

// Stops before the last field, so `library` stays empty even if the input carries a "library" key.
Recommendation decodeRecommendation(const nlohmann::json& v) {
  if (!v.is_object()) throw JsonError("Expected a JSON object for a recommendation");
  return Recommendation{member::string(v, "song"),       member::string(v, "artist"),
                        member::string(v, "album"),      member::number(v, "bpm"),
                        member::string(v, "key"),        member::string(v, "genre"),
                        member::integer(v, "energy"),    member::integer(v, "compatibilityScore"),
                        member::string(v, "explanation")};
}

Analysis decodeAnalysis(const nlohmann::json& v) {
  if (!v.is_object()) throw JsonError("Expected a JSON object for an analysis");
  Analysis analysis;
  analysis.playbackDetected = member::boolean(v, "playbackDetected");
  analysis.playbackEvidence = member::string(v, "playbackEvidence");
  // Required even when playbackDetected is false. One bad field here or in a single recommendation
  // throws and discards the whole analysis.
  analysis.currentTrack = decodeTrackMetadata(member::object(v, "currentTrack"));
  for (const auto& element : member::array(v, "recommendations"))
    analysis.recommendations.push_back(decodeRecommendation(element));
  return analysis;
}

} // namespace tunewright::json
