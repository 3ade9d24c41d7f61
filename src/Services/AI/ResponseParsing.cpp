#include "Services/AI/ResponseParsing.h"

#include "Models/Json.h"
#include "Models/Text.h"
#include "Models/TunewrightError.h"
#include "Services/AI/AnalysisValidation.h"
#include "Services/AI/ToolSchema.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace tunewright {
namespace {

bool hasString(const nlohmann::json& object, const char* key, std::string_view expected) {
  auto it = object.find(key);
  // The type is tested before get_ref, which throws on a value that is not a string.
  return it != object.end() && it->is_string() && it->get_ref<const std::string&>() == expected;
}

// The pointer refers into `object` and is valid only while that JSON lives; null stands for a
// missing or non-string member.
const std::string* stringMember(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

constexpr size_t longestProviderMessage = 300;
constexpr const char* noJsonObject = "no valid recommendation JSON object found";

// Outside text as one line of plain text of at most `limit` bytes (whole characters).
std::string oneLine(std::string_view said, size_t limit) {
  std::string shown = text::trimmed(text::printable(said));
  if (shown.size() > limit) {
    size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80) --cut; // whole characters only
    shown = text::trimmed(shown.substr(0, cut)) + "\u2026";
  }
  return shown;
}

/// Which error forms a reader takes: the hosted APIs' {"error": {"message"}}
/// only, or also a plain {"error": "..."} and {"object": "error", "message"}
/// as local servers send them.
enum class ErrorForms { hosted, any };

// The provider's own error message as plain text of one line, or nothing.
std::optional<std::string> errorMessageOf(const nlohmann::json& root, ErrorForms forms = ErrorForms::hosted) {
  if (!root.is_object()) return std::nullopt;
  const std::string* message = nullptr;
  if (auto error = root.find("error"); error != root.end()) {
    if (error->is_object()) message = stringMember(*error, "message");
    if (error->is_string() && forms == ErrorForms::any) message = &error->get_ref<const std::string&>();
  } else if (forms == ErrorForms::any && hasString(root, "object", "error")) {
    message = stringMember(root, "message");
  }
  if (!message || text::trimmed(*message).empty()) return std::nullopt;
  return oneLine(*message, longestProviderMessage);
}

// A provider's error object ends the reading with its message.
void throwProviderError(const nlohmann::json& root, ErrorForms forms = ErrorForms::hosted) {
  if (auto message = errorMessageOf(root, forms)) throw TunewrightError(*message);
}

// The answer as JSON; one that is not JSON at all gets a sentence, not the parser's words.
nlohmann::json parseAnswer(std::string_view data, const char* provider) {
  try {
    return json::parse(data);
  } catch (const JsonError&) {
    throw TunewrightError(std::string(provider) + " sent an answer that is not JSON.");
  }
}

// The member `key` when it is an array holding only objects.
const nlohmann::json* arrayOfObjects(const nlohmann::json& root, const char* key) {
  auto it = root.find(key);
  if (it == root.end() || !it->is_array()) return nullptr;
  // One element of another type rejects the whole array, so callers can look up members without
  // testing each element. An empty array is accepted and leaves them with nothing to find.
  for (const auto& element : *it)
    if (!element.is_object()) return nullptr;
  return &*it;
}

std::optional<Analysis> decodeArguments(const std::string& arguments) {
  try {
    return json::decodeAnalysis(json::parse(arguments));
  } catch (const std::exception&) {
    // Every decoding failure becomes "no value", which lets parseOpenAIResponse() go on to the
    // next call.
    return std::nullopt;
  }
}

} // namespace

