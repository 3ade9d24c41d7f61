/*
 * Exercises validateAnalysis(), which either throws a TunewrightError or gives back an adjusted
 * Analysis. Each test starts from validAnalysis(), changes the fields it is about and compares the
 * message or the result. Together they cover what is rejected, which recommendations are kept,
 * which values are normalised and what remains when nothing is playing.
 */
#include "Services/AI/AnalysisValidation.h"

#include "Models/TunewrightError.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tunewright {
namespace {

// The values are matched to the fields by position, so a field inserted into Recommendation shifts
// those after it.
Recommendation recommendation(std::string song, std::string artist, int64_t score = 90, std::string key = "8A") {
  return Recommendation{std::move(song), std::move(artist), "Album", 126, std::move(key), "House", 75, score, "Fits."};
}

// Songs are numbered from 1, so a test can tell from the titles which recommendations were kept
// and in what order.
Analysis validAnalysis(int count) {
  Analysis analysis;
  analysis.playbackDetected = true;
  analysis.playbackEvidence = "macOS system media session reports Playing";
  analysis.currentTrack = TrackMetadata{"Strobe", "deadmau5", "", 128, "A minor", "House", 70, "", 90};
  for (int i = 1; i <= count; ++i)
    analysis.recommendations.push_back(recommendation("Song " + std::to_string(i), "Artist"));
  return analysis;
}

TEST(ValidateAnalysis, ACurrentTrackWithoutArtistIsATrack) {
  Analysis analysis = validAnalysis(3);
  analysis.currentTrack.artist = "";
  // An empty artist passes, unlike a blank song, which the next test expects to be rejected.
  EXPECT_EQ(validateAnalysis(analysis, 3).currentTrack.song, analysis.currentTrack.song);
}

TEST(ValidateAnalysis, RejectsEachFaultWithItsMessage) {
  struct Case {
    const char* name;
    std::function<void(Analysis&)> spoil;
    int64_t expected;
    const char* message;
  };
  // Missing names are an error only when no named recommendation is left, which is why the last
  // two rows spoil all three; the message then points at the first. A list that was empty from the
  // start gets the message with the counts instead.
  const Case cases[] = {
      {"empty evidence", [](Analysis& a) { a.playbackEvidence = ""; }, 3,
       "AI did not provide evidence of active playback"},
      {"blank evidence", [](Analysis& a) { a.playbackEvidence = " \n\t"; }, 3,
       "AI did not provide evidence of active playback"},
      {"blank song", [](Analysis& a) { a.currentTrack.song = " "; }, 3, "active playback was reported without a song"},
      {"none", [](Analysis& a) { a.recommendations.clear(); }, 3, "AI returned 0 recommendations; expected 3"},
      {"none named",
       [](Analysis& a) {
         for (auto& r : a.recommendations) r.artist = " ";
       },
       3, "recommendation 1 is missing song or artist"},
      {"each unnamed in its own way",
       [](Analysis& a) {
         a.recommendations[0].song = "\n";
         a.recommendations[1].artist = "";
         a.recommendations[2].song = "\t";
       },
       3, "recommendation 1 is missing song or artist"},
  };
  for (const auto& c : cases) {
    Analysis analysis = validAnalysis(3);
    c.spoil(analysis);
    try {
      validateAnalysis(analysis, c.expected);
      // Reached only when nothing was thrown; an exception of another type leaves the test and
      // fails it.
      ADD_FAILURE() << c.name << " passed";
    } catch (const TunewrightError& error) {
      EXPECT_EQ(std::string(error.what()), c.message) << c.name;
      EXPECT_EQ(error.code(), 1) << c.name;
    }
  }
}

// A short answer is still an answer: every named recommendation, in order, at most as many as asked for.
TEST(ValidateAnalysis, KeepsTheNamedRecommendationsUpToTheCountAskedFor) {
  struct Case {
    const char* name;
    int given;
    std::function<void(Analysis&)> spoil;
    int64_t expected;
    std::vector<std::string> kept;
  };
  // Unnamed entries are dropped before the list is cut to the count. With four given, the first
  // unnamed and three asked for, Songs 2 to 4 remain; cutting first would leave just 2 and 3.
  const Case cases[] = {
      {"four of five", 4, [](Analysis&) {}, 5, {"Song 1", "Song 2", "Song 3", "Song 4"}},
      {"one of ten", 1, [](Analysis&) {}, 10, {"Song 1"}},
      {"exactly", 3, [](Analysis&) {}, 3, {"Song 1", "Song 2", "Song 3"}},
      {"more than asked: the first ones", 5, [](Analysis&) {}, 3, {"Song 1", "Song 2", "Song 3"}},
      {"second without artist", 3, [](Analysis& a) { a.recommendations[1].artist = " "; }, 3, {"Song 1", "Song 3"}},
      {"third without song", 3, [](Analysis& a) { a.recommendations[2].song = "\n"; }, 3, {"Song 1", "Song 2"}},
      {"an unnamed one makes room for the next",
       4,
       [](Analysis& a) { a.recommendations[0].song = ""; },
       3,
       {"Song 2", "Song 3", "Song 4"}},
  };
  for (const auto& c : cases) {
    Analysis analysis = validAnalysis(c.given);
    c.spoil(analysis);
    std::vector<std::string> kept;
    for (const auto& r : validateAnalysis(analysis, c.expected).recommendations) kept.push_back(r.song);
    EXPECT_EQ(kept, c.kept) << c.name;
  }
}

TEST(ValidateAnalysis, NormalisesKeysAndScoresAndKeepsEverythingElse) {
  Analysis analysis = validAnalysis(3);
  analysis.playbackEvidence = "  seen playing  ";
  analysis.currentTrack.song = " Strobe ";
  // Scores are limited to 0 to 100, so 140 becomes 100 and the -3 below becomes 0. Energy gets the
  // same 140 but has to come back unchanged.
  analysis.recommendations[0] = recommendation(" Padded ", "Artist", 140, "F major");
  analysis.recommendations[0].energy = 140;
  analysis.recommendations[1] = recommendation("Low", "Artist", -3, "nonsense key ");
  // Copied after the energy is set, so both entries are equal in every field.
  analysis.recommendations[2] = analysis.recommendations[0]; // duplicates stay

  const Analysis result = validateAnalysis(analysis, 3);
  EXPECT_EQ(result.playbackEvidence, "  seen playing  ");
  // Padding in the song and the evidence is kept: blanks matter for the emptiness checks but are
  // not removed.
  EXPECT_EQ(result.currentTrack.song, " Strobe ");
  EXPECT_EQ(result.currentTrack.key, "8A");
  EXPECT_EQ(result.recommendations[0].song, " Padded ");
  EXPECT_EQ(result.recommendations[0].key, "7B");
  EXPECT_EQ(result.recommendations[0].compatibilityScore, 100);
  EXPECT_EQ(result.recommendations[0].energy, 140);
  // A key that cannot be converted is not an error; it only loses its surrounding blanks.
  EXPECT_EQ(result.recommendations[1].key, "nonsense key");
  EXPECT_EQ(result.recommendations[1].compatibilityScore, 0);
  EXPECT_EQ(result.recommendations[2], result.recommendations[0]);
  // Holds because converted keys such as "8A" and scores already in range are left as they are.
  EXPECT_EQ(validateAnalysis(result, 3), result); // a second pass changes nothing
}

TEST(ValidateAnalysis, NoPlaybackKeepsOnlyTheEvidence) {
  Analysis analysis = validAnalysis(5);
  analysis.playbackDetected = false;
  analysis.playbackEvidence = "paused";
  Analysis expected;
  expected.playbackEvidence = "paused";
  // Five are given and ten asked for, yet without playback the count plays no part: track and
  // recommendations are both dropped.
  EXPECT_EQ(validateAnalysis(analysis, 10), expected);
}

} // namespace
} // namespace tunewright
