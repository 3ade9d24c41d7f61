#pragma once

#include <cstdint>
#include <span>
#include <vector>

/// Chromaprint's sub-fingerprints of a stretch of audio: one 32-bit frame
/// about every 124 ms of the original, each a summary of the chroma around it.
/// Stateless and thread-safe; every call has its own Chromaprint context.
namespace tunewright::Fingerprinter {

/// The audio rate frames are computed at; other rates are resampled to it.
inline constexpr int frameSampleRate = 11025;
/// Samples (at `frameSampleRate`) from one frame to the next.
inline constexpr int samplesPerFrame = 1365;
/// Frames per second of the original audio.
inline constexpr double framesPerSecond = double(frameSampleRate) / samplesPerFrame;

/// The frames of `mono` (signed 16-bit samples at `sampleRate`). A declared
/// rate other than the true one plays the audio at another speed: a recording
/// sped up by the pitch fader by `s` reads as the original when declared at
/// `rate / s`. Empty for audio too short to give a frame; throws
/// TunewrightError when Chromaprint refuses the audio.
std::vector<uint32_t> frames(std::span<const int16_t> mono, int sampleRate);

} // namespace tunewright::Fingerprinter
