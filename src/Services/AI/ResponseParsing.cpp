/*
 * Reads provider answers in stages: parse the JSON, surface a provider error, find the tool call,
 * decode its arguments and validate the result. The OpenAI reader gets arguments as a string of
 * JSON and tries further calls when one does not decode. The Tinker reader gets them as a JSON
 * value and falls back to text blocks when there is no usable tool call. AIClient also uses the
 * error reader for rejected requests, so both paths shorten messages alike.
 */
#include "Services/AI/ResponseParsing.h"

#include "Models/Json.h"
#include "Models/Text.h"
#include "Models/TunewrightError.h"
#include "Services/AI/AnalysisValidation.h"
#include "Services/AI/ToolSchema.h"

#include <optional>
#include <string>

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

// The provider's {"error": {"message": "..."}} as plain text of one line, or nothing.
std::optional<std::string> errorMessageOf(const nlohmann::json& root) {
  if (!root.is_object()) return std::nullopt;
  auto error = root.find("error");
  if (error == root.end() || !error->is_object()) return std::nullopt;
  const std::string* message = stringMember(*error, "message");
  if (!message) return std::nullopt;
  std::string shown = text::trimmed(text::printable(*message));
  if (shown.size() > longestProviderMessage) {
    // The limit counts bytes, so the cut may fall inside a UTF-8 character. If a three-byte
    // character fills bytes 299 to 301, byte 300 is a continuation byte and the cut steps back to
    // 299. The ellipsis then adds three bytes of its own.
    size_t cut = longestProviderMessage;
    while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80) --cut; // whole characters only
    shown = text::trimmed(shown.substr(0, cut)) + "\u2026";
  }
  return shown;
}

// A provider's {"error": {"message": "..."}} ends the reading with its message.
void throwProviderError(const nlohmann::json& root) {
  // Only an error object with a string message throws; "error": null, as in a successful Responses
  // answer, passes.
  if (auto message = errorMessageOf(root)) throw TunewrightError(*message);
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

std::string providerErrorMessage(std::string_view body) {
  try {
    return errorMessageOf(json::parse(body)).value_or("");
  } catch (const JsonError&) {
    // Error bodies may be HTML or empty; the caller then reports the status alone.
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
