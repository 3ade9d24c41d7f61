// The OpenAI-compatible provider against a real HTTP server on loopback that
// answers as Ollama, llama.cpp's server and OpenRouter do.
#include "Services/AI/AIClient.h"

#include "AnswerSamples.h"
#include "Models/TunewrightError.h"
#include "Platform/ManualMainQueue.h"
#include "Services/AI/Prompt.h"
#include "Services/AI/ToolSchema.h"
#include "support/LoopbackHttpServer.h"
#include "support/RecommendationReplies.h"

#include <gtest/gtest.h>

#include <optional>

using namespace std::chrono_literals;

namespace tunewright {
namespace {

using testing::ChatForm;
using testing::LoopbackHttpServer;
using testing::sampleTrack;

// Fixture that runs the client against a server on this machine. Tests register their answers on
// the server, start it and then make their calls. The client is built from the queue, so the queue
// must be declared before it; members are destroyed in reverse order, which ends the client while
// queue and server still exist.
class CompatibleClientTest : public ::testing::Test {
protected:
  // The base address comes from the fixture's server. Tests that need another endpoint overwrite
  // baseUrl afterwards. The 10 s bound keeps a hanging call from holding up the run.
  AIProviderAccess access(std::string apiKey = "") const {
    AIProviderAccess a;
    a.provider = Provider::compatible;
    a.apiKey = std::move(apiKey);
    a.model = "llama3.2:3b";
    a.baseUrl = server.url("/v1");
    a.timeout = 10s;
    return a;
  }

  // Turns the asynchronous task into a plain call: the callback moves the result into a local
  // variable captured by reference, and the queue is pumped here until that has happened. Once
  // this returns, the request is over and its outcome is settled.
  template <typename T> Outcome<T> run(Task<T> task) {
    std::optional<Outcome<T>> outcome;
    spawn<T>(queue, std::move(task), [&](Outcome<T> result) { outcome.emplace(std::move(result)); });
    EXPECT_TRUE(queue.runUntil([&] { return outcome.has_value(); }));
    return std::move(*outcome);
  }

  // Track, source application and tolerance 8 are fixed here; a test that rebuilds the prompt for
  // comparison has to pass the same values to userPrompt.
  Outcome<Analysis> recommend(AIProviderAccess a, int64_t count = 5) {
    return run(client.recommend(std::move(a), sampleTrack(), "Mixxx", 8, count));
  }

  // Gives a failure as text so that tests can compare it with one string. The stored exception has
  // to be rethrown to learn its type. An HttpError gets its kind as a prefix, and each kind other
  // than timeout reads as "transport: "; other exceptions give their bare message.
  template <typename T> static std::string failureOf(const Outcome<T>& outcome) {
    if (outcome.hasValue()) return "no failure";
    try {
      std::rethrow_exception(outcome.error());
    } catch (const HttpError& error) {
      return std::string(error.kind() == HttpError::Kind::timeout ? "timeout: " : "transport: ") + error.what();
    } catch (const std::exception& error) {
      return error.what();
    }
  }

