#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tunewright {

/// The words in which the program names this platform's own parts, to the
/// user and to the AI, and where it looks for the platform's tools: one record
/// that the platform backend supplies with its services (PlatformServices).
/// The defaults are the original macOS design's words, which a macOS backend
/// supplies as they stand; the Linux backend supplies its own.
struct PlatformTexts {
  /// The detection label of the desktop's media session and of the players asked directly.
  std::string mediaSessionDetection = "macOS media session";
  /// The source of a media-session track whose player gives no name of its own.
  std::string mediaSessionSource = "macOS media";
  /// The suggestions' source prefix for a media-session track (and for any detection without its own).
  std::string mediaSessionSourcePrefix = "macOS Media Control + ";
  /// The notice's label for a track whose reader named no detection.
  std::string nowPlayingMetadata = "macOS now-playing metadata";
  /// The prompt's "verified through …" and its playback evidence.
  std::string promptVerification = "the macOS system media session";
  std::string promptPlaybackEvidence = "macOS system media session reports Playing";
  /// The error when no capture device records.
  std::string captureFailure = "system audio capture requires ffmpeg and a loopback device such as BlackHole";
  /// Where ffmpeg is looked for, in order.
  std::vector<std::filesystem::path> ffmpegLocations = {"/usr/local/bin/ffmpeg", "/opt/homebrew/bin/ffmpeg",
                                                        "/usr/bin/ffmpeg"};
};

} // namespace tunewright
