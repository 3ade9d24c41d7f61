#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/// The value records that cross subsystems. Every field is mandatory: the empty
/// text and 0 stand for unknown.
namespace tunewright {

/// One track as the AI client and the page see it.
struct TrackMetadata {
  std::string song;
  std::string artist;
  std::string album;
  double bpm = 0;
  std::string key;
  std::string genre;
  int64_t energy = 0;
  std::string other;
  int64_t confidence = 0;

  bool operator==(const TrackMetadata&) const = default;
};

/// Where a recommended track sits in the DJ's own library, and what the
/// library says of its tempo and key.
struct LibraryMatch {
  std::string location; ///< the audio file
  double bpm = 0;
  std::string key; ///< Camelot notation, empty if unknown
  int64_t rating = 0;

  bool operator==(const LibraryMatch&) const = default;
};

/// One recommended next track.
struct Recommendation {
  std::string song;
  std::string artist;
  std::string album;
  double bpm = 0;
  std::string key;
  std::string genre;
  int64_t energy = 0;
  int64_t compatibilityScore = 0;
  std::string explanation;
  /// Set when the track is in the DJ's library (JSON null otherwise); never
  /// read from a model's answer.
  std::optional<LibraryMatch> library;

  bool operator==(const Recommendation&) const = default;
};

/// The model's whole answer as decoded from its tool call.
struct Analysis {
  bool playbackDetected = false;
  std::string playbackEvidence;
  TrackMetadata currentTrack;
  std::vector<Recommendation> recommendations;

  bool operator==(const Analysis&) const = default;
};

/// One suggestion run as the page receives it.
struct VisionResult {
  TrackMetadata currentTrack;
  std::vector<Recommendation> recommendations;
  std::string source;
  std::string notice;

  bool operator==(const VisionResult&) const = default;
};

/// Readiness shown by the page.
struct AppState {
  bool aiAvailable = false;
  /// A recording of what plays can run: ffmpeg, an analyser, a sound server.
  bool essentiaAvailable = false;
  std::string provider;
  /// The DJ's Mixxx library is there: its picks need no key.
  bool libraryAvailable = false;
  /// The DJ programs and players that run now ("Mixxx", "Spotify").
  std::vector<std::string> detected;
  /// When no recording can run, the first thing missing: "ffmpeg",
  /// "analyzer" or "soundServer"; empty when one can.
  std::string audioAnalysisMissing;

  bool operator==(const AppState&) const = default;
};

/// Version record for the page.
struct AppInfo {
  std::string version;
  std::string buildDate;

  bool operator==(const AppInfo&) const = default;
};

/// One detected track as a reader returns it; it never leaves the process.
struct NowPlayingTrack {
  std::string title;
  std::string artist;
  std::string album;
  std::string genre;
  double bpm = 0;
  std::string key;        ///< as the source shows it, any notation
  std::string source;     ///< which application or media source, e.g. "Mixxx"
  std::string detection;  ///< the reader's fixed evidence label
  std::string artAddress; ///< the player's picture of the track (a file:// or web URL); empty if none
  std::string location;   ///< the track's audio file, when the source tells it; empty if not

  bool operator==(const NowPlayingTrack&) const = default;
};

} // namespace tunewright
