// Which library tracks follow the one on air, in which order, with which
// score and reason; a fixed clock decides what was played lately.
#include "Services/Library/LibraryIndex.h"
#include "Services/Library/LibraryPicks.h"
#include "Services/Library/TrackMatching.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tunewright {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

const auto now = std::chrono::sys_days(std::chrono::year(2026) / 12 / 18) + 22h;

LibraryTrack make(std::string title, double bpm, std::string key, int64_t rating = 0,
                  std::optional<std::chrono::system_clock::time_point> lastPlayed = std::nullopt,
                  std::string artist = "Artist") {
  LibraryTrack track;
  track.artist = std::move(artist);
  track.title = std::move(title);
  track.bpm = bpm;
  track.key = std::move(key);
  track.rating = rating;
  track.lastPlayed = lastPlayed;
  track.location = "/music/" + track.title + ".flac";
  return track;
}

std::vector<std::string> titles(const std::vector<Candidate>& candidates) {
  std::vector<std::string> names;
  for (const auto& candidate : candidates) names.push_back(candidate.track->title);
  return names;
}

CandidateQuery onAir(std::string key = "8A", double bpm = 128) {
  CandidateQuery query;
  query.key = std::move(key);
  query.bpm = bpm;
  query.bpmTolerance = 6;
  query.artist = "DJ";
  query.title = "On Air";
  query.now = now;
  return query;
}

class LibraryIndexTest : public ::testing::Test {
protected:
  LibraryIndex index{{
      make("Same Key Exact", 128, "8A", 3), make("Same Key Plus Two", 130, "8A", 5),
      make("Same Key Minus Two", 126, "8A", 1), make("Same Key Half Tempo", 64, "8A", 2),
      make("Adjacent Up", 128, "9A"), make("Adjacent Down Round The Wheel", 127, "7A"),
      make("Relative Major", 128, "8B"), make("Clashing Key", 128, "3A", 5), make("Too Fast", 140, "8A", 5),
      make("No Tempo", 0, "8A", 5), make("No Key", 128, "", 5), make("Played An Hour Ago", 128, "8A", 5, now - 1h),
      make("Played Four Hours Ago", 129, "8A", 0, now - 4h),
      make("On Air (Original Mix)", 128, "8A", 5, std::nullopt, "DJ"), make("Set List Track", 128, "8A", 5),
      make("Same Key Exact (Extended Mix)", 128, "8A", 1), // a second copy of the first
  }};
};

TEST_F(LibraryIndexTest, RanksByKeyFitThenTempoThenRatingAndLeavesOutWhatCannotFollow) {
  CandidateQuery query = onAir();
  query.alsoPlayed.insert(TrackMatching::matchKey("Artist", "Set List Track"));
  EXPECT_THAT(titles(index.candidates(query)),
              ElementsAre("Same Key Exact", "Same Key Half Tempo", "Played Four Hours Ago", "Same Key Plus Two",
                          "Same Key Minus Two", "Adjacent Up", "Adjacent Down Round The Wheel", "Relative Major"));

  // Three hours and one second after its play the track is back.
  query.now = now + 2h + 1s;
  EXPECT_EQ(titles(index.candidates(query)).at(0), "Played An Hour Ago");

  query.limit = 2;
  EXPECT_THAT(titles(index.candidates(query)), ElementsAre("Played An Hour Ago", "Same Key Exact"));
}

TEST_F(LibraryIndexTest, AnUnknownKeyOrTempoOfTheTrackOnAirDoesNotFilter) {
  auto anyKey = titles(index.candidates(onAir("", 128)));
  EXPECT_THAT(anyKey, ::testing::Contains("Clashing Key"));
  EXPECT_THAT(anyKey, ::testing::Contains("No Key"));
  EXPECT_THAT(anyKey, ::testing::Not(::testing::Contains("No Tempo")));
  auto anyTempo = titles(index.candidates(onAir("A minor", 0)));
  EXPECT_THAT(anyTempo, ::testing::Contains("Too Fast"));
  EXPECT_THAT(anyTempo, ::testing::Not(::testing::Contains("Clashing Key")));
  EXPECT_EQ(index.candidates(onAir("", 0)).size(), 13u);
}

