/*
 * Runs AIClient::recommend() against a loopback HTTP server and checks both what goes over the
 * wire and what comes back. A test scripts the server's answers, starts it, runs a Call through
 * the fixture's recommend(), which drives the manual queue until the outcome is in, and then reads
 * the recorded requests. Failures are compared as text through failureOf(). Tests about timeouts,
 * refused connections and endpoint rules build their own AIClientOptions instead of using the
 * fixture's.
 */
#include "Services/AI/AIClient.h"

#include "AnswerSamples.h"
#include "Models/TunewrightError.h"
#include "Platform/ManualMainQueue.h"
#include "Services/AI/Prompt.h"
#include "Services/AI/ToolSchema.h"
#include "support/LoopbackHttpServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <optional>

using namespace std::chrono_literals;

namespace tunewright {
namespace {

using testing::analysisJson;
using testing::LoopbackHttpServer;
using testing::openAIAnswer;
using testing::sampleTrack;
using testing::textBlock;
using testing::tinkerAnswer;
using testing::toolUseBlock;

constexpr const char* openAIPath = "/v1/responses";
constexpr const char* tinkerPath = "/services/tinker-prod/anthropic/api/v1/messages";

/// One recommend() call as the test wants it; every field has a usable default.
struct Call {
  // The trailing blank is deliberate input: SendsTheKeyAsGivenWithItsTrailingBlank looks for it in
  // the raw request.
  std::string apiKey = "sk-test ";
  // This name selects the Tinker endpoint, so a test that wants the OpenAI one has to set a model
  // beginning with "gpt-".
  std::string model = "thinkingmachines/Inkling";
  TrackMetadata current = sampleTrack();
  std::string source = "Mixxx";
  double bpmTolerance = 8;
  int64_t count = 3;
};

class AIClientTest : public ::testing::Test {
protected:
  // Both endpoints lead to the same server and differ in path alone, so the path of a recorded
  // request tells which provider was chosen.
  AIClientOptions loopbackOptions() {
    AIClientOptions options;
    options.openAIEndpoint = server.url(openAIPath);
    options.tinkerEndpoint = server.url(tinkerPath);
    return options;
  }

  // Starts the coroutine on the queue and keeps running that queue until the completion callback
  // has filled `outcome`. It returns only after that, so a test that has to act while the request
  // is under way must call spawn itself.
  Outcome<Analysis> recommend(AIClient& client, const Call& call, CancellationToken token = {}) {
    std::optional<Outcome<Analysis>> outcome;
    spawn<Analysis>(queue,
                    client.recommend(call.apiKey, call.model, call.current, call.source, call.bpmTolerance, call.count,
                                     std::move(token)),
                    [&](Outcome<Analysis> result) { outcome.emplace(std::move(result)); });
    EXPECT_TRUE(queue.runUntil([&] { return outcome.has_value(); }));
    return std::move(*outcome);
  }

  // Makes a new client for each call, so the cases of a loop share the server and its list of
  // requests but no client.
  Outcome<Analysis> recommend(const Call& call) {
    AIClient client(queue, loopbackOptions());
    return recommend(client, call);
  }

  /// The failure's message, prefixed with the error's kind where that matters.
  static std::string failureOf(const Outcome<Analysis>& outcome) {
    if (outcome.hasValue()) return "no failure";
    try {
      // The outcome holds its error as an exception pointer, and rethrowing is how its type is
      // recovered. Handlers are tried in order, so std::exception has to stay last or it would
      // take the types derived from it and their prefixes would be lost.
      std::rethrow_exception(outcome.error());
    } catch (const TunewrightError& error) {
      return "code " + std::to_string(error.code()) + ": " + error.what();
    } catch (const JsonError& error) {
      return std::string("JsonError: ") + error.what();
    } catch (const HttpError& error) {
      return std::string(error.kind() == HttpError::Kind::timeout ? "timeout: " : "transport: ") + error.what();
    } catch (const std::exception& error) {
      return error.what();
    }
  }