Analysis parseOpenAIResponse(std::string_view data, int64_t recommendationCount) {
  static const char* const noRecommendations = "OpenAI did not return structured recommendations";
  const nlohmann::json root = parseAnswer(data, "OpenAI");
  if (!root.is_object()) throw TunewrightError("invalid OpenAI response");
  throwProviderError(root);
  const nlohmann::json* output = arrayOfObjects(root, "output");
  if (!output) throw TunewrightError(noRecommendations);
  for (const auto& item : *output) {
    // Other output items, such as messages or reasoning, are passed over.
    if (!hasString(item, "type", "function_call") || !hasString(item, "name", ToolSchema::toolName)) continue;
    const std::string* arguments = stringMember(item, "arguments");
    if (!arguments) continue;
    // Only decoding decides whether to go on: once arguments decode, a validation failure is
    // thrown and later calls are not tried.
    if (auto analysis = decodeArguments(*arguments)) return validateAnalysis(std::move(*analysis), recommendationCount);
  }
  throw TunewrightError(noRecommendations);
}

Analysis parseTinkerResponse(std::string_view data, int64_t recommendationCount) {
  static const char* const undecodable = "decode recommendations";
  const nlohmann::json root = parseAnswer(data, "Tinker");
  if (!root.is_object()) throw TunewrightError("decode Tinker response");
  throwProviderError(root);
  const nlohmann::json* content = arrayOfObjects(root, "content");
  if (!content) throw TunewrightError(undecodable);

  for (const auto& block : *content) {
    if (!hasString(block, "type", "tool_use") || !hasString(block, "name", ToolSchema::toolName)) continue;
    auto input = block.find("input");
    // A call without input is skipped, but the first one with input is final: its decoding or
    // validation error goes to the caller and the text fallback is not used.
    if (input == block.end()) continue;
    // Decoded in place: writing the input out and reading it back would give the same value.
    return validateAnalysis(json::decodeAnalysis(*input), recommendationCount);
  }

  // The pieces are joined without a separator, since one JSON object may be spread over several
  // text blocks.
  std::string joined;
  for (const auto& block : *content)
    if (const std::string* text = stringMember(block, "text")) joined += *text;
  if (joined.empty()) throw TunewrightError(undecodable);
  std::optional<Analysis> analysis;
  try {
    analysis = parseAnalysisText(joined);
  } catch (const std::exception&) {
    throw TunewrightError(undecodable);
  }
  // Kept outside the try so that validation's own message reaches the caller instead of the fixed
  // one.
  return validateAnalysis(std::move(*analysis), recommendationCount);
}

