#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tunewright {

/// The machine's running processes as the detection readers ask about them:
/// by a program's name (see `programName`), matched whole with case folded,
/// the way the platform names its processes. A backend may answer a whole
/// detection pass from one look at its table; `beginPass` makes the next
/// question look again. Thread-safe; never throws: what cannot be read
/// answers "nothing runs", "no start time", "no ports".
class ProcessTable {
public:
  virtual ~ProcessTable() = default;

  /// A program's name as it is matched: trimmed, lower-cased, a trailing ".app" cut off.
  static std::string programName(std::string_view name);

  /// Forgets what was read: the next question looks at the processes again.
  virtual void beginPass() = 0;

  /// True as soon as one of the names (tried in order) matches a running
  /// process; false for an empty list.
  virtual bool isRunning(const std::vector<std::string>& names) = 0;

  /// The ids of the processes the name matches, ascending; empty when none.
  virtual std::vector<int32_t> processIDs(std::string_view name) = 0;

  /// When the process started; none when it is gone or its start cannot be read.
  virtual std::optional<std::chrono::system_clock::time_point> startTime(int32_t pid) = 0;

  /// The distinct TCP ports, ascending, on which any of the processes listens
  /// at the loopback or any address; empty when none or when they cannot be read.
  virtual std::vector<int> loopbackPorts(const std::vector<int32_t>& pids) = 0;
};

} // namespace tunewright