  // With no request recorded it returns a null value, so the failed count is reported without
  // indexing an empty list.
  nlohmann::json onlyRequestBody() {
    auto received = server.received();
    EXPECT_EQ(received.size(), 1u);
    return received.empty() ? nlohmann::json() : nlohmann::json::parse(received[0].body);
  }

  ManualMainQueue queue;
  LoopbackHttpServer server;
};

// Brings a json::Value into the type the expected bodies use. nlohmann::json compares objects
// without regard to member order, so the body tests fix names and values but not their sequence.
nlohmann::json asPlainJson(const json::Value& value) { return nlohmann::json::parse(value.dump()); }

TEST_F(AIClientTest, TinkerRequestCarriesTheExactHeadersAndBody) {
  // The tool call is the second block, so the client has to get past a text block to find it.
  server.answer("POST", tinkerPath, 200, tinkerAnswer({textBlock("Calling the tool."), toolUseBlock(analysisJson(3))}));
  server.start();
  Call call;
  auto outcome = recommend(call);
  ASSERT_TRUE(outcome.hasValue()) << failureOf(outcome);

  auto received = server.received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].method, "POST");
  EXPECT_EQ(received[0].path, tinkerPath);
  // The key was given as "sk-test " but is compared here without its blank, as the server's parsed
  // headers show it.
  EXPECT_EQ(received[0].header("x-api-key"), "sk-test");
  EXPECT_EQ(received[0].header("anthropic-version"), "2023-06-01");
  EXPECT_EQ(received[0].header("content-type"), "application/json");
  EXPECT_EQ(received[0].headerCount("Authorization"), 0u);

  const nlohmann::json body = nlohmann::json::parse(received[0].body);
  // The prompt is rebuilt from the defaults of Call (Mixxx, 8, 3), so a changed default must be
  // changed here and in the OpenAI test too. nlohmann reads a braced list of string-keyed pairs as
  // an object; the additional braces around the message and its content are what make them arrays.
  const nlohmann::json expected = {
      {"model", "thinkingmachines/Inkling"},
      {"max_tokens", 3000},
      {"temperature", 0.1},
      {"system", AIPrompt::systemText},
      {"thinking", {{"type", "disabled"}}},
      {"tools", nlohmann::json::array({asPlainJson(analysisTool(3))})},
      {"tool_choice", {{"type", "tool"}, {"name", "submit_dj_analysis"}}},
      {"messages",
       {{{"role", "user"},
         {"content", {{{"type", "text"}, {"text", AIPrompt::userPrompt(sampleTrack(), "Mixxx", 8, 3)}}}}}}}};
  EXPECT_EQ(body, expected);
  // Line breaks inside the prompt are escaped in JSON, so a raw one could only come from indented
  // output.
  EXPECT_EQ(received[0].body.find('\n'), std::string::npos) << "compact JSON";
}

TEST_F(AIClientTest, OpenAIRequestCarriesTheExactHeadersAndBody) {
  server.answer("POST", openAIPath, 200, openAIAnswer({analysisJson(3).dump()}));
  server.start();
  Call call;
  // The leading blank and the capitals matter only for choosing the provider; the body below must
  // carry the name exactly as given.
  call.model = " GPT-5-mini";
  call.apiKey = "sk-openai";
  auto outcome = recommend(call);
  ASSERT_TRUE(outcome.hasValue()) << failureOf(outcome);

  auto received = server.received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].method, "POST");
  EXPECT_EQ(received[0].path, openAIPath);
  EXPECT_EQ(received[0].header("Authorization"), "Bearer sk-openai");
  EXPECT_EQ(received[0].header("content-type"), "application/json");
  EXPECT_EQ(received[0].headerCount("x-api-key"), 0u);
  EXPECT_EQ(received[0].headerCount("anthropic-version"), 0u);

  // Both providers share one tool definition. For OpenAI its description is reused and its input
  // schema goes through strictObjectSchema, as the request asks for strict mode.
  const json::Value tool = analysisTool(3);
  const nlohmann::json expected = {
      {"model", " GPT-5-mini"},
      {"instructions", AIPrompt::systemText},
      {"input",
       {{{"role", "user"},
         {"content", {{{"type", "input_text"}, {"text", AIPrompt::userPrompt(sampleTrack(), "Mixxx", 8, 3)}}}}}}},
      {"tools",
       {{{"type", "function"},
         {"name", "submit_dj_analysis"},
         {"description", asPlainJson(tool["description"])},
         {"parameters", asPlainJson(strictObjectSchema(tool["input_schema"]))},
         {"strict", true}}}},
      {"tool_choice", {{"type", "function"}, {"name", "submit_dj_analysis"}}},
      {"max_output_tokens", 3000}};
  EXPECT_EQ(nlohmann::json::parse(received[0].body), expected);
}

