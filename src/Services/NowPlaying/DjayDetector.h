#pragma once

#include "Models/Models.h"
#include "Platform/Workspace.h"
#include "Services/NowPlaying/DetectionEnvironment.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// Reads the track djay Pro is playing from its media-library database: the
/// newest history-session item, a "TSAF" blob that is searched (not walked)
/// for its title, artist, duration, start time and media title id, is
/// current while the present lies between its start and its end; its BPM
/// comes from the analysed data of the same database. Stateless; every
/// failure is NowPlayingError::noActiveSession.
namespace tunewright::DjayDetector {

/// Seconds since 1970-01-01 00:00:00 UTC, as a floating-point count so that
/// any start time a blob holds can be represented.
using TimePoint = std::chrono::time_point<std::chrono::system_clock, std::chrono::duration<double>>;

struct HistoryItem {
  std::string title;   ///< trimmed, never empty
  std::string artist;  ///< trimmed, never empty
  std::string titleID; ///< 32 lowercase hexadecimal characters, or empty
  double duration = 0; ///< seconds, above 0
  TimePoint started;
};

/// Seconds between 1970-01-01 and djay's reference date 2001-01-01 (UTC).
inline constexpr double referenceDateOffset = 978307200;

/// The track on air; none when djay is not running or its history has none
/// (a database that is there but cannot be read ends the search).
std::optional<NowPlayingTrack> current(const DetectionEnvironment& environment);

/// The first listed djay application; none for a null workspace.
std::optional<RunningApplication> djayApplication(const Workspace* workspace);

/// The two candidate databases under `home`, in order (not checked).
std::vector<std::filesystem::path> mediaLibraryPaths(const std::filesystem::path& home);

/// Bytes from pairs of hexadecimal digits (either case), after trimming;
/// none for an empty or odd-length text or a pair that is not hexadecimal.
std::optional<std::string> dataFromHexString(std::string_view hex);

std::optional<HistoryItem> parseHistoryItem(std::string_view data);

/// The text value stored before the key (framed by byte 8 and byte 0),
/// trimmed; empty when absent or not UTF-8.
std::string tsafString(std::string_view data, std::string_view key);

/// The number stored before the key: a little-endian double, else the last
/// four of those bytes as a single; 0 when absent or out of range.
double tsafFloat(std::string_view data, std::string_view key);

/// 32 lowercase hexadecimal characters after "ADCMediaItemTitleID"; empty if absent.
std::string tsafTitleID(std::string_view data);

/// Little-endian IEEE 754 values at a byte offset; 0 when out of bounds.
double readFloat64(std::string_view data, std::ptrdiff_t offset);
double readFloat32(std::string_view data, std::ptrdiff_t offset);

/// The analysed BPM of the media item; 0 when unknown.
double readBPM(const std::filesystem::path& path, const std::string& titleID);

} // namespace tunewright::DjayDetector
