/*
 * Builds WAV data in memory: complete files in several encodings, bare headers that claim a data
 * size, and a synthetic stereo loop. Multi-byte numbers pass through le(), as WAV is
 * little-endian. file() encodes the samples first, because the chunk sizes precede them.
 */
#include "support/WavFiles.h"

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>

namespace tunewright::testing::wav {
namespace {

// Bytes above the requested count are dropped: 0x1234 in 2 bytes gives 34 12. This also cuts a
// negative sample to 24 bits with its sign intact.
void le(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

int32_t scaled(float sample, double full) {
  double v = std::round(std::max(-1.0f, std::min(1.0f, sample)) * full);
  // Full scale has no positive counterpart in two's complement: for 16 bits, 1.0 gives 32768 and
  // is lowered to 32767, while -1.0 stays -32768.
  return static_cast<int32_t>(std::min(v, full - 1));
}

} // namespace

std::string file(const std::vector<float>& interleaved, int channels, int sampleRate, Encoding encoding) {
  const int bits = encoding == Encoding::pcm24                                    ? 24
                   : encoding == Encoding::pcm32 || encoding == Encoding::float32 ? 32
                                                                                  : 16;
  const int blockAlign = channels * bits / 8;
  std::string data;
  for (float sample : interleaved) {
    switch (encoding) {
    case Encoding::pcm16:
    case Encoding::extensible16:
      le(data, static_cast<uint16_t>(scaled(sample, 32768.0)), 2);
      break;
    case Encoding::pcm24:
      le(data, static_cast<uint32_t>(scaled(sample, 8388608.0)), 3);
      break;
    case Encoding::pcm32:
      le(data, static_cast<uint32_t>(scaled(sample, 2147483648.0)), 4);
      break;
    case Encoding::float32: {
      uint32_t raw;
      // Copies the bit pattern, so float samples are not clamped.
      std::memcpy(&raw, &sample, 4);
      le(data, raw, 4);
    }
    }
  }
  std::string fmt;
  const bool extensible = encoding == Encoding::extensible16;
  le(fmt, extensible ? 0xFFFE : encoding == Encoding::float32 ? 3 : 1, 2);
  le(fmt, static_cast<uint64_t>(channels), 2);
  le(fmt, static_cast<uint64_t>(sampleRate), 4);
  le(fmt, static_cast<uint64_t>(sampleRate * blockAlign), 4);
  le(fmt, static_cast<uint64_t>(blockAlign), 2);
  le(fmt, static_cast<uint64_t>(bits), 2);
  if (extensible) {
    // The extension's size: 2 bytes of valid bits, 4 of channel mask and 16 of GUID.
    le(fmt, 22, 2);
    le(fmt, static_cast<uint64_t>(bits), 2);
    le(fmt, 3, 4);
    le(fmt, 1, 2); // PCM, then the rest of the GUID
    // The length is explicit because the literal starts with a zero byte, where a C string would
    // end.
    fmt += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
  }
  std::string out = "RIFF";
  // Counts what follows this field. With a 16-byte fmt and 100 data bytes it is 4 + 24 + 14 + 108
  // = 150.
  le(out, 4 + 8 + fmt.size() + 8 + 6 + 8 + data.size(), 4);
  out += "WAVE";
  out += "fmt ";
  le(out, fmt.size(), 4);
  out += fmt;
  out += "LIST"; // a chunk the reader skips
  le(out, 6, 4);
  out += std::string("INFOab", 6);
  out += "data";
  le(out, data.size(), 4);
  return out + data;
}

std::string headerClaiming(uint64_t dataBytes) {
  // 0xFFFFFFFF in a 32-bit size field refers the reader to ds64, so sizes from there on need RF64.
  const bool large = dataBytes >= 0xFFFFFFFF;
  std::string out = large ? "RF64" : "RIFF";
  le(out, large ? 0xFFFFFFFF : 36 + dataBytes, 4);
  out += "WAVE";
  if (large) {
    out += "ds64";
    le(out, 28, 4);
    le(out, 36 + dataBytes, 8);
    le(out, dataBytes, 8);
    le(out, dataBytes / 4, 8);
    le(out, 0, 4);
  }
  out += "fmt ";
  le(out, 16, 4);
  // 16-bit stereo PCM at 44100 Hz: 4 bytes a frame, hence 176400 a second and the division by 4
  // above.
  for (auto [value, bytes] : {std::pair{1, 2}, {2, 2}, {44100, 4}, {176400, 4}, {4, 2}, {16, 2}})
    le(out, static_cast<uint64_t>(value), bytes);
  out += "data";
  le(out, large ? 0xFFFFFFFF : dataBytes, 4);
  return out;
}

std::vector<float> danceLoop(double seconds, double bpm, int sampleRate) {
  const size_t frames = static_cast<size_t>(seconds * sampleRate);
  std::vector<float> out(2 * frames);
  const double beat = 60.0 / bpm;
  const double triad[] = {220.0, 261.63, 329.63, 110.0};
  // The fixed seed makes the noise the same in every run.
  std::minstd_rand noise(7);
  for (size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / sampleRate;
    const double sinceBeat = std::fmod(t, beat);
    // Shifted by half a beat: at 120 bpm kicks start at 0 and 0.5 s, noise bursts at 0.25 and 0.75
    // s.
    const double sinceOffbeat = std::fmod(t + beat / 2, beat);
    double v = 0;
    for (double f : triad) v += 0.08 * std::sin(2 * std::numbers::pi * f * t);
    v += 0.6 * std::exp(-sinceBeat * 30) *
         std::sin(2 * std::numbers::pi * (50 + 100 * std::exp(-sinceBeat * 40)) * sinceBeat);
    v += 0.15 * std::exp(-sinceOffbeat * 80) * (static_cast<double>(noise()) / noise.max() * 2 - 1);
    out[2 * i] = out[2 * i + 1] = static_cast<float>(v);
  }
  return out;
}

} // namespace tunewright::testing::wav
