/*
 * Answers name questions from a /proc snapshot kept for one pass, and turns to pgrep when no
 * snapshot could be read. beginPass only marks the snapshot stale; the next name question reads it
 * again under the lock, so threads asking together share one read. Start times and ports bypass
 * the snapshot.
 */
#include "Platform/Linux/ProcProcessTable.h"

#include "Platform/Linux/ListeningSockets.h"
#include "Platform/Linux/Pgrep.h"
#include "Platform/Linux/ProcStartTime.h"

#include <set>

namespace tunewright::linux_desktop {

ProcProcessTable::ProcProcessTable(ProcessSources sources) : sources_(std::move(sources)) {}

void ProcProcessTable::beginPass() {
  std::lock_guard guard(lock_);
  fresh_ = false;
}

std::shared_ptr<const ProcSnapshot> ProcProcessTable::snapshot() {
  std::lock_guard guard(lock_);
  if (!fresh_) {
    auto table = ProcSnapshot::read(sources_.proc);
    table_ = table ? std::make_shared<const ProcSnapshot>(std::move(*table)) : nullptr;
    // Set even when the read gave nothing, so a missing /proc is not tried again until the next
    // beginPass.
    fresh_ = true;
    ++reads_;
  }
  // The caller's shared pointer keeps this snapshot alive after the lock is released, even if
  // another thread replaces table_.
  return table_;
}

bool ProcProcessTable::isRunning(const std::vector<std::string>& names) {
  if (names.empty()) return false;
  if (auto table = snapshot()) return table->isRunning(names);
  return Pgrep::isRunning(names, sources_.pgrep);
}

std::vector<int32_t> ProcProcessTable::processIDs(std::string_view name) {
  if (auto table = snapshot()) return table->processIDs(name);
  return Pgrep::processIDs(name, sources_.pgrep);
}

std::optional<std::chrono::system_clock::time_point> ProcProcessTable::startTime(int32_t pid) {
  return ProcStartTime::of(pid, sources_.proc);
}

std::vector<int> ProcProcessTable::loopbackPorts(const std::vector<int32_t>& pids) {
  if (pids.empty()) return {};
  // The kernel's socket tables answer without a child process; lsof only
  // where a process's descriptors cannot be read.
  std::set<uint64_t> inodes;
  for (int32_t pid : pids) {
    auto sockets = ListeningSockets::socketInodes(pid, sources_.proc);
    // One unreadable process sends the whole list to lsof and drops the inodes gathered so far, so
    // the answer comes from a single source.
    if (!sockets) return ListeningSockets::portsByLsof(pids, sources_.lsof);
    inodes.insert(sockets->begin(), sockets->end());
  }
  return ListeningSockets::loopbackPorts(inodes, sources_.proc);
}

int64_t ProcProcessTable::reads() const {
  std::lock_guard guard(lock_);
  return reads_;
}

} // namespace tunewright::linux_desktop
