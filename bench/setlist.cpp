// `tunewright setlist` against a set list file of 1 000 and of 100 000 plays
// (nights of 26 tracks, one a day): the wall time and the peak resident
// memory of the real command printing the last night, and one night by its
// date. Both should stay the same whatever the length of the history.
#include "Services/SetList/SetListStore.h"
#include "support/TempDir.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

using namespace tunewright;

constexpr int64_t firstNight = 1767300000; // 2026-01-01, evening
constexpr int tracksPerNight = 26;

// A data folder whose set list holds `plays` plays.
const testing::TempDir& dataWith(int64_t plays) {
  static std::map<int64_t, testing::TempDir> folders;
  auto [at, made] = folders.try_emplace(plays);
  if (!made) return at->second;
  const auto file = at->second / "Tunewright/setlist.sqlite";
  { SetListStore schema(file); }
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO plays (night, started, ended, title, artist, album, genre, bpm, key, source, "
                     "detection) VALUES (?1, ?2, ?2 + 240, ?3, 'Artist', 'Album', 'Techno', 126, '8A', 'Mixxx', "
                     "'Mixxx current-track metadata')",
                     -1, &insert, nullptr);
  for (int64_t i = 0; i < plays; ++i) {
    const int64_t night = firstNight + (i / tracksPerNight) * 86400;
    const std::string title = "Track " + std::to_string(i);
    sqlite3_bind_int64(insert, 1, night);
    sqlite3_bind_int64(insert, 2, night + (i % tracksPerNight) * 240);
    sqlite3_bind_text(insert, 3, title.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return at->second;
}

// Runs the command with its output thrown away; its peak resident memory in MB.
double run(std::vector<std::string> arguments, const std::filesystem::path& data) {
  std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "HOME=" + data.string(),
                                          "XDG_DATA_HOME=" + data.string(), "XDG_CONFIG_HOME=" + data.string(),
                                          "TZ=UTC"};
  std::vector<char*> argv, envp;
  for (auto& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) return -1;
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void measure(benchmark::State& state, const std::vector<std::string>& arguments) {
  const auto& data = dataWith(state.range(0));
  double megabytes = 0;
  for (auto _ : state) {
    megabytes = run(arguments, data.path());
    if (megabytes < 0) {
      state.SkipWithError("tunewright setlist failed");
      return;
    }
  }
  state.counters["plays"] = static_cast<double>(state.range(0));
  state.counters["peak_rss_MB"] = megabytes;
}

void BM_SetListLastNight(benchmark::State& state) { measure(state, {TUNEWRIGHT_EXECUTABLE, "setlist"}); }
void BM_SetListByDate(benchmark::State& state) {
  // The tenth night, 2026-01-10.
  measure(state, {TUNEWRIGHT_EXECUTABLE, "setlist", "--date", "2026-01-10", "--format", "json"});
}

BENCHMARK(BM_SetListLastNight)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_SetListByDate)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

} // namespace

BENCHMARK_MAIN();
