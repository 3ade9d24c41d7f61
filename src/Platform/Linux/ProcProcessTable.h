#pragma once

#include "Platform/Linux/ProcSnapshot.h"
#include "Platform/ProcessTable.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tunewright::linux_desktop {

/// Where the process table is read, and the tools asked where it cannot be.
struct ProcessSources {
  std::filesystem::path proc = "/proc"; ///< the process table, start times and the kernel's socket tables
  std::filesystem::path pgrep = "/usr/bin/pgrep";
  /// lsof, the first of these that exists is run.
  std::vector<std::filesystem::path> lsof = {"/usr/sbin/lsof", "/usr/bin/lsof"};
};

/// The process table of the current detection pass, shared by the pass's
/// readers: the first question of a pass reads /proc once, every later one
/// is answered from that snapshot, and beginPass() lets the next pass look
/// again. Where no /proc exists every question runs pgrep. Start times come
/// from /proc; listening ports from the kernel's socket tables, else from
/// lsof where a process's descriptors cannot be read (another user's). Safe
/// to share between threads; a pass that overlaps another may be answered
/// from the other's (equally fresh) snapshot.
class ProcProcessTable final : public ProcessTable {
public:
  explicit ProcProcessTable(ProcessSources sources = {});

  void beginPass() override;
  bool isRunning(const std::vector<std::string>& names) override;
  std::vector<int32_t> processIDs(std::string_view name) override;
  std::optional<std::chrono::system_clock::time_point> startTime(int32_t pid) override;
  std::vector<int> loopbackPorts(const std::vector<int32_t>& pids) override;

  /// How many times the table was read (for tests and benchmarks).
  int64_t reads() const;

private:
  /// The pass's snapshot, read on first use; null without /proc.
  std::shared_ptr<const ProcSnapshot> snapshot();

  const ProcessSources sources_;
  mutable std::mutex lock_;
  std::shared_ptr<const ProcSnapshot> table_;
  bool fresh_ = false;
  int64_t reads_ = 0;
};

} // namespace tunewright::linux_desktop
