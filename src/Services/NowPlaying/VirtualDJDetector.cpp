/*
 * Finds the playing track by two routes: live questions to the ports VirtualDJ listens on, then
 * the newest history playlist when no port yields a track. On the live route askPorts starts one
 * detached thread per port, and the threads hand their results to the waiting caller through a
 * shared Replies, under its mutex. The caller then judges the bodies with trackFromReply. The
 * history route takes the playlist's last entry, checks that its play time still covers now, and
 * gets artist and title from the track list or the file name.
 */
#include "Services/NowPlaying/VirtualDJDetector.h"

#include "Models/Text.h"
#include "Models/TunewrightError.h"
#include "Platform/BoundedFile.h"
#include "Platform/HttpClient.h"
#include "Services/NowPlaying/NowPlayingError.h"
#include "Services/NowPlaying/TextScan.h"

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <re2/re2.h>
#include <system_error>
#include <thread>
#include <variant>

namespace tunewright::VirtualDJDetector {
namespace {

using Seconds = std::chrono::duration<double>;

constexpr std::string_view processName = "virtualdj";

// Works byte by byte, so a multi-byte character becomes several escapes. A space (0x20) gives
// "%20" and a backquote (0x60) gives "%60".
std::string percentEncoded(std::string_view value) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  // The byte must be unsigned: a negative char would shift to a negative index into digits.
  for (unsigned char c : value) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
      continue;
    }
    out += '%';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// What the exchanges of one pass left, port by port: nothing yet, an answer's body, or its error.
struct Replies {
  // Sizes the lists once, so a port's index stays valid for as long as a thread holds it.
  explicit Replies(size_t count) : done(count, false), bodies(count), errors(count) {}
  std::mutex mutex;
  std::condition_variable signal;
  // vector<bool> packs its flags, so writes to different places can touch the same memory; the
  // mutex is needed even though each thread has its own index.
  std::vector<bool> done;
  std::vector<std::string> bodies;
  std::vector<std::exception_ptr> errors;
};

// More ports than this are not asked in one pass.
constexpr size_t mostPortsAsked = 64;

// History files only grow; what is read is their end. A playlist entry's tag
// line can be long (a megabyte is seen), so the tail holds a few of them.
constexpr size_t historyTail = size_t{4} << 20;

// The file's last `historyTail` bytes; a line cut off by that is left out.
std::optional<std::string> readHistoryFile(const std::filesystem::path& file) {
  auto content = BoundedFile::readTail(file, historyTail);
  // A tail of exactly the limit counts as cut. Without any line feed, npos + 1 wraps to 0 and
  // nothing is erased.
  if (content && content->size() == historyTail) content->erase(0, content->find('\n') + 1);
  return content;
}

std::vector<std::string> linesOf(std::string_view content, scan::Empty empty) {
  return scan::split(text::replacingAll(content, "\r\n", "\n"), "\n", empty);
}

// The last path component without its extension ("/Music/A - B.mp3" gives "A - B").
std::string fileStem(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (auto slash = path.rfind('/'); slash != std::string_view::npos && path.size() > 1) path.remove_prefix(slash + 1);
  // A dot in first place is no extension, so ".mp3" stays as it is.
  if (auto dot = path.rfind('.'); dot != std::string_view::npos && dot > 0) path = path.substr(0, dot);
  return std::string(path);
}

// Splits at the first "-" that has text before it; empty pieces are dropped.
std::vector<std::string> splitAtFirstHyphen(std::string_view value) {
  // Gives at most two pieces, untrimmed. "A - B - C" gives "A " and " B - C"; "-A - B" skips the
  // leading hyphen and gives "A " and " B".
  std::vector<std::string> pieces;
  size_t start = 0;
  while (pieces.empty()) {
    size_t hyphen = value.find('-', start);
    if (hyphen == std::string_view::npos) break;
    if (hyphen > start) pieces.emplace_back(value.substr(start, hyphen - start));
    start = hyphen + 1;
  }
  if (start < value.size()) pieces.emplace_back(value.substr(start));
  return pieces;
}

// Searches from the end for the last line that is neither blank nor a "#" line. An entry without a
// tag line keeps the default length of 0, which currentHistory rejects.
HistoryEntry lastEntry(const std::vector<std::string>& lines) {
  HistoryEntry entry;
  // The test comes before the decrement, so the unsigned index reaches 0 and the loop ends without
  // wrapping.
  for (size_t i = lines.size(); i-- > 0;) {
    // A line with a byte that is not UTF-8 is no entry; the lines around it still count.
    if (!text::isValidUtf8(lines[i])) continue;
    const std::string line = text::trimmed(lines[i]);
    if (line.empty() || text::startsWith(line, "#")) continue;
    entry.mediaPath = line;
    if (i == 0 || !text::isValidUtf8(lines[i - 1]) || !text::startsWith(text::trimmed(lines[i - 1]), "#EXTVDJ:"))
      return entry;
    const std::string& tags = lines[i - 1];
    entry.playTime = tagValue("time", tags).value_or("");
    if (auto lastPlay = tagValue("lastplaytime", tags)) {
      // An unreadable number leaves lastPlay at minus infinity, which later counts as long over.
      if (auto seconds = scan::parseDouble(*lastPlay)) entry.lastPlay = *seconds;
    }
    if (auto length = tagValue("songlength", tags)) entry.length = scan::parseDouble(*length).value_or(0);
    return entry;
  }
  return entry;
}

struct Playlist {
  std::filesystem::path path;
  std::optional<std::filesystem::file_time_type> modified;
};

std::vector<Playlist> historyPlaylists(const std::filesystem::path& folder) {
  std::vector<Playlist> playlists;
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  // A missing or unreadable folder counts as one without playlists.
  if (error) return playlists;
  for (const auto& entry : entries) {
    if (text::lowercased(entry.path().extension().string()) != ".m3u") continue;
    if (!BoundedFile::isRegularFile(entry.path())) continue; // a FIFO or device is no playlist
    std::error_code timeError;
    auto modified = entry.last_write_time(timeError);
    playlists.push_back({entry.path(), timeError ? std::nullopt : std::optional(modified)});
  }
  // Newest first, files without a readable time last. Two undated files compare as equal, which
  // keeps the ordering valid for the sort.
  std::stable_sort(playlists.begin(), playlists.end(), [](const Playlist& a, const Playlist& b) {
    if (!b.modified) return a.modified.has_value();
    return a.modified && *a.modified > *b.modified;
  });
  return playlists;
}

} // namespace

