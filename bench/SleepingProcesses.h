#pragma once
// A crowd of sleeping processes, as a DJ's laptop has a few hundred: the
// process table a detection pass reads grows by `count` entries.

#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace tunewright::bench {

class SleepingProcesses {
public:
  explicit SleepingProcesses(int count) {
    char seconds[] = "3600";
    char program[] = "/bin/sleep";
    char* argv[] = {program, seconds, nullptr};
    for (int i = 0; i < count; ++i) {
      pid_t pid = 0;
      if (posix_spawn(&pid, program, nullptr, nullptr, argv, environ) == 0) pids_.push_back(pid);
    }
  }
  ~SleepingProcesses() {
    for (pid_t pid : pids_) kill(pid, SIGKILL);
    for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
  }
  SleepingProcesses(const SleepingProcesses&) = delete;
  SleepingProcesses& operator=(const SleepingProcesses&) = delete;

private:
  std::vector<pid_t> pids_;
};

/// Entries of /proc that are processes.
inline int processCount() {
  int count = 0;
  if (DIR* proc = opendir("/proc")) {
    while (const dirent* entry = readdir(proc)) {
      if (entry->d_name[0] >= '0' && entry->d_name[0] <= '9') ++count;
    }
    closedir(proc);
  }
  return count;
}

/// The names a detection pass asks about, in its order.
inline const std::vector<std::string>& passProcessNames() {
  static const std::vector<std::string> names = {
      "mixxx", "Mixxx",     "rekordbox",     "djay",           "djay Pro",  "djayapp", "Spotify",
      "Music", "virtualdj", "Serato DJ Pro", "Serato DJ Lite", "Serato DJ", "Spotify", "Music"};
  return names;
}

} // namespace tunewright::bench
