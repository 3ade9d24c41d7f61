#pragma once

#include "Platform/Cancellation.h"
#include "Services/Cover/CoverImage.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tunewright {

/// Where a track's cover may be.
struct CoverSources {
  std::string artAddress;          ///< the player's art (MPRIS mpris:artUrl); empty if none
  std::filesystem::path audioFile; ///< the track's file (the player's file:// address, the library's location)
  bool operator==(const CoverSources&) const = default;
};

struct CoverFinderOptions {
  /// Where found covers are kept; empty: defaultCacheFolder().
  std::filesystem::path cacheFolder;
  /// A larger picture is no cover.
  size_t maxBytes = size_t{4} << 20;
  /// Bounds a download of the player's art, and the extraction of an embedded picture.
  std::chrono::milliseconds fetchTimeout{5'000};
  /// Where ffmpeg may be; the first existing one extracts embedded pictures, none: no extraction.
  std::vector<std::filesystem::path> ffmpegLocations;
  /// Covers kept in the cache folder; the oldest beyond this are removed.
  size_t cacheLimit = 200;
};

/// Finds the cover of the track on air, first of: the player's art (a file://
/// address read only when it names a regular file under the bound; http and
/// https downloaded with a time and size bound, kept in the cache folder and
/// read from there next time; nothing else is ever fetched), the picture
/// embedded in the audio file (ffmpeg in a child process, so a hostile file
/// is parsed outside Tunewright), an image beside the file (cover, folder or
/// front, .jpg, .jpeg or .png, any case). Only bytes that are an image by
/// their first bytes count. Every cover found is written to the cache folder.
/// Blocking (run it off the main thread); thread-safe; never throws except
/// CancelledError.
class CoverFinder {
public:
  explicit CoverFinder(CoverFinderOptions options);

  std::optional<CoverImage> find(const CoverSources& sources, const CancellationToken& token = {}) const;

  /// $XDG_CACHE_HOME/tunewright/covers when XDG_CACHE_HOME is absolute, else
  /// $HOME/.cache/tunewright/covers; empty when neither names a folder.
  static std::filesystem::path defaultCacheFolder();

  /// The file a file:// address names (percent-decoded; host empty or
  /// localhost); none for any other address.
  static std::optional<std::filesystem::path> localFile(std::string_view address);

  /// Of the files in `folder`, the image beside a track: cover, folder, front
  /// (in that order) with .jpg, .jpeg or .png, any case; none when there is none.
  static std::optional<std::filesystem::path> besideImage(const std::filesystem::path& folder);

  const CoverFinderOptions& options() const { return options_; }

private:
  std::optional<CoverImage> fromArt(const std::string& address, const CancellationToken& token) const;
  std::optional<CoverImage> embedded(const std::filesystem::path& audioFile, const CancellationToken& token) const;
  std::optional<CoverImage> fromFile(const std::filesystem::path& file) const;
  /// `bytes` as a cover kept in the cache under `name` (its version and type when empty); none when no image.
  std::optional<CoverImage> kept(std::string bytes, std::string name = {}) const;
  void prune() const;

  CoverFinderOptions options_;
};

} // namespace tunewright
