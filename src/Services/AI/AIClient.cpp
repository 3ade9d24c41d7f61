/*
 * Turns a playing track into one request to an AI provider and the provider's answer into an
 * Analysis. recommend() checks its input, builds the prompt and hands it to one of three request
 * coroutines, each with its own body format, headers and parser. All traffic goes through
 * postJSON(), which throws on a non-2xx status, so the parsers see only successful answers. Each
 * URL passes requireSafeEndpoint() before a request carries a key to it. The model listing and the
 * trial completion use the compatible server's URL and header helpers but skip the analysis tool.
 */
#include "Services/AI/AIClient.h"

#include "Models/Provider.h"
#include "Models/Text.h"
#include "Models/TunewrightError.h"
#include "Platform/Url.h"
#include "Services/AI/Prompt.h"
#include "Services/AI/ResponseParsing.h"
#include "Services/AI/ToolSchema.h"
#include "Services/Audio/CamelotKey.h"

#include <algorithm>
#include <cstdlib>

namespace tunewright {
namespace {

// An unset or blank variable leaves the endpoint as it was; otherwise the trimmed value replaces
// it whole, path included, since nothing is appended to it later.
void overrideFromEnvironment(std::string& endpoint, const char* variable) {
  const char* value = std::getenv(variable);
  if (!value) return;
  std::string trimmed = text::trimmed(value);
  if (!trimmed.empty()) endpoint = std::move(trimmed);
}

// The API key travels in a header, so plain http is accepted only where the request stays on this
// machine: http to localhost passes, http to another host throws. Call it before the request is
// built; it throws instead of returning a verdict.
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

// The result is already the full message list: an array of one user message whose content is an
// array of one part. Only the part's type differs between the callers' formats, "text" for Tinker
// and "input_text" for OpenAI.
json::Value userMessage(const char* contentType, const std::string& prompt) {
  json::Value content = json::Value::object();
  content["type"] = contentType;
  content["text"] = prompt;
  json::Value message = json::Value::object();
  message["role"] = "user";
  message["content"] = json::Value::array({content});
  return json::Value::array({message});
}

// Names the one tool the model must call, so the answer comes as tool arguments and not as free
// prose. The name sits beside the type here; chatBody() needs it nested one level deeper and
// builds its own.
json::Value namedChoice(const char* type) {
  json::Value choice = json::Value::object();
  choice["type"] = type;
  choice["name"] = ToolSchema::toolName;
  return choice;
}

// The tool goes in as analysisTool() builds it, with its schema under "input_schema"; the other
// two bodies have to rearrange it. The system text has a field of its own and is not part of the
// messages.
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
  // The iterator points into `tool`, which therefore has to stay a live local until the schema is
  // copied. The schema moves from "input_schema" to "parameters" and goes through
  // strictObjectSchema() because "strict" is set below; without a schema, an empty object stands
  // in.
  auto schema = tool.find("input_schema");
  json::Value function = json::Value::object();
  function["type"] = "function";
  function["name"] = tool["name"];
  function["description"] = tool["description"];
  function["parameters"] = schema != tool.end() ? strictObjectSchema(*schema) : json::Value::object();
  function["strict"] = true;

  json::Value body = json::Value::object();
  body["model"] = model;
  body["instructions"] = AIPrompt::systemText;
  body["input"] = userMessage("input_text", prompt);
  body["tools"] = json::Value::array({function});
  body["tool_choice"] = namedChoice("function");
  body["max_output_tokens"] = 3000;
  return body;
}

json::Value chatMessage(const char* role, std::string_view content) {
  json::Value message = json::Value::object();
  message["role"] = role;
  message["content"] = std::string(content);
  return message;
}

// Chat Completions with the tool forced; a server that ignores tools is still told the answer's form.
json::Value chatBody(const std::string& model, const std::string& prompt, int64_t recommendationCount) {
  const json::Value tool = analysisTool(recommendationCount);
  auto schema = tool.find("input_schema");
  json::Value function = json::Value::object();
  function["name"] = tool["name"];
  function["description"] = tool["description"];
  function["parameters"] = schema != tool.end() ? strictObjectSchema(*schema) : json::Value::object();
  function["strict"] = true;
  // Chat Completions wants the function's details nested under "function", where openAIBody() puts
  // them next to the type. The forced choice below is nested the same way.
  json::Value wrapped = json::Value::object();
  wrapped["type"] = "function";
  wrapped["function"] = std::move(function);

  json::Value forced = json::Value::object();
  forced["name"] = ToolSchema::toolName;
  json::Value choice = json::Value::object();
  choice["type"] = "function";
  choice["function"] = std::move(forced);

  json::Value body = json::Value::object();
  body["model"] = model;
  body["messages"] =
      json::Value::array({chatMessage("system", AIPrompt::compatibleSystemText), chatMessage("user", prompt)});
  body["tools"] = json::Value::array({std::move(wrapped)});
  body["tool_choice"] = std::move(choice);
  body["max_tokens"] = 3000;
  body["temperature"] = 0.1;
  // postJSON() hands over one complete body and the parser reads it as a whole, so the server must
  // not send the answer in pieces.
  body["stream"] = false;
  return body;
}

// A blank key leaves the Authorization header out altogether, so a server that needs no key is not
// sent an empty bearer token.
std::vector<std::pair<std::string, std::string>> compatibleHeaders(const std::string& apiKey) {
  std::vector<std::pair<std::string, std::string>> headers{{"content-type", "application/json"}};
  if (!text::trimmed(apiKey).empty()) headers.emplace_back("Authorization", "Bearer " + apiKey);
  return headers;
}

} // namespace