TEST_F(LibraryIndexTest, FindsTheBestRatedCopyOfARecording) {
  const LibraryTrack* found = index.find("ARTIST", "Same Key Exact (Radio Edit)");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->title, "Same Key Exact");
  EXPECT_EQ(index.find("Artist", "Same Key Exact (Dub)"), nullptr);
  EXPECT_EQ(index.find("", ""), nullptr);
}

// Without artist, the title alone: a library track without artist is a pick,
// and a track on air (or played) without artist stands for every copy of its title.
TEST(LibraryIndexWithoutArtist, MatchesAndLeavesOutByTitleAlone) {
  LibraryIndex index({make("Intro Tool", 128, "8A", 2, std::nullopt, ""),
                      make("Strobe", 128, "8A", 4, std::nullopt, "deadmau5"),
                      make("Strobe", 127, "8A", 1, std::nullopt, "Cover Band"),
                      make("Opus", 126, "8A", 3, std::nullopt, "Eric Prydz")});
  ASSERT_NE(index.find("", "Intro Tool"), nullptr);
  EXPECT_EQ(index.find(" ", "Strobe (Original Mix)")->artist, "deadmau5") << "the best rated copy of the title";
  EXPECT_EQ(index.find("Someone", "Intro Tool"), nullptr) << "an artist still has to match";

  CandidateQuery query = onAir();
  query.artist = "";
  query.title = "Strobe";
  EXPECT_THAT(titles(index.candidates(query)), ElementsAre("Intro Tool", "Opus"));
  query.title = "Opus";
  query.alsoPlayed.insert(TrackMatching::matchKey("", "Intro Tool"));
  EXPECT_THAT(titles(index.candidates(query)), ElementsAre("Strobe", "Strobe"));
}

TEST_F(LibraryIndexTest, PicksCarryAScoreThatNeverRisesDownTheRankingAndAShortReason) {
  CandidateQuery query = onAir();
  query.alsoPlayed.insert(TrackMatching::matchKey("Artist", "Set List Track"));
  const auto candidates = index.candidates(query);
  std::vector<std::string> reasons;
  int64_t previous = 101;
  for (const auto& candidate : candidates) {
    const Recommendation next = LibraryPicks::recommendation(candidate, 6);
    EXPECT_LE(next.compatibilityScore, previous) << next.song;
    previous = next.compatibilityScore;
    reasons.push_back(next.explanation + " = " + std::to_string(next.compatibilityScore));
    ASSERT_TRUE(next.library.has_value());
    EXPECT_EQ(next.library->location, "/music/" + next.song + ".flac");
    EXPECT_EQ(next.library->key, next.key);
  }
  EXPECT_THAT(reasons, ElementsAre("Same key, same tempo, rated 3/5 = 100",
                                   "Same key, same tempo at double time, rated 2/5 = 100", "Same key, +1 BPM = 97",
                                   "Same key, +2 BPM, rated 5/5 = 93", "Same key, -2 BPM, rated 1/5 = 93",
                                   "Adjacent key (9A), same tempo = 79", "Adjacent key (7A), -1 BPM = 76",
                                   "Relative major (8B), same tempo = 59"));

  Candidate unknown{&index.tracks()[9], std::nullopt, std::nullopt};
  EXPECT_EQ(LibraryPicks::explanation(unknown), "Rated 5/5");
  unknown.track = &index.tracks()[4];
  EXPECT_EQ(LibraryPicks::explanation(unknown), "From your library");
  EXPECT_EQ(LibraryPicks::compatibilityScore(unknown, 6), 70);
}

TEST(LibraryPicksTest, MarksRecommendationsFoundInTheLibraryAndClearsTheRest) {
  LibraryIndex index({make("Opus", 126, "8A", 4, std::nullopt, "Eric Prydz")});
  std::vector<Recommendation> recommendations(2);
  recommendations[0].artist = "Eric Prydz";
  recommendations[0].song = "Opus (Original Mix)";
  recommendations[1].artist = "Eric Prydz";
  recommendations[1].song = "Pjanoo";
  recommendations[1].library = LibraryMatch{"stale", 1, "1A", 1};
  LibraryPicks::mark(recommendations, &index);
  EXPECT_EQ(recommendations[0].library, (LibraryMatch{"/music/Opus.flac", 126, "8A", 4}));
  EXPECT_EQ(recommendations[1].library, std::nullopt);
  LibraryPicks::mark(recommendations, nullptr);
  EXPECT_EQ(recommendations[0].library, std::nullopt);
}

} // namespace
} // namespace tunewright
