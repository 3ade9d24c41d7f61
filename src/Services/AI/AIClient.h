#pragma once

#include "Models/Json.h"
#include "Models/Models.h"
#include "Platform/Cancellation.h"
#include "Platform/HttpClient.h"
#include "Platform/MainQueue.h"
#include "Platform/PlatformTexts.h"
#include "Platform/Task.h"

#include <chrono>
#include <cstdint>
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

/// Asks a language model for the next tracks: one POST per call to the OpenAI
/// Responses API (models whose trimmed, lower-cased name begins with "gpt-")
/// or to Tinker's Messages API (every other model), no retries, no state.
///
/// The environment variables TUNEWRIGHT_OPENAI_URL and TUNEWRIGHT_TINKER_URL,
/// when set and not blank, replace the endpoints given at construction. An
/// endpoint must be https, or plain http on a loopback host; any other fails
/// the call with a TunewrightError, so an API key never crosses a network in
/// the clear.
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
  Task<Analysis> recommend(std::string apiKey, std::string model, TrackMetadata current, std::string source,
                           double bpmTolerance, int64_t recommendationCount, CancellationToken token = {},
                           std::vector<Recommendation> libraryChoices = {});

private:
  using Headers = std::vector<std::pair<std::string, std::string>>;

  Task<Analysis> requestOpenAI(std::string apiKey, std::string model, std::string prompt, int64_t recommendationCount,
                               CancellationToken token);
  Task<Analysis> requestTinker(std::string apiKey, std::string model, std::string prompt, int64_t recommendationCount,
                               CancellationToken token);
  /// The body of a 2xx answer to a POST of `body` as compact JSON.
  Task<std::string> postJSON(std::string url, Headers headers, json::Value body, CancellationToken token);

  AIClientOptions options_;
  HttpClient session_;
};

} // namespace tunewright
