#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tunewright {

/// The words in which the program names this platform's own parts, to the
/// user and to the AI, and where it looks for the platform's tools: one record
/// that the platform backend supplies with its services (PlatformServices),
/// every field filled. A record made here holds no platform's words: empty
/// texts, no tool places.
struct PlatformTexts {
  /// The detection label of the desktop's media session and of the players asked directly.
  std::string mediaSessionDetection;
  /// The source of a media-session track whose player gives no name of its own.
  std::string mediaSessionSource;
  /// The suggestions' source prefix for a media-session track (and for any detection without its own).
  std::string mediaSessionSourcePrefix;
  /// The notice's label for a track whose reader named no detection.
  std::string nowPlayingMetadata;
  /// The prompt's "verified through …" and its playback evidence.
  std::string promptVerification;
  std::string promptPlaybackEvidence;
  /// The error when no capture device records.
  std::string captureFailure;
  /// Where ffmpeg is looked for, in order.
  std::vector<std::filesystem::path> ffmpegLocations;
};

} // namespace tunewright
