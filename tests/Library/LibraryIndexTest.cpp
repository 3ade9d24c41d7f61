// Which library tracks follow the one on air, in which order, with which
// score and reason; a fixed clock decides what was played lately.
#include "Services/Library/LibraryIndex.h"
#include "Services/Library/LibraryPicks.h"
#include "Services/Library/TrackMatching.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>

namespace tunewright {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// Checks how LibraryIndex ranks, finds and stores tracks, and how LibraryPicks turns its
// candidates into recommendations. Small hand-made libraries pin exact orders, scores and reasons,
// while a generated one is compared with a plain scan of the whole list. make() builds the tracks
// and onAir() the query; the candidates are then reduced to titles, compared as whole tracks or
// handed on to LibraryPicks. The plays in the tracks and the query's time are both counted from
// this one instant, so no result depends on when the tests run.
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
  // Built from track.title because the parameter has been moved from by now. Tests rely on this
  // pattern when they look a track up by its file or predict a pick's location.
  track.location = "/music/" + track.title + ".flac";
  return track;
}

// Keeps the order of the candidates, so ElementsAre on the result checks the ranking and not just
// the choice.
std::vector<std::string> titles(const std::vector<Candidate>& candidates) {
  std::vector<std::string> names;
  for (const auto& candidate : candidates) names.push_back(candidate.track.title);
  return names;
}

// With a tolerance of 6 around 128 BPM, tracks from 122 to 134 fit, and 64 fits at double time.
// The limit and the span in which a play counts as recent keep the query's own defaults.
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
  // The order is part of the fixture: tests reach into it by position, counting from 0, so
  // track(4) is "Adjacent Up" and track(9) is "No Tempo". Add new tracks at the end, and adjust
  // the count of 13 that the unfiltered query expects.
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
  // Played tracks are given as match keys, not as titles, so other spellings of the same recording
  // are left out too.
  query.alsoPlayed.insert(TrackMatching::matchKey("Artist", "Set List Track"));
  // Key fit outweighs tempo: "Same Key Minus Two" is 2 BPM off and still precedes "Adjacent Up" at
  // exactly 128. Rating decides only between equals, as with +2 (rated 5) before -2 (rated 1).
  // "Too Fast" is 12 BPM off, "On Air (Original Mix)" is the recording on air, and the extended
  // copy gives way to the better rated "Same Key Exact".
  EXPECT_THAT(titles(index.candidates(query)),
              ElementsAre("Same Key Exact", "Same Key Half Tempo", "Played Four Hours Ago", "Same Key Plus Two",
                          "Same Key Minus Two", "Adjacent Up", "Adjacent Down Round The Wheel", "Relative Major"));

  // Three hours and one second after its play the track is back.
  query.now = now + 2h + 1s;
  // It leads because key and tempo fit exactly and its rating of 5 beats the 3 of "Same Key
  // Exact".
  EXPECT_EQ(titles(index.candidates(query)).at(0), "Played An Hour Ago");

  // The limit cuts the finished ranking, so the two best remain and not the first two of the
  // library.
  query.limit = 2;
  EXPECT_THAT(titles(index.candidates(query)), ElementsAre("Played An Hour Ago", "Same Key Exact"));
}

TEST_F(LibraryIndexTest, AnUnknownKeyOrTempoOfTheTrackOnAirDoesNotFilter) {
  // An empty key switches off the key filter alone; the tempo still has to fit, which is why "No
  // Tempo" stays out.
  auto anyKey = titles(index.candidates(onAir("", 128)));
  EXPECT_THAT(anyKey, ::testing::Contains("Clashing Key"));
  EXPECT_THAT(anyKey, ::testing::Contains("No Key"));
  EXPECT_THAT(anyKey, ::testing::Not(::testing::Contains("No Tempo")));
  auto anyTempo = titles(index.candidates(onAir("A minor", 0)));
  EXPECT_THAT(anyTempo, ::testing::Contains("Too Fast"));
  EXPECT_THAT(anyTempo, ::testing::Not(::testing::Contains("Clashing Key")));
  // Of the 16 tracks three are missing even without key and tempo: the recording on air, the one
  // played an hour ago and the second copy of "Same Key Exact".
  EXPECT_EQ(index.candidates(onAir("", 0)).size(), 13u);
}

TEST_F(LibraryIndexTest, FindsTheBestRatedCopyOfARecording) {
  // "Radio Edit" names the same recording, so both copies match and the one rated 3 wins over the
  // extended mix rated 1. A dub is another recording and finds nothing.
  const auto found = index.find("ARTIST", "Same Key Exact (Radio Edit)");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->title, "Same Key Exact");
  EXPECT_EQ(index.find("Artist", "Same Key Exact (Dub)"), std::nullopt);
  EXPECT_EQ(index.find("", ""), std::nullopt);
}

