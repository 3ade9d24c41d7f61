/*
 * Finds the audio in a RIFF/WAVE byte stream and turns it into interleaved floats, one block per
 * call. The constructor walks the chunks in stream order, checks the format and stops with the
 * stream at the first audio byte. Each read goes on from there, so nothing else may move the
 * stream in between. The two stages share the parsed format and a count of the audio bytes still
 * to come. A bad header throws AnalyzerError, while audio that ends early just gives a shorter
 * block.
 */
#include "Analyzer/WavReader.h"

#include "Analyzer/AnalyzerError.h"

#include <array>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

namespace tunewright::analyzer {
namespace {

constexpr uint16_t formatPcm = 1;
constexpr uint16_t formatFloat = 3;
// Says that the real tag stands further on in the chunk, at byte 24, where parseFormat looks for
// it.
constexpr uint16_t formatExtensible = 0xFFFE;
// Chunks before the audio are few in real files; past this the file is not one.
constexpr int maximumChunksBeforeData = 64;

// Built byte by byte, so the host's byte order does not matter: 44 AC 00 00 gives 0xAC44, which is
// 44100. Widening before the shift keeps a high top byte out of a signed int's sign bit.
uint32_t le32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t le16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }

// `count` must not exceed N. Bytes past it keep their earlier value, which is zero in the
// constructor's arrays.
template <size_t N> bool readExactly(std::istream& in, std::array<unsigned char, N>& into, size_t count = N) {
  in.read(reinterpret_cast<char*>(into.data()), static_cast<std::streamsize>(count));
  return static_cast<size_t>(in.gcount()) == count;
}

// Skips `count` bytes without holding them; false at the end of the stream.
bool skip(std::istream& in, uint64_t count) {
  while (count > 0) {
    // Goes in steps of at most 1 MiB and reads instead of seeking, so it works on a pipe too.
    auto step = static_cast<std::streamsize>(std::min<uint64_t>(count, 1 << 20));
    in.ignore(step);
    if (in.gcount() != step) return false;
    count -= static_cast<uint64_t>(step);
  }
  return true;
}

/// The bytes from here to the end of a stream that can seek; none otherwise.
std::optional<uint64_t> bytesLeft(std::istream& in) {
  const std::streampos here = in.tellg();
  if (here == std::streampos(-1)) return std::nullopt;
  in.seekg(0, std::ios::end);
  const std::streampos end = in.tellg();
  // A failed seek leaves the fail bit set, and the seek back to `here` would then do nothing.
  in.clear();
  in.seekg(here);
  if (end == std::streampos(-1) || end < here) return std::nullopt;
  return static_cast<uint64_t>(end - here);
}

WavFormat parseFormat(const std::array<unsigned char, 40>& fmt, uint32_t size) {
  if (size < 16) throw AnalyzerError("not a WAV file: its format chunk is too short");
  WavFormat format;
  uint16_t tag = le16(&fmt[0]);
  format.channels = le16(&fmt[2]);
  // Clamped, since a rate above the int range would turn negative in the cast.
  format.sampleRate = static_cast<int>(std::min<uint32_t>(le32(&fmt[4]), std::numeric_limits<int>::max()));
  format.bitsPerSample = le16(&fmt[14]);
  if (tag == formatExtensible) {
    // The tag takes bytes 24 and 25, so 26 bytes are the least that hold it.
    if (size < 26) throw AnalyzerError("not a WAV file: its extensible format chunk is too short");
    tag = le16(&fmt[24]);
  }
  if (tag == formatFloat) {
    format.isFloat = true;
    if (format.bitsPerSample != 32) throw AnalyzerError("unsupported WAV: only 32-bit float samples are read");
  } else if (tag == formatPcm) {
    if (format.bitsPerSample != 16 && format.bitsPerSample != 24 && format.bitsPerSample != 32)
      throw AnalyzerError("unsupported WAV: " + std::to_string(format.bitsPerSample) +
                          "-bit samples (16, 24 or 32 bits are read)");
  } else {
    throw AnalyzerError("unsupported WAV: compressed audio (format " + std::to_string(tag) +
                        "); decode it to PCM first");
  }
  // Together with the depth checks above this keeps a frame between 2 and 256 bytes, so read() can
  // divide by its size.
  if (format.channels == 0 || format.channels > 64)
    throw AnalyzerError("not a WAV file: it declares " + std::to_string(format.channels) + " channels");
  if (format.sampleRate == 0) throw AnalyzerError("not a WAV file: it declares no sample rate");
  return format;
}

} // namespace

