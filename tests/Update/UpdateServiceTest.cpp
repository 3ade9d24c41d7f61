/*
 * Checks how the program asks a version server for a newer release and what it makes of the
 * answer. Most tests start a loopback server, build a service with serviceFor() and compare the
 * whole result of check() with one made by found() or nothing(). An unusable answer gives an empty
 * result, and a server that cannot be reached gives the same with the offline flag set. The rest
 * covers where the endpoint comes from and how versions compare. The environment variable outranks
 * the built-in endpoint, so tests control it whenever they create a service.
 */
#include "Services/Update/UpdateService.h"

#include "support/LoopbackHttpServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tunewright {

// GoogleTest looks this up in the namespace of the type, so it stays outside the unnamed one. A
// failed comparison then prints readable JSON.
void PrintTo(const UpdateInfo& info, std::ostream* out) { *out << json::toJson(info).dump(); }

namespace {

using testing::LoopbackHttpServer;
using testing::ScopedEnv;

/// A service that asks `endpoint` and believes it runs `current`; no environment override.
UpdateService serviceFor(const std::string& endpoint, std::string current = "1.3.9", std::string platform = "linux") {
  // The variable is cleared only until this function returns, so the service has to settle its
  // endpoint in the constructor and not later in check().
  ScopedEnv noOverride("TUNEWRIGHTDJ_VERSION_URL", nullptr);
  UpdateServiceOptions options;
  options.builtInEndpoint = endpoint;
  options.currentVersion = std::move(current);
  options.timeout = 2s;
  return UpdateService(std::move(platform), options);
}

// With `offline` false this means that an answer came but was of no use, or that nobody was asked.
UpdateInfo nothing(std::string current, bool offline) {
  UpdateInfo info;
  info.current = std::move(current);
  info.offline = offline;
  return info;
}

UpdateInfo found(std::string current, std::string latest, bool available) {
  return UpdateInfo{std::move(current),
                    std::move(latest),
                    available,
                    "https://example.invalid/dl",
                    "https://example.invalid/notes",
                    false};
}

// The download address has spaces around it and found() expects it without them, so each accepted
// release also tests the trimming. The version is pasted in unescaped, so a caller's "\\n" reaches
// the parser as a JSON escape.
std::string release(const std::string& version, const std::string& extra = "") {
  return R"({"ok":true,"platform":"linux","version":")" + version +
         R"(","download_url":" https://example.invalid/dl ","release_notes_url":"https://example.invalid/notes")" +
         extra + "}";
}

TEST(UpdateService, AsksTheVersionServerWithAnAcceptHeader) {
  LoopbackHttpServer server;
  server.answer("GET", "/v1/linux", 200, release("1.4.0"));
  server.start();
  EXPECT_EQ(serviceFor(server.url()).check(), found("1.3.9", "1.4.0", true));
  auto received = server.received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].method, "GET");
  EXPECT_EQ(received[0].path, "/v1/linux");
  EXPECT_EQ(received[0].header("Accept"), "application/json");
  EXPECT_TRUE(received[0].body.empty());
}