// By its file the track is found whatever its tags say; only the same path counts.
TEST_F(LibraryIndexTest, FindsATrackByItsFile) {
  EXPECT_EQ(index.findAt("/music/Adjacent Up.flac")->title, "Adjacent Up");
  for (const char* other : {"", "/music/Adjacent Up.FLAC", "/music/Adjacent Up", "music/Adjacent Up.flac"})
    EXPECT_EQ(index.findAt(other), std::nullopt) << other;
}

// Without artist, the title alone: a library track without artist is a pick,
// and a track on air (or played) without artist stands for every copy of its title.
TEST(LibraryIndexWithoutArtist, MatchesAndLeavesOutByTitleAlone) {
  LibraryIndex index({make("Intro Tool", 128, "8A", 2, std::nullopt, ""),
                      make("Strobe", 128, "8A", 4, std::nullopt, "deadmau5"),
                      make("Strobe", 127, "8A", 1, std::nullopt, "Cover Band"),
                      make("Opus", 126, "8A", 3, std::nullopt, "Eric Prydz")});
  ASSERT_TRUE(index.find("", "Intro Tool").has_value());
  EXPECT_EQ(index.find(" ", "Strobe (Original Mix)")->artist, "deadmau5") << "the best rated copy of the title";
  EXPECT_EQ(index.find("Someone", "Intro Tool"), std::nullopt) << "an artist still has to match";

  CandidateQuery query = onAir();
  query.artist = "";
  query.title = "Strobe";
  // Both copies of "Strobe" are gone, whoever the artist, because the track on air names none. The
  // rest is ordered by tempo, 0 and then 2 BPM off.
  EXPECT_THAT(titles(index.candidates(query)), ElementsAre("Intro Tool", "Opus"));
  query.title = "Opus";
  query.alsoPlayed.insert(TrackMatching::matchKey("", "Intro Tool"));
  // The two are separate recordings because their artists differ, so both stay: first the one at
  // 128, then the one at 127.
  EXPECT_THAT(titles(index.candidates(query)), ElementsAre("Strobe", "Strobe"));
}

TEST_F(LibraryIndexTest, PicksCarryAScoreThatNeverRisesDownTheRankingAndAShortReason) {
  CandidateQuery query = onAir();
  query.alsoPlayed.insert(TrackMatching::matchKey("Artist", "Set List Track"));
  const auto candidates = index.candidates(query);
  std::vector<std::string> reasons;
  // Starts above the 100 that the best pick gets, so the first comparison holds.
  int64_t previous = 101;
  for (const auto& candidate : candidates) {
    // The 6 equals the bpmTolerance that onAir() sets, so scores are worked out for the same span
    // the candidates were chosen in.
    const Recommendation next = LibraryPicks::recommendation(candidate, 6);
    EXPECT_LE(next.compatibilityScore, previous) << next.song;
    previous = next.compatibilityScore;
    reasons.push_back(next.explanation + " = " + std::to_string(next.compatibilityScore));
    ASSERT_TRUE(next.library.has_value());
    EXPECT_EQ(next.library->location, "/music/" + next.song + ".flac");
    EXPECT_EQ(next.library->key, next.key);
  }
  // A rating of 0 is left out of the reason, as in "Same key, +1 BPM". At the same key, 1 BPM off
  // gives 97 and 2 BPM off gives 93 in either direction, while a track at half the tempo loses
  // nothing.
  EXPECT_THAT(reasons, ElementsAre("Same key, same tempo, rated 3/5 = 100",
                                   "Same key, same tempo at double time, rated 2/5 = 100", "Same key, +1 BPM = 97",
                                   "Same key, +2 BPM, rated 5/5 = 93", "Same key, -2 BPM, rated 1/5 = 93",
                                   "Adjacent key (9A), same tempo = 79", "Adjacent key (7A), -1 BPM = 76",
                                   "Relative major (8B), same tempo = 59"));

  // A candidate without key fit and tempo fit, as when nothing is known of the track on air. The
  // reason then rests on the rating alone, although track 9 has a key of its own, and an unrated
  // track gets the general text.
  Candidate unknown{index.track(9), std::nullopt, std::nullopt};
  EXPECT_EQ(LibraryPicks::explanation(unknown), "Rated 5/5");
  unknown.track = index.track(4);
  EXPECT_EQ(LibraryPicks::explanation(unknown), "From your library");
  EXPECT_EQ(LibraryPicks::compatibilityScore(unknown, 6), 70);
}

