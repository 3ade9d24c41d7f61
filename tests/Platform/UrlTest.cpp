/*
 * Checks URL splitting and the loopback test with tables of accepted and rejected inputs.
 */
#include "Platform/Url.h"

#include <gtest/gtest.h>

namespace tunewright {
namespace {

TEST(Url, ParsesSchemeAndHostOrNothing) {
  struct Case {
    const char* url;
    std::optional<UrlParts> parts;
  };
  // The scheme comes back in lower case, the port and path are dropped, and an IPv6 host keeps its
  // brackets. A missing scheme or host, or a space in the host, gives nothing.
  const Case cases[] = {
      {"https://api.openai.com/v1/responses", UrlParts{"https", "api.openai.com"}},
      {"HTTP://127.0.0.1:8080/x", UrlParts{"http", "127.0.0.1"}},
      {"http://[::1]:9/v1/messages", UrlParts{"http", "[::1]"}},
      {"", std::nullopt},
      {"not a url", std::nullopt},
      {"/v1/responses", std::nullopt},
      {"https://", std::nullopt},
      {"https://exa mple.com/", std::nullopt},
  };
  for (const auto& c : cases) {
    auto parts = parseUrl(c.url);
    ASSERT_EQ(parts.has_value(), c.parts.has_value()) << c.url;
    if (!parts) continue;
    EXPECT_EQ(parts->scheme, c.parts->scheme) << c.url;
    EXPECT_EQ(parts->host, c.parts->host) << c.url;
  }
  EXPECT_FALSE(parseUrl(std::string_view("https://a.example\0.evil/", 26)));
}

TEST(Url, KnowsTheLoopbackHosts) {
  for (const char* host : {"127.0.0.1", "127.255.3.4", "::1", "[::1]", "localhost", "LocalHost"})
    EXPECT_TRUE(isLoopbackHost(host)) << host;
  for (const char* host :
       {"128.0.0.1", "10.0.0.1", "[::2]", "localhost.example.com", "evil-localhost", "", "0.0.0.0", "::ffff:127.0.0.1"})
    EXPECT_FALSE(isLoopbackHost(host)) << host;
}

} // namespace
} // namespace tunewright
