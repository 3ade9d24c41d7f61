#include "Models/Text.h"

#include <gtest/gtest.h>

namespace tunewright {
namespace {

TEST(TextTest, TrimsAsciiAndUnicodeBlanksAndLineBreaks) {
  EXPECT_EQ(text::trimmed(" \t\r\n x y \n"), "x y");
  EXPECT_EQ(text::trimmed("\u00A0\u3000Title\u2028"), "Title");
  EXPECT_EQ(text::trimmed("   "), "");
  EXPECT_EQ(text::trimmed("\xFF x \xFE"), "\xFF x \xFE"); // invalid bytes are not blanks
}

TEST(TextTest, LowerCasesUnicodeAndKeepsInvalidBytes) {
  EXPECT_EQ(text::lowercased("\xC3\x89TIENNE Daft PUNK"), "\xC3\xA9tienne daft punk");
  EXPECT_EQ(text::lowercased("ABC\xFF"), "abc\xFF");
  EXPECT_EQ(text::uppercased("8a"), "8A");
}

TEST(TextTest, ReplacesEveryOccurrence) {
  EXPECT_EQ(text::replacingAll("a-b-c", "-", " "), "a b c");
  EXPECT_EQ(text::replacingAll("abc", "", "x"), "abc");
}

} // namespace
} // namespace tunewright