const std::string& masterDeckScript() {
  // The field order and the "|||" between the fields must match trackFromReply, which expects six
  // parts and reads them by index.
  static const std::string script = [] {
    std::string fields;
    for (const char* field : {"title", "artist", "album", "genre", "bpm", "key"}) {
      if (!fields.empty()) fields += "|||";
      fields += std::string("`deck master get_loaded_song \"") + field + "\"`";
    }
    return "deck master play ? deck master is_audible ? get_text '" + fields + "' : get_text '' : get_text ''";
  }();
  return script;
}

std::optional<NowPlayingTrack> current(const DetectionEnvironment& environment, const NetworkControl& control) {
  if (environment.processIDs(processName).empty()) return std::nullopt;
  if (auto track = firstTrackOnPorts(listeningPorts(environment), environment, control)) return track;
  return currentHistory(environment);
}

std::vector<int> listeningPorts(const DetectionEnvironment& environment) {
  const auto ids = environment.processIDs(processName);
  if (ids.empty()) return {};
  return environment.loopbackPorts(ids);
}

namespace {

HttpRequest queryRequest(int port, const DetectionEnvironment& environment, const NetworkControl& control) {
  HttpRequest request;
  request.url =
      "http://" + control.host + ":" + std::to_string(port) + "/query?script=" + percentEncoded(masterDeckScript());
  const std::string token = environment.environmentVariable(tokenVariable);
  if (!token.empty()) request.headers.emplace_back("Authorization", "Bearer " + token);
  // With the defaults a request gives up after 700 ms, before the caller's 1000 ms wait ends, so a
  // slow port normally reports its own error.
  request.requestTimeout = control.requestTimeout;
  request.totalTimeout = control.requestTimeout;
  return request;
}

// Each exchange runs on its own thread and writes only into its own place in
// `replies`, which it shares, so one that ends after the wait touches nothing else.
std::shared_ptr<Replies> askPorts(const std::vector<int>& ports, const DetectionEnvironment& environment,
                                  const NetworkControl& control, const CancellationSource& cancel) {
  auto replies = std::make_shared<Replies>(ports.size());
  for (size_t i = 0; i < ports.size(); ++i) {
    // The request is built on the calling thread and captured by value, because environment and
    // control are references that a detached thread may outlive.
    std::thread([request = queryRequest(ports[i], environment, control), replies, i, token = cancel.token()] {
      std::string body;
      std::exception_ptr error;
      try {
        // The exchange runs without the lock, so the ports are asked side by side. An exception
        // leaving the thread's function would end the program, hence it is caught and stored.
        body = HttpClient::sendBlocking(request, token).body;
      } catch (...) {
        error = std::current_exception();
      }
      std::lock_guard guard(replies->mutex);
      replies->bodies[i] = std::move(body);
      replies->errors[i] = error;
      // Set under the same lock as the body and the error, so whoever sees the flag sees the
      // finished result too.
      replies->done[i] = true;
      replies->signal.notify_all();
    }).detach();
  }
  return replies;
}

// The caller must hold the mutex of `replies`. A port that is still open, failed or sent something
// else gives none.
std::optional<NowPlayingTrack> trackIn(const Replies& replies, size_t i) {
  if (!replies.done[i] || replies.errors[i]) return std::nullopt;
  try {
    return trackFromReply(replies.bodies[i]);
  } catch (const NowPlayingError&) {
    return std::nullopt; // not VirtualDJ's endpoint, or nothing playing there
  }
}

} // namespace

