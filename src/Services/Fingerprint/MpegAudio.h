#pragma once

#include "Platform/Cancellation.h"
#include "Services/Fingerprint/AudioDecoder.h"

#include <filesystem>
#include <optional>

/// MPEG audio (MP3) decoded in this process by libmpg123, straight to mono at
/// Fingerprinter::frameSampleRate: its synthesis filter makes the lower rate
/// itself, so neither a child process nor a resampler is needed, and a library
/// of MP3s is fingerprinted at about twice the speed of ffmpeg as a child.
/// Thread-safe; every call has its own decoder.
namespace tunewright::MpegAudio {

/// At most `seconds` of `file` from its start, with the ID3v2 tag's artist and
/// title (the ID3v1 tag's, read as Latin-1, when ID3v2 names neither). None when libmpg123 cannot
/// read it cleanly from start to end (not MPEG audio, a decoding error): the
/// caller then asks ffmpeg, which reads more. Throws CancelledError soon after
/// `cancel` is.
std::optional<DecodedAudio> decode(const std::filesystem::path& file, double seconds,
                                   const CancellationToken& cancel = {});

} // namespace tunewright::MpegAudio
