// The DJ's library at the size of a large collection (50 000 tracks): reading
// Mixxx's file into the index, the memory the index holds, and picking the
// tracks that follow the one on air.
#include "Services/Library/LibraryIndex.h"
#include "Services/Library/MixxxLibrary.h"

#include "support/MixxxLibrary.h"
#include "support/TempDir.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <random>

namespace {

using namespace tunewright;

// Sizes the generated file and is also what the "tracks" counter reports, so the two agree.
constexpr int libraryTracks = 50'000;

// Tags as a real collection has them: long paths, mix names, every key and tempo.
std::vector<testing::MixxxTrackRow> collection(int count) {
  // The fixed seed gives the same rows on every run with the same standard library, which keeps
  // timings comparable. Adding or reordering draws in the loop changes the rows that follow.
  std::mt19937 random(20261218);
  // Integer bounds are inclusive, so key takes 25 values, 0 to 24.
  std::uniform_int_distribution<int> key(0, 24), rating(0, 5), played(0, 40);
  std::uniform_real_distribution<double> tempo(80, 175);
  static const char* const genres[] = {"Progressive House", "Techno", "Deep House", "Drum & Bass", "Trance"};
  std::vector<testing::MixxxTrackRow> rows;
  rows.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    testing::MixxxTrackRow row;
    // 50,000 tracks over 7,000 names give each artist seven or eight tracks; tracks 12 and 7012
    // share "Artist Name 12".
    row.artist = "Artist Name " + std::to_string(i % 7'000);
    // The number makes each title unique. Every third track, starting with 0, is a "(Someone
    // Remix)", the others are an "(Original Mix)".
    row.title = "Track Title Number " + std::to_string(i) + (i % 3 ? " (Original Mix)" : " (Someone Remix)");
    // Every 50th track gets tempo 0, 1,000 of them in all, and draws no random number for it.
    row.bpm = i % 50 ? tempo(random) : 0;
    row.keyId = key(random);
    row.rating = rating(random);
    row.genre = genres[i % 5];
    // Built from the artist and title, so those must be set first.
    row.location = "/home/dj/Music/" + row.artist + "/Album " + std::to_string(i % 900) + "/" + std::to_string(i) +
                   " - " + row.title + ".flac";
    row.timesPlayed = played(random);
    rows.push_back(std::move(row));
  }
  return rows;
}

// One library file for every benchmark of the run.
const std::filesystem::path& libraryFile() {
  // Declared before the file so that it is constructed first and destroyed last; the path points
  // into this folder for the whole run.
  static testing::TempDir folder;
  // Runs once, on the first call. The benchmarks call libraryFile() outside their timed loops, so
  // creating the file is not measured.
  static const std::filesystem::path file = [] {
    auto path = folder / ".mixxx/mixxxdb.sqlite";
    testing::createMixxxLibrary(path);
    const auto ids = testing::addMixxxTracks(path, collection(libraryTracks));
    // Logs 300 tracks spread through the collection, at indexes 0, 97, 194 and so on. The last is
    // 299 * 97 = 29,003, so a collection cut below 29,004 tracks would be read past its end.
    for (int i = 0; i < 300; ++i) testing::logMixxxTrack(path, ids[static_cast<size_t>(i) * 97], "2026-12-18 21:00:00");
    return path;
  }();
  return file;
}

void BM_IndexTheLibrary(benchmark::State& state) {
  const auto& file = libraryFile();
  for (auto _ : state) {
    // Reading and indexing are timed together, and so is freeing the index at the end of each
    // iteration.
    auto tracks = MixxxLibraryReader::read(file);
    LibraryIndex index(std::move(*tracks));
    benchmark::DoNotOptimize(index.size());
  }
  state.counters["tracks"] = libraryTracks;
}
BENCHMARK(BM_IndexTheLibrary)->Unit(benchmark::kMillisecond);

void BM_IndexMemory(benchmark::State& state) {
  const auto& file = libraryFile();
  // Overwritten by each iteration, so the counter shows the last one.
  double megabytes = 0;
  for (auto _ : state) {
    const size_t before = mallinfo2().uordblks;
    auto tracks = MixxxLibraryReader::read(file);
    auto index = std::make_unique<LibraryIndex>(std::move(*tracks));
    // Dropped before the second reading, so that whatever the read result still holds is not
    // counted as the index's memory.
    tracks.reset();
    megabytes = static_cast<double>(mallinfo2().uordblks - before) / (1024.0 * 1024.0);
    benchmark::DoNotOptimize(index->size());
  }
  state.counters["heldMB"] = megabytes;
}
BENCHMARK(BM_IndexMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PickCandidates(benchmark::State& state) {
  // The index is built once, outside the loop; only the queries are timed.
  LibraryIndex index(std::move(*MixxxLibraryReader::read(libraryFile())));
  CandidateQuery query;
  query.key = "8A";
  query.bpm = 126;
  query.bpmTolerance = state.range(0);
  query.artist = "Artist Name 12";
  query.title = "Track Title Number 12";
  // A fixed time instead of the clock, so the logged plays have the same age on every run.
  query.now = std::chrono::sys_days(std::chrono::year(2026) / 12 / 18) + std::chrono::hours(22);
  // Reported beside the time, since a wider tolerance can change how many tracks come back.
  size_t found = 0;
  for (auto _ : state) {
    auto candidates = index.candidates(query);
    found = candidates.size();
    benchmark::DoNotOptimize(candidates.data());
  }
  state.counters["candidates"] = static_cast<double>(found);
}
BENCHMARK(BM_PickCandidates)->Arg(10)->Arg(30)->Unit(benchmark::kMicrosecond);

void BM_FindARecommendation(benchmark::State& state) {
  LibraryIndex index(std::move(*MixxxLibraryReader::read(libraryFile())));
  // Track 4321 is in the collection as "(Original Mix)", so this asks for a mix name that no row
  // has.
  for (auto _ : state)
    benchmark::DoNotOptimize(index.find("Artist Name 4321", "Track Title Number 4321 (Extended Mix)"));
}
BENCHMARK(BM_FindARecommendation)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
