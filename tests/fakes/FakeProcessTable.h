#pragma once

#include "Platform/ProcessTable.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace tunewright::testing {

/// A machine that runs the processes a test puts in, by name, with the start
/// times and listening ports the test gives them; it counts the questions.
class FakeProcessTable : public ProcessTable {
public:
  /// The ids of each running program, by its name as programName gives it.
  std::map<std::string, std::vector<int32_t>> running;
  std::map<int32_t, std::chrono::system_clock::time_point> starts;
  std::map<int32_t, std::vector<int>> ports;
  int passes = 0;
  int questions = 0;

  /// Every name runs (as a stand-in pgrep that always answers yes): the ids are {1}.
  bool everythingRuns = false;

  FakeProcessTable& run(std::string_view name, std::vector<int32_t> ids = {1}) {
    running[programName(name)] = std::move(ids);
    return *this;
  }

  void beginPass() override {
    std::lock_guard guard(lock_);
    ++passes;
  }
  bool isRunning(const std::vector<std::string>& names) override {
    return std::any_of(names.begin(), names.end(), [&](const std::string& name) { return !processIDs(name).empty(); });
  }
  std::vector<int32_t> processIDs(std::string_view name) override {
    std::lock_guard guard(lock_);
    ++questions;
    if (everythingRuns) return {1};
    const auto found = running.find(programName(name));
    return found == running.end() ? std::vector<int32_t>{} : found->second;
  }
  std::optional<std::chrono::system_clock::time_point> startTime(int32_t pid) override {
    std::lock_guard guard(lock_);
    const auto found = starts.find(pid);
    return found == starts.end() ? std::nullopt : std::optional(found->second);
  }
  std::vector<int> loopbackPorts(const std::vector<int32_t>& pids) override {
    std::lock_guard guard(lock_);
    std::set<int> all;
    for (int32_t pid : pids)
      if (auto found = ports.find(pid); found != ports.end()) all.insert(found->second.begin(), found->second.end());
    return {all.begin(), all.end()};
  }

private:
  std::mutex lock_;
};

/// A fresh one, shared as the readers hold it.
inline std::shared_ptr<FakeProcessTable> fakeProcesses() { return std::make_shared<FakeProcessTable>(); }

} // namespace tunewright::testing
