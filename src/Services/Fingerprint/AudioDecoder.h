#pragma once

#include "Platform/Cancellation.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tunewright {

/// An audio file as the fingerprinter reads it: mono samples at
/// Fingerprinter::frameSampleRate, and the artist and title its tags give.
struct DecodedAudio {
  std::vector<int16_t> samples;
  std::string artist;
  std::string title;
};

/// Decodes audio files: MP3s in this process (MpegAudio), the rest, and what
/// that cannot read, with ffmpeg run as a child process. Stateless and
/// thread-safe.
namespace AudioDecoder {

/// At most `seconds` of `file` from its start, with its tags (the container's,
/// else the first audio stream's). Throws TunewrightError with a
/// user-readable message when neither way can read the file (ffmpeg missing,
/// or not audio it knows), and CancelledError at once when `cancel` is (ffmpeg
/// is then ended).
DecodedAudio decode(const std::filesystem::path& ffmpeg, const std::filesystem::path& file, double seconds,
                    const CancellationToken& cancel = {});

/// The same with ffmpeg as a child alone, whatever the file.
DecodedAudio decodeWithFfmpeg(const std::filesystem::path& ffmpeg, const std::filesystem::path& file, double seconds,
                              const CancellationToken& cancel = {});

/// The value of `key` in ffmpeg's metadata text (";FFMETADATA1", one `key=value`
/// a line, with `=`, `;`, `#`, `\` and line breaks escaped by a backslash);
/// empty when absent. Case-insensitive keys; sections after the file's own
/// tags (chapters, streams) are not read.
std::string metadataValue(const std::string& metadata, const std::string& key);

} // namespace AudioDecoder
} // namespace tunewright
