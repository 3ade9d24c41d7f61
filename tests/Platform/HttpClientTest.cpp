/*
 * Runs HttpClient against real loopback sockets and checks both what goes out and how each
 * exchange ends. Most tests register a route, start the server, fill an HttpRequest and pass it to
 * the fixture's exchange, which drives the manual queue until an outcome arrives. An answered
 * request is then compared with what the server recorded, while a failed one goes through
 * failureOf to recover its error type. The two cancellation tests keep the server's handler
 * blocked, so that the cancel lands in mid-exchange.
 */
#include "Platform/HttpClient.h"
#include "Platform/ManualMainQueue.h"
#include "support/LoopbackHttpServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <optional>

using namespace std::chrono_literals;
using tunewright::testing::LoopbackHttpServer;
using tunewright::testing::RefusingPort;
using tunewright::testing::SilentPort;

namespace tunewright {
namespace {

class HttpClientTest : public ::testing::Test {
protected:
  /// Sends through the asynchronous form on the manual queue and waits for the outcome.
  Outcome<HttpResponse> exchange(HttpRequest request, CancellationToken token = {}) {
    std::optional<Outcome<HttpResponse>> outcome;
    // Spawning only posts the task, so nothing is sent until runUntil drives the queue. The
    // optional stays empty until the callback fills it, and that is what the wait tests for.
    spawn<HttpResponse>(queue, client.send(std::move(request), std::move(token)),
                        [&](Outcome<HttpResponse> result) { outcome.emplace(std::move(result)); });
    EXPECT_TRUE(queue.runUntil([&] { return outcome.has_value(); }));
    return std::move(*outcome);
  }

  // The outcome holds its error as an exception pointer, so rethrowing is how the concrete type is
  // recovered. Any other type is logged as a failure and ends in a logic_error, since there is no
  // Error to return. The result is a copy and so outlives the temporary outcome that the tests
  // pass in.
  template <typename Error> static Error failureOf(const Outcome<HttpResponse>& outcome) {
    try {
      std::rethrow_exception(outcome.error());
    } catch (const Error& error) {
      return error;
    } catch (...) {
    }
    ADD_FAILURE() << "ended with " << describe(outcome.error());
    throw std::logic_error("wrong outcome");
  }

  // The client is constructed from the queue, so the queue must be declared first; it is then also
  // destroyed after the client.
  ManualMainQueue queue;
  HttpClient client{queue};
  LoopbackHttpServer server;
};

TEST_F(HttpClientTest, GetSendsItsHeadersAndReturnsStatusAndBody) {
  server.answer("GET", "/v1/linux", 200, R"({"ok":true})");
  server.start();
  HttpRequest request;
  request.url = server.url("/v1/linux");
  request.headers = {{"Accept", "application/json"}};
  auto outcome = exchange(request);
  ASSERT_TRUE(outcome.hasValue()) << describe(outcome.error());
  EXPECT_EQ(outcome.value().status, 200);
  EXPECT_EQ(outcome.value().body, R"({"ok":true})");

  auto received = server.received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].method, "GET");
  EXPECT_EQ(received[0].path, "/v1/linux");
  EXPECT_EQ(received[0].header("Accept"), "application/json");
  EXPECT_TRUE(received[0].body.empty());
}

TEST_F(HttpClientTest, PostSendsTheBodyExactlyWithoutExpectAndReturnsErrorStatusesAsAnswers) {
  server.handle("POST", "/echo", [](const httplib::Request& request, httplib::Response& response) {
    response.status = 503;
    response.set_content(request.body, "text/plain");
  });
  server.start();
  HttpRequest request;
  request.method = "POST";
  request.url = server.url("/echo");
  // Header names match regardless of case, so a default Content-Type added by libcurl beside this
  // one would raise the count below to 2.
  request.headers = {{"content-type", "application/json"}};
  request.body = std::string(100'000, 'x') + "\xff\x00 end";
  auto outcome = exchange(request);
  ASSERT_TRUE(outcome.hasValue()) << describe(outcome.error());
  // An error status is still an answer: 503 arrives as a value, and only an exchange that fails
  // becomes an error.
  EXPECT_EQ(outcome.value().status, 503);
  EXPECT_EQ(outcome.value().body, request.body);

  auto received = server.received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].method, "POST");
  EXPECT_EQ(received[0].headerCount("Content-Type"), 1u);
  EXPECT_EQ(received[0].header("Content-Type"), "application/json");
  // libcurl may add "Expect: 100-continue" to a large POST on its own and hold the body back for a
  // go-ahead.
  EXPECT_EQ(received[0].headerCount("Expect"), 0u);
}

TEST_F(HttpClientTest, NeverSendsLoopbackExchangesThroughAProxy) {
  server.answer("GET", "/direct", 200, "direct");
  server.start();
  // This address refuses connections, so a request routed through it would fail; the body "direct"
  // can only arrive over a direct connection.
  RefusingPort proxy;
  testing::ScopedEnv httpProxy("http_proxy", proxy.url().c_str());
  testing::ScopedEnv allProxy("ALL_PROXY", proxy.url().c_str());
  HttpRequest request;
  request.url = server.url("/direct");
  auto outcome = exchange(request);
  ASSERT_TRUE(outcome.hasValue()) << describe(outcome.error());
  EXPECT_EQ(outcome.value().body, "direct");
}