  ManualMainQueue queue;
  LoopbackHttpServer server;
  AIClient client{queue};
};

TEST_F(CompatibleClientTest, PostsChatCompletionsWithTheToolForcedAndNoKeyOnLoopback) {
  server.answer("POST", "/v1/chat/completions", 200, testing::chatReply(testing::sampleAnalysis(5)));
  server.start();
  auto outcome = recommend(access());
  ASSERT_TRUE(outcome.hasValue()) << failureOf(outcome);
  EXPECT_EQ(outcome.value().recommendations.size(), 5u);
  EXPECT_EQ(outcome.value().currentTrack.song, "Strobe"); // the supplied track, not the model's

  const auto received = server.received();
  ASSERT_EQ(received.size(), 1u);
  // The access has an empty key, and then the header must be absent altogether, not sent with an
  // empty token.
  EXPECT_EQ(received[0].headerCount("Authorization"), 0u);
  EXPECT_EQ(received[0].header("content-type"), "application/json");
  // The tool comes in the program's own JSON type, so its parts are dumped and parsed again below
  // to compare them with nlohmann values.
  const json::Value tool = analysisTool(5);
  const nlohmann::json expected = {
      {"model", "llama3.2:3b"},
      {"messages",
       {{{"role", "system"}, {"content", AIPrompt::compatibleSystemText}},
        {{"role", "user"}, {"content", AIPrompt::userPrompt(sampleTrack(), "Mixxx", 8, 5)}}}},
      {"tools",
       {{{"type", "function"},
         {"function",
          {{"name", "submit_dj_analysis"},
           {"description", nlohmann::json::parse(tool["description"].dump())},
           {"parameters", nlohmann::json::parse(strictObjectSchema(tool["input_schema"]).dump())},
           {"strict", true}}}}}},
      {"tool_choice", {{"type", "function"}, {"function", {{"name", "submit_dj_analysis"}}}}},
      {"max_tokens", 3000},
      {"temperature", 0.1},
      {"stream", false}};
  // Both sides are compared as parsed JSON: the order of keys does not matter, but a missing,
  // additional or changed field fails the test.
  EXPECT_EQ(nlohmann::json::parse(received[0].body), expected);
}

// Ollama and OpenRouter call the tool; llama.cpp's server without tool support
// and reasoning models write the JSON as text; all of it is an answer.
TEST_F(CompatibleClientTest, EveryFormOfAnswerGivesTheRecommendations) {
  // The handler captures this variable by reference and reads it when a request arrives. Changing
  // it between calls is enough to switch the form, because recommend returns only after its
  // request has ended.
  ChatForm form = ChatForm::toolCall;
  server.handle("POST", "/v1/chat/completions", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(testing::chatReply(testing::sampleAnalysis(4), form), "application/json");
  });
  server.start();
  for (ChatForm each :
       {ChatForm::toolCall, ChatForm::toolCallObject, ChatForm::fencedContent, ChatForm::thinkingContent}) {
    form = each;
    auto outcome = recommend(access());
    ASSERT_TRUE(outcome.hasValue()) << int(each) << ": " << failureOf(outcome);
    EXPECT_EQ(outcome.value().recommendations.size(), 4u) << int(each); // 4 of 5 is still an answer
  }
}

TEST_F(CompatibleClientTest, AKeyWhenGivenIsSentAsABearerToken) {
  server.answer("POST", "/api/v1/chat/completions", 200, testing::chatReply(testing::sampleAnalysis(5)));
  server.start();
  AIProviderAccess openRouter = access("sk-or-v1-test");
  // The trailing slash is deliberate: the answer is registered for /api/v1/chat/completions, so a
  // doubled slash in the joined path would miss it.
  openRouter.baseUrl = server.url("/api/v1/");
  ASSERT_TRUE(recommend(openRouter).hasValue());
  EXPECT_EQ(server.received()[0].header("Authorization"), "Bearer sk-or-v1-test");
}

TEST_F(CompatibleClientTest, ErrorAnswersFailWithTheServersOwnWords) {
  struct Case {
    int status;
    std::string body;
    std::string failure;
  };
  // An HTTP error status is put in front of the server's message, as in "request failed with
  // status 402: ...". An error object inside a 200 has no failing status to tell, so its message
  // stands alone.
  const Case cases[] = {
      // OpenRouter without credits
      {402, R"({"error":{"code":402,"message":"Insufficient credits. Add more using https://openrouter.ai/credits"}})",
       "request failed with status 402: Insufficient credits. Add more using https://openrouter.ai/credits"},
      // Ollama without the model
      {404, R"({"error":{"message":"model \"llama3.2:3b\" not found, try pulling it first","type":"api_error"}})",
       R"(request failed with status 404: model "llama3.2:3b" not found, try pulling it first)"},
      // llama.cpp's server started without --jinja
      {500, R"({"error":{"code":500,"message":"tools param requires --jinja flag","type":"server_error"}})",
       "request failed with status 500: tools param requires --jinja flag"},
      // OpenRouter's upstream failing inside a 200
      {200, R"({"error":{"message":"Provider returned error","code":502}})", "Provider returned error"},
  };
  // Index of the case to serve, shared with the handler. It stays in step with the loop below only
  // while each recommend call sends exactly one request; a retry would already take the next case.
  size_t served = 0;
  server.handle("POST", "/v1/chat/completions", [&](const httplib::Request&, httplib::Response& response) {
    response.status = cases[served].status;
    // The index moves on here, after the status was read, so that status and body come from the
    // same case.
    response.set_content(cases[served++].body, "application/json");
  });
  server.start();
  for (const auto& c : cases) EXPECT_EQ(failureOf(recommend(access())), c.failure);
}

