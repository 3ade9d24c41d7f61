/*
 * Runs a copy of a program from a fresh temporary folder, so that the kernel names the process
 * after the copy's file, and catches the child's standard output in a pipe. The constructor
 * copies, spawns and then waits for the name; readLine() takes lines from the pipe through a
 * buffer that lasts between calls. The destructor kills and reaps the child before it removes the
 * folder. The free functions at the end read /proc, so they work on pids this class did not start.
 */
#include "support/NamedProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <random>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace tunewright::testing {

NamedProcess::NamedProcess(const std::string& name, const std::vector<std::string>& arguments,
                           const std::filesystem::path& program) {
  std::string pattern = (std::filesystem::temp_directory_path() / "tunewright-proc-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  folder_ = pattern;
  const auto copy = folder_ / name;
  std::filesystem::copy_file(program, copy);
  std::filesystem::permissions(copy, std::filesystem::perms::owner_all);

  int fds[2];
  // Close-on-exec keeps both pipe ends out of the child; only the duplicate on its standard output
  // survives the exec. With the parent's write end closed after the spawn, readLine() can then see
  // end of file.
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  std::vector<std::string> all = {copy.string()};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& argument : all) argv.push_back(argument.data());
  argv.push_back(nullptr);
  int error = posix_spawn(&pid_, copy.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  output_ = fds[0];
  if (error != 0) {
    pid_ = -1;
    throw std::system_error(error, std::generic_category(), "spawn " + copy.string());
  }
  waitForName(name.substr(0, 15));
}

// posix_spawn returns once the child's exec has passed the point of no
// return, a moment before the kernel names it: wait (bounded) for the name.
void NamedProcess::waitForName(const std::string& comm) const {
  const auto path = "/proc/" + std::to_string(pid_) + "/comm";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(path);
    std::string current;
    // A comm file that cannot be opened ends the wait as well, and so does the deadline, without
    // an error: returning does not prove that the name is set.
    if (!in || (std::getline(in, current) && current == comm)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

NamedProcess::~NamedProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    // The killed child stays a zombie until it is waited for; a signal can interrupt waitpid,
    // hence the retry on EINTR.
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  if (output_ >= 0) ::close(output_);
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

std::string NamedProcess::readLine(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    // One read may bring several lines: after "a\nb\n" this call returns "a", and the next finds
    // "b" here without touching the pipe.
    if (auto end = buffered_.find('\n'); end != std::string::npos) {
      std::string line = buffered_.substr(0, end);
      buffered_.erase(0, end + 1);
      return line;
    }
    // The deadline covers the whole line, so a child that trickles bytes without a line feed
    // cannot extend it.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd fd{output_, POLLIN, 0};
    if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0)
      throw std::runtime_error("no line from the child in time");
    char chunk[512];
    ssize_t n = ::read(output_, chunk, sizeof chunk);
    if (n <= 0) throw std::runtime_error("the child closed its output");
    buffered_.append(chunk, static_cast<size_t>(n));
  }
}

std::string uniqueProcessName(const std::string& stem) {
  static std::mt19937_64 random{std::random_device{}()};
  // Eight bytes of stem leave at least seven random letters within the 15 the kernel keeps.
  std::string name = stem.substr(0, 8);
  static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz";
  while (name.size() < 15) name += letters[random() % 26];
  return name;
}

bool processAlive(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(status, line)) return false;
  // The name in parentheses may itself hold spaces or ")", so the last one counts: in "42 (a) b) S
  // 1" the state is the "S" two places after it.
  const auto state = line.rfind(')');
  return state != std::string::npos && line.size() > state + 2 && line[state + 2] != 'Z';
}

bool processGoneWithin(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (processAlive(pid)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

} // namespace tunewright::testing
