#pragma once

#include "Platform/Cancellation.h"
#include "Services/Fingerprint/FingerprintIndex.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tunewright {

struct FingerprintScanOptions {
  std::filesystem::path ffmpeg;
  unsigned workers = 1;
  /// How much of each file is fingerprinted, from its start.
  double longestSeconds = 20 * 60;
  /// Cancelled (from any thread): the decoders under way end at once, no file
  /// starts, and the result holds what was done by then.
  CancellationToken cancel;
};

struct FingerprintScanProgress {
  size_t done = 0;  ///< files fingerprinted (or failed) so far
  size_t total = 0; ///< files that need it
  std::chrono::steady_clock::duration elapsed{};
};

struct FingerprintScanResult {
  FingerprintIndex index;
  size_t added = 0;
  size_t changed = 0;
  size_t removed = 0;
  size_t unchanged = 0;
  std::vector<std::string> failures; ///< "path: reason", one per file that could not be read
};

/// Brings a fingerprint index up to date with the audio files in folders:
/// files new or changed (size or modification time) since they were indexed
/// are fingerprinted again, on `workers` threads; files gone from the folders
/// leave the index (one elsewhere stays: its drive may be unplugged);
/// the rest keep their frames. Tags give artist and title, else the file name
/// ("Artist - Title.mp3"). Thread-safe; each call works on its own copies.
namespace FingerprintScan {

/// The audio files (by extension) under `folders`, recursively, sorted; folders
/// that cannot be read are skipped.
std::vector<std::filesystem::path> audioFiles(const std::vector<std::filesystem::path>& folders);

/// `progress` is called from the calling thread after every file.
FingerprintScanResult update(const FingerprintIndex& old, const std::vector<std::filesystem::path>& folders,
                             const FingerprintScanOptions& options,
                             const std::function<void(const FingerprintScanProgress&)>& progress = {});

} // namespace FingerprintScan
} // namespace tunewright
