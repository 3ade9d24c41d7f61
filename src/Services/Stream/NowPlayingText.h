#pragma once

#include "Services/Stream/OnAirTrack.h"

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

/// Replaces `file` with `text` through a temporary file beside it (mode 0644).
/// Creates the folder (mode 0700) when it is missing. Throws
/// std::filesystem::filesystem_error.
void writeAtomically(const std::filesystem::path& file, const std::string& text);

} // namespace NowPlayingText

/// Keeps the text file in step with the track on air, when enabled.
class NowPlayingTextFile {
public:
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
};

} // namespace tunewright
