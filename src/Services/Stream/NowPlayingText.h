#pragma once

#include "Services/Stream/OnAirTrack.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tunewright {

/// The now-playing text file that streaming programs read: one line made from
/// a template, replaced atomically, empty while nothing is on air.
namespace NowPlayingText {

/// The template with {title}, {artist}, {album}, {genre}, {bpm}, {key} and
/// {source} filled in; other braces stay as written. A field the track does
/// not have takes the text that joins it to the field before it, or (with
/// none before, or inside brackets with a field after it) to the next one,
/// and a bracket opened around it: "{artist} - {title}" is "Untitled Groove"
/// for a track without artist, "{title} by {artist}" is "Untitled Groove",
/// "{title} ({bpm} BPM, {key})" is "Strobe (8A)" without a tempo. Line breaks
/// and other control characters of the track's texts become blanks, so the
/// file keeps one line.
std::string render(std::string_view pattern, const OnAirTrack& track);

/// $XDG_RUNTIME_DIR/tunewright/now-playing.txt; throws TunewrightError when
/// XDG_RUNTIME_DIR is not set to an absolute folder.
std::filesystem::path defaultPath();

/// Which file a path holds: a rename onto it gives another one.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

/// Replaces `file` with `text` through a temporary file beside it (mode 0644),
/// marked as Tunewright's (an extended attribute, where the file system keeps
/// one). Creates the folder (mode 0700) when it is missing. Returns the new
/// file's identity. Throws std::filesystem::filesystem_error.
FileIdentity writeAtomically(const std::filesystem::path& file, const std::string& text);

/// Whether `file` is Tunewright's to replace: absent, empty, marked by
/// writeAtomically, or `written` (the file this process wrote last). Anything
/// else (another program's file, a link, a folder) is left alone.
bool mayReplace(const std::filesystem::path& file, const std::optional<FileIdentity>& written);

/// Whether `file` would be inside `folder`, at any depth, links followed as
/// far as they exist.
bool isInFolder(const std::filesystem::path& file, const std::filesystem::path& folder);

} // namespace NowPlayingText

/// Keeps the text file in step with the track on air, when enabled. A chosen
/// path is written only while NowPlayingText::mayReplace allows it, and never
/// inside the settings folder; the default path is in Tunewright's own folder.
class NowPlayingTextFile {
public:
  /// `settingsFolder`: where no text file may go (empty: nowhere forbidden).
  explicit NowPlayingTextFile(std::filesystem::path settingsFolder = {});

  /// `path` empty: the default path. A disabled file is never written; one
  /// that was kept until now (switched off, or moved) is emptied first.
  void configure(bool enabled, std::filesystem::path path, std::string pattern);
  /// Writes the track's line, or empties the file; failures go to the log
  /// (each distinct message once) and are otherwise ignored.
  void show(const std::optional<OnAirTrack>& track);

private:
  bool enabled_ = false;
  std::filesystem::path path_;
  std::string pattern_;
  std::string lastFailure_;
  std::filesystem::path settingsFolder_;
  std::optional<NowPlayingText::FileIdentity> written_;
};

} // namespace tunewright