// The environment wins over the options passed in and is read only here, so a later change to it
// has no effect on this client. The compatible server has no such override: its address comes with
// each call.
AIClient::AIClient(MainQueue& queue, AIClientOptions options) : options_(std::move(options)), session_(queue) {
  overrideFromEnvironment(options_.openAIEndpoint, "TUNEWRIGHT_OPENAI_URL");
  overrideFromEnvironment(options_.tinkerEndpoint, "TUNEWRIGHT_TINKER_URL");
}

Task<Analysis> AIClient::recommend(std::string apiKey, std::string model, TrackMetadata current, std::string source,
                                   double bpmTolerance, int64_t recommendationCount, CancellationToken token,
                                   std::vector<Recommendation> libraryChoices) {
  AIProviderAccess access;
  // The provider is derived from the model's name, so this has to come before `model` is moved
  // away.
  access.provider = providerFor(model);
  access.apiKey = std::move(apiKey);
  access.model = std::move(model);
  return recommend(std::move(access), std::move(current), std::move(source), bpmTolerance, recommendationCount,
                   std::move(token), std::move(libraryChoices));
}

// The reader has validated the answer; the supplied track replaces the model's
// own and needs no second check: it was checked before the request.
Task<Analysis> AIClient::recommend(AIProviderAccess access, TrackMetadata current, std::string source,
                                   double bpmTolerance, int64_t recommendationCount, CancellationToken token,
                                   std::vector<Recommendation> libraryChoices) {
  // A server on this computer usually needs no key.
  if (access.provider != Provider::compatible && text::trimmed(access.apiKey).empty())
    throw TunewrightError("Tinker API key is not configured");
  // Blank counts as missing: a track without a name gives the model nothing to go on; one without artist still has its
  // title.
  if (text::trimmed(current.song).empty()) throw TunewrightError("current track metadata is incomplete");
  // This body is lazy, so the checks above throw when the task is awaited, not when recommend() is
  // called. `current` is only read here because it is moved into the result after the answer
  // arrives.
  std::string prompt =
      AIPrompt::userPrompt(current, source, bpmTolerance, recommendationCount, libraryChoices, options_.texts);

  // Task has no default constructor, hence the optional. Creating a request task sends nothing;
  // its body, endpoint check included, starts at the co_await below.
  std::optional<Task<Analysis>> request;
  switch (access.provider) {
  case Provider::openAI:
    request.emplace(requestOpenAI(std::move(access.apiKey), std::move(access.model), std::move(prompt),
                                  recommendationCount, std::move(token)));
    break;
  case Provider::tinker:
    request.emplace(requestTinker(std::move(access.apiKey), std::move(access.model), std::move(prompt),
                                  recommendationCount, std::move(token)));
    break;
  case Provider::compatible:
    request.emplace(requestCompatible(std::move(access), std::move(prompt), recommendationCount, std::move(token)));
    break;
  }
  Analysis analysis = co_await std::move(*request);
  if (analysis.playbackDetected) {
    analysis.currentTrack = std::move(current);
    // The supplied track did not come through the answer's parser, so its key is converted here.
    analysis.currentTrack.key = CamelotKey::toCamelot(analysis.currentTrack.key);
  }
  co_return analysis;
}

Task<Analysis> AIClient::requestOpenAI(std::string apiKey, std::string model, std::string prompt,
                                       int64_t recommendationCount, CancellationToken token) {
  requireSafeEndpoint(options_.openAIEndpoint, "OpenAI");
  // Headers and body are named locals on purpose: a braced temporary inside the co_await
  // expression would meet the GCC 12 double destruction described at Task.
  Headers headers{{"Authorization", "Bearer " + apiKey}, {"content-type", "application/json"}};
  json::Value body = openAIBody(model, prompt, recommendationCount);
  std::string answer =
      co_await postJSON(options_.openAIEndpoint, std::move(headers), std::move(body), std::move(token));
  co_return parseOpenAIResponse(answer, recommendationCount);
}