namespace {

// A number written as text ("128", "128 BPM"), its leading number; none when it starts with none.
std::optional<double> leadingNumber(const std::string& written) {
  const std::string trimmed = text::trimmed(written);
  double value = 0;
  const auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
  if (error != std::errc() || end == trimmed.data() || !std::isfinite(value)) return std::nullopt;
  return value;
}

enum class Kind { text, number, integer };

// One member in the record's type: missing or null is empty or 0, a number
// written as text is the number, a fraction for an integer is rounded. What
// cannot be mended is left for the decoder to refuse.
void mend(nlohmann::json& object, const char* key, Kind kind) {
  nlohmann::json& value = object[key];
  if (value.is_null()) {
    value = kind == Kind::text ? nlohmann::json("") : nlohmann::json(0);
    return;
  }
  if (kind == Kind::text) {
    if (value.is_number()) value = value.dump();
    return;
  }
  std::optional<double> number;
  if (value.is_string()) number = leadingNumber(value.get<std::string>()).value_or(0.0);
  if (value.is_number_float()) number = value.get<double>();
  if (!number) return;
  if (kind == Kind::number || !std::isfinite(*number)) {
    value = std::isfinite(*number) ? *number : 0.0;
    return;
  }
  value = static_cast<int64_t>(std::clamp(std::round(*number), -1e15, 1e15));
}

void mendTrack(nlohmann::json& track, bool recommendation) {
  if (!track.is_object()) return;
  for (const char* key : {"song", "artist", "album", "key", "genre"}) mend(track, key, Kind::text);
  mend(track, "bpm", Kind::number);
  mend(track, "energy", Kind::integer);
  if (recommendation) {
    mend(track, "explanation", Kind::text);
    mend(track, "compatibilityScore", Kind::integer);
  } else {
    mend(track, "other", Kind::text);
    mend(track, "confidence", Kind::integer);
  }
}

// Small local models write a number as text, 7.5 for an integer, or leave a
// field out, where a hosted model's strict tool never would: an OpenAI-
// compatible server's answer is mended into the record's types before it is
// decoded. Playback not said is playback when recommendations came.
nlohmann::json mended(nlohmann::json analysis) {
  if (!analysis.is_object()) return analysis;
  if (!analysis.contains("recommendations") || analysis["recommendations"].is_null())
    analysis["recommendations"] = nlohmann::json::array();
  if (!analysis.contains("playbackDetected") || analysis["playbackDetected"].is_null())
    analysis["playbackDetected"] = analysis["recommendations"].is_array() && !analysis["recommendations"].empty();
  mend(analysis, "playbackEvidence", Kind::text);
  if (!analysis.contains("currentTrack") || analysis["currentTrack"].is_null())
    analysis["currentTrack"] = nlohmann::json::object();
  mendTrack(analysis["currentTrack"], false);
  if (analysis["recommendations"].is_array())
    for (auto& recommendation : analysis["recommendations"]) mendTrack(recommendation, true);
  return analysis;
}

std::optional<Analysis> decodeMended(const nlohmann::json& value) {
  try {
    return json::decodeAnalysis(mended(value));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

constexpr const char* compatibleNoRecommendations =
    "The OpenAI-compatible server did not return structured recommendations";

// A tool call's arguments: JSON text as OpenAI sends them, or the object itself as some local servers do.
std::optional<Analysis> decodeToolArguments(const nlohmann::json& function) {
  auto arguments = function.find("arguments");
  if (arguments == function.end()) return std::nullopt;
  if (!arguments->is_string()) return decodeMended(*arguments);
  try {
    return decodeMended(json::parse(arguments->get_ref<const std::string&>()));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The object a model wrote in its text, found as parseAnalysisContent says; throws its message.
nlohmann::json contentObject(std::string_view text) {
  std::string_view rest = text;
  // A reasoning model's thoughts come first, closed by </think>.
  if (const size_t thought = rest.rfind("</think>"); thought != std::string_view::npos)
    rest.remove_prefix(thought + std::string_view("</think>").size());
  if (const size_t fence = rest.find("```"); fence != std::string_view::npos) {
    std::string_view block = rest.substr(fence + 3);
    const size_t lineEnd = block.find('\n'); // past the fence's language word ("json")
    block = lineEnd == std::string_view::npos ? std::string_view() : block.substr(lineEnd + 1);
    rest = block.substr(0, block.find("```"));
  }
  const size_t open = rest.find('{');
  const size_t close = rest.rfind('}');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open)
    throw TunewrightError(noJsonObject);
  try {
    return json::parse(rest.substr(open, close - open + 1));
  } catch (const JsonError&) {
    throw TunewrightError(noJsonObject);
  }
}

// The message's text: a string, or the text parts of an array of parts.
std::string contentText(const nlohmann::json& message) {
  auto content = message.find("content");
  if (content == message.end()) return "";
  if (content->is_string()) return content->get<std::string>();
  std::string joined;
  if (content->is_array())
    for (const auto& part : *content)
      if (part.is_object())
        if (const std::string* text = stringMember(part, "text")) joined += *text;
  return joined;
}

// choices[0].message, which every answer of this API has.
const nlohmann::json& firstMessage(const nlohmann::json& root) {
  auto choices = root.find("choices");
  if (choices == root.end() || !choices->is_array() || choices->empty() || !choices->front().is_object())
    throw TunewrightError(compatibleNoRecommendations);
  auto message = choices->front().find("message");
  if (message == choices->front().end() || !message->is_object()) throw TunewrightError(compatibleNoRecommendations);
  return *message;
}

} // namespace

Analysis parseChatCompletionsResponse(std::string_view data, int64_t recommendationCount) {
  const nlohmann::json root = parseAnswer(data, "The OpenAI-compatible server");
  if (!root.is_object()) throw TunewrightError(compatibleNoRecommendations);
  throwProviderError(root, ErrorForms::any);
  const nlohmann::json& message = firstMessage(root);
  if (auto calls = message.find("tool_calls"); calls != message.end() && calls->is_array()) {
    for (const auto& call : *calls) {
      if (!call.is_object()) continue;
      auto function = call.find("function");
      if (function == call.end() || !function->is_object() || !hasString(*function, "name", ToolSchema::toolName))
        continue;
      if (auto analysis = decodeToolArguments(*function))
        return validateAnalysis(std::move(*analysis), recommendationCount);
    }
  }
  // A server without tool calling answers in the message's text.
  const std::string content = contentText(message);
  if (!text::trimmed(content).empty()) {
    std::optional<Analysis> written;
    try {
      written = decodeMended(contentObject(content));
    } catch (const TunewrightError&) {
      // not an object: said below
    }
    if (written) return validateAnalysis(std::move(*written), recommendationCount);
  }
  const auto& choice = root["choices"].front();
  if (hasString(choice, "finish_reason", "length"))
    throw TunewrightError("The model's answer reached its length limit before the recommendations were complete");
  if (!text::trimmed(content).empty())
    throw TunewrightError("The model answered without the recommendations' JSON: " + oneLine(content, 160));
  throw TunewrightError(compatibleNoRecommendations);
}

Analysis parseAnalysisContent(std::string_view text) {
  const nlohmann::json object = contentObject(text);
  try {
    return json::decodeAnalysis(object);
  } catch (const std::exception&) {
    throw TunewrightError(noJsonObject);
  }
}

std::vector<std::string> parseModelList(std::string_view data) {
  constexpr size_t mostModels = 500;
  constexpr size_t longestName = 200;
  std::vector<std::string> names;
  nlohmann::json root;
  try {
    root = json::parse(data);
  } catch (const JsonError&) {
    throw TunewrightError("The server's list of models is not JSON");
  }
  throwProviderError(root, ErrorForms::any);
  const auto list = root.is_object() ? root.find("data") : root.end();
  if (!root.is_object() || list == root.end() || !list->is_array())
    throw TunewrightError("The server's answer holds no list of models");
  for (const auto& entry : *list) {
    if (names.size() == mostModels) break;
    const std::string* id = entry.is_object() ? stringMember(entry, "id") : nullptr;
    if (!id) continue;
    std::string name = oneLine(*id, longestName);
    if (!name.empty()) names.push_back(std::move(name));
  }
  return names;
}

std::string completionText(std::string_view data) {
  const nlohmann::json root = parseAnswer(data, "The OpenAI-compatible server");
  if (!root.is_object()) throw TunewrightError(compatibleNoRecommendations);
  throwProviderError(root, ErrorForms::any);
  const nlohmann::json& message = firstMessage(root);
  std::string said = contentText(message);
  if (const size_t thought = said.rfind("</think>"); thought != std::string::npos) said.erase(0, thought + 8);
  return oneLine(said, 120);
}

std::string providerErrorMessage(std::string_view body) {
  try {
    return errorMessageOf(json::parse(body), ErrorForms::any).value_or("");
  } catch (const JsonError&) {
    return "";
  }
}

Analysis parseAnalysisText(std::string_view text) {
  static const char* const notFound = "no valid recommendation JSON object found";
  std::string body = text::trimmed(text);
  // The longer marker must go first: removing the bare fence first would leave the word "json"
  // before the object and break the parse.
  body = text::replacingAll(body, "```json", "");
  body = text::replacingAll(body, "```", "");
  Analysis analysis;
  try {
    analysis = json::decodeAnalysis(json::parse(body));
  } catch (const std::exception&) {
    throw TunewrightError(notFound);
  }
  // An empty list is acceptable only when no playback was detected.
  if (analysis.playbackDetected && analysis.recommendations.empty()) throw TunewrightError(notFound);
  return analysis;
}

} // namespace tunewright
