// Wall time from a track appearing in a Serato history (with a process named
// "Serato DJ Pro" running) to its "tunewright:track-changed" line from
// `tunewright watch`. Each track appears just after the poll that printed the
// previous line, so this is the worst case for a source without events (a
// file): a whole 1.5-second pause plus one detection pass. Reported are the
// median and the worst of the iterations after the first (which includes
// starting the program), not a mean that hides the steady worst case.
#include "support/BackgroundProcess.h"
#include "support/NamedProcess.h"
#include "support/SqliteFile.h"
#include "support/TempDir.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace tunewright::testing;

void BM_TrackToTrackChangedLine(benchmark::State& state) {
  TempDir root;
  const auto database = root / "home/Music/_Serato_/Library/master.sqlite";
  executeSql(database, "CREATE TABLE history_entry (id INTEGER PRIMARY KEY, name TEXT, artist TEXT, album TEXT, "
                       "genre TEXT, bpm REAL, key TEXT, app_name TEXT, played INTEGER, start_time INTEGER, "
                       "end_time INTEGER);");
  NamedProcess serato("Serato DJ Pro", {"600"});
  BackgroundProcess watch("/usr/bin/env", {"-i", "PATH=/usr/bin:/bin", "HOME=" + (root / "home").string(),
                                           "XDG_CONFIG_HOME=" + (root / "config").string(),
                                           "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (root / "no-bus").string(),
                                           TUNEWRIGHT_EXECUTABLE, "watch"});
  int track = 0;
  std::vector<double> latencies;
  for (auto _ : state) {
    const std::string title = "Track " + std::to_string(++track);
    const auto start = std::chrono::steady_clock::now();
    executeSql(database, "UPDATE history_entry SET end_time = 1;"
                         "INSERT INTO history_entry (name, artist, album, genre, bpm, key, app_name, played, "
                         "start_time, end_time) VALUES ('" +
                             title +
                             "', 'Artist', '', '', 128, '8A', "
                             "'Serato DJ Pro', 1, " +
                             std::to_string(track) + ", -1);");
    for (;;) {
      const std::string line = watch.readLine(std::chrono::seconds(20));
      if (line.empty()) {
        state.SkipWithError("tunewright watch printed no track-changed line");
        return;
      }
      if (line.find("tunewright:track-changed") != std::string::npos && line.find(title) != std::string::npos) break;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    if (track > 1) latencies.push_back(seconds * 1000);
  }
  std::sort(latencies.begin(), latencies.end());
  if (latencies.empty()) return;
  state.counters["median_ms"] = latencies[latencies.size() / 2];
  state.counters["worst_ms"] = latencies.back();
}
BENCHMARK(BM_TrackToTrackChangedLine)->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