std::optional<NowPlayingTrack> firstTrackOnPorts(std::vector<int> ports, const DetectionEnvironment& environment,
                                                 const NetworkControl& control) {
  if (ports.empty()) return std::nullopt;
  if (ports.size() > mostPortsAsked) ports.resize(mostPortsAsked);
  CancellationSource cancel;
  auto replies = askPorts(ports, environment, control, cancel);
  std::unique_lock lock(replies->mutex);
  // Done once every port has answered, or once a port has a track and every port before it has answered.
  replies->signal.wait_for(lock, control.replyWait, [&] {
    for (size_t i = 0; i < ports.size(); ++i) {
      if (!replies->done[i]) return false;
      if (trackIn(*replies, i)) return true;
    }
    return true;
  });
  std::optional<NowPlayingTrack> found;
  // After a time-out this passes over silent ports, so a track from the second port is still found
  // when the first never answered.
  for (size_t i = 0; i < ports.size() && !found; ++i) found = trackIn(*replies, i);
  // Unlocked before the cancel, so that exchanges ending now can store their results without
  // waiting for this caller.
  lock.unlock();
  cancel.cancel(); // whatever still runs is not waited for
  return found;
}

NowPlayingTrack queryNetworkControl(int port, const DetectionEnvironment& environment, const NetworkControl& control) {
  CancellationSource cancel;
  auto replies = askPorts({port}, environment, control, cancel);
  std::unique_lock lock(replies->mutex);
  // The predicate also covers an answer that came before the wait began, whose signal would
  // otherwise be missed.
  if (!replies->signal.wait_for(lock, control.replyWait, [&] { return replies->done[0]; })) {
    lock.unlock();
    cancel.cancel();
    throw TunewrightError("VirtualDJ did not answer on port " + std::to_string(port) + ".", -1);
  }
  // The stored exception is thrown again on the caller's thread with its type intact.
  if (replies->errors[0]) std::rethrow_exception(replies->errors[0]);
  return trackFromReply(replies->bodies[0]);
}

NowPlayingTrack trackFromReply(std::string_view body) {
  if (!text::isValidUtf8(body)) throw NowPlayingError::noActiveSession();
  // Empty parts are kept so that the indexes hold: "Song|||Band|||||||||128|||" gives six parts
  // with album, genre and key empty.
  const auto parts = scan::split(text::trimmed(body), "|||", scan::Empty::keep);
  if (parts.size() != 6 || parts[0].empty() || parts[1].empty()) throw NowPlayingError::noActiveSession();
  // A percent sign is dropped before parsing, and a tempo that is no number becomes 0 without
  // costing the track.
  const double bpm = scan::parseDouble(text::replacingAll(parts[4], "%", "")).value_or(0);
  return NowPlayingTrack{parts[0], parts[1], parts[2],    parts[3],
                         bpm,      parts[5], "VirtualDJ", "VirtualDJ master-deck metadata"};
}