TEST_F(HttpClientTest, DoesNotFollowRedirects) {
  server.handle("GET", "/moved",
                [](const httplib::Request&, httplib::Response& response) { response.set_redirect("/elsewhere"); });
  // With this route in place, a client that followed the redirect would end with 200 and two
  // recorded requests instead of 302 and one.
  server.answer("GET", "/elsewhere", 200, "followed");
  server.start();
  HttpRequest request;
  request.url = server.url("/moved");
  auto outcome = exchange(request);
  ASSERT_TRUE(outcome.hasValue());
  EXPECT_EQ(outcome.value().status, 302);
  EXPECT_EQ(server.received().size(), 1u);
}

TEST_F(HttpClientTest, ASilentServerEndsInATimeout) {
  SilentPort silent;
  HttpRequest request;
  request.url = silent.url("/never");
  request.totalTimeout = 200ms;
  auto error = failureOf<HttpError>(exchange(request));
  EXPECT_EQ(error.kind(), HttpError::Kind::timeout);
  // A timeout has its own kind but still counts as a transport error, unlike tooLarge below.
  EXPECT_TRUE(error.isTransport());
  // The first letter is left out so that "Timed out" and "timed out" both match.
  EXPECT_NE(std::string(error.what()).find("imed out"), std::string::npos) << error.what();
}

TEST_F(HttpClientTest, ARefusedConnectionIsATransportErrorWithLibcurlsMessage) {
  RefusingPort refusing;
  HttpRequest request;
  request.url = refusing.url("/");
  auto error = failureOf<HttpError>(exchange(request));
  EXPECT_EQ(error.kind(), HttpError::Kind::transport);
  EXPECT_TRUE(error.isTransport());
  EXPECT_NE(std::string(error.what()).find("connect"), std::string::npos) << error.what();
}

TEST_F(HttpClientTest, RefusesRequestsItMustNotSend) {
  struct Case {
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    HttpError::Kind kind;
  };
  // A refused connection to port 1 would end as transport, so badRequest shows that the header was
  // rejected before connecting. A line break in a header name or value could otherwise turn one
  // header into two on the wire.
  const Case cases[] = {
      {"file:///etc/hostname", {}, HttpError::Kind::transport},
      {"http://127.0.0.1:1/", {{"x-api-key", "key\r\nInjected: yes"}}, HttpError::Kind::badRequest},
      {"http://127.0.0.1:1/", {{"Bad\nName", "v"}}, HttpError::Kind::badRequest},
  };
  for (const auto& c : cases) {
    HttpRequest request;
    request.url = c.url;
    request.headers = c.headers;
    auto error = failureOf<HttpError>(exchange(request));
    EXPECT_EQ(error.kind(), c.kind) << c.url << ": " << error.what();
  }
}

TEST_F(HttpClientTest, ABodyOverTheLimitFailsAsTooLargeNotAsTransport) {
  server.answer("GET", "/big", 200, std::string(5000, 'a'), "text/plain");
  server.start();
  HttpRequest request;
  request.url = server.url("/big");
  request.maxResponseBytes = 4096;
  auto error = failureOf<HttpError>(exchange(request));
  EXPECT_EQ(error.kind(), HttpError::Kind::tooLarge);
  EXPECT_FALSE(error.isTransport());
}

TEST_F(HttpClientTest, CancellingResumesTheTaskAtOnceWhileTheServerHoldsTheExchange) {
  server.handle("POST", "/slow", [&](const httplib::Request&, httplib::Response& response) {
    server.holdUntilReleased();
    response.set_content("late", "text/plain");
  });
  server.start();
  CancellationSource source;
  std::optional<Outcome<HttpResponse>> outcome;
  HttpRequest request;
  request.method = "POST";
  request.url = server.url("/slow");
  spawn<HttpResponse>(queue, client.send(request, source.token()),
                      [&](Outcome<HttpResponse> result) { outcome.emplace(std::move(result)); });
  queue.runUntilIdle();
  // Cancelling before the handler is held could stop the request before it reached the server, and
  // no exchange in flight would be tested.
  ASSERT_TRUE(server.waitForHeld());
  source.cancel();
  ASSERT_TRUE(queue.runUntil([&] { return outcome.has_value(); }));
  EXPECT_EQ(describe(outcome->error()), "cancelled");
}

TEST_F(HttpClientTest, CancellingAbortsABlockingExchangeInFlight) {
  server.handle("GET", "/slow", [&](const httplib::Request&, httplib::Response& response) {
    server.holdUntilReleased();
    response.set_content("late", "text/plain");
  });
  server.start();
  CancellationSource source;
  HttpRequest request;
  request.url = server.url("/slow");
  // The blocking form occupies its thread, so it gets one of its own. Without launch::async the
  // call could be deferred until get, and waitForHeld would wait for a request that nobody had
  // sent.
  auto pending = std::async(std::launch::async, [&] { return HttpClient::sendBlocking(request, source.token()); });
  ASSERT_TRUE(server.waitForHeld());
  source.cancel();
  EXPECT_THROW(pending.get(), CancelledError); // returns while the server still holds the answer
}

} // namespace
} // namespace tunewright
