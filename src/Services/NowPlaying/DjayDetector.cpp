/*
 * Finds the track djay is playing from the last row of the play history in its SQLite media
 * library. The running check comes first, so no database is opened while djay is closed. The row
 * goes from hex text to bytes and from bytes to a history item, which counts only while the clock
 * lies between its start and its end. In the blob a value stands directly before its key, so the
 * tsaf readers find the key and read backwards. The tempo comes from a second query by title id
 * and is 0 when none is found.
 */
#include "Services/NowPlaying/DjayDetector.h"

#include "Models/Text.h"
#include "Services/NowPlaying/NowPlayingError.h"
#include "Services/NowPlaying/ProcessUtils.h"
#include "Services/NowPlaying/SQLiteReader.h"
#include "Services/NowPlaying/TextScan.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace tunewright::DjayDetector {
namespace {

static_assert(std::endian::native == std::endian::little, "the blob's numbers are read as they lie in memory");

// hex() makes the blob plain text that can be read as a text column; dataFromHexString undoes it.
// The highest rowid stands for the latest entry.
constexpr std::string_view historyQuery =
    "SELECT hex(data) FROM database2 WHERE collection = 'historySessionItems' ORDER BY rowid DESC LIMIT 1";

// The title id is bound, never spliced into the SQL text.
constexpr std::string_view bpmQuery = "SELECT CAST(indexes.bpm AS TEXT)\n"
                                      "FROM secondaryIndex_mediaItemAnalyzedDataIndex AS indexes\n"
                                      "JOIN database2 AS items ON items.rowid = indexes.rowid\n"
                                      "WHERE items.collection = 'mediaItemAnalyzedData' AND items.key = ? LIMIT 1";

// One day in seconds. It bounds durations, and it also bounds what tsafFloat takes from a 4-byte
// number.
constexpr double longestDuration = 86400;

// Either source is enough; the process table is asked only when the workspace does not list djay.
bool isRunningDjay(const DetectionEnvironment& environment) {
  return djayApplication(environment.workspace.get()) || environment.isRunning({"djay", "djay Pro", "djayapp"});
}

// The byte 8 in front and the 0 behind make the match exact: "title" is not found inside "titleID"
// or "subtitle". The 0 is appended as a char, because a string literal would end at it.
std::string keyPattern(std::string_view key) {
  std::string pattern = "\x08";
  pattern += key;
  pattern += '\0';
  return pattern;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isLowercaseHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// The negative check must come before the cast, which would wrap to a huge offset. memcpy is used
// because the number may lie at an unaligned address. Out of range reads as 0, which the callers
// treat as no value.
template <typename T> T readLittleEndian(std::string_view data, std::ptrdiff_t offset) {
  if (offset < 0 || static_cast<size_t>(offset) + sizeof(T) > data.size()) return 0;
  T value;
  std::memcpy(&value, data.data() + offset, sizeof(T));
  return value;
}

} // namespace

std::optional<NowPlayingTrack> current(const DetectionEnvironment& environment) {
  if (!isRunningDjay(environment)) return std::nullopt;
  for (const auto& path : mediaLibraryPaths(environment.home)) {
    std::error_code error;
    if (!std::filesystem::exists(path, error)) continue;
    std::vector<std::string> row;
    try {
      row = SQLiteReader::readTextRow(path, historyQuery, 1);
    } catch (const NowPlayingError&) {
      return std::nullopt; // a database that is there but cannot be read ends the search
    }
    // A row that cannot be decoded, or an item outside its playing time, moves on to the next path
    // instead of ending the search.
    auto data = dataFromHexString(row[0]);
    if (!data) continue;
    auto item = parseHistoryItem(*data);
    if (!item) continue;
    const TimePoint now = environment.now();
    if (now < item->started) continue;
    // With a start at 12:00:00 and a duration of 300 seconds, the track is still reported at
    // 12:05:00 and no longer at 12:05:01.
    if (item->started + std::chrono::duration<double>(item->duration) < now) continue;
    return NowPlayingTrack{item->title, item->artist,           "", "", readBPM(path, item->titleID), "",
                           "djay Pro",  "djay Pro play history"};
  }
  return std::nullopt;
}

std::optional<RunningApplication> djayApplication(const Workspace* workspace) {
  if (!workspace) return std::nullopt;
  for (const auto& application : workspace->runningApplications()) {
    // By macOS's id for it, or a piece of it that its other editions keep; else by name.
    const auto& id = application.id;
    if (id == "com.algoriddim.djay-iphone-free" || text::contains(id, "algoriddim.djay")) return application;
    const std::string name = ProcessUtils::normalize(application.name);
    if (name == "djay pro" || name == "djay") return application;
  }
  return std::nullopt;
}

std::vector<std::filesystem::path> mediaLibraryPaths(const std::filesystem::path& home) {
  return {home / "Music/djay/djay Media Library.djayMediaLibrary/MediaLibrary.db",
          home / "Music/djay/djay Media Library/MediaLibrary.db"};
}

// Each pair of digits gives one byte, so "54534146" becomes "TSAF". Surrounding whitespace is
// ignored; empty text, an odd count or any other character rejects the whole text.
std::optional<std::string> dataFromHexString(std::string_view hex) {
  const std::string digits = text::trimmed(hex);
  if (digits.empty() || digits.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  bytes.reserve(digits.size() / 2);
  for (size_t i = 0; i < digits.size(); i += 2) {
    int high = hexDigit(digits[i]), low = hexDigit(digits[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes += static_cast<char>(high * 16 + low);
  }
  return bytes;
}

std::optional<HistoryItem> parseHistoryItem(std::string_view data) {
  if (data.size() < 32) return std::nullopt;
  if (data.substr(0, 4) != "TSAF") return std::nullopt;
  if (data.find("ADCHistorySessionItem") == std::string_view::npos) return std::nullopt;

  HistoryItem item;
  item.title = tsafString(data, "title");
  item.artist = tsafString(data, "artist");
  item.duration = tsafFloat(data, "duration");
  const double start = tsafFloat(data, "startTime");
  item.titleID = tsafTitleID(data);
  // Title, artist, duration and start are all required, since the readers return empty or 0 for a
  // missing field. The title id may be empty, which only costs the tempo.
  if (item.title.empty() || item.artist.empty() || !(item.duration > 0) || !(start > 0)) return std::nullopt;
  item.started = TimePoint(std::chrono::duration<double>(start + referenceDateOffset));
  return item;
}

// With an 8 at offset 10, "Ab" at 11 and 12, its closing 0 at 13 and the key pattern at 14, the
// scan starts at 12, stops at 10 and takes the two bytes from 11. A missing key, an empty value or
// invalid UTF-8 gives the empty text.
std::string tsafString(std::string_view data, std::string_view key) {
  const size_t k = data.find(keyPattern(key));
  if (k == std::string_view::npos || k < 3) return {};
  // The byte at k - 1 is the value's closing 0; the value opens after the nearest 8 before it.
  size_t m = 0;
  for (size_t i = k - 2; i >= 1; --i) {
    if (data[i] == '\x08') {
      m = i;
      break;
    }
  }
  if (m + 1 >= k - 1) return {};
  const std::string_view value = data.substr(m + 1, k - 1 - (m + 1));
  if (!text::isValidUtf8(value)) return {};
  return text::trimmed(value);
}

double tsafFloat(std::string_view data, std::string_view key) {
  const size_t found = data.find(keyPattern(key));
  if (found == std::string_view::npos) return 0;
  const auto k = static_cast<std::ptrdiff_t>(found);
  if (k < 4) return 0;
  // The 8 bytes before the key are tried as a double first, then the last 4 of them as a float.
  // The limit on "duration" lets an implausibly large double fall through to the float.
  if (k >= 8) {
    const double d = readFloat64(data, k - 8);
    if (std::isfinite(d) && d > 0 && (key != "duration" || d <= longestDuration)) return d;
  }
  const double f = readFloat32(data, k - 4);
  if (f > 0 && f <= longestDuration && std::isfinite(f)) return f;
  return 0;
}

std::string tsafTitleID(std::string_view data) {
  constexpr std::string_view marker = "ADCMediaItemTitleID";
  const size_t at = data.find(marker);
  if (at == std::string_view::npos) return {};
  const size_t u = at + marker.size();
  // This also keeps the subtraction in the loop's bound from wrapping below zero.
  if (u + 32 > data.size()) return {};
  // The search stops one position short of the end: an id in the blob's last 32 bytes is not taken.
  for (size_t p = u; p < data.size() - 32; ++p) {
    const std::string_view candidate = data.substr(p, 32);
    bool qualifies = true;
    // Uppercase letters disqualify a window, unlike in hexDigit. The window slides one byte at a
    // time, so the id need not follow the marker directly.
    for (char c : candidate) qualifies = qualifies && isLowercaseHex(c);
    if (qualifies) return std::string(candidate);
  }
  return {};
}

double readFloat64(std::string_view data, std::ptrdiff_t offset) { return readLittleEndian<double>(data, offset); }

double readFloat32(std::string_view data, std::ptrdiff_t offset) {
  return static_cast<double>(readLittleEndian<float>(data, offset));
}

// An id that is not exactly 32 hex digits gives 0 without a query. A failed read gives 0 too, so
// the track is still reported, just without its tempo.
double readBPM(const std::filesystem::path& path, const std::string& titleID) {
  if (titleID.size() != 32) return 0;
  for (char c : titleID)
    if (hexDigit(c) < 0) return 0;
  try {
    auto row = SQLiteReader::readTextRow(path, bpmQuery, 1, {titleID});
    return scan::parseDouble(row[0]).value_or(0);
  } catch (const NowPlayingError&) {
    return 0;
  }
}

} // namespace tunewright::DjayDetector
