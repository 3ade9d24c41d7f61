// Naming a track by ear: identification accuracy per condition beside a plain
// index (no speed search, the floor), the false-accept rate, and the costs:
// one identification with the speed search, an index of 50 000 tracks loaded
// and held. bench/fingerprint.sh makes the labelled set and runs this with
// --report QUERIES.tsv INDEX, and with --decode FOLDER for the fingerprinting
// floor (the fingerprinter's own decoding alone, on as many threads as the
// process may use); bench/ear_cpu.sh runs it with --grow INDEX TRACKS to make a
// real index as large as a big library. With none only the cost benchmarks run.
#include "Services/Fingerprint/AudioDecoder.h"
#include "Services/Fingerprint/FingerprintIndexFile.h"
#include "Services/Fingerprint/FingerprintScan.h"
#include "Services/Fingerprint/Fingerprinter.h"
#include "Services/Fingerprint/TrackIdentifier.h"
#include "support/TempDir.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

using namespace tunewright;

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

/// A library of `tracks` 3.5-minute tracks of random frames (after `entries`,
/// if given): what loading and holding cost does not depend on the music.
FingerprintIndex syntheticIndex(size_t tracks, std::vector<IndexEntry> entries = {}) {
  std::mt19937 random(7);
  const size_t real = entries.size();
  entries.resize(real + tracks);
  const size_t frames = size_t(210 * Fingerprinter::framesPerSecond);
  for (size_t i = 0; i < tracks; ++i) {
    IndexEntry& entry = entries[real + i];
    entry.track.path =
        "/home/dj/Music/Artist " + std::to_string(i % 997) + "/Album/Track " + std::to_string(i) + ".mp3";
    entry.track.artist = "Artist " + std::to_string(i % 997);
    entry.track.title = "Track " + std::to_string(i);
    entry.kept.resize(frames / FingerprintIndex::keptEvery);
    for (auto& frame : entry.kept) frame = random();
  }
  return FingerprintIndex(std::move(entries));
}

