/*
 * Checks how WavReader turns the bytes of a WAV stream into float samples, with small files built
 * in memory and one sparse file on disk. The constructor parses the header, so format() can be
 * asked before the first read and a broken header throws there. Each read() then fills a block and
 * returns its number of frames, with 0 at the end, which is what readAll() loops on.
 */
#include "Analyzer/WavReader.h"
#include "Analyzer/Analysis.h"
#include "Analyzer/AnalyzerError.h"
#include "support/TempDir.h"
#include "support/WavFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace tunewright::testing {
namespace {

using analyzer::WavReader;

// Blocks of 3 do not divide the 4 stereo frames of the first test, so a short last block is
// covered.
std::vector<float> readAll(const std::string& bytes, size_t block = 3) {
  std::istringstream in(bytes);
  WavReader reader(in);
  std::vector<float> all, part;
  while (reader.read(part, block) > 0) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST(WavReader, ReadsEveryEncodingToTheSameSamples) {
  const std::vector<float> samples = {0.0f, 0.5f, -0.5f, 0.25f, -1.0f, 0.999f, 0.125f, -0.125f};
  // One 16-bit step is about 0.00003, within 1e-4; floats must come back exactly.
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
  // Four 16-bit samples take 8 bytes, so the size field starts 12 bytes from the end.
  bytes.replace(bytes.size() - 12, 4, "\xFF\xFF\xFF\xFF");
  // The extra byte is a quarter of a frame.
  std::istringstream in(bytes + "\x01");
  WavReader reader(in);
  EXPECT_TRUE(reader.format().sizeUnknown);
  std::vector<float> part;
  EXPECT_EQ(reader.read(part, 100), 2u);
  EXPECT_EQ(reader.read(part, 100), 0u);
}

// Past 4 GB the header's 32-bit size wraps (as an encoder writes it): the
// file's own length is the audio's, so a long file is never taken for a short one.
TEST(WavReader, AFilePastFourGigabytesHasTheLengthOfTheFileNotOfItsWrappedHeader) {
  TempDir folder;
  const uint64_t audio = 5ull << 30;
  std::string header = wav::file({});
  const auto wrapped = static_cast<uint32_t>(audio);
  const size_t size = header.rfind("data") + 4;
  for (size_t i = 0; i < 4; ++i) header[size + i] = static_cast<char>((wrapped >> (8 * i)) & 0xff);
  const auto file = folder / "long.wav";
  writeFile(file, header);
  std::filesystem::resize_file(file, header.size() + audio); // sparse: no disk taken
  {
    std::ifstream in(file, std::ios::binary);
    WavReader reader(in);
    EXPECT_EQ(reader.format().dataBytes, audio);
  }
  std::ifstream in(file, std::ios::binary);
  try {
    analyzer::analyse(in);
    FAIL() << "a file of 8.5 hours was analysed";
  } catch (const analyzer::AnalyzerError& error) {
    // 5 GiB at 176,400 bytes a second is 8.45 hours; the wrapped size of 1 GiB would give 1.7.
    EXPECT_NE(std::string(error.what()).find("8.5 hours"), std::string::npos) << error.what();
  }
}

TEST(WavReader, AHeaderCutShortIsNotAWav) {
  const std::string whole = wav::file({0.5f, 0.5f});
  // In a plain 44-byte header, the cut at 40 falls just before the data size.
  for (size_t length : {size_t(0), size_t(4), size_t(12), size_t(20), size_t(40)}) {
    SCOPED_TRACE(length);
    std::istringstream in(whole.substr(0, length));
    EXPECT_THROW(WavReader reader(in), analyzer::AnalyzerError);
  }
}

} // namespace
} // namespace tunewright::testing