WavReader::WavReader(std::istream& in) : in_(in) {
  std::array<unsigned char, 12> riff{};
  if (!readExactly(in_, riff) || std::memcmp(&riff[8], "WAVE", 4) != 0 ||
      (std::memcmp(riff.data(), "RIFF", 4) != 0 && std::memcmp(riff.data(), "RF64", 4) != 0))
    throw AnalyzerError("not a WAV file (no RIFF/WAVE header)");

  bool haveFormat = false;
  std::optional<uint64_t> largeDataSize; // RF64 keeps sizes past 4 GB in its "ds64" chunk
  for (int chunk = 0; chunk < maximumChunksBeforeData; ++chunk) {
    std::array<unsigned char, 8> header{};
    if (!readExactly(in_, header)) break;
    const uint32_t size = le32(&header[4]);
    if (std::memcmp(header.data(), "fmt ", 4) == 0) {
      std::array<unsigned char, 40> fmt{};
      const size_t kept = std::min<size_t>(size, fmt.size());
      // Chunks are padded to an even length: a size of 41 keeps 40 bytes, then skips 1 more and 1
      // of padding.
      if (!readExactly(in_, fmt, kept) || !skip(in_, size - kept + (size & 1)))
        throw AnalyzerError("not a WAV file: its format chunk is cut short");
      format_ = parseFormat(fmt, size);
      haveFormat = true;
    } else if (std::memcmp(header.data(), "ds64", 4) == 0) {
      std::array<unsigned char, 16> sizes{};
      if (size < sizes.size() || !readExactly(in_, sizes) || !skip(in_, size - sizes.size() + (size & 1)))
        throw AnalyzerError("not a WAV file: its ds64 chunk is cut short");
      // The data size follows the 8-byte RIFF size as 64 bits, low half first.
      largeDataSize = uint64_t(le32(&sizes[8])) | uint64_t(le32(&sizes[12])) << 32;
    } else if (std::memcmp(header.data(), "data", 4) == 0) {
      if (!haveFormat) throw AnalyzerError("not a WAV file: the audio comes before its format");
      // The largest 32-bit value defers to a ds64 chunk that came earlier; without one the length
      // stays open.
      format_.dataBytes = size == 0xFFFFFFFF && largeDataSize ? *largeDataSize : size;
      format_.sizeUnknown = size == 0xFFFFFFFF && !largeDataSize;
      // Past 4 GB a RIFF header's 32 bits cannot hold the size (an encoder wraps it): a file's own
      // length, where it has one, is the true one.
      if (const auto rest = bytesLeft(in_); !largeDataSize && rest && *rest > 0xFFFFFFFFull) {
        format_.dataBytes = *rest;
        format_.sizeUnknown = false;
      }
      // With an open length the count is no limit, and the first short read marks the end.
      left_ = format_.sizeUnknown ? std::numeric_limits<uint64_t>::max() : format_.dataBytes;
      return;
    } else if (!skip(in_, uint64_t(size) + (size & 1))) {
      break;
    }
  }
  throw AnalyzerError("not a WAV file: no audio data chunk");
}

size_t WavReader::read(std::vector<float>& samples, size_t frames) {
  const size_t frameBytes = static_cast<size_t>(format_.bytesPerFrame());
  // Bounded by what is left, so chunks that follow the audio are not read as samples.
  const size_t wanted = static_cast<size_t>(std::min<uint64_t>(uint64_t(frames) * frameBytes, left_));
  if (wanted == 0) {
    samples.clear();
    return 0;
  }
  bytes_.resize(wanted);
  in_.read(reinterpret_cast<char*>(bytes_.data()), static_cast<std::streamsize>(wanted));
  const size_t got = static_cast<size_t>(in_.gcount());
  // After a short read the next call returns 0 without touching the stream again.
  left_ = got < wanted ? 0 : left_ - got;
  // A cut-off last frame is dropped: 10 bytes of 16-bit stereo give 2 frames, 4 samples.
  const size_t whole = got / frameBytes;
  const size_t count = whole * static_cast<size_t>(format_.channels);
  samples.resize(count);

  const unsigned char* p = bytes_.data();
  // Float gets a case of its own because it shares the depth of 32 with the integers handled under
  // default.
  switch (format_.isFloat ? 0 : format_.bitsPerSample) {
  case 0:
    for (size_t i = 0; i < count; ++i, p += 4) {
      uint32_t bits = le32(p);
      float value;
      std::memcpy(&value, &bits, sizeof value);
      // NaN and infinities are noise in a file, not music.
      samples[i] = value == value ? std::max(-1.0f, std::min(1.0f, value)) : 0.0f;
    }
    break;
  case 16:
    for (size_t i = 0; i < count; ++i, p += 2) samples[i] = static_cast<int16_t>(le16(p)) / 32768.0f;
    break;
  case 24:
    for (size_t i = 0; i < count; ++i, p += 3) {
      // The three bytes go to the top of the word and the shift back copies the sign down: FF FF
      // FF becomes 0xFFFFFF00, then -1.
      int32_t value = static_cast<int32_t>(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
      samples[i] = static_cast<float>(value / 8388608.0);
    }
    break;
  default:
    for (size_t i = 0; i < count; ++i, p += 4)
      samples[i] = static_cast<float>(static_cast<int32_t>(le32(p)) / 2147483648.0);
  }
  return whole;
}

} // namespace tunewright::analyzer