void LoadIndexOf50000Tracks(benchmark::State& state) {
  tunewright::testing::TempDir folder;
  const auto path = folder.path() / "fingerprints.bin";
  FingerprintIndexFile::save(syntheticIndex(50'000), path);
  size_t bytes = 0;
  for (auto _ : state) {
    auto index = FingerprintIndexFile::load(path);
    bytes = index.frameBytes();
    benchmark::DoNotOptimize(index);
  }
  state.counters["held_MB"] = double(bytes) / 1e6;
}
BENCHMARK(LoadIndexOf50000Tracks)->Unit(benchmark::kMillisecond)->Iterations(3);

/// One identification with the whole speed search, of 10 s of a chord that is
/// in no track, against a library of 50 000 tracks: the search's full cost.
void IdentifyAgainst50000Tracks(benchmark::State& state) {
  const FingerprintIndex index = syntheticIndex(50'000);
  std::vector<int16_t> chord(10 * size_t(Fingerprinter::frameSampleRate));
  std::mt19937 random(5);
  std::normal_distribution<double> noise(0, 300);
  for (size_t i = 0; i < chord.size(); ++i) {
    const double t = double(i) / Fingerprinter::frameSampleRate;
    const double tone = 4000 * (std::sin(2 * M_PI * 220 * t) + std::sin(2 * M_PI * 277.2 * t) +
                                std::sin(2 * M_PI * 329.6 * t + 0.02 * double(i % 4410)));
    chord[i] = int16_t(tone + noise(random));
  }
  const double before = cpuSeconds();
  for (auto _ : state) benchmark::DoNotOptimize(TrackIdentifier::identify(index, chord));
  state.counters["cpu_ms_per_query"] = 1000 * (cpuSeconds() - before) / double(state.iterations());
}
BENCHMARK(IdentifyAgainst50000Tracks)->Unit(benchmark::kMillisecond)->Iterations(5);

struct Query {
  std::string condition;
  std::string file;
  std::string expected; ///< the track's path; empty when it is not in the index
};

std::vector<Query> readQueries(const std::string& path) {
  std::vector<Query> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    Query query;
    std::getline(fields, query.condition, '\t');
    std::getline(fields, query.file, '\t');
    std::getline(fields, query.expected, '\t');
    if (!query.file.empty()) out.push_back(query);
  }
  return out;
}

struct Tally {
  int tries = 0, right = 0, wrong = 0, plainRight = 0, plainWrong = 0;
  double cpu = 0;
};

/// A plain index: the query as recorded, no speed or tempo search.
std::optional<size_t> plainIdentify(const FingerprintIndex& index, std::span<const int16_t> mono) {
  const auto frames = Fingerprinter::frames(mono, Fingerprinter::frameSampleRate);
  const auto matches = index.search(frames, 1.0, 1);
  if (matches.empty() || matches[0].compared < TrackIdentifier::leastCompared ||
      matches[0].bitErrorRate >= TrackIdentifier::acceptedBelow(matches[0].compared))
    return std::nullopt;
  return matches[0].track;
}

int report(const std::string& queriesPath, const std::string& indexPath) {
  const FingerprintIndex index = FingerprintIndexFile::load(indexPath);
  std::map<std::string, Tally> tallies;
  // Per length of recording, the stranger closest to being accepted: its bit
  // error rate and the rate it had to stay under.
  std::map<std::string, std::pair<double, double>> closest;
  for (const Query& query : readQueries(queriesPath)) {
    const DecodedAudio audio = AudioDecoder::decode("/usr/bin/ffmpeg", query.file, 30);
    Tally& tally = tallies[query.condition];
    ++tally.tries;
    const double before = cpuSeconds();
    const auto found = TrackIdentifier::identify(index, audio.samples);
    tally.cpu += cpuSeconds() - before;
    if (found) ++(found->track.path == query.expected ? tally.right : tally.wrong);
    if (const auto plain = plainIdentify(index, audio.samples))
      ++(index.track(*plain).path == query.expected ? tally.plainRight : tally.plainWrong);
    if (std::getenv("TUNEWRIGHT_BENCH_DUMP")) {
      double speed = 1;
      if (const auto best = TrackIdentifier::bestMatch(index, audio.samples, &speed))
        std::fprintf(stderr, "%s\t%d\t%d\t%.3f\t%d\n", query.condition.c_str(), best->votes, best->compared,
                     best->bitErrorRate, index.track(best->track).path == query.expected);
    }
    if (query.expected.empty()) {
      if (const auto best = TrackIdentifier::bestMatch(index, audio.samples)) {
        const double limit = TrackIdentifier::acceptedBelow(best->compared);
        auto [at, added] = closest.try_emplace(query.condition, best->bitErrorRate, limit);
        if (!added && best->bitErrorRate - limit < at->second.first - at->second.second)
          at->second = {best->bitErrorRate, limit};
      }
    }
  }
  std::printf("%-30s %6s %14s %14s %12s\n", "condition", "tries", "ours right", "plain right", "CPU/query");
  for (const auto& [condition, tally] : tallies) {
    const bool stranger = condition.starts_with("not in the index");
    const int ours = stranger ? tally.tries - tally.wrong : tally.right;
    const int plain = stranger ? tally.tries - tally.plainWrong : tally.plainRight;
    std::printf("%-30s %6d %7d (%3.0f%%) %7d (%3.0f%%) %9.0f ms%s\n", condition.c_str(), tally.tries, ours,
                100.0 * ours / tally.tries, plain, 100.0 * plain / tally.tries, 1000 * tally.cpu / tally.tries,
                tally.wrong && !stranger ? "  (named another track)" : "");
  }
  for (const auto& [condition, rates] : closest)
    std::printf("%s: the closest differs in %.3f of its bits (accepted below %.3f)\n", condition.c_str(), rates.first,
                rates.second);
  return 0;
}

/// Decodes every audio file under `folder` as fingerprinting does, without
/// fingerprinting: "FILES WALL_SECONDS CPU_SECONDS".
int decodeAlone(const std::string& folder) {
  const auto files = FingerprintScan::audioFiles({folder});
  cpu_set_t allowed;
  const unsigned threads = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? unsigned(CPU_COUNT(&allowed)) : 1;
  std::atomic<size_t> next = 0, failed = 0;
  const double cpuBefore = cpuSeconds();
  const auto started = std::chrono::steady_clock::now();
  std::vector<std::thread> workers;
  for (unsigned i = 0; i < std::max(1u, threads); ++i)
    workers.emplace_back([&] {
      for (size_t at; (at = next++) < files.size();) {
        try {
          benchmark::DoNotOptimize(AudioDecoder::decode("/usr/bin/ffmpeg", files[at], 20 * 60));
        } catch (const std::exception&) {
          ++failed;
        }
      }
    });
  for (auto& worker : workers) worker.join();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // The children's CPU too: what ffmpeg decoded for the files the library could not read.
  rusage children{};
  getrusage(RUSAGE_CHILDREN, &children);
  const double childCpu = double(children.ru_utime.tv_sec + children.ru_stime.tv_sec) +
                          double(children.ru_utime.tv_usec + children.ru_stime.tv_usec) / 1e6;
  std::printf("%zu %.3f %.3f\n", files.size(), wall, cpuSeconds() - cpuBefore + childCpu);
  return failed == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--report") return report(argv[2], argv[3]);
  if (argc == 3 && std::string(argv[1]) == "--decode") return decodeAlone(argv[2]);
  if (argc == 4 && std::string(argv[1]) == "--grow") {
    // A real index made as large as a big library, for what listening costs.
    FingerprintIndexFile::save(syntheticIndex(std::stoul(argv[3]), FingerprintIndexFile::load(argv[2]).entries()),
                               argv[2]);
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
