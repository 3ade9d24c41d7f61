#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// One look at /proc, answering every "does it run / which ids" question
/// with the meaning of `pgrep -xi NAME`: the name, as ProcessTable::programName
/// gives it, equals the process name (the kernel's comm) with
/// case folded. A name longer than the kernel's 15 bytes of comm, which pgrep
/// can never match, matches a process whose comm is the name's first 15 bytes
/// and whose executable's base name (argv[0]'s when the executable cannot be
/// read) is the whole name. A plain value; reading it takes about a millisecond
/// for 300 processes.
namespace tunewright::linux_desktop {

class ProcSnapshot {
public:
  /// What the table keeps of one process; names are lower-cased.
  struct Entry {
    int32_t pid = 0;
    std::string name;       ///< comm, at most 15 bytes
    std::string executable; ///< base name of the executable; only when comm may be cut (15 bytes)
  };

  /// The kernel's limit on comm, in bytes.
  static constexpr size_t nameLimit = 15;

  explicit ProcSnapshot(std::vector<Entry> entries);

  /// Reads `proc`; none when it holds no process table (no /proc mounted).
  static std::optional<ProcSnapshot> read(const std::filesystem::path& proc = "/proc");

  /// True when one of the names (tried in order) matches a process.
  bool isRunning(const std::vector<std::string>& names) const;

  /// The ids of the processes the name matches, ascending (pgrep's order).
  std::vector<int32_t> processIDs(std::string_view name) const;

  size_t size() const { return entries_.size(); }

private:
  bool matches(const Entry& entry, const std::string& normalized) const;

  std::vector<Entry> entries_;
};

} // namespace tunewright::linux_desktop