// The server is not started in this test: each failure has to come from checking the address. A
// blank address counts as not set, plain http to another machine is refused, and a bare word is no
// URL.
TEST_F(CompatibleClientTest, TheAddressIsCheckedBeforeAnythingIsSent) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "The OpenAI-compatible server's address is not set (Settings, or tunewright config set compatibleBaseUrl "
           "http://127.0.0.1:11434/v1)"},
      {"  ", "The OpenAI-compatible server's address is not set (Settings, or tunewright config set compatibleBaseUrl "
             "http://127.0.0.1:11434/v1)"},
      {"http://192.168.1.20:11434/v1", "the OpenAI-compatible endpoint must use https; plain http is allowed only for "
                                       "this computer (localhost, 127.0.0.1, ::1)"},
      {"ollama", "the OpenAI-compatible endpoint is not a valid URL"},
  };
  for (const auto& [base, failure] : cases) {
    AIProviderAccess a = access();
    a.baseUrl = base;
    EXPECT_EQ(failureOf(recommend(a)), failure) << base;
  }
}

TEST_F(CompatibleClientTest, AnAddressPastedWithItsPathOrSlashesReachesTheSameEndpoint) {
  server.answer("POST", "/v1/chat/completions", 200, testing::chatReply(testing::sampleAnalysis(5)));
  server.start();
  // Surrounding blanks, a trailing slash and an endpoint path already present are all removed
  // before the wanted path is added. Even an address ending in /models leads to /chat/completions.
  for (const std::string& base : {server.url("/v1"), " " + server.url("/v1/") + "\n",
                                  server.url("/v1/chat/completions"), server.url("/v1/models")})
    EXPECT_EQ(AIClient::compatibleUrl(base, "/chat/completions"), server.url("/v1/chat/completions")) << base;
  EXPECT_EQ(AIClient::compatibleUrl("http://localhost:8080/v1//", "/models"), "http://localhost:8080/v1/models");
}

// A local model may think for a long time: the access's own bound, not the hosted 45 s.
TEST_F(CompatibleClientTest, EndsAtItsOwnTimeout) {
  testing::SilentPort silent;
  AIProviderAccess a = access();
  a.baseUrl = silent.url("/v1");
  // Far below the fixture's 10 s, so the test ends quickly and shows that the access's value is
  // the one applied.
  a.timeout = 300ms;
  const std::string failure = failureOf(recommend(a));
  // The prefix comes from failureOf and tells a real timeout from a refused or broken connection,
  // which would read "transport: ".
  EXPECT_TRUE(failure.starts_with("timeout: ")) << failure;
}

TEST_F(CompatibleClientTest, ListsTheModelsAndTriesOneTinyCompletion) {
  server.answer("GET", "/v1/models", 200,
                R"({"object":"list","data":[{"id":"llama3.2:3b","object":"model"},{"id":"qwen2.5:7b"}]})");
  server.answer("POST", "/v1/chat/completions", 200,
                testing::chatCompletion({{"role", "assistant"}, {"content", "OK"}}));
  server.start();
  auto models = run(client.listModels(access()));
  ASSERT_TRUE(models.hasValue()) << failureOf(models);
  EXPECT_EQ(models.value(), (std::vector<std::string>{"llama3.2:3b", "qwen2.5:7b"}));
  auto said = run(client.tryCompletion(access()));
  ASSERT_TRUE(said.hasValue()) << failureOf(said);
  EXPECT_EQ(said.value(), "OK");

  const auto received = server.received();
  // One request for each of the two calls. They ran one after the other, so the first entry is the
  // listing and the second the completion.
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].method, "GET");
  const auto tiny = nlohmann::json::parse(received[1].body);
  EXPECT_EQ(tiny["model"], "llama3.2:3b");
  // The trial only asks for a few words, so it sends no tool and allows at most 16 tokens for the
  // answer.
  EXPECT_FALSE(tiny.contains("tools"));
  EXPECT_LE(tiny["max_tokens"].get<int>(), 16);
}

} // namespace
} // namespace tunewright