TEST(UpdateService, JudgesEachAnswer) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::string current;
    UpdateInfo expected;
  };
  // 100,000 nested arrays: the service has to turn them down without exhausting the stack.
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  // An offered version needs exactly three integers that fit 64 bits; "1.4" is refused here
  // although compareVersions() would take it. Signs are allowed, so "+1.-2.3" is read, but it is
  // older than 1.0.0 because -2 is below 0. A running "2.0.0-beta" counts as 2.0.0, so the release
  // 2.0.0 is not newer.
  const Case cases[] = {
      {"newer", 200, release("1.4.0"), "1.3.9", found("1.3.9", "1.4.0", true)},
      {"same", 200, release("1.4.0"), "1.4.0", found("1.4.0", "1.4.0", false)},
      {"numeric, not textual", 200, release("1.9.9"), "1.10.0", found("1.10.0", "1.9.9", false)},
      {"numeric upward", 200, release("1.10.0"), "1.9.9", found("1.9.9", "1.10.0", true)},
      {"trimmed version", 200, release(" 2.0.0\\n"), "1.0.0", found("1.0.0", "2.0.0", true)},
      {"signed pieces", 200, release("+1.-2.3"), "1.0.0", found("1.0.0", "+1.-2.3", false)},
      {"suffix on the running version", 200, release("2.0.0"), "2.0.0-beta", found("2.0.0-beta", "2.0.0", false)},
      {"two pieces", 200, release("1.4"), "1.3.9", nothing("1.3.9", false)},
      {"an empty piece", 200, release("1..4"), "1.3.9", nothing("1.3.9", false)},
      {"four pieces", 200, release("1.4.0.1"), "1.3.9", nothing("1.3.9", false)},
      {"a letter", 200, release("v1.4.0"), "1.3.9", nothing("1.3.9", false)},
      {"too big", 200, release("99999999999999999999.0.0"), "1.3.9", nothing("1.3.9", false)},
      {"empty version", 200, release(""), "1.3.9", nothing("1.3.9", false)},
      {"503 with JSON", 503, release("1.4.0"), "1.3.9", nothing("1.3.9", false)},
      {"ok missing", 200, R"({"version":"1.4.0"})", "1.3.9", nothing("1.3.9", false)},
      {"ok false", 200, R"({"ok":false,"error":"unknown_platform","message":"No such platform"})", "1.3.9",
       nothing("1.3.9", false)},
      {"ok as text", 200, R"({"ok":"true","version":"1.4.0"})", "1.3.9", nothing("1.3.9", false)},
      {"version as number", 200, R"({"ok":true,"version":1.4})", "1.3.9", nothing("1.3.9", false)},
      {"null members", 200, R"({"ok":true,"version":"1.4.0","download_url":null,"message":null})", "1.3.9",
       UpdateInfo{"1.3.9", "1.4.0", true, "", "", false}},
      {"not JSON", 200, "<html>maintenance</html>", "1.3.9", nothing("1.3.9", false)},
      {"an array", 200, "[]", "1.3.9", nothing("1.3.9", false)},
      {"truncated", 200, release("1.4.0").substr(0, 20), "1.3.9", nothing("1.3.9", false)},
      {"invalid UTF-8", 200, "{\"ok\":true,\"version\":\"1.4.0\xff\"}", "1.3.9", nothing("1.3.9", false)},
      {"deeply nested", 200, deep, "1.3.9", nothing("1.3.9", false)},
      {"enormous", 200, R"({"ok":true,"message":")" + std::string(2 << 20, 'x') + R"(","version":"1.4.0"})", "1.3.9",
       nothing("1.3.9", false)},
  };
  size_t served = 0;
  LoopbackHttpServer server;
  // Answers go out by position, one per request. A check that asked twice or not at all would
  // shift the later cases, and the count at the end would show it.
  server.handle("GET", "/v1/linux", [&](const httplib::Request&, httplib::Response& response) {
    response.status = cases[served].status;
    response.set_content(cases[served].body, "application/json");
    ++served;
  });
  server.start();
  for (const auto& c : cases) EXPECT_EQ(serviceFor(server.url(), c.current).check(), c.expected) << c.name;
  EXPECT_EQ(served, std::size(cases));
}

TEST(UpdateService, AnUnreachableServerIsOffline) {
  testing::RefusingPort refusing;
  EXPECT_EQ(serviceFor(refusing.url()).check(), nothing("1.3.9", true));

  testing::SilentPort silent;
  UpdateServiceOptions options;
  options.builtInEndpoint = silent.url();
  options.currentVersion = "1.3.9";
  // Keeps the wait for the silent server short. Running into the timeout counts as offline, just
  // like a refused connection.
  options.timeout = 200ms;
  ScopedEnv noOverride("TUNEWRIGHTDJ_VERSION_URL", nullptr);
  EXPECT_EQ(UpdateService("linux", options).check(), nothing("1.3.9", true));
}

