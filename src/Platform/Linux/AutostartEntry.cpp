#include "Platform/Linux/AutostartEntry.h"

#include "Models/Text.h"
#include "Models/TunewrightError.h"
#include "Platform/BoundedFile.h"
#include "Platform/DataFolder.h"
#include "Platform/Resources.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tunewright::linux_desktop::AutostartEntry {
namespace {

/// An entry is a few hundred bytes; more is not one of ours.
constexpr size_t largestEntry = 64 * 1024;

/// The keys of the entry's [Desktop Entry] group, as written; nothing when it cannot be read.
std::optional<std::map<std::string, std::string>> keysOf(const fs::path& file) {
  const std::optional<std::string> bytes = BoundedFile::readTail(file, largestEntry);
  if (!bytes) return std::nullopt;
  std::map<std::string, std::string> keys;
  bool inGroup = false;
  size_t start = 0;
  while (start < bytes->size()) {
    size_t end = bytes->find('\n', start);
    if (end == std::string::npos) end = bytes->size();
    const std::string line = text::trimmed(std::string_view(*bytes).substr(start, end - start));
    start = end + 1;
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      inGroup = line == "[Desktop Entry]";
      continue;
    }
    const size_t equals = line.find('=');
    if (!inGroup || equals == std::string::npos) continue;
    keys[text::trimmed(line.substr(0, equals))] =
        text::trimmed(line.substr(equals + 1)); // the last one counts, as in GLib
  }
  return keys;
}

bool isThere(const fs::path& file) {
  std::error_code error;
  return fs::symlink_status(file, error).type() != fs::file_type::not_found && !error;
}

bool isReserved(char c) { return std::string_view(" \t\n\"'\\><~|&;$*?#()`").find(c) != std::string_view::npos; }

[[noreturn]] void fail(const std::string& what, const fs::path& file) {
  throw TunewrightError(what + " (" + file.string() + "): " + std::strerror(errno));
}

// A temporary file beside the entry, renamed over it: the session never reads
// half an entry. The temporary name does not end in .desktop, so it is never started.
void writeAtomically(const fs::path& file, const std::string& bytes) {
  std::error_code error;
  fs::create_directories(file.parent_path(), error);
  if (error)
    throw TunewrightError("Could not create the autostart folder (" + file.parent_path().string() +
                          "): " + error.message());
  std::string temporary = (file.parent_path() / ("." + file.filename().string() + ".XXXXXX")).string();
  const int fd = mkstemp(temporary.data());
  if (fd < 0) fail("Could not write the autostart entry", file);
  auto abandon = [&] {
    const int saved = errno;
    close(fd);
    unlink(temporary.c_str());
    errno = saved;
    fail("Could not write the autostart entry", file);
  };
  for (size_t written = 0; written < bytes.size();) {
    const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) abandon();
    written += size_t(n);
  }
  if (fchmod(fd, 0644) != 0 || fsync(fd) != 0) abandon();
  if (close(fd) != 0 || rename(temporary.c_str(), file.c_str()) != 0) {
    const int saved = errno;
    unlink(temporary.c_str());
    errno = saved;
    fail("Could not write the autostart entry", file);
  }
}

std::string notOurs(const fs::path& file) {
  return "The autostart entry " + file.string() + " was not written by Tunewright and was left as it is";
}

} // namespace

fs::path defaultPath() { return DataFolder::configurationHome() / "autostart" / std::string(fileName); }

fs::path thisProgram() {
  const fs::path running = Resources::currentExecutable();
  if (running.empty()) return {};
  return running.parent_path() / "tunewright";
}

bool isEnabled(const fs::path& file) {
  const auto keys = keysOf(file);
  if (!keys) return false;
  const auto hidden = keys->find("Hidden");
  if (hidden != keys->end() && hidden->second == "true") return false;
  const auto enabled = keys->find("X-GNOME-Autostart-enabled");
  return enabled == keys->end() || enabled->second != "false";
}

bool isOurs(const fs::path& file) {
  const auto keys = keysOf(file);
  if (!keys) return false;
  const auto found = keys->find(std::string(marker));
  return found != keys->end() && found->second == "true";
}

std::string execValue(const fs::path& program) {
  if (program.empty()) return "tunewright";
  const std::string path = program.string();
  // The path is outside input to the Exec key's parser: it must stay one argument, as it is.
  if (!program.is_absolute()) throw TunewrightError("The program's path is not absolute: " + text::printable(path));
  if (!text::isValidUtf8(path))
    throw TunewrightError("The program's path is not UTF-8, which a desktop entry cannot hold: " +
                          text::printable(path));
  for (unsigned char c : path)
    if (c < 0x20 || c == 0x7f)
      throw TunewrightError("The program's path holds a control character, which a desktop entry cannot hold: " +
                            text::printable(path));
  bool quoted = false;
  for (char c : path) quoted = quoted || isReserved(c);
  std::string argument = quoted ? "\"" : "";
  for (char c : path) {
    if (quoted && (c == '"' || c == '`' || c == '$' || c == '\\')) argument += '\\';
    argument += c;
    if (c == '%') argument += '%'; // a field code otherwise
  }
  if (quoted) argument += '"';
  // The string escape comes first when the value is read, so its backslashes are doubled last.
  return text::replacingAll(argument, "\\", "\\\\");
}

std::string text(const fs::path& program) {
  // TryExec: once the program is uninstalled, the desktop skips the entry
  // instead of failing to start it at every login. A plain string value: only
  // its backslashes are escaped.
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Tunewright\n"
         "Comment=Shows the track on air with its BPM and key, and suggests what to play next\n"
         "Exec=" +
         execValue(program) +
         "\n"
         "TryExec=" +
         text::replacingAll(program.string(), "\\", "\\\\") +
         "\n"
         "Icon=app.tunewright.Tunewright\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n" +
         std::string(marker) + "=true\n";
}

void set(const fs::path& file, const fs::path& program, bool on) {
  const bool there = isThere(file);
  const bool ours = there && isOurs(file);
  if (on) {
    // Another program's entry at this name may start anything: it is not taken for Tunewright's.
    if (there && !ours)
      throw TunewrightError(notOurs(file) + ": remove it with the desktop's tools, then switch this on again");
    writeAtomically(file, text(program));
    return;
  }
  if (!there) return;
  if (!ours) {
    if (!isEnabled(file)) return;
    throw TunewrightError(notOurs(file) + ": remove it with the desktop's tools");
  }
  if (unlink(file.c_str()) != 0 && errno != ENOENT) fail("Could not remove the autostart entry", file);
}

} // namespace tunewright::linux_desktop::AutostartEntry
