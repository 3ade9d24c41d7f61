/*
 * Feeds small JSON documents to EssentiaFeatures::read and compares the whole result, so a field
 * that should have kept its default is checked along with those that were read.
 */
#include "Services/Audio/EssentiaFeatures.h"

#include <gtest/gtest.h>

namespace tunewright {
namespace {

struct FeaturesCase {
  const char* name;
  const char* document;
  Features expected;
};
// Lets GoogleTest name the row in a failure message instead of dumping its bytes.
void PrintTo(const FeaturesCase& row, std::ostream* out) { *out << row.name; }

class EssentiaFeaturesTest : public ::testing::TestWithParam<FeaturesCase> {};

TEST_P(EssentiaFeaturesTest, ReadsWhatIsThereAndDefaultsTheRest) {
  EXPECT_EQ(EssentiaFeatures::read(nlohmann::json::parse(GetParam().document)), GetParam().expected);
}

// Fields stand alone: in MistypedValues the tempo, key and loudness have the wrong type and keep
// their defaults, while the scale beside them is still read. A root or a step on the path that is
// not an object yields defaults, not an exception. Whole numbers are accepted as doubles, and
// 18446744073709551615 is above the signed 64-bit range, so it must be read as unsigned or
// floating point.
INSTANTIATE_TEST_SUITE_P(
    Documents, EssentiaFeaturesTest,
    ::testing::Values(
        FeaturesCase{"AllFour",
                     R"({"rhythm":{"bpm":124.5},"tonal":{"key_edma":{"key":"F#","scale":"major"}},)"
                     R"("lowlevel":{"average_loudness":0.93}})",
                     {.bpm = 124.5, .key = "F#", .scale = "major", .loudness = 0.93}},
        FeaturesCase{"TempoOnly", R"({"rhythm":{"bpm":128}})", {.bpm = 128}},
        FeaturesCase{"NumbersOfAnyForm",
                     R"({"rhythm":{"bpm":-5},"lowlevel":{"average_loudness":1}})",
                     {.bpm = -5, .loudness = 1}},
        FeaturesCase{"HugeUnsigned", R"({"rhythm":{"bpm":18446744073709551615}})", {.bpm = 18446744073709551615.0}},
        FeaturesCase{"RootArray", R"([{"rhythm":{"bpm":128}}])", {}}, FeaturesCase{"RootString", R"("rhythm")", {}},
        FeaturesCase{"RootNull", "null", {}},
        FeaturesCase{"PathThroughAnArray", R"({"rhythm":[{"bpm":128}],"lowlevel":[0.5]})", {}},
        FeaturesCase{"KeyEdmaNotAnObject", R"({"tonal":{"key_edma":"A minor"}})", {}},
        FeaturesCase{"MistypedValues",
                     R"({"rhythm":{"bpm":"128"},"tonal":{"key_edma":{"key":5,"scale":"minor"}},)"
                     R"("lowlevel":{"average_loudness":true}})",
                     {.scale = "minor"}},
        FeaturesCase{"NullValues", R"({"rhythm":{"bpm":null},"tonal":{"key_edma":{"key":null,"scale":null}}})", {}},
        FeaturesCase{"OtherKeyProfilesIgnored", R"({"tonal":{"key_krumhansl":{"key":"C","scale":"major"}}})", {}},
        FeaturesCase{"KeptUntrimmed",
                     R"({"tonal":{"key_edma":{"key":" A ","scale":"minor\n"}}})",
                     {.key = " A ", .scale = "minor\n"}}),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace tunewright
