/*
 * Pins the text helpers byte for byte: trimming, case change, UTF-8 checking and repair, output
 * for a terminal, replacement and tempo formatting. Most cases are tables of an input beside its
 * expected result, with the input streamed as the failure message.
 */
#include "Models/Text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tunewright {
namespace {

TEST(TextTest, TrimsAsciiAndUnicodeBlanksAndLineBreaks) {
  EXPECT_EQ(text::trimmed(" \t\r\n x y \n"), "x y");
  // These blanks take two or three bytes each in UTF-8, so trimming has to go by code point, not
  // by byte.
  EXPECT_EQ(text::trimmed("\u00A0\u3000Title\u2028"), "Title");
  EXPECT_EQ(text::trimmed("   "), "");
  EXPECT_EQ(text::trimmed("\xFF x \xFE"), "\xFF x \xFE"); // invalid bytes are not blanks
}

TEST(TextTest, LowerCasesUnicodeAndKeepsInvalidBytes) {
  EXPECT_EQ(text::lowercased("\xC3\x89TIENNE Daft PUNK"), "\xC3\xA9tienne daft punk");
  EXPECT_EQ(text::lowercased("ABC\xFF"), "abc\xFF");
  EXPECT_EQ(text::uppercased("8a"), "8A");
}

TEST(TextTest, RecognisesWellFormedUtf8Only) {
  struct Case {
    const char* bytes;
    bool valid;
    const char* replaced;
  };
  // Repair puts in one U+FFFD for each rejected byte, not one for each bad sequence: the surrogate
  // gives three. F4 90 80 80 would be U+110000, one past the last code point, and gives four.
  const Case cases[] = {
      {"plain", true, "plain"},
      {"Caf\xC3\xA9 \xE2\x99\xAF \xF0\x9F\x8E\xA7", true, "Caf\xC3\xA9 \xE2\x99\xAF \xF0\x9F\x8E\xA7"},
      {"cut \xC3", false, "cut \xEF\xBF\xBD"},
      {"overlong \xC0\xAF", false, "overlong \xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogate \xED\xA0\x80", false, "surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"past the range \xF4\x90\x80\x80", false, "past the range \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::isValidUtf8(c.bytes), c.valid) << c.bytes;
    EXPECT_EQ(text::replacingInvalidUtf8(c.bytes), c.replaced) << c.bytes;
  }
}

TEST(TextTest, PrintableTextCarriesNoTerminalControls) {
  // U+009B opens a control sequence just as ESC [ does, so it is replaced in its two-byte form and
  // as a raw byte. The literals are split after \x9B because a hex escape would otherwise swallow
  // the digit or letters that follow.
  const std::pair<const char*, const char*> cases[] = {
      {"Title\x1B]0;owned\x07", "Title\xEF\xBF\xBD]0;owned\xEF\xBF\xBD"},
      {"CSI \xC2\x9B"
       "2J and DEL \x7F",
       "CSI \xEF\xBF\xBD"
       "2J and DEL \xEF\xBF\xBD"},
      {"raw \x9B"
       "byte",
       "raw \xEF\xBF\xBD"
       "byte"},
      {"two\nlines\tand\r", "two lines and "},
      {"Caf\xC3\xA9 \xE2\x99\xAF", "Caf\xC3\xA9 \xE2\x99\xAF"},
  };
  for (const auto& [raw, shown] : cases) EXPECT_EQ(text::printable(raw), shown) << raw;
}

TEST(TextTest, ReplacesEveryOccurrence) {
  EXPECT_EQ(text::replacingAll("a-b-c", "-", " "), "a b c");
  // An empty pattern would match at every position; the text comes back unchanged.
  EXPECT_EQ(text::replacingAll("abc", "", "x"), "abc");
}

TEST(TextTest, ATempoIsWholeWithinFiveHundredthsOfAWholeNumberElseOneDecimal) {
  // 124.04 is within 0.05 of 124 and loses its decimal, 124.06 is not and becomes 124.1. A tiny
  // negative must give "0", not "-0".
  const std::pair<double, const char*> cases[] = {
      {128, "128"},    {127.5, "127.5"}, {123.96, "124"},   {124.07, "124.1"}, {124.04, "124"},
      {123.95, "124"}, {124.05, "124"},  {124.06, "124.1"}, {127.44, "127.4"}, {174.1049, "174.1"},
      {0.004, "0"},    {-0.001, "0"},    {0, "0"},          {99.97, "100"},
  };
  for (auto [bpm, shown] : cases) EXPECT_EQ(text::bpmText(bpm), shown) << bpm;
  EXPECT_EQ(text::bpmText(std::nan("")), "0");
  EXPECT_EQ(text::bpmText(std::numeric_limits<double>::infinity()), "0");
}

TEST(TextTest, AnUnknownTempoIsShownAsNothing) {
  // Zero, negative and NaN tempos become empty text here, where bpmText shows "0" for zero and
  // NaN.
  const std::pair<double, const char*> cases[] = {
      {128, "128"}, {120, "120"}, {127.96, "128"}, {127.44, "127.4"}, {0, ""}, {-12.5, ""}, {std::nan(""), ""},
  };
  for (auto [bpm, shown] : cases) EXPECT_EQ(text::knownBpmText(bpm), shown) << bpm;
}

} // namespace
} // namespace tunewright
