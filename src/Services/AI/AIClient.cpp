/*
 * Turns a track and its context into one POST to a model provider and the answer back into a
 * checked analysis. recommend() builds the prompt, picks the provider from the model name and
 * awaits that provider's coroutine, which checks the endpoint, builds headers and body and passes
 * them to the shared postJSON(). The parsed answer returns to recommend(), which puts in the
 * caller's track and validates once more. The options are settled in the constructor and only read
 * afterwards.
 */
#include "Services/AI/AIClient.h"

#include "Models/Provider.h"
#include "Models/Text.h"
#include "Models/TunewrightError.h"
#include "Platform/Url.h"
#include "Services/AI/AnalysisValidation.h"
#include "Services/AI/Prompt.h"
#include "Services/AI/ResponseParsing.h"
#include "Services/AI/ToolSchema.h"

#include <cstdlib>

namespace tunewright {
namespace {

void overrideFromEnvironment(std::string& endpoint, const char* variable) {
  const char* value = std::getenv(variable);
  if (!value) return;
  std::string trimmed = text::trimmed(value);
  // A variable holding only blanks trims to nothing and leaves the configured endpoint in place.
  if (!trimmed.empty()) endpoint = std::move(trimmed);
}

void requireSafeEndpoint(const std::string& url, const std::string& provider) {
  auto parts = parseUrl(url);
  if (!parts) throw TunewrightError("the " + provider + " endpoint is not a valid URL");
  if (parts->scheme == "https") return;
  if (parts->scheme == "http" && isLoopbackHost(parts->host)) return;
  if (parts->scheme == "http")
    throw TunewrightError("the " + provider +
                          " endpoint must use https; plain http is allowed only for this computer (localhost, "
                          "127.0.0.1, ::1)");
  throw TunewrightError("the " + provider + " endpoint must be an https URL");
}

// Both providers take the same nesting, a list of one message with a list of one content part;
// only the part's type differs.
json::Value userMessage(const char* contentType, const std::string& prompt) {
  json::Value content = json::Value::object();
  content["type"] = contentType;
  content["text"] = prompt;
  json::Value message = json::Value::object();
  message["role"] = "user";
  message["content"] = json::Value::array({content});
  return json::Value::array({message});
}

// Obliges the model to call this one tool. The response readers look for the same
// ToolSchema::toolName, so the two must stay in step.
json::Value namedChoice(const char* type) {
  json::Value choice = json::Value::object();
  choice["type"] = type;
  choice["name"] = ToolSchema::toolName;
  return choice;
}

json::Value tinkerBody(const std::string& model, const std::string& prompt, int64_t recommendationCount) {
  json::Value thinking = json::Value::object();
  thinking["type"] = "disabled";
  json::Value body = json::Value::object();
  body["model"] = model;
  body["max_tokens"] = 3000;
  body["temperature"] = 0.1;
  body["system"] = AIPrompt::systemText;
  body["thinking"] = std::move(thinking);
  body["tools"] = json::Value::array({analysisTool(recommendationCount)});
  body["tool_choice"] = namedChoice("tool");
  body["messages"] = userMessage("text", prompt);
  return body;
}

json::Value openAIBody(const std::string& model, const std::string& prompt, int64_t recommendationCount) {
  const json::Value tool = analysisTool(recommendationCount);
  // The shared tool definition keeps its schema under "input_schema"; here it moves to
  // "parameters", with an empty object if it is absent.
  auto schema = tool.find("input_schema");
  json::Value function = json::Value::object();
  function["type"] = "function";
  function["name"] = tool["name"];
  function["description"] = tool["description"];
  function["parameters"] = schema != tool.end() ? strictObjectSchema(*schema) : json::Value::object();
  // Strict mode accepts only schemas that close their objects and require every property, hence
  // the strictObjectSchema() step above.
  function["strict"] = true;

  json::Value body = json::Value::object();
  body["model"] = model;
  body["instructions"] = AIPrompt::systemText;
  body["input"] = userMessage("input_text", prompt);
  body["tools"] = json::Value::array({function});
  body["tool_choice"] = namedChoice("function");
  // The limit covers the tool arguments too: if it cuts them short, their JSON no longer decodes
  // and parseOpenAIResponse() finds no recommendations.
  body["max_output_tokens"] = 3000;
  return body;
}

} // namespace

AIClient::AIClient(MainQueue& queue, AIClientOptions options) : options_(std::move(options)), session_(queue) {
  // Read once per client, so later changes to the environment do not reach it.
  overrideFromEnvironment(options_.openAIEndpoint, "TUNEWRIGHT_OPENAI_URL");
  overrideFromEnvironment(options_.tinkerEndpoint, "TUNEWRIGHT_TINKER_URL");
}

// The parameters are taken by value because the coroutine needs them after it suspends, when a
// caller's temporaries may be gone.
Task<Analysis> AIClient::recommend(std::string apiKey, std::string model, TrackMetadata current, std::string source,
                                   double bpmTolerance, int64_t recommendationCount, CancellationToken token,
                                   std::vector<Recommendation> libraryChoices) {
  if (text::trimmed(apiKey).empty()) throw TunewrightError("Tinker API key is not configured");
  if (current.song.empty() || current.artist.empty()) throw TunewrightError("current track metadata is incomplete");
  std::string prompt =
      AIPrompt::userPrompt(current, source, bpmTolerance, recommendationCount, libraryChoices, options_.texts);

  // Only the chosen branch is evaluated, so moving the same strings in both is fine.
  Task<Analysis> request =
      providerFor(model) == Provider::openAI
          ? requestOpenAI(std::move(apiKey), std::move(model), std::move(prompt), recommendationCount, std::move(token))
          : requestTinker(std::move(apiKey), std::move(model), std::move(prompt), recommendationCount,
                          std::move(token));
  Analysis analysis = co_await std::move(request);
  // The parser has already validated the answer with the model's own track. Replacing the track
  // before the second validation applies the song, artist and key rules to the caller's data; if
  // no playback was detected, validation drops this track again.
  analysis.currentTrack = std::move(current);
  co_return validateAnalysis(std::move(analysis), recommendationCount);
}

Task<Analysis> AIClient::requestOpenAI(std::string apiKey, std::string model, std::string prompt,
                                       int64_t recommendationCount, CancellationToken token) {
  requireSafeEndpoint(options_.openAIEndpoint, "OpenAI");
  Headers headers{{"Authorization", "Bearer " + apiKey}, {"content-type", "application/json"}};
  json::Value body = openAIBody(model, prompt, recommendationCount);
  std::string answer =
      co_await postJSON(options_.openAIEndpoint, std::move(headers), std::move(body), std::move(token));
  co_return parseOpenAIResponse(answer, recommendationCount);
}

Task<Analysis> AIClient::requestTinker(std::string apiKey, std::string model, std::string prompt,
                                       int64_t recommendationCount, CancellationToken token) {
  requireSafeEndpoint(options_.tinkerEndpoint, "Tinker");
  // The key travels in its own header here, not as a bearer token, and the version header belongs
  // to the Messages format.
  Headers headers{{"x-api-key", apiKey}, {"anthropic-version", "2023-06-01"}, {"content-type", "application/json"}};
  json::Value body = tinkerBody(model, prompt, recommendationCount);
  std::string answer =
      co_await postJSON(options_.tinkerEndpoint, std::move(headers), std::move(body), std::move(token));
  co_return parseTinkerResponse(answer, recommendationCount);
}

Task<std::string> AIClient::postJSON(std::string url, Headers headers, json::Value body, CancellationToken token) {
  HttpRequest request;
  request.method = "POST";
  request.url = std::move(url);
  request.headers = std::move(headers);
  request.body = json::write(body);
  // The two limits work together: with the defaults, an answer trickling in every 20 seconds never
  // reaches the 45-second silence limit but is stopped at 60 seconds.
  request.requestTimeout = options_.requestTimeout;
  request.totalTimeout = options_.totalTimeout;
  HttpResponse response = co_await session_.send(std::move(request), std::move(token));
  if (response.status < 200 || response.status >= 300) {
    std::string message = "request failed with status " + std::to_string(response.status);
    // A body without a readable provider message leaves the status alone in the text. The status
    // is also the error's code, so callers can tell a 401 from a 429.
    if (const std::string said = providerErrorMessage(response.body); !said.empty()) message += ": " + said;
    throw TunewrightError(message, static_cast<int>(response.status));
  }
  // A member of a local is not moved implicitly, so without std::move the body would be copied.
  co_return std::move(response.body);
}

} // namespace tunewright