TEST(UpdateService, ABadAddressOrNoPlatformAsksNobody) {
  LoopbackHttpServer server;
  // This path is what an empty platform would lead to. It has an answer ready, so a request sent
  // by mistake would show up as an update and in the received list.
  server.answer("GET", "/v1/", 200, release("9.9.9"));
  server.start();
  EXPECT_EQ(serviceFor(server.url(), "1.3.9", "").check(), nothing("1.3.9", false));
  // None of these is a usable http address. The result is not marked offline, because no
  // connection was tried.
  for (const char* endpoint : {"", "not an address", "ftp://127.0.0.1", "https://exa mple.invalid"})
    EXPECT_EQ(serviceFor(endpoint).check(), nothing("1.3.9", false)) << endpoint;
  EXPECT_TRUE(server.received().empty());
}

TEST(UpdateService, TheEnvironmentOverridesTheServerAndLosesItsSlashes) {
  LoopbackHttpServer server;
  server.answer("GET", "/v1/linux", 200, release("1.4.0"));
  server.start();
  UpdateServiceOptions options;
  options.builtInEndpoint = "https://unused.invalid";
  options.currentVersion = "1.3.9";
  {
    // The space, the line break and the trailing slash are all removed, otherwise the request path
    // would begin with two slashes.
    ScopedEnv variable("TUNEWRIGHTDJ_VERSION_URL", (" " + server.url("/") + "\n").c_str());
    UpdateService service("linux", options);
    EXPECT_EQ(service.endpoint(), server.url());
    EXPECT_EQ(service.check(), found("1.3.9", "1.4.0", true));
    ASSERT_EQ(server.received().size(), 1u);
    EXPECT_EQ(server.received()[0].path, "/v1/linux");
  }
  {
    // Set but empty still overrides: the built-in endpoint is not used and no check takes place.
    // Only an unset variable falls back to it.
    ScopedEnv empty("TUNEWRIGHTDJ_VERSION_URL", "");
    UpdateService service("linux", options);
    EXPECT_EQ(service.endpoint(), "");
    EXPECT_EQ(service.check(), nothing("1.3.9", false));
  }
  // Stays in force to the end of the test, so the default service below also sees its built-in
  // endpoint.
  ScopedEnv unset("TUNEWRIGHTDJ_VERSION_URL", nullptr);
  options.builtInEndpoint = "https://updates.example.invalid//";
  EXPECT_EQ(UpdateService("linux", options).endpoint(), "https://updates.example.invalid");
  UpdateService standard;
  EXPECT_EQ(standard.endpoint(), UpdateServiceOptions::defaultVersionServer);
  EXPECT_EQ(standard.platform(), "linux");
}

// Comparison is lenient where check() is strict: a missing, empty or non-numeric piece counts as
// 0, and anything after the third piece is ignored.
TEST(UpdateService, ComparesVersionsByTheirFirstThreeIntegers) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  };
  // The last pair lies at both ends of the 64-bit range, where a plain difference would overflow
  // and could turn the sign round.
  const Case cases[] = {
      {"1.10.0", "1.9.9", 1},  {"1.9.9", "1.10.0", -1},
      {"1.2", "1.2.0", 0},     {"2.0.0-beta", "2.0.0", 0},
      {"1.2.3.9", "1.2.3", 0}, {"1..2", "1.2.0", 0},
      {"", "0.0.0", 0},        {"x.y.z", "0.0.0", 0},
      {"2", "1.99.99", 1},     {"9223372036854775807.0.0", "-9223372036854775808.0.0", 1},
  };
  for (const auto& c : cases) {
    const int64_t result = UpdateService::compareVersions(c.a, c.b);
    // Reduces the result to -1, 0 or 1, since just its sign matters for these cases.
    EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " vs " << c.b;
  }
  // The size is the difference in the first piece that differs, here 5 - 2.
  EXPECT_EQ(UpdateService::compareVersions("1.5.0", "1.2.0"), 3);
}

} // namespace
} // namespace tunewright
