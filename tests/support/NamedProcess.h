#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tunewright::testing {

/// A running copy of a program under another file name, so process tools
/// (pgrep -x, lsof) list it by that name. The copy lives in its own
/// temporary folder; the process is killed and reaped when the object goes.
/// Names longer than 15 bytes are cut by the kernel in the process table.
class NamedProcess {
public:
  NamedProcess(const std::string& name, const std::vector<std::string>& arguments = {"30"},
               const std::filesystem::path& program = "/bin/sleep");
  ~NamedProcess();
  NamedProcess(const NamedProcess&) = delete;
  NamedProcess& operator=(const NamedProcess&) = delete;

  pid_t pid() const { return pid_; }

  /// One line of the child's standard output (without the line feed); throws
  /// when none arrives within `timeout`.
  std::string readLine(std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
  void waitForName(const std::string& comm) const;

  std::filesystem::path folder_;
  pid_t pid_ = -1;
  int output_ = -1;
  std::string buffered_;
};

/// A process name no other test uses at the same time: `stem` and a random
/// suffix, at most 15 bytes.
std::string uniqueProcessName(const std::string& stem);

/// Whether a process of that id is there; a zombie counts as gone.
bool processAlive(pid_t pid);
/// Waits until the process is gone; false when it is still there after `limit`.
bool processGoneWithin(pid_t pid, std::chrono::milliseconds limit);

} // namespace tunewright::testing
