#include "Platform/ChildProcess.h"

#include "Platform/SecretEnvironment.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <string_view>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace tunewright::ChildProcess {
namespace {

struct Pipe {
  int read = -1;
  int write = -1;
  explicit Pipe(int flags = 0) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | flags) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    read = fds[0];
    write = fds[1];
  }
  ~Pipe() {
    closeRead();
    closeWrite();
  }
  void closeRead() {
    if (read >= 0) ::close(read);
    read = -1;
  }
  void closeWrite() {
    if (write >= 0) ::close(write);
    write = -1;
  }
};

// The entries point into environ itself and are not copied; the closing null is the end marker
// posix_spawn looks for.
std::vector<char*> childEnvironment() {
  std::vector<char*> entries;
  for (char** entry = environ; *entry; ++entry) {
    if (!SecretEnvironment::isSecretEntry(*entry)) entries.push_back(*entry);
  }
  entries.push_back(nullptr);
  return entries;
}

class SpawnSetup {
public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
};

// Reads what is available; returns false at end of file.
bool drain(int fd, std::string& into) {
  // A read that does not fill the buffer ends the round: 40000 waiting bytes come as 16384, 16384
  // and 7232, and poll() reports whatever follows. After an exactly full read the next one may
  // find nothing, which EAGAIN reports as still open; other errors count as end of file.
  char buffer[16384];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, static_cast<size_t>(n));
      if (static_cast<size_t>(n) < sizeof buffer) return true;
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    return errno == EAGAIN;
  }
}

using Clock = std::chrono::steady_clock;

// Finishes children that were told to end, so the call that started them can
// return at once: each group gets SIGKILL at its deadline unless its leader
// went first, and the leader is reaped. At exit whatever is left is killed.
class Reaper {
public:
  static Reaper& shared() {
    static Reaper reaper;
    return reaper;
  }

  void finish(pid_t pid, Clock::time_point deadline, std::shared_ptr<Lane> lane) {
    std::lock_guard lock(mutex_);
    pending_.push_back({pid, deadline, std::move(lane)});
    if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
    wake_.notify_one();
  }

  size_t pending() {
    std::lock_guard lock(mutex_);
    return pending_.size();
  }

private:
  struct Ending {
    pid_t pid;
    Clock::time_point deadline;
    std::shared_ptr<Lane> lane; ///< freed once the child is gone
  };

  ~Reaper() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      wake_.notify_one();
    }
    if (thread_.joinable()) thread_.join();
    for (const Ending& child : pending_) endNow(child);
  }

  // The leader, once gone, stays a zombie until reaped, so its group id
  // cannot be reused while the rest of the group is killed.
  static void endNow(const Ending& child) {
    kill(-child.pid, SIGKILL);
    while (waitpid(child.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (child.lane) child.lane->leave();
  }

  static bool leaderGone(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
  }

  void loop() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      const auto now = Clock::now();
      std::erase_if(pending_, [&](const Ending& child) {
        if (now < child.deadline && !leaderGone(child.pid)) return false;
        endNow(child);
        return true;
      });
      if (pending_.empty())
        wake_.wait(lock, [&] { return stopping_ || !pending_.empty(); });
      else
        wake_.wait_for(lock, std::chrono::milliseconds(10), [&] { return stopping_; });
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Ending> pending_;
  bool stopping_ = false;
  std::thread thread_;
};

// Told to end: SIGTERM now, the rest is the reaper's.
[[noreturn]] void endCancelled(pid_t pid, std::shared_ptr<Lane> lane) {
  kill(-pid, SIGTERM);
  Reaper::shared().finish(pid, Clock::now() + cancelGrace, std::move(lane));
  throw CancelledError();
}

// Called while the output callback's exception is handled: the child is told
// to end as for a cancel, and the exception goes on.
[[noreturn]] void endFailed(pid_t pid, std::shared_ptr<Lane> lane) {
  kill(-pid, SIGTERM);
  Reaper::shared().finish(pid, Clock::now() + cancelGrace, std::move(lane));
  throw;
}

// Holds the lane until the child is reaped here, or hands it to the reaper.
struct LaneHold {
  std::shared_ptr<Lane> lane;
  ~LaneHold() {
    if (lane) lane->leave();
  }
};

} // namespace

