/*
 * Reads the numbered folders of /proc into a list of entries and answers name questions from that
 * list alone, without going back to the disk. Names are lower-cased while reading and the asked
 * name goes through ProcessTable::programName, so matching is a plain comparison. The executable
 * is looked up only for names long enough to have been cut, which spares most processes the extra
 * reads.
 */
#include "Platform/Linux/ProcSnapshot.h"

#include "Models/Text.h"
#include "Platform/ProcessTable.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace tunewright::linux_desktop {
namespace {

// A small file of /proc in one read: its text, or none when it cannot be read.
std::optional<std::string> readSmallFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::array<char, 4096> buffer{};
  ssize_t count = -1;
  do {
    // A signal can interrupt the read before any byte arrives; that is no failure, so it is tried
    // again.
    count = ::read(fd, buffer.data(), buffer.size());
  } while (count < 0 && errno == EINTR);
  ::close(fd);
  if (count < 0) return std::nullopt;
  return std::string(buffer.data(), static_cast<size_t>(count));
}

std::string baseName(std::string_view path) {
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The executable's base name, else argv[0]'s (the executable of another
// user's process cannot be read).
std::string executableName(const std::string& folder) {
  std::array<char, 4096> target{};
  const ssize_t length = ::readlink((folder + "/exe").c_str(), target.data(), target.size());
  // readlink cuts a long target without saying so. A result that fills the buffer may be
  // incomplete, so it is not used and the command line decides.
  if (length > 0 && static_cast<size_t>(length) < target.size()) {
    std::string_view path(target.data(), static_cast<size_t>(length));
    // A replaced executable reads "/path (deleted)".
    constexpr std::string_view deleted = " (deleted)";
    if (path.size() > deleted.size() && path.substr(path.size() - deleted.size()) == deleted) {
      path.remove_suffix(deleted.size());
    }
    return baseName(path);
  }
  // The arguments in cmdline are separated by zero bytes, so building the view from c_str() stops
  // after argv[0]. Kernel threads have an empty cmdline and end up with an empty name.
  const auto commandLine = readSmallFile(folder + "/cmdline");
  if (!commandLine || commandLine->empty()) return {};
  return baseName(std::string_view(commandLine->c_str()));
}

// Tells process folders from the other entries of /proc: "1234" gives 1234, while "self" and ""
// give none.
std::optional<int32_t> pidOf(const char* name) {
  int64_t value = 0;
  if (*name == '\0') return std::nullopt;
  for (const char* c = name; *c; ++c) {
    if (*c < '0' || *c > '9') return std::nullopt;
    value = value * 10 + (*c - '0');
    // Checked after each digit, so value is at most INT32_MAX before the next multiplication and
    // cannot overflow 64 bits. "2147483648" is refused.
    if (value > INT32_MAX) return std::nullopt;
  }
  return static_cast<int32_t>(value);
}

struct DirectoryCloser {
  void operator()(DIR* directory) const { ::closedir(directory); }
};

} // namespace

ProcSnapshot::ProcSnapshot(std::vector<Entry> entries) : entries_(std::move(entries)) {
  // readdir promises no order; sorting here is what lets processIDs return ascending ids by
  // walking the list.
  std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.pid < b.pid; });
}

std::optional<ProcSnapshot> ProcSnapshot::read(const std::filesystem::path& proc) {
  // /proc/self is there whenever a process table is mounted.
  if (::access((proc / "self").c_str(), F_OK) != 0) return std::nullopt;
  std::unique_ptr<DIR, DirectoryCloser> directory(::opendir(proc.c_str()));
  if (!directory) return std::nullopt;
  std::vector<Entry> entries;
  while (const dirent* item = ::readdir(directory.get())) {
    const auto pid = pidOf(item->d_name);
    if (!pid) continue;
    const std::string folder = proc.string() + "/" + item->d_name;
    auto comm = readSmallFile(folder + "/comm");
    if (!comm) continue; // the process ended meanwhile
    // The kernel ends comm with a newline, which would otherwise count towards the length test
    // below and spoil every comparison.
    if (!comm->empty() && comm->back() == '\n') comm->pop_back();
    Entry entry{*pid, text::lowercased(*comm), {}};
    // A comm below 15 bytes is certainly whole. At 15 it may be cut, so the executable's name is
    // kept to settle longer names.
    if (comm->size() >= nameLimit) entry.executable = text::lowercased(executableName(folder));
    entries.push_back(std::move(entry));
  }
  return ProcSnapshot(std::move(entries));
}

bool ProcSnapshot::matches(const Entry& entry, const std::string& normalized) const {
  if (normalized.size() <= nameLimit) return entry.name == normalized;
  // "chromium-browser" has 16 bytes: comm must be "chromium-browse" and the executable
  // "chromium-browser". An entry whose executable could not be found holds an empty string and
  // never matches a long name.
  return entry.name == std::string_view(normalized).substr(0, nameLimit) && entry.executable == normalized;
}

bool ProcSnapshot::isRunning(const std::vector<std::string>& names) const {
  for (const auto& name : names) {
    const std::string normalized = ProcessTable::programName(name);
    if (std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return matches(e, normalized); })) {
      return true;
    }
  }
  return false;
}

std::vector<int32_t> ProcSnapshot::processIDs(std::string_view name) const {
  const std::string normalized = ProcessTable::programName(name);
  std::vector<int32_t> ids;
  for (const auto& entry : entries_) {
    if (matches(entry, normalized)) ids.push_back(entry.pid);
  }
  return ids;
}

} // namespace tunewright::linux_desktop
