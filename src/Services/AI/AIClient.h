#pragma once

#include "Models/Json.h"
#include "Models/Models.h"
#include "Models/Provider.h"
#include "Platform/Cancellation.h"
#include "Platform/HttpClient.h"
#include "Platform/MainQueue.h"
#include "Platform/PlatformTexts.h"
#include "Platform/Task.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tunewright {

/// Where AIClient sends its requests and how long it waits.
struct AIClientOptions {
  static constexpr std::string_view defaultOpenAIEndpoint = "https://api.openai.com/v1/responses";
  static constexpr std::string_view defaultTinkerEndpoint =
      "https://tinker.thinkingmachines.dev/services/tinker-prod/anthropic/api/v1/messages";

  std::string openAIEndpoint{defaultOpenAIEndpoint};
  std::string tinkerEndpoint{defaultTinkerEndpoint};
  /// Bounds connecting and each silence of the provider.
  std::chrono::milliseconds requestTimeout{45'000};
  /// Bounds the whole exchange.
  std::chrono::milliseconds totalTimeout{60'000};
  /// The platform's words the prompt uses for its media session.
  PlatformTexts texts;
};

/// Which provider a request goes to, with what, and how long it may take.
struct AIProviderAccess {
  Provider provider = Provider::tinker;
  /// Sent as given; required for OpenAI and Tinker, optional for a compatible server.
  std::string apiKey;
  std::string model;
  /// A compatible server's base address ("http://127.0.0.1:11434/v1"); its
  /// requests go to base + "/chat/completions" and base + "/models".
  std::string baseUrl;
  /// A compatible server's bound of connecting, of each silence and of the
  /// whole exchange: a local model may think for a minute before its answer.
  std::chrono::milliseconds timeout{120'000};
};

/// Asks a language model for the next tracks: one POST per call to the OpenAI
/// Responses API, to Tinker's Messages API or to an OpenAI-compatible server's
/// Chat Completions API (Ollama, llama.cpp's server, LM Studio, vLLM,
/// OpenRouter, ...), no retries, no state.
///
/// The environment variables TUNEWRIGHT_OPENAI_URL and TUNEWRIGHT_TINKER_URL,
/// when set and not blank, replace the endpoints given at construction. An
/// endpoint or a compatible server's address must be https, or plain http on a
/// loopback host; any other fails the call with a TunewrightError, so an API
/// key never crosses a network in the clear.
class AIClient {
public:
  /// `queue` must outlive the client; the client must outlive its calls.
  explicit AIClient(MainQueue& queue, AIClientOptions options = {});

  const std::string& openAIEndpoint() const { return options_.openAIEndpoint; }
  const std::string& tinkerEndpoint() const { return options_.tinkerEndpoint; }

  /// The validated analysis for `current`, which replaces whatever current
  /// track the model reported. Resumes on the main queue. Fails with
  /// TunewrightError (code 1 for the client's checks and the answer's faults,
  /// the HTTP status for a rejected request), JsonError for an unreadable
  /// answer, HttpError for an exchange without an answer, or CancelledError
  /// when `token` is cancelled (which aborts the exchange). `libraryChoices`
  /// go into the prompt as the DJ's own tracks to choose from.
  Task<Analysis> recommend(AIProviderAccess access, TrackMetadata current, std::string source, double bpmTolerance,
                           int64_t recommendationCount, CancellationToken token = {},
                           std::vector<Recommendation> libraryChoices = {});
  /// The same with the provider chosen by the model's name.
  Task<Analysis> recommend(std::string apiKey, std::string model, TrackMetadata current, std::string source,
                           double bpmTolerance, int64_t recommendationCount, CancellationToken token = {},
                           std::vector<Recommendation> libraryChoices = {});

  /// A compatible server's models (GET base + "/models"), in its order; fails
  /// like `recommend` or with the reason the answer holds no list.
  Task<std::vector<std::string>> listModels(AIProviderAccess access, CancellationToken token = {});
  /// One tiny chat completion with the access's model; what it said, as one
  /// short plain line. For the settings' test of a compatible server.
  Task<std::string> tryCompletion(AIProviderAccess access, CancellationToken token = {});

  /// The compatible server's address for `path` ("/chat/completions") below
  /// its base: blanks and trailing slashes dropped, a base pasted with the
  /// path already on it taken as its base. Throws TunewrightError when the
  /// base is empty, not a URL, or plain http to another computer.
  static std::string compatibleUrl(std::string_view baseUrl, std::string_view path);

private:
  using Headers = std::vector<std::pair<std::string, std::string>>;

  Task<Analysis> requestOpenAI(std::string apiKey, std::string model, std::string prompt, int64_t recommendationCount,
                               CancellationToken token);
  Task<Analysis> requestTinker(std::string apiKey, std::string model, std::string prompt, int64_t recommendationCount,
                               CancellationToken token);
  Task<Analysis> requestCompatible(AIProviderAccess access, std::string prompt, int64_t recommendationCount,
                                   CancellationToken token);
  /// The body of a 2xx answer to a POST of `body` as compact JSON (no body:
  /// a GET); the client's own time-outs unless `timeout` is given.
  Task<std::string> postJSON(std::string url, Headers headers, std::optional<json::Value> body, CancellationToken token,
                             std::optional<std::chrono::milliseconds> timeout = {});

  AIClientOptions options_;
  HttpClient session_;
};

} // namespace tunewright