TEST_F(AIClientTest, SendsTheKeyAsGivenWithItsTrailingBlank) {
  const std::string answer = tinkerAnswer({toolUseBlock(analysisJson(3))});
  // The raw bytes are needed because the blank at the end of a header value is not visible in the
  // parsed headers. The canned answer must state its true length, or the client would cut the body
  // short or wait for more.
  testing::RawHttpCapture capture("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                  std::to_string(answer.size()) + "\r\nConnection: close\r\n\r\n" + answer);
  AIClientOptions options;
  options.tinkerEndpoint = capture.url(tinkerPath);
  AIClient client(queue, options);
  EXPECT_TRUE(recommend(client, Call{}).hasValue());
  const std::string request = capture.request();
  EXPECT_TRUE(request.starts_with(std::string("POST ") + tinkerPath + " HTTP/1.1\r\n")) << request;
  // Matching the line breaks on both sides proves that the blank is the last character of the
  // value.
  EXPECT_NE(request.find("\r\nx-api-key: sk-test \r\n"), std::string::npos) << request;
}

TEST_F(AIClientTest, ReturnsTheValidatedAnswerWithTheSuppliedTrack) {
  server.answer("POST", openAIPath, 200, openAIAnswer({analysisJson(3).dump()}));
  server.answer("POST", tinkerPath, 200, tinkerAnswer({toolUseBlock(analysisJson(3))}));
  server.start();
  // One pass for each provider, in this order; the path checks after the loop depend on it.
  for (const char* model : {"gpt-5", "claude-like-model"}) {
    Call call;
    call.model = model;
    auto outcome = recommend(call);
    ASSERT_TRUE(outcome.hasValue()) << model << ": " << failureOf(outcome);
    TrackMetadata expectedTrack = sampleTrack();
    // The key comes back in the notation validation gives it, while the other fields must equal
    // the supplied track.
    expectedTrack.key = "8A";
    EXPECT_EQ(outcome.value().currentTrack, expectedTrack) << model;
    ASSERT_EQ(outcome.value().recommendations.size(), 3u);
    EXPECT_EQ(outcome.value().recommendations[0].key, "7B");
  }
  auto received = server.received();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].path, openAIPath);
  EXPECT_EQ(received[1].path, tinkerPath);
}

TEST_F(AIClientTest, ModelsGoToTheProviderTheirTrimmedLowerCasedNameSelects) {
  server.answer("POST", openAIPath, 200, openAIAnswer({analysisJson(3).dump()}));
  server.answer("POST", tinkerPath, 200, tinkerAnswer({toolUseBlock(analysisJson(3))}));
  server.start();
  // The trimmed, lower-cased name must begin with "gpt-". "\n GPT-5 " becomes "gpt-5" and goes to
  // OpenAI; "gpt5" lacks the hyphen, "my-gpt-model" has the prefix in the wrong place and an empty
  // name has none, so these go to Tinker.
  const std::pair<const char*, const char*> cases[] = {{"gpt-4.1", openAIPath},
                                                       {"\n GPT-5 ", openAIPath},
                                                       {"gpt5", tinkerPath},
                                                       {"my-gpt-model", tinkerPath},
                                                       {"", tinkerPath}};
  for (const auto& [model, path] : cases) {
    Call call;
    call.model = model;
    auto outcome = recommend(call);
    EXPECT_TRUE(outcome.hasValue()) << model << ": " << failureOf(outcome);
    auto received = server.received();
    ASSERT_FALSE(received.empty());
    // The server keeps the requests of all the cases so far, so the last one belongs to this case.
    EXPECT_EQ(received.back().path, path) << model;
    EXPECT_EQ(nlohmann::json::parse(received.back().body)["model"], model);
  }
}

