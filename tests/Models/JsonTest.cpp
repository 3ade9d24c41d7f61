/*
 * Pins the JSON layer in both directions. Writer cases compare encoded structs with exact text or
 * with the reparsed document, so key order and number format are part of what they hold. Reader
 * cases mostly start from one complete track, change or drop a single member through the two
 * helpers, and expect either a value or a JsonError. One case closes the loop: it encodes a
 * decoded analysis, parses the text and decodes it again.
 */
#include "Models/Json.h"
#include "Models/TunewrightError.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tunewright {
namespace {

// Holds all nine track members, so a case that alters one of them fails for that one alone. The
// bpm is an integer here, which the double field has to accept.
const char* trackJson =
    R"({"song":"S","artist":"A","album":"","bpm":128,"key":"8A","genre":"House","energy":70,"other":"","confidence":100})";

// Indexing replaces a member that exists and adds one that does not, so this serves both the
// mistyped values and the unknown key.
nlohmann::json withMember(const char* base, const char* key, nlohmann::json value) {
  auto object = nlohmann::json::parse(base);
  object[key] = std::move(value);
  return object;
}

// Leaves the key out altogether, which the reader must refuse just as it refuses a key whose value
// is null.
nlohmann::json withoutMember(const char* base, const char* key) {
  auto object = nlohmann::json::parse(base);
  object.erase(key);
  return object;
}

TEST(JsonWriterTest, EmptyTrackWritesAllNineKeysInFieldOrder) {
  // Compared as text, not as parsed JSON: a parsed comparison would miss a change of key order, or
  // a bpm of 0 written without its ".0".
  EXPECT_EQ(json::encode(TrackMetadata{}),
            R"({"song":"","artist":"","album":"","bpm":0.0,"key":"","genre":"","energy":0,"other":"","confidence":0})");
}

TEST(JsonWriterTest, EmptyRecommendationsAreAnEmptyArray) {
  auto written = nlohmann::json::parse(json::encode(VisionResult{}));
  ASSERT_TRUE(written.contains("recommendations"));
  EXPECT_TRUE(written["recommendations"].is_array());
  EXPECT_TRUE(written["recommendations"].empty());
  // Counts the keys as well, so a member that appears or disappears beside the recommendations is
  // noticed.
  EXPECT_EQ(written.size(), 4u);
}

TEST(JsonWriterTest, ARecommendationCarriesItsLibraryCopyOrNull) {
  Recommendation next;
  next.song = "Opus";
  EXPECT_EQ(json::encode(next), R"({"song":"Opus","artist":"","album":"","bpm":0.0,"key":"","genre":"","energy":0,)"
                                R"("compatibilityScore":0,"explanation":"","library":null})");
  next.library = LibraryMatch{"/music/opus.flac", 126, "8A", 4};
  EXPECT_EQ(json::write(json::toJson(next)["library"]),
            R"({"location":"/music/opus.flac","bpm":126.0,"key":"8A","rating":4})");

  // A model's answer never sets it, whatever the answer says.
  auto answered = nlohmann::json::parse(json::encode(next));
  EXPECT_EQ(json::decodeRecommendation(answered).library, std::nullopt);

  // The library's dump would write a NaN as null without complaint, so the writer has to look for
  // it, here one level down inside the library copy.
  next.library->bpm = std::nan("");
  EXPECT_THROW(json::encode(next), JsonError);
}

TEST(JsonWriterTest, BooleansAreTrueAndFalse) {
  // The third initialiser comes out as provider although audioAnalysisMissing is written before
  // it, so the key order is not the order of the initialisers.
  EXPECT_EQ(json::encode(AppState{true, false, "Tinker recommendations ready"}),
            R"({"aiAvailable":true,"essentiaAvailable":false,"audioAnalysisMissing":"",)"
            R"("provider":"Tinker recommendations ready",)"
            R"("libraryAvailable":false,"detected":[]})");
}

TEST(JsonWriterTest, NonFiniteNumberFailsTheWholeEncoding) {
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
    TrackMetadata track;
    track.bpm = bad;
    EXPECT_THROW(json::encode(track), JsonError);
    VisionResult nested;
    // The same bad number inside a list element must fail the outer document too, not just that
    // element.
    nested.recommendations.push_back(Recommendation{});
    nested.recommendations[0].bpm = bad;
    EXPECT_THROW(json::encode(nested), JsonError);
  }
}

TEST(JsonWriterTest, InvalidUtf8IsReplacedNotFatal) {
  // The byte FF can never occur in UTF-8. By default the library's dump throws on it; here it
  // becomes U+FFFD, the bytes EF BF BD.
  AppInfo info{"1.0.0", "bad \xFF byte"};
  EXPECT_EQ(json::encode(info), "{\"version\":\"1.0.0\",\"buildDate\":\"bad \xEF\xBF\xBD byte\"}");
}

TEST(JsonReaderTest, DecodesTrackAndAcceptsIntegralNumbersForDoubles) {
  auto track = json::decodeTrackMetadata(nlohmann::json::parse(trackJson));
  EXPECT_EQ(track.song, "S");
  EXPECT_DOUBLE_EQ(track.bpm, 128.0);
  EXPECT_EQ(track.energy, 70);
}

