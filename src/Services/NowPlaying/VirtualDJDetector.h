#pragma once

#include "Models/Models.h"
#include "Services/NowPlaying/DetectionEnvironment.h"

#include <chrono>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

/// Reads the track VirtualDJ is playing: first from its network-control
/// endpoint on each loopback TCP port the VirtualDJ process listens on (a
/// script asks for the master deck's song while it plays and is audible),
/// else from its newest history playlist and track list. Stateless; none
/// when VirtualDJ is not running or neither says what is on air. Blocks the
/// caller for its child processes and up to `replyWait` per port.
namespace tunewright::VirtualDJDetector {

/// Where and how long the network control is asked.
struct NetworkControl {
  std::string host = "127.0.0.1";
  std::chrono::milliseconds requestTimeout{700}; ///< the request gives up
  std::chrono::milliseconds replyWait{1000};     ///< the caller stops waiting
};

/// Environment variable holding the network-control token (sent as a bearer token).
inline constexpr std::string_view tokenVariable = "VIRTUALDJ_NETWORK_CONTROL_TOKEN";

std::optional<NowPlayingTrack> current(const DetectionEnvironment& environment, const NetworkControl& control = {});

/// Asks every port (the first 64) at once and waits at most `replyWait` in all;
/// the track of the first port, in the given order, whose answer gives one.
std::optional<NowPlayingTrack> firstTrackOnPorts(std::vector<int> ports, const DetectionEnvironment& environment,
                                                 const NetworkControl& control = {});

/// The distinct TCP ports the VirtualDJ processes listen on (loopback or any
/// address), ascending, as the process table tells them.
std::vector<int> listeningPorts(const DetectionEnvironment& environment);

/// The master deck's song; throws the HTTP client's error, TunewrightError
/// with code -1 when no answer came in time, or noActiveSession for an
/// answer of another form.
NowPlayingTrack queryNetworkControl(int port, const DetectionEnvironment& environment,
                                    const NetworkControl& control = {});

/// The track in a network-control answer's body: six parts joined by "|||"
/// with a title and an artist; throws noActiveSession otherwise.
NowPlayingTrack trackFromReply(std::string_view body);

/// The script VirtualDJ evaluates (317 characters).
const std::string& masterDeckScript();

/// VirtualDJ's data folder under `home`.
std::filesystem::path homeFolder(const std::filesystem::path& home);

/// The newest history entry whose play time covers now, with an artist and a title; none otherwise.
std::optional<NowPlayingTrack> currentHistory(const DetectionEnvironment& environment);

/// The last entry of a history playlist: its media path and, from the
/// "#EXTVDJ:" line directly before it, the play time, last play and length.
struct HistoryEntry {
  std::string mediaPath; ///< trimmed; empty when the playlist has no entry
  std::string playTime;
  double lastPlay = -std::numeric_limits<double>::infinity(); ///< seconds since 1970; earliest when absent
  double length = 0;                                          ///< seconds; 0 when absent
};

/// The entry from a playlist's text (line feeds or CR LF).
HistoryEntry lastHistoryEntry(std::string_view playlist);

/// The text between "<tag>" and the next "</", case-insensitive; none without a match.
std::optional<std::string> tagValue(std::string_view tag, std::string_view line);

/// (artist, title) from the track list's line for `playTime`, else from the
/// media file's name; two empty texts when neither has "artist-title".
std::pair<std::string, std::string> historyMetadata(const std::filesystem::path& tracklist, std::string_view playTime,
                                                    std::string_view mediaPath);

/// The same from the track list's text.
std::pair<std::string, std::string> metadataFromTrackList(std::string_view tracklist, std::string_view playTime,
                                                          std::string_view mediaPath);

} // namespace tunewright::VirtualDJDetector
