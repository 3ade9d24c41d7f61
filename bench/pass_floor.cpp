// The floor under a detection pass with nothing running: one read of every
// /proc/PID/comm, each name of the pass matched against it, and one D-Bus
// ListNames on the session bus. Nothing of Tunewright is used, so this is
// what any pass has to pay. Run beside bench_detection (bench/pass_vs_floor.sh).
#include "SleepingProcesses.h"

#include <benchmark/benchmark.h>
#include <gio/gio.h>

#include <algorithm>
#include <cctype>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

using namespace tunewright::bench;

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::vector<std::string> comms() {
  std::vector<std::string> names;
  DIR* proc = opendir("/proc");
  if (!proc) return names;
  while (const dirent* entry = readdir(proc)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    const std::string path = std::string("/proc/") + entry->d_name + "/comm";
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char buffer[64];
    const ssize_t count = read(fd, buffer, sizeof buffer);
    close(fd);
    if (count > 0) names.push_back(lower(std::string(buffer, static_cast<size_t>(count - 1))));
  }
  closedir(proc);
  return names;
}

void BM_PassFloor(benchmark::State& state) {
  SleepingProcesses crowd(static_cast<int>(state.range(0)));
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  for (auto _ : state) {
    const auto table = comms();
    int found = 0;
    for (const auto& name : passProcessNames()) found += std::count(table.begin(), table.end(), lower(name));
    benchmark::DoNotOptimize(found);
    if (bus) {
      GVariant* reply =
          g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                      "ListNames", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 500, nullptr, nullptr);
      if (reply) g_variant_unref(reply);
    }
  }
  state.counters["processes"] = processCount();
  state.counters["bus"] = bus ? 1 : 0;
  if (bus) g_object_unref(bus);
}
BENCHMARK(BM_PassFloor)->Arg(0)->Arg(300)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

} // namespace

BENCHMARK_MAIN();
