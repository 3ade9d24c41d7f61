#include "Services/Stream/NowPlayingText.h"

#include "Models/Text.h"
#include "Models/TunewrightError.h"
#include "Platform/SystemLog.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace tunewright {
namespace {

/// Control characters (C0, DEL, C1 and the line and paragraph separators) become blanks.
std::string oneLine(std::string_view s) {
  // Works on UTF-8 bytes: a C1 control is 0xC2 followed by 0x80 to 0x9F, and the two separators
  // are 0xE2 0x80 followed by 0xA8 or 0xA9. Such a sequence is consumed whole and gives one blank,
  // so no stray continuation byte stays behind; "\r\n" gives two blanks.
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7f) {
      out += ' ';
    } else if (c == 0xc2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(s[i + 1]) <= 0x9f) {
      out += ' ';
      ++i;
    } else if (c == 0xe2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(s[i + 2]) == 0xa8 || static_cast<unsigned char>(s[i + 2]) == 0xa9)) {
      out += ' ';
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

constexpr std::string_view openers = "([{<", closers = ")]}>";

// The brackets of `s` that it does not close itself (openers), or that close
// what came before it (closers), in order.
std::string unmatched(std::string_view s, bool wantOpeners) {
  std::string open, closed;
  for (char c : s) {
    if (openers.find(c) != std::string_view::npos) {
      open += c;
    } else if (const size_t closer = closers.find(c); closer != std::string_view::npos) {
      if (!open.empty() && open.back() == openers[closer])
        open.pop_back();
      else
        closed += c;
    }
  }
  return wantOpeners ? open : closed;
}

char partner(char bracket) {
  if (const size_t at = openers.find(bracket); at != std::string_view::npos) return closers[at];
  return openers[closers.find(bracket)];
}

// texts[i] stands before values[i], texts[i + 1] after it. An empty field
// takes the text that joins it to the field shown before it (" by " of
// "{title} by {artist}"), or, when there is none or that text opens a bracket
// around it and a field is shown after it, the text that joins it to the next
// (" - " of "{artist} - {title}", " BPM, " of "({bpm} BPM, {key})"). A bracket
// that text opens around the field goes with it, with the rest of the bracket;
// a bracket it closes for a shown field stays.
std::string joinedWithoutEmptyFields(std::vector<std::string> texts, const std::vector<std::string>& values) {
  auto shown = [&](size_t from, size_t to) {
    return std::any_of(values.begin() + static_cast<std::ptrdiff_t>(from),
                       values.begin() + static_cast<std::ptrdiff_t>(to),
                       [](const auto& value) { return !value.empty(); });
  };
  for (size_t i = 0; i < values.size(); ++i) {
    if (!values[i].empty()) continue;
    const bool before = shown(0, i), after = shown(i + 1, values.size());
    std::string& textBefore = texts[i];
    std::string& textAfter = texts[i + 1];
    const bool opensAround = !textBefore.empty() && openers.find(textBefore.back()) != std::string_view::npos;
    if (before && (!opensAround || !after)) {
      for (char opener : unmatched(textBefore, true)) {
        // The bracket's rest, up to its closer, is the field's own.
        if (const size_t close = textAfter.find(partner(opener)); close != std::string::npos)
          textAfter.erase(0, close + 1);
      }
      textBefore = unmatched(textBefore, false);
    } else if (after) {
      for (char closer : unmatched(textAfter, false)) {
        if (const size_t open = textBefore.rfind(partner(closer)); open != std::string::npos) textBefore.erase(open, 1);
      }
      textAfter = unmatched(textAfter, true);
    }
  }
  std::string out = texts[0];
  for (size_t i = 0; i < values.size(); ++i) out += values[i] + texts[i + 1];
  return out;
}

/// The mark of a file Tunewright wrote.
constexpr const char* markName = "user.tunewright";
constexpr std::string_view markValue = "now-playing";

[[noreturn]] void fail(const char* what, const fs::path& file) {
  throw fs::filesystem_error(what, file, std::error_code(errno, std::generic_category()));
}

} // namespace

std::string NowPlayingText::render(std::string_view pattern, const OnAirTrack& onAirTrack) {
  const NowPlayingTrack& t = onAirTrack.track;
  const std::array<std::pair<std::string_view, std::string>, 7> fields = {{{"title", t.title},
                                                                           {"artist", t.artist},
                                                                           {"album", t.album},
                                                                           {"genre", t.genre},
                                                                           {"bpm", text::knownBpmText(t.bpm)},
                                                                           {"key", t.key},
                                                                           {"source", t.source}}};
  // The pattern as literal texts around its known fields: texts[i] stands before values[i].
  std::vector<std::string> texts(1), values;
  size_t i = 0;
  while (i < pattern.size()) {
    if (pattern[i] == '{') {
      const size_t close = pattern.find('}', i);
      if (close != std::string_view::npos) {
        const std::string_view name = pattern.substr(i + 1, close - i - 1);
        const auto field = std::find_if(fields.begin(), fields.end(), [&](const auto& f) { return f.first == name; });
        if (field != fields.end()) {
          values.push_back(oneLine(field->second));
          texts.emplace_back();
          i = close + 1;
          continue;
        }
      }
    }
    texts.back() += pattern[i++];
  }
  return oneLine(joinedWithoutEmptyFields(std::move(texts), values));
}

