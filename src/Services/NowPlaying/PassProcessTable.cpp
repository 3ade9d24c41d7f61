/*
 * Answers process questions from one cached table per pass and falls back to pgrep when no table
 * can be read. The cache fields are guarded by lock_, which is released before names are matched
 * or pgrep is run.
 */
#include "Services/NowPlaying/PassProcessTable.h"

#include "Services/NowPlaying/ProcessUtils.h"

namespace tunewright {

PassProcessTable::PassProcessTable(std::filesystem::path proc, std::filesystem::path pgrep)
    : proc_(std::move(proc)), pgrep_(std::move(pgrep)) {}

void PassProcessTable::beginPass() {
  std::lock_guard guard(lock_);
  fresh_ = false;
}

std::shared_ptr<const ProcessTable> PassProcessTable::snapshot() {
  std::lock_guard guard(lock_);
  if (!fresh_) {
    auto table = ProcessTable::read(proc_);
    // A failed read is stored as null and still marked fresh, so a pass without /proc does not try
    // again at each question.
    table_ = table ? std::make_shared<const ProcessTable>(std::move(*table)) : nullptr;
    fresh_ = true;
    ++reads_;
  }
  // The returned pointer keeps this table alive for its caller even if another thread begins a
  // pass and replaces table_.
  return table_;
}

bool PassProcessTable::isRunning(const std::vector<std::string>& names) {
  if (names.empty()) return false;
  if (auto table = snapshot()) return table->isRunning(names);
  return ProcessUtils::isRunning(names, pgrep_);
}

std::vector<int32_t> PassProcessTable::processIDs(std::string_view name) {
  if (auto table = snapshot()) return table->processIDs(name);
  return ProcessUtils::processIDs(name, pgrep_);
}

int64_t PassProcessTable::reads() const {
  std::lock_guard guard(lock_);
  return reads_;
}

} // namespace tunewright
