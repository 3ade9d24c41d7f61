// The settings' questions to an OpenAI-compatible server: which models it
// lists, and whether its model answers at all.
#include "Services/AppController.h"

#include "Models/Text.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>

namespace tunewright {
namespace {

// The draft as typed: its own address, key and model, not the saved ones.
AIProviderAccess draftAccess(AppConfig draft) {
  // Works on its own copy, so the caller's draft stays as typed; normalizing comes first because
  // the fields below are read from the result.
  normalize(draft);
  AIProviderAccess access;
  access.provider = Provider::compatible;
  access.apiKey = draft.compatibleApiKey;
  access.model = text::trimmed(draft.aiModel);
  access.baseUrl = draft.compatibleBaseUrl;
  access.timeout = std::chrono::seconds(draft.compatibleTimeoutSeconds);
  return access;
}

// Names at most three models and ends without a full stop, since testProvider appends to it: a, b,
// c and d give "The server lists 4 models (a, b, c, …)".
std::string listing(const std::vector<std::string>& models) {
  if (models.empty()) return "The server lists no models";
  std::string names;
  for (size_t i = 0; i < models.size() && i < 3; ++i) names += (i ? ", " : "") + models[i];
  if (models.size() > 3) names += ", \u2026";
  return "The server lists " + std::to_string(models.size()) + (models.size() == 1 ? " model (" : " models (") + names +
         ")";
}

// One decimal, without the unit: 1340 ms gives "1.3".
std::string seconds(std::chrono::steady_clock::duration elapsed) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f", std::chrono::duration<double>(elapsed).count());
  return buffer;
}

} // namespace

// A failure reaches the caller as the exception itself, whereas testProvider turns it into a
// message.
Task<std::vector<std::string>> AppController::listModels(AppConfig draft) {
  std::vector<std::string> models = co_await aiClient_->listModels(draftAccess(std::move(draft)));
  co_return models;
}

Task<ProviderTest> AppController::testProvider(AppConfig draft) {
  const AIProviderAccess access = draftAccess(std::move(draft));
  ProviderTest test;
  try {
    test.models = co_await aiClient_->listModels(access);
  } catch (...) {
    test.message = "The server could not be asked for its models: " + describe(std::current_exception());
    co_return test;
  }
  std::string message = listing(test.models);
  // Without a model there is nothing to try, but the list still goes back to choose from.
  if (access.model.empty()) {
    test.message = message + ". Choose one of them as the model.";
    co_return test;
  }
  // An unlisted model is only remarked on and still tried below; an empty list proves nothing, so
  // it adds no remark.
  if (!test.models.empty() && std::find(test.models.begin(), test.models.end(), access.model) == test.models.end())
    message += "; " + access.model + " is not among them";
  // Started after the listing, so the time told covers the completion alone.
  const auto started = std::chrono::steady_clock::now();
  try {
    std::string said = co_await aiClient_->tryCompletion(access);
    const std::string took = seconds(std::chrono::steady_clock::now() - started);
    // Reached only once the completion returned without throwing; an empty answer counts as
    // success too.
    test.ok = true;
    test.message = message + ". " + access.model +
                   (said.empty() ? " answered with nothing" : " answered \u201c" + said + "\u201d") + " in " + took +
                   " s. Suggestions need a model that calls tools or writes JSON.";
  } catch (...) {
    // The models listed earlier stay in the result.
    test.message = message + ". " + access.model + " did not answer: " + describe(std::current_exception());
  }
  co_return test;
}

} // namespace tunewright
