#pragma once

#include "Platform/PlatformTexts.h"

/// The macOS backend's words, kept as data for that backend: no file of the
/// Linux build includes this one (the tests do, to run the core with them).
namespace tunewright::mac {

inline PlatformTexts macTexts() {
  return {
      .mediaSessionDetection = "macOS media session",
      .mediaSessionSource = "macOS media",
      .mediaSessionSourcePrefix = "macOS Media Control + ",
      .nowPlayingMetadata = "macOS now-playing metadata",
      .promptVerification = "the macOS system media session",
      .promptPlaybackEvidence = "macOS system media session reports Playing",
      .captureFailure = "system audio capture requires ffmpeg and a loopback device such as BlackHole",
      .ffmpegLocations = {"/usr/local/bin/ffmpeg", "/opt/homebrew/bin/ffmpeg", "/usr/bin/ffmpeg"},
  };
}

} // namespace tunewright::mac
