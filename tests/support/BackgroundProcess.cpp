#include "support/BackgroundProcess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

extern char** environ;

namespace tunewright::testing {

using namespace std::chrono_literals;

BackgroundProcess::BackgroundProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                     const std::map<std::string, std::string>& environment, bool quiet) {
  int fds[2];
  // Close-on-exec keeps both ends out of other spawned children; a stray copy of the write end
  // would hold back end of file. The dup2 below gives this child its own copy without the flag.
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    // Overridden names are left out here, so each appears once with the new value.
    if (!environment.count(entry.substr(0, entry.find('=')))) env.push_back(entry);
  }
  for (const auto& [name, value] : environment) env.push_back(name + "=" + value);
  // These arrays point into the strings of `env`, `programText` and `args`, which must not change
  // or go away before posix_spawn returns.
  std::vector<char*> envp, argv;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string programText = program.string();
  argv.push_back(programText.data());
  std::vector<std::string> args = arguments;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  if (quiet) posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Group 0 means a new group whose id is the child's pid, which is why kill(-pid_) reaches its
  // descendants as well.
  posix_spawnattr_setpgroup(&attributes, 0);
  int error = posix_spawn(&pid_, programText.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(fds[1]);
  if (error != 0) {
    ::close(fds[0]);
    throw std::system_error(error, std::generic_category(), "cannot start " + programText);
  }
  output_ = fds[0];
}

BackgroundProcess::~BackgroundProcess() {
  stop();
  if (output_ >= 0) ::close(output_);
}

std::string BackgroundProcess::readLine(std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (true) {
    // The buffer is searched before the deadline is checked, so a line that already arrived is
    // returned even with a zero timeout. An unfinished line stays buffered for the next call.
    if (auto newline = buffer_.find('\n'); newline != std::string::npos) {
      std::string line = buffer_.substr(0, newline);
      buffer_.erase(0, newline + 1);
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left <= 0ms || output_ < 0) return {};
    pollfd fd{output_, POLLIN, 0};
    // A timeout or an interrupted poll goes back to the top, where the remaining time decides.
    if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[4096];
    ssize_t n = ::read(output_, chunk, sizeof chunk);
    if (n > 0)
      buffer_.append(chunk, static_cast<size_t>(n));
    else if (n == 0 || errno != EINTR)
      return {};
  }
}

bool BackgroundProcess::running() {
  if (reaped_ || pid_ <= 0) return false;
  int status = 0;
  // With WNOHANG, waitpid gives 0 while the child is still running.
  if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
  reaped_ = true;
  ::kill(-pid_, SIGKILL); // whatever it left behind
  return false;
}

int BackgroundProcess::stop() {
  if (reaped_ || pid_ <= 0) return 0;
  ::kill(-pid_, SIGTERM);
  int status = 0;
  // Allows 100 waits of 20 ms, about 2 seconds, for a clean exit before SIGKILL.
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      reaped_ = true;
      ::kill(-pid_, SIGKILL); // whatever it started
      return status;
    }
    usleep(20000);
  }
  ::kill(-pid_, SIGKILL);
  waitpid(pid_, &status, 0);
  reaped_ = true;
  return status;
}

namespace {

// The session bus's configuration without its service folders.
std::string writeConfigWithoutServices() {
  char path[] = "/tmp/tw-bus-XXXXXX.conf";
  // The 5 is the length of ".conf", which mkstemps leaves in place behind the six replaced
  // characters.
  const int fd = ::mkstemps(path, 5);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "mkstemps");
  const std::string text = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  if (!written) throw std::runtime_error("could not write the bus configuration");
  return path;
}

} // namespace

PrivateBus::PrivateBus()
    : configFile_(writeConfigWithoutServices()),
      daemon_("/usr/bin/dbus-daemon", {"--config-file=" + configFile_, "--nofork", "--nopidfile", "--print-address=1"},
              {}, true) {
  address_ = daemon_.readLine(10s);
  std::filesystem::remove(configFile_);
  if (address_.empty()) throw std::runtime_error("dbus-daemon gave no address");
}

} // namespace tunewright::testing