TEST_F(AIClientTest, ChecksItsInputsBeforeSendingAnything) {
  // Both paths have a good answer ready, so an input that slipped through would succeed and be
  // counted instead of failing for some other reason.
  server.answer("POST", tinkerPath, 200, tinkerAnswer({toolUseBlock(analysisJson(3))}));
  server.answer("POST", openAIPath, 200, openAIAnswer({analysisJson(3).dump()}));
  server.start();
  struct Case {
    std::function<void(Call&)> change;
    std::string failure;
    // Compared with the total recorded since the server started, not with this case alone.
    size_t requests;
  };
  // Blank counts as missing for the key and the song alike. The rows for gpt-5 show that the
  // checks also come before sending on the OpenAI path, with the same messages.
  const Case cases[] = {
      {[](Call& c) { c.apiKey = " \n\t"; }, "code 1: Tinker API key is not configured", 0},
      {[](Call& c) {
         c.apiKey = "";
         c.model = "gpt-5";
       },
       "code 1: Tinker API key is not configured", 0},
      {[](Call& c) {
         c.current.song = "";
         c.model = "gpt-5";
       },
       "code 1: current track metadata is incomplete", 0},
      {[](Call& c) { c.current.song = " "; }, "code 1: current track metadata is incomplete", 0},
  };
  for (const auto& c : cases) {
    Call call;
    c.change(call);
    EXPECT_EQ(failureOf(recommend(call)), c.failure);
    EXPECT_EQ(server.received().size(), c.requests) << c.failure;
  }
}

// A show or a file tagged with its title alone: the model is asked all the same.
TEST_F(AIClientTest, ATrackWithoutArtistIsAskedAboutByItsTitle) {
  server.answer("POST", tinkerPath, 200, tinkerAnswer({toolUseBlock(analysisJson(3))}));
  server.start();
  Call call;
  call.current.artist = " ";
  auto outcome = recommend(call);
  ASSERT_TRUE(outcome.hasValue()) << failureOf(outcome);
  const std::string prompt = onlyRequestBody()["messages"][0]["content"][0]["text"];
  // One search across both lines fixes the wording and also that the artist follows the song
  // directly.
  EXPECT_NE(prompt.find("- Song: " + call.current.song + "\n- Artist: unknown\n"), std::string::npos) << prompt;
}

TEST_F(AIClientTest, NoPlaybackGivesAnEmptyTrackNotTheSuppliedOne) {
  // The answer still carries three recommendations; only the detection flag and the evidence
  // differ from a good one.
  nlohmann::json none = analysisJson(3);
  none["playbackDetected"] = false;
  none["playbackEvidence"] = "nothing is playing";
  server.answer("POST", tinkerPath, 200, tinkerAnswer({toolUseBlock(none)}));
  server.start();
  auto outcome = recommend(Call{});
  ASSERT_TRUE(outcome.hasValue()) << failureOf(outcome);
  // A default Analysis plus the evidence, so neither the supplied track nor the recommendations of
  // the answer may survive.
  Analysis expected;
  expected.playbackEvidence = "nothing is playing";
  EXPECT_EQ(outcome.value(), expected);
}

