/*
 * Pins the exact JavaScript text the bridge sends to the page, and how strings and JSON are
 * escaped inside it. Values and payloads go in as finished JSON, while ids, messages and event
 * names are quoted on the way.
 */
#include "Bridge/BridgeScripts.h"

#include <gtest/gtest.h>

namespace tunewright {
namespace {

TEST(BridgeScripts, TextsAreExact) {
  EXPECT_EQ(bridgeScript::resolve("1", R"({"a":1})"), R"(window.__tunewrightResolve("1", {"a":1});)");
  EXPECT_EQ(bridgeScript::resolveNull("1"), R"(window.__tunewrightResolve("1", null);)");
  EXPECT_EQ(bridgeScript::reject("1", "Invalid arguments"), R"(window.__tunewrightReject("1", "Invalid arguments");)");
  // No payload still yields an explicit null, so the page's function gets two arguments either
  // way.
  EXPECT_EQ(bridgeScript::emit("tunewright:track-stopped", std::nullopt),
            R"(window.__tunewrightEmit("tunewright:track-stopped", null);)");
  EXPECT_EQ(bridgeScript::emit("tunewright:compact-mode", "true"),
            R"(window.__tunewrightEmit("tunewright:compact-mode", true);)");
}

struct QuotedCase {
  const char* text;
  const char* literal;
};

class BridgeScriptsQuoted : public ::testing::TestWithParam<QuotedCase> {};

TEST_P(BridgeScriptsQuoted, StaysOneStringLiteral) {
  EXPECT_EQ(bridgeScript::quoted(GetParam().text), GetParam().literal);
}

INSTANTIATE_TEST_SUITE_P(Hostile, BridgeScriptsQuoted,
                         ::testing::Values(QuotedCase{"a\"b", R"("a\"b")"}, QuotedCase{"a\\b", R"("a\\b")"},
                                           QuotedCase{"\");alert(1);(\"", R"("\");alert(1);(\"")"},
                                           QuotedCase{"</script>", R"("</script>")"},
                                           QuotedCase{"line\nfeed\ttab", R"("line\nfeed\ttab")"},
                                           QuotedCase{"a\u2028b\u2029c", R"("a\u2028b\u2029c")"},
                                           QuotedCase{"caf\xC3\xA9", "\"caf\xC3\xA9\""},
                                           QuotedCase{"bad \xFF byte", "\"bad \xEF\xBF\xBD byte\""}));

// JSON may hold these two separators unescaped, but older JavaScript engines end a string literal
// at them.
TEST(BridgeScripts, LineSeparatorsInValueAndPayloadJsonAreEscaped) {
  EXPECT_EQ(bridgeScript::resolve("1", "{\"song\":\"a\u2028b\"}"),
            R"(window.__tunewrightResolve("1", {"song":"a\u2028b"});)");
  EXPECT_EQ(bridgeScript::emit("e", std::string("\"x\u2029\"")), R"(window.__tunewrightEmit("e", "x\u2029");)");
  EXPECT_EQ(bridgeScript::scriptSafe("\u2028\u2028"), R"(\u2028\u2028)");
  // These are the first two of the three bytes of U+2028, so a scan must not read past the end or
  // drop them.
  EXPECT_EQ(bridgeScript::scriptSafe("\xE2\x80"), "\xE2\x80") << "a cut-off sequence is left as it is";
}

} // namespace
} // namespace tunewright
