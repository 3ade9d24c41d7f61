// The DJ's library at 50 000, 200 000 and 1 000 000 tracks: reading Mixxx's
// file into the index, the memory the index holds (beside its texts) and
// keeps after re-reads, and picking the tracks that follow the one on air
// (beside a plain scan of every track's tempo and key).
#include "Services/Library/LibraryIndex.h"
#include "Services/Library/MixxxLibrary.h"

#include "LibraryCollection.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <malloc.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace tunewright;

// The library file of that many tracks, made once per size and run.
std::filesystem::path libraryFile(int64_t tracks) {
  return bench::homeWithLibrary(static_cast<int>(tracks)) / ".mixxx/mixxxdb.sqlite";
}

void sizes(benchmark::internal::Benchmark* b) {
  for (int64_t tracks : {50'000, 200'000, 1'000'000}) b->Arg(tracks);
}
void sizesAndTolerances(benchmark::internal::Benchmark* b) {
  for (int64_t tracks : {50'000, 200'000, 1'000'000})
    for (int64_t tolerance : {10, 30}) b->Args({tracks, tolerance});
}

void BM_IndexTheLibrary(benchmark::State& state) {
  const auto file = libraryFile(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(MixxxLibraryReader::readIndex(file)->size());
  state.counters["tracks"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_IndexTheLibrary)->Apply(sizes)->Unit(benchmark::kMillisecond);

double residentMB() {
  std::ifstream statm("/proc/self/statm");
  size_t size = 0, resident = 0;
  statm >> size >> resident;
  return static_cast<double>(resident * static_cast<size_t>(sysconf(_SC_PAGESIZE))) / (1024.0 * 1024.0);
}

// The index's memory (what the process's resident memory grows by, the
// read's own scraps given back) beside the bytes of the texts it holds (artist, title,
// album, genre, key, file), whose sum is its floor; the goal is <= 1.5 x.
void BM_IndexMemory(benchmark::State& state) {
  const auto file = libraryFile(state.range(0));
  double held = 0, text = 0;
  for (auto _ : state) {
    malloc_trim(0);
    const double before = residentMB();
    auto index = MixxxLibraryReader::readIndex(file);
    malloc_trim(0);
    held = residentMB() - before;
    size_t bytes = 0;
    for (size_t i = 0; i < index->size(); ++i) {
      const LibraryTrack track = index->track(i);
      bytes += track.artist.size() + track.title.size() + track.album.size() + track.genre.size() + track.key.size() +
               track.location.size();
    }
    text = static_cast<double>(bytes) / (1024.0 * 1024.0);
  }
  state.counters["heldMB"] = held;
  state.counters["textMB"] = text;
  state.counters["held_per_text"] = held / text;
}
BENCHMARK(BM_IndexMemory)->Apply(sizes)->Unit(benchmark::kMillisecond)->Iterations(1);

// As the window does it: the file changes (Mixxx writes it as tracks play)
// and the next suggestion reads it again on a thread of its own. The resident
// memory after the fifth read beside that after the first; the goal is no growth.
void BM_ReReadMemory(benchmark::State& state) {
  const auto file = libraryFile(state.range(0));
  double first = 0, last = 0;
  for (auto _ : state) {
    MixxxLibrary library(file);
    for (int read = 0; read < 5; ++read) {
      std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now());
      std::thread([&library] { benchmark::DoNotOptimize(library.index()); }).join();
      (read == 0 ? first : last) = residentMB();
    }
  }
  state.counters["firstMB"] = first;
  state.counters["fifthMB"] = last;
  state.counters["growthMB"] = last - first;
}
BENCHMARK(BM_ReReadMemory)->Apply(sizes)->Unit(benchmark::kMillisecond)->Iterations(1);

// The floor of candidate selection: one pass over every track's (BPM, key)
// pair with the same key fit and tempo test, no index, nothing kept but a count.
void BM_PlainScan(benchmark::State& state) {
  const auto index = MixxxLibraryReader::readIndex(libraryFile(state.range(0)));
  std::vector<std::pair<double, std::optional<HarmonicFit::Camelot>>> pairs;
  for (size_t i = 0; i < index->size(); ++i) {
    const auto track = index->track(i);
    pairs.emplace_back(track.bpm, HarmonicFit::camelot(track.key));
  }
  const double tolerance = static_cast<double>(state.range(1));
  const HarmonicFit::Camelot current{8, 'A'};
  size_t found = 0;
  for (auto _ : state) {
    found = 0;
    for (const auto& [bpm, key] : pairs) {
      if (!key || HarmonicFit::keyFit(current, *key) == HarmonicFit::KeyFit::none || !(bpm > 0)) continue;
      if (std::abs(HarmonicFit::tempoFit(126, bpm).delta) <= tolerance) ++found;
    }
    benchmark::DoNotOptimize(found);
  }
  state.counters["fitting"] = static_cast<double>(found);
}
BENCHMARK(BM_PlainScan)->Apply(sizesAndTolerances)->Unit(benchmark::kMicrosecond);

void BM_PickCandidates(benchmark::State& state) {
  const LibraryIndex index = std::move(*MixxxLibraryReader::readIndex(libraryFile(state.range(0))));
  CandidateQuery query;
  query.key = "8A";
  query.bpm = 126;
  query.bpmTolerance = static_cast<double>(state.range(1));
  query.artist = "Artist Name 12";
  query.title = "Track Title Number 12";
  query.now = std::chrono::sys_days(std::chrono::year(2026) / 12 / 18) + std::chrono::hours(22);
  size_t found = 0;
  for (auto _ : state) {
    auto candidates = index.candidates(query);
    found = candidates.size();
    benchmark::DoNotOptimize(candidates.data());
  }
  state.counters["candidates"] = static_cast<double>(found);
}
BENCHMARK(BM_PickCandidates)->Apply(sizesAndTolerances)->Unit(benchmark::kMicrosecond);

void BM_FindARecommendation(benchmark::State& state) {
  const LibraryIndex index = std::move(*MixxxLibraryReader::readIndex(libraryFile(state.range(0))));
  for (auto _ : state)
    benchmark::DoNotOptimize(index.find("Artist Name 4321", "Track Title Number 4321 (Extended Mix)"));
}
BENCHMARK(BM_FindARecommendation)->Apply(sizes)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