fs::path NowPlayingText::defaultPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // An empty or relative value is refused like a missing one.
  if (!runtime || runtime[0] != '/')
    throw TunewrightError("XDG_RUNTIME_DIR is not set: choose a path for the now-playing text file");
  return fs::path(runtime) / "tunewright" / "now-playing.txt";
}

bool NowPlayingText::mayReplace(const fs::path& file, const std::optional<FileIdentity>& written) {
  struct stat info {};
  if (lstat(file.c_str(), &info) != 0) return errno == ENOENT;
  if (!S_ISREG(info.st_mode)) return false;
  if (info.st_size == 0) return true;
  if (written && *written == FileIdentity{uint64_t(info.st_dev), uint64_t(info.st_ino)}) return true;
  char mark[16];
  const ssize_t n = lgetxattr(file.c_str(), markName, mark, sizeof mark);
  return n == ssize_t(markValue.size()) && std::string_view(mark, size_t(n)) == markValue;
}

bool NowPlayingText::isInFolder(const fs::path& file, const fs::path& folder) {
  std::error_code error;
  const fs::path where = fs::weakly_canonical(file, error);
  if (error) return false;
  const fs::path inside = fs::weakly_canonical(folder, error);
  if (error) return false;
  auto part = inside.begin();
  for (auto it = where.begin(); part != inside.end(); ++it, ++part)
    if (it == where.end() || *it != *part) return false;
  return true;
}

NowPlayingText::FileIdentity NowPlayingText::writeAtomically(const fs::path& file, const std::string& text) {
  const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
  if (!fs::is_directory(folder)) {
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
  }
  std::string temporary = (folder / ".now-playing.XXXXXX").string();
  const int fd = mkstemp(temporary.data());
  if (fd < 0) fail("Could not create a temporary now-playing file", file);
  auto abandon = [&](const char* what) {
    const int saved = errno;
    close(fd);
    unlink(temporary.c_str());
    errno = saved;
    fail(what, file);
  };
  for (size_t written = 0; written < text.size();) {
    const ssize_t n = write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) abandon("Could not write the now-playing file");
    written += static_cast<size_t>(n);
  }
  if (fchmod(fd, 0644) != 0) abandon("Could not write the now-playing file");
  // Where the file system keeps no such attribute, the file is known only to this process.
  fsetxattr(fd, markName, markValue.data(), markValue.size(), 0);
  struct stat info {};
  if (fstat(fd, &info) != 0) abandon("Could not write the now-playing file");
  if (close(fd) != 0) {
    unlink(temporary.c_str());
    fail("Could not write the now-playing file", file);
  }
  if (rename(temporary.c_str(), file.c_str()) != 0) {
    const int saved = errno;
    unlink(temporary.c_str());
    errno = saved;
    fail("Could not replace the now-playing file", file);
  }
  return {uint64_t(info.st_dev), uint64_t(info.st_ino)};
}

NowPlayingTextFile::NowPlayingTextFile(fs::path settingsFolder) : settingsFolder_(std::move(settingsFolder)) {}

void NowPlayingTextFile::configure(bool enabled, fs::path path, std::string pattern) {
  // A file that is no longer kept up to date is emptied, so no program shows a stale track.
  if (enabled_ && (!enabled || path != path_)) show(std::nullopt);
  enabled_ = enabled;
  if (path != path_) written_.reset();
  path_ = std::move(path);
  pattern_ = std::move(pattern);
}

void NowPlayingTextFile::show(const std::optional<OnAirTrack>& track) {
  if (!enabled_) return;
  try {
    const fs::path file = path_.empty() ? NowPlayingText::defaultPath() : path_;
    if (!file.is_absolute()) throw TunewrightError("The now-playing text file needs an absolute path");
    if (!settingsFolder_.empty() && NowPlayingText::isInFolder(file, settingsFolder_))
      throw TunewrightError("The now-playing text file cannot be in the settings folder (" + file.string() + ")");
    if (!path_.empty() && !NowPlayingText::mayReplace(file, written_))
      throw TunewrightError(file.string() +
                            " was not written by Tunewright: it is left as it is (choose another file, or empty or "
                            "remove this one)");
    written_ = NowPlayingText::writeAtomically(file, track ? NowPlayingText::render(pattern_, *track) : std::string());
    lastFailure_.clear();
  } catch (const std::exception& error) {
    const std::string message = error.what();
    if (message == lastFailure_) return;
    lastFailure_ = message;
    SystemLog::line("Tunewright: now-playing file: " + message);
  }
}

} // namespace tunewright
