/*
 * Starts a program with posix_spawn and gathers its two output streams until both reach end of
 * file or the time-out passes, then reaps it. run() first describes the child (descriptors,
 * directory, signals, process group), spawns it with a filtered environment, and then alternates
 * between poll() and drain(). The parent must give up its write ends before that loop, or end of
 * file would never be seen.
 */
#include "Platform/ChildProcess.h"

#include "Platform/SecretEnvironment.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string_view>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

extern char** environ;

namespace tunewright::ChildProcess {
namespace {

// Owns both ends; -1 marks a closed one, so closing early and again in the destructor is harmless.
// O_CLOEXEC keeps the ends out of children spawned by other threads, which would otherwise hold a
// write end open and delay end of file.
struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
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

} // namespace

Result run(const std::filesystem::path& program, const std::vector<std::string>& arguments, const Options& options) {
  Pipe out, err;
  SpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, out.write, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&setup.actions, err.write, STDERR_FILENO);
  // File actions run in the child before the program is executed, so a relative program path is
  // resolved from this directory.
  if (options.workingDirectory) posix_spawn_file_actions_addchdir_np(&setup.actions, options.workingDirectory->c_str());

  // Its own process group, so a time-out also ends whatever the child started;
  // default signal handling and an empty mask whatever the caller blocks.
  sigset_t empty, defaults;
  sigemptyset(&empty);
  sigemptyset(&defaults);
  for (int signal : {SIGINT, SIGTERM, SIGPIPE, SIGHUP, SIGQUIT}) sigaddset(&defaults, signal);
  posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // Zero makes the child leader of a new group whose id is its own pid, which kill(-pid) below
  // relies on.
  posix_spawnattr_setpgroup(&setup.attributes, 0);
  posix_spawnattr_setsigmask(&setup.attributes, &empty);
  posix_spawnattr_setsigdefault(&setup.attributes, &defaults);

  std::vector<std::string> argv0 = {program.string()};
  argv0.insert(argv0.end(), arguments.begin(), arguments.end());
  // These pointers refer to the strings in argv0, which must not change until the spawn is done.
  std::vector<char*> argv;
  for (auto& argument : argv0) argv.push_back(argument.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  std::vector<char*> environment = childEnvironment();
  int spawnError =
      posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), environment.data());
  // posix_spawn returns the error number instead of setting errno.
  if (spawnError != 0) throw std::system_error(spawnError, std::generic_category(), program.string());
  out.closeWrite();
  err.closeWrite();
  fcntl(out.read, F_SETFL, O_NONBLOCK);
  fcntl(err.read, F_SETFL, O_NONBLOCK);

  Result result;
  using Clock = std::chrono::steady_clock;
  const auto deadline = options.timeout ? Clock::now() + *options.timeout : Clock::time_point::max();
  bool outOpen = true, errOpen = true;
  while (outOpen || errOpen) {
    // poll() skips negative descriptors, so a stream that has ended no longer wakes the loop.
    pollfd fds[2] = {{outOpen ? out.read : -1, POLLIN, 0}, {errOpen ? err.read : -1, POLLIN, 0}};
    int wait = -1;
    if (options.timeout) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        result.timedOut = true;
        break;
      }
      // The cap keeps the value within int; a silent child with a 90 s limit is waited for in
      // steps of 60 s and about 30 s.
      wait = static_cast<int>(std::min<long long>(left, 1000 * 60));
    }
    int ready = poll(fds, 2, wait);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    // A hang-up without data also sets revents, and drain() then finds the end of file.
    if (outOpen && fds[0].revents) outOpen = drain(out.read, result.standardOutput);
    if (errOpen && fds[1].revents) errOpen = drain(err.read, result.standardError);
  }
  // The child is not reaped yet, so its pid cannot have been reused. Output gathered so far stays
  // in the result.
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
