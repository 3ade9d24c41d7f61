/*
 * Checks WavReader on WAV bytes built in memory and served through a string stream. The
 * constructor parses the header and throws on a broken one; read then fills a block of interleaved
 * float samples and returns the number of frames, with zero at the end.
 */
#include "Analyzer/WavReader.h"
#include "Analyzer/AnalyzerError.h"
#include "support/WavFiles.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tunewright::testing {
namespace {

using analyzer::WavReader;

// The small block forces several reads: four stereo frames arrive as 3, then 1, then 0, which ends
// the loop.
std::vector<float> readAll(const std::string& bytes, size_t block = 3) {
  std::istringstream in(bytes);
  WavReader reader(in);
  std::vector<float> all, part;
  while (reader.read(part, block) > 0) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST(WavReader, ReadsEveryEncodingToTheSameSamples) {
  const std::vector<float> samples = {0.0f, 0.5f, -0.5f, 0.25f, -1.0f, 0.999f, 0.125f, -0.125f};
  // A 16-bit step is about 0.00003, well inside 1e-4; float samples must come back exactly.
  for (auto [encoding, tolerance] : {std::pair{wav::Encoding::pcm16, 1e-4f},
                                     {wav::Encoding::pcm24, 1e-6f},
                                     {wav::Encoding::pcm32, 1e-6f},
                                     {wav::Encoding::float32, 0.0f},
                                     {wav::Encoding::extensible16, 1e-4f}}) {
    SCOPED_TRACE(static_cast<int>(encoding));
    auto read = readAll(wav::file(samples, 2, 44100, encoding));
    ASSERT_EQ(read.size(), samples.size());
    for (size_t i = 0; i < samples.size(); ++i) EXPECT_NEAR(read[i], samples[i], tolerance) << i;
  }
}

TEST(WavReader, AStreamOfUnknownLengthIsReadToItsEndAndACutFrameIsDropped) {
  std::string bytes = wav::file({0.5f, 0.5f, 0.25f, 0.25f});
  // Four 16-bit samples take 8 bytes, so the 4 bytes before them are the data size.
  bytes.replace(bytes.size() - 12, 4, "\xFF\xFF\xFF\xFF");
  // One extra byte is less than a 4-byte frame and must not count.
  std::istringstream in(bytes + "\x01");
  WavReader reader(in);
  EXPECT_TRUE(reader.format().sizeUnknown);
  std::vector<float> part;
  EXPECT_EQ(reader.read(part, 100), 2u);
  EXPECT_EQ(reader.read(part, 100), 0u);
}

TEST(WavReader, AHeaderCutShortIsNotAWav) {
  const std::string whole = wav::file({0.5f, 0.5f});
  for (size_t length : {size_t(0), size_t(4), size_t(12), size_t(20), size_t(40)}) {
    SCOPED_TRACE(length);
    std::istringstream in(whole.substr(0, length));
    EXPECT_THROW(WavReader reader(in), analyzer::AnalyzerError);
  }
}

} // namespace
} // namespace tunewright::testing