bool Lane::enter(const CancellationToken& token) {
  std::unique_lock lock(mutex_);
  if (!free_.wait(lock, token.stopToken(), [this] { return !busy_; })) return false;
  busy_ = true;
  return true;
}

void Lane::leave() {
  {
    std::lock_guard lock(mutex_);
    busy_ = false;
  }
  free_.notify_all();
}

size_t endingChildren() { return Reaper::shared().pending(); }

Result run(const std::filesystem::path& program, const std::vector<std::string>& arguments, const Options& options) {
  options.cancel.throwIfCancelled();
  if (options.lane && !options.lane->enter(options.cancel)) throw CancelledError();
  LaneHold hold{options.lane};
  Pipe out, err;
  // The cancelling thread only writes a byte; the waiting thread ends the child.
  Pipe cancelled(O_NONBLOCK);
  CancellationCallback onCancel(options.cancel, [fd = cancelled.write] {
    const char byte = 'c';
    [[maybe_unused]] auto written = ::write(fd, &byte, 1);
  });
  SpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, out.write, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&setup.actions, err.write, STDERR_FILENO);
  if (options.workingDirectory) posix_spawn_file_actions_addchdir_np(&setup.actions, options.workingDirectory->c_str());

  // Its own process group, so a time-out also ends whatever the child started;
  // default signal handling and an empty mask whatever the caller blocks.
  sigset_t empty, defaults;
  sigemptyset(&empty);
  sigemptyset(&defaults);
  for (int signal : {SIGINT, SIGTERM, SIGPIPE, SIGHUP, SIGQUIT}) sigaddset(&defaults, signal);
  posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&setup.attributes, 0);
  posix_spawnattr_setsigmask(&setup.attributes, &empty);
  posix_spawnattr_setsigdefault(&setup.attributes, &defaults);

  std::vector<std::string> argv0 = {program.string()};
  argv0.insert(argv0.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& argument : argv0) argv.push_back(argument.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  std::vector<char*> environment = childEnvironment();
  int spawnError =
      posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), environment.data());
  if (spawnError != 0) throw std::system_error(spawnError, std::generic_category(), program.string());
  out.closeWrite();
  err.closeWrite();
  fcntl(out.read, F_SETFL, O_NONBLOCK);
  fcntl(err.read, F_SETFL, O_NONBLOCK);

  Result result;
  const auto deadline = options.timeout ? Clock::now() + *options.timeout : Clock::time_point::max();
  // Past its pipes the child may still run (a daemon keeps none open): its
  // pidfd tells when it ends, so a cancel is heard until then.
  const int exited = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  bool outOpen = true, errOpen = true, running = true;
  while (running) {
    pollfd fds[4] = {{outOpen ? out.read : -1, POLLIN, 0},
                     {errOpen ? err.read : -1, POLLIN, 0},
                     {cancelled.read, POLLIN, 0},
                     {outOpen || errOpen ? -1 : exited, POLLIN, 0}};
    int wait = -1;
    if (options.timeout) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        result.timedOut = true;
        break;
      }
      wait = static_cast<int>(std::min<long long>(left, 1000 * 60));
    }
    int ready = poll(fds, 4, wait);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    if (fds[2].revents) {
      if (exited >= 0) ::close(exited);
      endCancelled(pid, std::exchange(hold.lane, nullptr));
    }
    if (outOpen && fds[0].revents) {
      outOpen = drain(out.read, result.standardOutput);
      if (options.onOutput && !result.standardOutput.empty()) {
        try {
          options.onOutput(result.standardOutput);
        } catch (...) {
          if (exited >= 0) ::close(exited);
          endFailed(pid, std::exchange(hold.lane, nullptr));
        }
        result.standardOutput.clear();
      }
    }
    if (errOpen && fds[1].revents) errOpen = drain(err.read, result.standardError);
    // Without a pidfd the wait below is the old blocking one.
    if (!outOpen && !errOpen && (exited < 0 || fds[3].revents)) running = false;
  }
  if (exited >= 0) ::close(exited);
  if (result.timedOut) kill(-pid, SIGKILL);

  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    result.exitStatus = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.terminatingSignal = WTERMSIG(status);
  }
  return result;
}

} // namespace tunewright::ChildProcess