TEST_F(AIClientTest, RejectedAndUnreadableAnswersFailWithTheirMessages) {
  struct Case {
    int status;
    std::string body;
    std::string failure; ///< a prefix for the parser's own errors
  };
  // An error status becomes the error's code, and a message found in a JSON body is appended,
  // trimmed, with control characters replaced: the escape character turns into U+FFFD (EF BF BD)
  // while the "[31m" after it stays. A body without such a message adds nothing, and a redirect is
  // reported as a failure, not followed. Status 200 can fail as well, always with code 1 here: an
  // error object, text that is not JSON, no tool call, or an empty list.
  const Case cases[] = {
      {401, R"({"type":"error","error":{"type":"authentication_error","message":" invalid x-api-key\n"}})",
       "code 401: request failed with status 401: invalid x-api-key"},
      {401, R"({"error":{"message":"Incorrect API key \u001b[31mprovided"}})",
       "code 401: request failed with status 401: Incorrect API key \xEF\xBF\xBD[31mprovided"},
      {503, "Service Unavailable", "code 503: request failed with status 503"},
      {302, "", "code 302: request failed with status 302"},
      {200, R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})", "code 1: Overloaded"},
      {200, "<html>not json</html>", "code 1: Tinker sent an answer that is not JSON."},
      {200, tinkerAnswer({textBlock("I cannot help with that.")}), "code 1: decode recommendations"},
      {200, tinkerAnswer({toolUseBlock(analysisJson(0))}), "code 1: AI returned 0 recommendations; expected 3"},
  };
  int served = 0;
  server.handle("POST", tinkerPath, [&](const httplib::Request&, httplib::Response& response) {
    // Takes the next row for each request, so the rows line up only while every recommend() sends
    // exactly one; a retry would shift all later cases.
    const Case& c = cases[served++];
    response.status = c.status;
    response.set_content(c.body, "application/json");
  });
  server.start();
  for (const auto& c : cases) {
    const std::string failure = failureOf(recommend(Call{}));
    EXPECT_TRUE(failure.starts_with(c.failure)) << failure << " instead of " << c.failure;
  }
}

TEST_F(AIClientTest, EndsAtItsTimeoutWhenTheServerNeverAnswers) {
  testing::SilentPort silent;
  AIClientOptions options;
  options.tinkerEndpoint = silent.url(tinkerPath);
  // Kept short because the test waits for the whole of it.
  options.totalTimeout = 300ms;
  AIClient client(queue, options);
  const std::string failure = failureOf(recommend(client, Call{}));
  EXPECT_TRUE(failure.starts_with("timeout: ")) << failure;
}

TEST_F(AIClientTest, ARefusedConnectionPassesTheTransportErrorOn) {
  testing::RefusingPort refusing;
  AIClientOptions options;
  options.openAIEndpoint = refusing.url(openAIPath);
  AIClient client(queue, options);
  Call call;
  // Only the OpenAI endpoint points at the refusing port, so the model has to select it.
  call.model = "gpt-5";
  const std::string failure = failureOf(recommend(client, call));
  EXPECT_TRUE(failure.starts_with("transport: ")) << failure;
}

TEST_F(AIClientTest, CancellingTheCallerAbortsASlowAnswer) {
  server.handle("POST", tinkerPath, [&](const httplib::Request&, httplib::Response& response) {
    server.holdUntilReleased();
    response.set_content(tinkerAnswer({toolUseBlock(analysisJson(3))}), "application/json");
  });
  server.start();
  AIClient client(queue, loopbackOptions());
  CancellationSource source;
  std::optional<Outcome<Analysis>> outcome;
  Call call;
  // Spawned by hand because the fixture's recommend() would not return until the outcome is in,
  // and the cancel has to come before that.
  spawn<Analysis>(queue,
                  client.recommend(call.apiKey, call.model, call.current, call.source, call.bpmTolerance, call.count,
                                   source.token()),
                  [&](Outcome<Analysis> result) { outcome.emplace(std::move(result)); });
  // Lets the coroutine run up to its wait for the network. waitForHeld() then confirms that the
  // request has reached the handler, so the cancel hits an exchange in progress and not one that
  // has yet to start.
  queue.runUntilIdle();
  ASSERT_TRUE(server.waitForHeld());
  source.cancel();
  ASSERT_TRUE(queue.runUntil([&] { return outcome.has_value(); }));
  // No prefix: the cancellation arrives as an exception of none of the kinds failureOf() names.
  EXPECT_EQ(failureOf(*outcome), "cancelled");
}

