#pragma once

#include "Services/NowPlaying/ProcessTable.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

/// The process table of the current detection pass, shared by the pass's
/// readers: the first question of a pass reads /proc once, every later one
/// is answered from that snapshot, and beginPass() lets the next pass look
/// again. Where no /proc exists every question runs pgrep, as ProcessUtils
/// does. Safe to share between threads; a pass that overlaps another may be
/// answered from the other's (equally fresh) snapshot.
namespace tunewright {

class PassProcessTable {
public:
  explicit PassProcessTable(std::filesystem::path proc = "/proc", std::filesystem::path pgrep = "/usr/bin/pgrep");

  /// Forgets the snapshot: the next question reads the process table again.
  void beginPass();

  bool isRunning(const std::vector<std::string>& names);
  std::vector<int32_t> processIDs(std::string_view name);

  /// How many times the table was read (for tests and benchmarks).
  int64_t reads() const;

private:
  /// The pass's snapshot, read on first use; null without /proc.
  std::shared_ptr<const ProcessTable> snapshot();

  const std::filesystem::path proc_;
  const std::filesystem::path pgrep_;
  mutable std::mutex lock_;
  std::shared_ptr<const ProcessTable> table_;
  bool fresh_ = false;
  int64_t reads_ = 0;
};

} // namespace tunewright