// Every track comes back as it went in: texts many tracks share, a text too
// long for the short form, the extremes of the numbers.
TEST(LibraryIndexStorageTest, TracksComeBackAsTheyWentIn) {
  std::vector<LibraryTrack> tracks = {
      make("One", 128, "8A", 5, now - 1h, "Shared Artist"),
      make("Two", 0, "", 0, std::nullopt, "Shared Artist"),
      make(std::string(70'000, 't') + " \xc3\xa9", 127.25, "A minor", 3, std::nullopt, "Other"),
  };
  tracks[0].id = INT64_MAX;
  tracks[0].album = tracks[1].album = "Shared Album";
  tracks[0].genre = "Techno";
  // Still below the 32-bit maximum of 2,147,483,647, so it has to come back exactly.
  tracks[0].timesPlayed = 2'000'000'000;
  tracks[1].id = -7;
  tracks[2].location = std::string(80'000, 'l');
  const LibraryIndex index(tracks);
  ASSERT_EQ(index.size(), tracks.size());
  for (size_t i = 0; i < tracks.size(); ++i) EXPECT_EQ(index.track(i), tracks[i]) << i;
  EXPECT_EQ(index.find("Other", tracks[2].title), tracks[2]);
  EXPECT_EQ(index.findAt(tracks[2].location), tracks[2]) << "a path too long for the short form";
  // Ratings and play counts are held in 32 bits.
  tracks[1].rating = INT64_MAX;
  tracks[1].timesPlayed = INT64_MIN;
  const LibraryIndex narrowed(tracks);
  // Values out of range stop at the nearest limit and do not wrap: keeping just the low 32 bits
  // would turn INT64_MAX into -1 and INT64_MIN into 0.
  EXPECT_EQ(narrowed.track(1).rating, INT32_MAX);
  EXPECT_EQ(narrowed.track(1).timesPlayed, INT32_MIN);
}

// The index looks only at the tracks of fitting keys inside the tempo
// windows; whatever the library and the query, it must choose exactly what a
// look at every track chooses.
TEST(LibraryIndexModelTest, ChoosesWhatALookAtEveryTrackChooses) {
  // The fixed seed gives the same library on each run, so a failure can be repeated.
  std::mt19937 random(30);
  const std::vector<std::string> keys = {"",    "8A",  "7A", "9A",      "8B",      "1A",
                                         "12A", "12B", "1B", "A minor", "C major", "x"};
  const std::vector<double> tempi = {0,   -3,  64, 63.9, 128, 128.1,        134,     122,
                                     256, 250, 61, 67,   140, std::nan(""), HUGE_VAL};
  std::vector<LibraryTrack> tracks;
  for (int i = 0; i < 1500; ++i) {
    const double bpm = i % 3 ? std::uniform_real_distribution<double>(40, 300)(random) : tempi[i % tempi.size()];
    // Every seventh track was played, between 0 and 399 minutes before now, which puts plays on
    // both sides of the span that counts as recent.
    auto lastPlayed = i % 7 == 0 ? std::optional(now - std::chrono::minutes(i % 400)) : std::nullopt;
    // Some recordings have several copies; some titles name no recording at all.
    tracks.push_back(make(i % 50 == 0 ? "!!!" : "Title " + std::to_string(i % 1100), bpm, keys[i % keys.size()], i % 6,
                          lastPlayed, "Artist " + std::to_string(i % 13)));
  }
  const LibraryIndex index(tracks);

  // The copy find() answers with: the best rated, then the first.
  std::map<std::string, size_t> primary;
  for (size_t i = 0; i < tracks.size(); ++i) {
    const std::string key = TrackMatching::matchKey(tracks[i].artist, tracks[i].title);
    // A title without words has no key, so such a track can be neither found nor chosen.
    if (key.empty()) continue;
    auto [at, added] = primary.try_emplace(key, i);
    if (!added && tracks[i].rating > tracks[at->second].rating) at->second = i;
  }
  // The plain counterpart of candidates(): it tests every primary copy against each rule in turn,
  // sorts what is left and cuts it at the limit. A change to the rules of the index has to be made
  // here as well, or the comparison below fails.
  auto everyTrack = [&](const CandidateQuery& query) {
    const auto current = HarmonicFit::camelot(query.key);
    const bool tempoKnown = query.bpm > 0 && std::isfinite(query.bpm);
    struct Found {
      int fit;
      double distance;
      int64_t rating;
      size_t at;
      // The ratings are swapped between the two sides so that higher ones come first: with fit and
      // distance equal, 5 against 3 compares 3 < 5. The position settles the remaining ties, which
      // leaves std::sort just one possible order.
      bool operator<(const Found& o) const {
        return std::tie(fit, distance, o.rating, at) < std::tie(o.fit, o.distance, rating, o.at);
      }
    };
    std::vector<Found> found;
    const std::string onAirKey = TrackMatching::matchKey(query.artist, query.title);
    // Cuts off the artist and keeps the separator: "a\x1fb" gives "\x1fb", the form of a key
    // without artist. A key without separator gives an empty string, since min() turns npos into
    // the key's length.
    auto titlePart = [](const std::string& key) { return key.substr(std::min(key.find('\x1f'), key.size())); };
    for (const auto& [key, i] : primary) {
      const LibraryTrack& track = tracks[i];
      if (key == onAirKey || query.alsoPlayed.contains(key)) continue;
      // Without artist, the title alone stands for the track.
      if (onAirKey.starts_with('\x1f') && titlePart(key) == onAirKey) continue;
      if (query.alsoPlayed.contains(titlePart(key)) && titlePart(key).starts_with('\x1f')) continue;
      // A play exactly at the edge of the span still counts as recent.
      if (track.lastPlayed && *track.lastPlayed >= query.now - query.playedWithin) continue;
      int fit = 0;
      if (current) {
        const auto code = HarmonicFit::camelot(track.key);
        if (!code || HarmonicFit::keyFit(*current, *code) == HarmonicFit::KeyFit::none) continue;
        // The enum's value serves as the rank, so its order matters: better fits need lower
        // values.
        fit = static_cast<int>(HarmonicFit::keyFit(*current, *code));
      }
      double distance = 0;
      if (tempoKnown) {
        // Written as a negation so that a tempo that is not a number is left out along with zero
        // and negative ones.
        if (!(track.bpm > 0)) continue;
        distance = std::abs(HarmonicFit::tempoFit(query.bpm, track.bpm).delta);
        // The distance is never negative, so a tolerance of -1 leaves out every track with a
        // distance. Against a NaN tolerance the comparison is false, and nothing is left out here.
        if (distance > query.bpmTolerance) continue;
      }
      found.push_back({fit, distance, track.rating, i});
    }
    std::sort(found.begin(), found.end());
    std::vector<LibraryTrack> chosen;
    for (size_t n = 0; n < std::min(found.size(), query.limit); ++n) chosen.push_back(tracks[found[n].at]);
    return chosen;
  };

  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double infinity = std::numeric_limits<double>::infinity();
  int compared = 0;
  // Crosses known, unknown and nonsensical values. The limit of 100,000 exceeds the 1500 tracks,
  // so those rounds compare the complete ranking.
  for (const char* key : {"", "8A", "12B", "1A", "A minor", "nonsense"})
    for (double bpm : {0.0, 128.0, 64.5, 255.0, 0.001, nan})
      for (double tolerance : {0.0, 6.0, 10.0, 30.0, -1.0, nan, infinity})
        for (size_t limit : {size_t{5}, size_t{150}, size_t{100'000}}) {
          CandidateQuery query = onAir(key, bpm);
          query.bpmTolerance = tolerance;
          query.limit = limit;
          // The smallest limit doubles as the case without artist. Title 3 belongs to tracks 3 and
          // 1103, by Artist 3 and Artist 11: with the artist given only the first is on air,
          // without it both are left out.
          query.artist = limit == 5 ? "" : "Artist 3";
          query.title = "Title 3";
          // One played track with its artist, one by title alone, which covers every artist's
          // "Title 5", and a text that matches no key and must change nothing.
          query.alsoPlayed = {TrackMatching::matchKey("Artist 4", "Title 4"), TrackMatching::matchKey("", "Title 5"),
                              "not a key"};
          std::vector<LibraryTrack> chosen;
          for (const auto& candidate : index.candidates(query)) chosen.push_back(candidate.track);
          ASSERT_EQ(chosen, everyTrack(query)) << key << " " << bpm << " +-" << tolerance << " " << limit;
          ++compared;
        }
  // 756 rounds, which shows that none of the nested loops was cut short.
  EXPECT_EQ(compared, 6 * 6 * 7 * 3);
}

TEST(LibraryPicksTest, MarksRecommendationsFoundInTheLibraryAndClearsTheRest) {
  LibraryIndex index({make("Opus", 126, "8A", 4, std::nullopt, "Eric Prydz")});
  std::vector<Recommendation> recommendations(2);
  recommendations[0].artist = "Eric Prydz";
  recommendations[0].song = "Opus (Original Mix)";
  recommendations[1].artist = "Eric Prydz";
  recommendations[1].song = "Pjanoo";
  // A match left from an earlier look: mark() has to remove it when the library lacks the song,
  // not just fill in the songs it finds.
  recommendations[1].library = LibraryMatch{"stale", 1, "1A", 1};
  LibraryPicks::mark(recommendations, &index);
  EXPECT_EQ(recommendations[0].library, (LibraryMatch{"/music/Opus.flac", 126, "8A", 4}));
  EXPECT_EQ(recommendations[1].library, std::nullopt);
  // Without an index nothing can be in the library, so the match set a moment ago is cleared too.
  LibraryPicks::mark(recommendations, nullptr);
  EXPECT_EQ(recommendations[0].library, std::nullopt);
}

} // namespace
} // namespace tunewright