TEST(JsonReaderTest, IgnoresUnknownKeys) {
  EXPECT_NO_THROW(json::decodeTrackMetadata(withMember(trackJson, "extra", "x")));
}

struct BadTrack {
  const char* name;
  nlohmann::json value;
};

TEST(JsonReaderTest, RejectsMissingNullAndMistypedMembers) {
  // For energy, 9223372036854775808 is 2^63, one more than INT64_MAX, and 1e300 has no fraction
  // but is far out of range, so testing for a whole number is not enough.
  const BadTrack cases[] = {
      {"no confidence", withoutMember(trackJson, "confidence")},
      {"null confidence", withMember(trackJson, "confidence", nullptr)},
      {"bpm as string", withMember(trackJson, "bpm", "128")},
      {"song as number", withMember(trackJson, "song", 5)},
      {"energy fractional", withMember(trackJson, "energy", 70.5)},
      {"energy beyond 64 bits", withMember(trackJson, "energy", 9223372036854775808ull)},
      {"energy as huge float", withMember(trackJson, "energy", 1e300)},
      {"energy as bool", withMember(trackJson, "energy", true)},
      {"not an object", nlohmann::json::array()},
  };
  for (const auto& c : cases) EXPECT_THROW(json::decodeTrackMetadata(c.value), JsonError) << c.name;
}

TEST(JsonReaderTest, RefusesDeepOrHugeDocumentsBeforeBuildingThem) {
  // Wraps the inner text in depth arrays: nested(2) is [[0]].
  auto nested = [](int depth, const std::string& inner = "0") {
    return std::string(size_t(depth), '[') + inner + std::string(size_t(depth), ']');
  };
  EXPECT_NO_THROW(json::parse(nested(json::maxParseDepth)));
  // The escaped quote must not end the string, or the four brackets after it would count and pass
  // the limit.
  EXPECT_NO_THROW(json::parse(nested(json::maxParseDepth, R"("[[[[{{{{ \" [[[[")"))); // brackets in a string
  EXPECT_NO_THROW(json::parse(R"({"a":[1,2,{"b":"}}}]]]"}]})"));
  // One array too many, 8 MiB of brackets that never close, and an object around 64 arrays, which
  // shows that objects and arrays share one count. The unclosed text must still report its depth,
  // not a syntax error.
  const std::string tooDeep[] = {nested(json::maxParseDepth + 1), std::string(8 << 20, '['),
                                 R"({"a":)" + nested(json::maxParseDepth) + "}"};
  for (const auto& text : tooDeep) {
    // Caught by hand because the message matters: another JsonError would mean that the depth
    // check did not come first.
    try {
      json::parse(text);
      ADD_FAILURE() << text.substr(0, 80);
    } catch (const JsonError& error) {
      EXPECT_STREQ(error.what(), "JSON nested deeper than 64 levels");
    }
  }
  std::string many = "[";
  // Together with the last zero the array holds maxParseValues + 1 numbers.
  for (size_t i = 0; i < json::maxParseValues; ++i) many += "0,";
  many += "0]";
  EXPECT_THROW(json::parse(many), JsonError);
}

TEST(JsonReaderTest, IntegerBoundsOfSixtyFourBits) {
  EXPECT_EQ(json::decodeTrackMetadata(withMember(trackJson, "energy", INT64_MAX)).energy, INT64_MAX);
  EXPECT_EQ(json::decodeTrackMetadata(withMember(trackJson, "energy", INT64_MIN)).energy, INT64_MIN);
  // A float without a fraction counts as an integer, unlike the 70.5 refused above.
  EXPECT_EQ(json::decodeTrackMetadata(withMember(trackJson, "energy", 42.0)).energy, 42);
}

TEST(JsonReaderTest, AnalysisFailsAsAWholeWhenOneRecommendationIsIncomplete) {
  auto recommendation = nlohmann::json::parse(
      R"({"song":"N","artist":"A","album":"","bpm":126.5,"key":"9A","genre":"","energy":60,"compatibilityScore":90,"explanation":"e"})");
  // A braced list whose elements are all pairs starting with a string becomes an object; the inner
  // list of three objects becomes an array.
  nlohmann::json analysis = {{"playbackDetected", true},
                             {"playbackEvidence", "deck"},
                             {"currentTrack", nlohmann::json::parse(trackJson)},
                             {"recommendations", {recommendation, recommendation, recommendation}}};
  auto decoded = json::decodeAnalysis(analysis);
  ASSERT_EQ(decoded.recommendations.size(), 3u);
  EXPECT_DOUBLE_EQ(decoded.recommendations[0].bpm, 126.5);
  EXPECT_EQ(json::decodeAnalysis(json::parse(json::encode(decoded))), decoded);

  // Only the last of three entries is damaged, so the two good ones before it must not be returned
  // as a partial result.
  analysis["recommendations"][2].erase("explanation");
  EXPECT_THROW(json::decodeAnalysis(analysis), JsonError);
  // A null list is refused, not read as an empty one.
  analysis["recommendations"] = nullptr;
  EXPECT_THROW(json::decodeAnalysis(analysis), JsonError);
}

TEST(JsonReaderTest, ParseErrorsCarryTheParserMessage) {
  EXPECT_THROW(json::parse("{\"a\":"), JsonError);
  EXPECT_THROW(json::parse(""), JsonError);
}

} // namespace
} // namespace tunewright
