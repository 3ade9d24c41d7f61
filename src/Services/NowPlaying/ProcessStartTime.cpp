/*
 * Computes the wall-clock start of a process by adding its start ticks, converted to time, to the
 * machine's boot time. The function of reads both stat files and leaves the parsing to bootTime
 * and startTicks, which work on text alone. If either part is missing, negative or too large, the
 * whole result is none.
 */
#include "Services/NowPlaying/ProcessStartTime.h"

#include "Services/NowPlaying/TextScan.h"

#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace tunewright::ProcessStartTime {
namespace {

// Both files are a few kilobytes; more is not a process table.
constexpr std::streamsize readLimit = 1 << 20;

std::optional<std::string> readSmallFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(static_cast<size_t>(readLimit), '\0');
  in.read(text.data(), readLimit);
  // Cuts the buffer to the bytes actually read. Reaching the end early sets the stream's fail
  // state, which is normal here because the files are shorter than the limit.
  text.resize(static_cast<size_t>(in.gcount()));
  return text;
}

} // namespace

std::optional<uint64_t> startTicks(std::string_view statLine) {
  const size_t close = statLine.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  auto fields = scan::split(statLine.substr(close + 1), " ", scan::Empty::drop);
  if (fields.size() < 20) return std::nullopt;
  // The first field after the name is the third of the whole line, so index 19 is field 22, the
  // start time.
  auto ticks = scan::parseInt64(fields[19]);
  if (!ticks || *ticks < 0) return std::nullopt;
  return static_cast<uint64_t>(*ticks);
}

std::optional<int64_t> bootTime(std::string_view statText) {
  for (const auto& line : scan::split(statText, "\n", scan::Empty::drop)) {
    // The prefix is six bytes with its blank, which is what substr(6) skips below.
    if (line.rfind("btime ", 0) != 0) continue;
    auto seconds = scan::parseInt64(std::string_view(line).substr(6));
    if (!seconds || *seconds < 0) return std::nullopt;
    return seconds;
  }
  return std::nullopt;
}

std::optional<std::chrono::system_clock::time_point> of(int32_t pid, const std::filesystem::path& proc) {
  if (pid <= 0) return std::nullopt;
  auto stat = readSmallFile(proc / "stat");
  // A process that has already ended has no such file, which gives none.
  auto processStat = readSmallFile(proc / std::to_string(pid) / "stat");
  if (!stat || !processStat) return std::nullopt;
  auto boot = bootTime(*stat);
  auto ticks = startTicks(*processStat);
  const long perSecond = sysconf(_SC_CLK_TCK);
  if (!boot || !ticks || perSecond <= 0) return std::nullopt;
  using namespace std::chrono;
  // Beyond about a century the sum could overflow the clock; no real machine gets there.
  constexpr int64_t limit = int64_t(1) << 32;
  const uint64_t hz = static_cast<uint64_t>(perSecond);
  if (*boot > limit || *ticks / hz > static_cast<uint64_t>(limit)) return std::nullopt;
  // Whole seconds and the remainder are converted apart so that integer division does not lose the
  // fraction: 12345 ticks at 100 per second give 123 s and 45 * 1000 / 100 = 450 ms.
  const auto sinceBoot =
      seconds(static_cast<int64_t>(*ticks / hz)) + milliseconds(static_cast<int64_t>(*ticks % hz * 1000 / hz));
  return system_clock::time_point(duration_cast<system_clock::duration>(seconds(*boot) + sinceBoot));
}

} // namespace tunewright::ProcessStartTime