Task<Analysis> AIClient::requestTinker(std::string apiKey, std::string model, std::string prompt,
                                       int64_t recommendationCount, CancellationToken token) {
  requireSafeEndpoint(options_.tinkerEndpoint, "Tinker");
  Headers headers{{"x-api-key", apiKey}, {"anthropic-version", "2023-06-01"}, {"content-type", "application/json"}};
  json::Value body = tinkerBody(model, prompt, recommendationCount);
  std::string answer =
      co_await postJSON(options_.tinkerEndpoint, std::move(headers), std::move(body), std::move(token));
  co_return parseTinkerResponse(answer, recommendationCount);
}

Task<Analysis> AIClient::requestCompatible(AIProviderAccess access, std::string prompt, int64_t recommendationCount,
                                           CancellationToken token) {
  // compatibleUrl() also checks the endpoint, so this path has no requireSafeEndpoint() call of
  // its own.
  std::string url = compatibleUrl(access.baseUrl, "/chat/completions");
  json::Value body = chatBody(access.model, prompt, recommendationCount);
  std::string answer = co_await postJSON(std::move(url), compatibleHeaders(access.apiKey), std::move(body),
                                         std::move(token), access.timeout);
  co_return parseChatCompletionsResponse(answer, recommendationCount);
}

Task<std::vector<std::string>> AIClient::listModels(AIProviderAccess access, CancellationToken token) {
  std::string url = compatibleUrl(access.baseUrl, "/models");
  // Passing no body makes this a GET. The wait is capped at 15 seconds: an access timeout of 60
  // seconds becomes 15, one of 5 stays 5.
  std::string answer = co_await postJSON(std::move(url), compatibleHeaders(access.apiKey), std::nullopt,
                                         std::move(token), std::min(access.timeout, std::chrono::milliseconds(15'000)));
  co_return parseModelList(answer);
}

// Sends a tiny request without tools to the same URL, with the same headers and timeout as a real
// analysis. The reply's text is returned as it is, not compared with "OK".
Task<std::string> AIClient::tryCompletion(AIProviderAccess access, CancellationToken token) {
  std::string url = compatibleUrl(access.baseUrl, "/chat/completions");
  json::Value body = json::Value::object();
  body["model"] = access.model;
  body["messages"] = json::Value::array({chatMessage("user", "Answer with the single word OK.")});
  body["max_tokens"] = 16;
  body["temperature"] = 0;
  body["stream"] = false;
  std::string answer = co_await postJSON(std::move(url), compatibleHeaders(access.apiKey), std::move(body),
                                         std::move(token), access.timeout);
  co_return completionText(answer);
}

std::string AIClient::compatibleUrl(std::string_view baseUrl, std::string_view path) {
  std::string base = text::trimmed(baseUrl);
  if (base.empty())
    throw TunewrightError("The OpenAI-compatible server's address is not set (Settings, or tunewright config set "
                          "compatibleBaseUrl http://127.0.0.1:11434/v1)");
  while (!base.empty() && base.back() == '/') base.pop_back();
  // `root` is a view into `base`, so `base` must not change from here on. Users may paste a full
  // endpoint instead of the base: one ending in "/v1/chat/completions/" has lost its last slash
  // above, loses the known suffix here, and with the path "/models" ends in "/v1/models".
  std::string_view root = base;
  for (std::string_view known : {"/chat/completions", "/models"}) {
    if (text::endsWith(root, known)) root.remove_suffix(known.size());
  }
  std::string url = std::string(root) + std::string(path);
  // The finished URL is checked, not the base. A base of slashes alone has shrunk to nothing by
  // now, leaving only the path, which is rejected as not a valid URL.
  requireSafeEndpoint(url, "OpenAI-compatible");
  return url;
}

Task<std::string> AIClient::postJSON(std::string url, Headers headers, std::optional<json::Value> body,
                                     CancellationToken token, std::optional<std::chrono::milliseconds> timeout) {
  HttpRequest request;
  request.method = body ? "POST" : "GET";
  request.url = std::move(url);
  request.headers = std::move(headers);
  if (body) request.body = json::write(*body);
  // A timeout given by the caller replaces both limits; otherwise each falls back to its own
  // option.
  request.requestTimeout = timeout.value_or(options_.requestTimeout);
  request.totalTimeout = timeout.value_or(options_.totalTimeout);
  HttpResponse response = co_await session_.send(std::move(request), std::move(token));
  // The provider's own message is added when the body holds one: status 429 with "slow down" gives
  // "request failed with status 429: slow down". The status also goes into the exception as a
  // number, so callers need not read it from the text.
  if (response.status < 200 || response.status >= 300) {
    std::string message = "request failed with status " + std::to_string(response.status);
    if (const std::string said = providerErrorMessage(response.body); !said.empty()) message += ": " + said;
    throw TunewrightError(message, static_cast<int>(response.status));
  }
  // A member of a local is not moved implicitly on return; without std::move the whole body would
  // be copied.
  co_return std::move(response.body);
}

} // namespace tunewright
