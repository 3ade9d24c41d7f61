#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// WAV files written by the tests: exact headers, any layout the reader meets.
namespace tunewright::testing::wav {

enum class Encoding { pcm16, pcm24, pcm32, float32, extensible16 };

/// A RIFF/WAVE file holding `interleaved` samples in [-1, 1].
std::string file(const std::vector<float>& interleaved, int channels = 2, int sampleRate = 44100,
                 Encoding encoding = Encoding::pcm16);

/// Only the header of a 16-bit stereo 44.1 kHz file whose data chunk claims
/// `dataBytes`; an RF64 header (with its ds64 chunk) when it does not fit 32 bits.
std::string headerClaiming(uint64_t dataBytes);

/// `seconds` of a stereo dance loop: a kick on every beat at `bpm`, hats off
/// the beat, and the A minor triad held underneath.
std::vector<float> danceLoop(double seconds, double bpm, int sampleRate = 44100);

} // namespace tunewright::testing::wav
