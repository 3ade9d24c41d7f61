/*
 * Works out a process's start as the machine's boot time plus the ticks that passed until the
 * process began. The function of() reads both stat files, has bootTime and startTicks pick one
 * number from each, and joins them using the system's tick rate. The two parsers take plain text
 * and touch no files. A missing or malformed piece at any step gives none.
 */
#include "Platform/Linux/ProcStartTime.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace tunewright::linux_desktop::ProcStartTime {
namespace {

// Both files are a few kilobytes; more is not a process table.
constexpr std::streamsize readLimit = 1 << 20;

std::optional<std::string> readSmallFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(static_cast<size_t>(readLimit), '\0');
  in.read(text.data(), readLimit);
  // Files in /proc report no useful size, so a full buffer is offered and then cut to what
  // arrived. A short read sets the stream's fail state, which is expected here and not checked.
  text.resize(static_cast<size_t>(in.gcount()));
  return text;
}

// The words of `text` between blanks, none of them empty.
std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> found;
  size_t at = 0;
  while ((at = text.find_first_not_of(' ', at)) != std::string_view::npos) {
    const size_t end = std::min(text.find(' ', at), text.size());
    found.push_back(text.substr(at, end - at));
    // The last word has no blank after it; min then ends it at the end of the text.
    at = end;
  }
  return found;
}

// A whole decimal number of at least 0, without sign or blanks.
std::optional<int64_t> count(std::string_view digits) {
  int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Parsing must use up the whole word: "12x" stops at the x and is refused, as is a number too
  // large for 64 bits.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || value < 0) return std::nullopt;
  return value;
}

} // namespace

std::optional<uint64_t> startTicks(std::string_view statLine) {
  // The last parenthesis is the one that counts: in "7 (a) b) S 1" the name is "a) b", and
  // searching from the front would shift the fields.
  const size_t close = statLine.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  const auto fields = words(statLine.substr(close + 1));
  if (fields.size() < 20) return std::nullopt;
  // Index 0 is the process state, the line's third field, so index 19 is the 22nd field, the start
  // time.
  const auto ticks = count(fields[19]);
  if (!ticks) return std::nullopt;
  return static_cast<uint64_t>(*ticks);
}

std::optional<int64_t> bootTime(std::string_view statText) {
  for (size_t at = 0; at < statText.size();) {
    const size_t end = std::min(statText.find('\n', at), statText.size());
    const std::string_view line = statText.substr(at, end - at);
    at = end + 1;
    // The blank in the prefix belongs to the match, so the six bytes cut off leave just the
    // digits. The first such line decides, even if its number is malformed.
    if (line.starts_with("btime ")) return count(line.substr(6));
  }
  return std::nullopt;
}

std::optional<std::chrono::system_clock::time_point> of(int32_t pid, const std::filesystem::path& proc) {
  if (pid <= 0) return std::nullopt;
  auto stat = readSmallFile(proc / "stat");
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
  // Whole seconds and the rest are converted apart, so only a remainder below hz is multiplied by
  // 1000. With hz 100, 12345 ticks give 123 s and 45 * 1000 / 100 = 450 ms.
  const auto sinceBoot =
      seconds(static_cast<int64_t>(*ticks / hz)) + milliseconds(static_cast<int64_t>(*ticks % hz * 1000 / hz));
  return system_clock::time_point(duration_cast<system_clock::duration>(seconds(*boot) + sinceBoot));
}

} // namespace tunewright::linux_desktop::ProcStartTime
