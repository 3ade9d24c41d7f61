/*
 * Pins the exact wording of the errors a user gets to see and the strictness of the small text
 * parsers. An empty optional stands for refused input, so a parser that grew more lenient would
 * fail here.
 */
#include "Services/NowPlaying/NowPlayingError.h"
#include "Services/NowPlaying/TextScan.h"

#include <gtest/gtest.h>

namespace tunewright {
namespace {

TEST(NowPlayingErrorTest, MessagesAreTheFixedTexts) {
  EXPECT_STREQ(NowPlayingError::automationDenied("the media player").what(),
               "Tunewright needs Automation permission for the media player. Allow it in System Settings \u2192 "
               "Privacy & Security \u2192 Automation, then try again.");
  EXPECT_STREQ(NowPlayingError::accessibilityDenied("rekordbox").what(),
               "Tunewright needs Accessibility access for rekordbox. In System Settings \u2192 Privacy & Security "
               "\u2192 Accessibility, remove and re-enable Tunewright, then restart from "
               "~/Applications/Tunewright.app.");
  EXPECT_STREQ(NowPlayingError::playbackPaused("media player").what(),
               "media player is paused. Start playback and try again.");
  EXPECT_STREQ(NowPlayingError::noActiveSession().what(),
               "No active media session found. Start playback in a supported DJ app, then try again.");
  EXPECT_EQ(NowPlayingError::accessibilityDenied("rekordbox").app(), "rekordbox");
  EXPECT_EQ(NowPlayingError::playbackPaused("x").kind(), NowPlayingError::Kind::playbackPaused);
}

TEST(TextScanTest, DecimalNumbersAreReadStrictly) {
  // The whole text must be a number: blanks at either end, a percent sign, hex, inf and nan are
  // refused, while .5 and 1. pass. 1e400 exceeds the range of a double and gives nothing, not
  // infinity.
  const std::pair<const char*, std::optional<double>> cases[] = {
      {"128.00", 128},  {"127.5", 127.5}, {"0", 0},   {"+124", 124}, {"-3", -3},    {".5", 0.5},  {"1.", 1},
      {"7.2e8", 7.2e8}, {"", {}},         {" 1", {}}, {"1 ", {}},    {"12abc", {}}, {"inf", {}},  {"nan", {}},
      {"0x10", {}},     {"1e400", {}},    {".", {}},  {"1e", {}},    {"--1", {}},   {"124%", {}},
  };
  for (auto [text, expected] : cases) EXPECT_EQ(scan::parseDouble(text), expected) << text;
}

TEST(TextScanTest, IntegersAreDigitsWithAnOptionalSign) {
  EXPECT_EQ(scan::parseInt32("+42"), 42);
  // The lowest value has no positive counterpart in 32 bits, so the range depends on the sign:
  // 2147483648 is refused, the same digits with a minus are not.
  EXPECT_EQ(scan::parseInt32("-2147483648"), INT32_MIN);
  EXPECT_EQ(scan::parseInt32("2147483648"), std::nullopt);
  EXPECT_EQ(scan::parseInt32("+-1"), std::nullopt);
  EXPECT_EQ(scan::parseInt32("1.0"), std::nullopt);
  EXPECT_EQ(scan::parseInt32(""), std::nullopt);
  EXPECT_EQ(scan::parseInt32("+"), std::nullopt);
}

TEST(TextScanTest, SplitKeepsOrDropsEmptyPieces) {
  // Six bars are two separators back to back, so an empty piece lies between b and c.
  EXPECT_EQ(scan::split("a|||b||||||c", "|||", scan::Empty::keep), (std::vector<std::string>{"a", "b", "", "c"}));
  EXPECT_EQ(scan::split("\na\n\nb\n", "\n", scan::Empty::drop), (std::vector<std::string>{"a", "b"}));
  // Empty text holds no separator and is therefore one empty piece, not an empty list.
  EXPECT_EQ(scan::split("", "\n", scan::Empty::keep), std::vector<std::string>{""});
}

} // namespace
} // namespace tunewright
