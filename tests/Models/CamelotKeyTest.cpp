/*
 * Checks that musical keys as people write them turn into Camelot codes such as 8A, and that text
 * the conversion does not recognize comes back instead of raising an error.
 */
#include "Services/Audio/CamelotKey.h"

#include <gtest/gtest.h>

namespace tunewright {
namespace {

struct KeyCase {
  const char* input;
  const char* expected;
};

class CamelotKeyTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(CamelotKeyTest, ConvertsWrittenKey) {
  EXPECT_EQ(CamelotKey::toCamelot(GetParam().input), GetParam().expected) << "input: [" << GetParam().input << "]";
}

// The case of the suffix decides the mode: "Am" gives 8A but "AM" gives 11B. A flat is a lowercase
// b, so "bb major" gives 6B while "BB major" comes back unchanged. Surrounding whitespace is
// dropped, and blank input gives an empty string.
INSTANTIATE_TEST_SUITE_P(
    WrittenForms, CamelotKeyTest,
    ::testing::Values(KeyCase{"   \t\n ", ""}, KeyCase{"8a", "8A"}, KeyCase{"12 b", "12B"}, KeyCase{"08A", "08A"},
                      KeyCase{"13A", "13A"}, KeyCase{"A minor", "8A"}, KeyCase{"a minor", "8A"},
                      KeyCase{"A Minor", "8A"}, KeyCase{"A min", "8A"}, KeyCase{"Am", "8A"}, KeyCase{"AM", "11B"},
                      KeyCase{"F#m", "11A"}, KeyCase{"F\u266F minor", "11A"}, KeyCase{"A\u266D minor", "1A"},
                      KeyCase{"Ebm", "2A"}, KeyCase{"Bb major", "6B"}, KeyCase{"bb major", "6B"},
                      KeyCase{"BB major", "BB major"}, KeyCase{"C major", "8B"}, KeyCase{"C", "C"}, KeyCase{"D#", "D#"},
                      KeyCase{"Amin", "Amin"}, KeyCase{"Cmaj", "Cmaj"}, KeyCase{"Cb minor", "Cb minor"},
                      KeyCase{"  Gb major \n", "2B"}, KeyCase{"F-sharp minor", "4A"}, KeyCase{"E\u2013minor", "9A"},
                      KeyCase{" 10 a ", "10A"}, KeyCase{"", ""}, KeyCase{"m", "m"}, KeyCase{"\xC3\xA9m", "\xC3\xA9m"}));

} // namespace
} // namespace tunewright