std::filesystem::path homeFolder(const std::filesystem::path& home) {
  const auto library = home / "Library/Application Support/VirtualDJ";
  std::error_code error;
  // A failed check counts as absent. The Documents folder is returned without a check of its own.
  if (std::filesystem::exists(library, error)) return library;
  return home / "Documents/VirtualDJ";
}

std::optional<NowPlayingTrack> currentHistory(const DetectionEnvironment& environment) {
  const auto folder = homeFolder(environment.home);
  const auto playlists = historyPlaylists(folder / "History");
  if (playlists.empty()) return std::nullopt;
  // Only the newest playlist is read; if it has no current entry, older ones are not tried.
  auto content = readHistoryFile(playlists.front().path);
  if (!content) return std::nullopt;

  const HistoryEntry entry = lastHistoryEntry(*content);
  const double now = std::chrono::duration_cast<Seconds>(environment.now().time_since_epoch()).count();
  // Both ends count as playing: with lastPlay 1000 and length 200, the entry holds from 1000 to
  // 1200 and is over at 1201.
  if (entry.mediaPath.empty() || entry.length <= 0 || now < entry.lastPlay || entry.lastPlay + entry.length < now)
    return std::nullopt;

  auto [artist, title] = historyMetadata(folder / "History/tracklist.txt", entry.playTime, entry.mediaPath);
  if (artist.empty() || title.empty()) return std::nullopt;
  return NowPlayingTrack{title, artist, "", "", 0, "", "VirtualDJ", "VirtualDJ play history"};
}

std::optional<std::string> tagValue(std::string_view tag, std::string_view line) {
  RE2::Options options;
  options.set_case_sensitive(false);
  options.set_log_errors(false);
  // The tag goes into the pattern as it stands, so it must hold no regular expression characters.
  // The "<" keeps "time" from matching inside "<lastplaytime>", and the lazy group stops at the
  // first "</".
  const RE2 pattern("<" + std::string(tag) + ">(.*?)</", options);
  std::string value;
  if (!pattern.ok() || !RE2::PartialMatch(line, pattern, &value)) return std::nullopt;
  return value;
}

std::pair<std::string, std::string> historyMetadata(const std::filesystem::path& tracklist, std::string_view playTime,
                                                    std::string_view mediaPath) {
  // An unreadable track list counts as an empty one, which leaves the file name to supply both
  // texts.
  return metadataFromTrackList(readHistoryFile(tracklist).value_or(""), playTime, mediaPath);
}

// Blank lines are kept because lastEntry looks at the line directly before the path; dropping them
// would attach a tag line that stands further up.
HistoryEntry lastHistoryEntry(std::string_view playlist) { return lastEntry(linesOf(playlist, scan::Empty::keep)); }

std::pair<std::string, std::string> metadataFromTrackList(std::string_view tracklist, std::string_view playTime,
                                                          std::string_view mediaPath) {
  const std::string time = text::trimmed(playTime);
  std::string value;
  if (!time.empty()) {
    // With the separator in the prefix, "21:05" does not match a line that starts with "21:05:30 :
    // ".
    const std::string prefix = time + " : ";
    for (const auto& rawLine : linesOf(tracklist, scan::Empty::drop)) {
      if (!text::isValidUtf8(rawLine)) continue;
      const std::string line = text::trimmed(rawLine);
      // The loop runs on after a match, so the last line with this play time wins. For "21:05",
      // the line "21:05 : Band - Song" leaves "Band - Song".
      if (text::startsWith(line, prefix)) value = text::trimmed(std::string_view(line).substr(prefix.size()));
    }
  }
  if (value.empty()) value = fileStem(mediaPath);
  auto pieces = splitAtFirstHyphen(value);
  // A value without a usable hyphen has fewer than two pieces and gives two empty texts, which
  // currentHistory treats as no track.
  if (pieces.size() != 2) return {};
  return {text::trimmed(pieces[0]), text::trimmed(pieces[1])};
}

} // namespace tunewright::VirtualDJDetector