TEST_F(AIClientTest, EndpointsMustBeHttpsOrLoopbackHttp) {
  // The host must match as a whole: 127.0.0.1.example.com merely begins like the loopback address
  // and is refused. A loopback host does not excuse another scheme, as the ftp row shows.
  const std::pair<std::string, std::string> cases[] = {
      {"not a url", "code 1: the Tinker endpoint is not a valid URL"},
      {"", "code 1: the Tinker endpoint is not a valid URL"},
      {"http://example.com/services/tinker-prod/anthropic/api/v1/messages",
       "code 1: the Tinker endpoint must use https; plain http is allowed only for this computer (localhost, "
       "127.0.0.1, ::1)"},
      {"http://127.0.0.1.example.com/v1/messages", "code 1: the Tinker endpoint must use https; plain http is allowed "
                                                   "only for this computer (localhost, 127.0.0.1, ::1)"},
      {"ftp://127.0.0.1/v1/messages", "code 1: the Tinker endpoint must be an https URL"},
  };
  for (const auto& [endpoint, failure] : cases) {
    AIClientOptions options;
    options.tinkerEndpoint = endpoint;
    // Construction accepts a bad endpoint; the failure appears in the outcome of recommend().
    AIClient client(queue, options);
    EXPECT_EQ(failureOf(recommend(client, Call{})), failure) << endpoint;
  }

  server.answer("POST", tinkerPath, 200, tinkerAnswer({toolUseBlock(analysisJson(3))}));
  server.start();
  AIClientOptions options;
  // Spelled with the host name to show that "localhost" is accepted over plain http as well as the
  // numeric address.
  options.tinkerEndpoint = "http://localhost:" + std::to_string(server.port()) + tinkerPath;
  AIClient client(queue, options);
  EXPECT_TRUE(recommend(client, Call{}).hasValue());
}

TEST_F(AIClientTest, EnvironmentOverridesReplaceTheGivenEndpointsWhenNotBlank) {
  // These defaults show only if neither override variable is set where the tests run.
  EXPECT_EQ(AIClient(queue).openAIEndpoint(), "https://api.openai.com/v1/responses");
  EXPECT_TRUE(AIClient(queue).tinkerEndpoint().starts_with("https://"));
  EXPECT_TRUE(AIClient(queue).tinkerEndpoint().ends_with(tinkerPath));

  server.answer("POST", openAIPath, 200, openAIAnswer({analysisJson(3).dump()}));
  server.start();
  {
    // The override is used without the blanks around it, whereas the blank Tinker override below
    // leaves the given endpoint in force.
    testing::ScopedEnv openAI("TUNEWRIGHT_OPENAI_URL", (" " + server.url(openAIPath) + "\n").c_str());
    testing::ScopedEnv tinker("TUNEWRIGHT_TINKER_URL", "  ");
    AIClientOptions options;
    // Names under .invalid never resolve, so the successful call at the end of this block proves
    // that the request itself went to the override.
    options.openAIEndpoint = "https://unused.invalid/v1/responses";
    options.tinkerEndpoint = "https://given.invalid/v1/messages";
    AIClient client(queue, options);
    EXPECT_EQ(client.openAIEndpoint(), server.url(openAIPath));
    EXPECT_EQ(client.tinkerEndpoint(), "https://given.invalid/v1/messages");
    Call call;
    call.model = "gpt-5";
    EXPECT_TRUE(recommend(client, call).hasValue());
  }
  testing::ScopedEnv tinker("TUNEWRIGHT_TINKER_URL", "http://10.0.0.1/v1/messages");
  AIClient client(queue);
  EXPECT_EQ(failureOf(recommend(client, Call{})),
            "code 1: the Tinker endpoint must use https; plain http is allowed only for this computer (localhost, "
            "127.0.0.1, ::1)");
}

} // namespace
} // namespace tunewright
