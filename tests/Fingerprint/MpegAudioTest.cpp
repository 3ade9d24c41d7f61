// MP3s decoded in this process against ffmpeg as a child, on the MP3s a DJ's
// folders hold: rates other than 44.1 kHz, mono, ID3v2.3 (UTF-16) and ID3v1
// tags; a file named .mp3 that is not MPEG audio falls back to ffmpeg.
#include "Services/Fingerprint/MpegAudio.h"
#include "GeneratedTracks.h"
#include "Platform/ChildProcess.h"
#include "Services/Fingerprint/AudioDecoder.h"
#include "Services/Fingerprint/Fingerprinter.h"

#include <gtest/gtest.h>

#include <bit>
#include <fstream>
#include <memory>

namespace tunewright::testing {
namespace {

namespace fs = std::filesystem;

const fs::path ffmpeg = "/usr/bin/ffmpeg";

void encode(const fs::path& from, const fs::path& to, const std::vector<std::string>& options) {
  std::vector<std::string> arguments = {"-nostdin", "-v", "error", "-y", "-i", from.string()};
  arguments.insert(arguments.end(), options.begin(), options.end());
  arguments.push_back(to.string());
  const auto run = ChildProcess::run(ffmpeg, arguments);
  ASSERT_TRUE(run.succeeded()) << run.standardError;
}

/// The share of differing bits over the frames both have.
double bitErrorRate(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  const size_t count = std::min(a.size(), b.size());
  size_t differing = 0;
  for (size_t i = 0; i < count; ++i) differing += size_t(std::popcount(a[i] ^ b[i]));
  return count ? double(differing) / double(32 * count) : 1;
}

class MpegAudioTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    folder_ = std::make_unique<TempDir>();
    track_ = GeneratedTracks::render(folder_->path(), 1, 20, 700).front();
  }
  static void TearDownTestSuite() { folder_.reset(); }
  static std::unique_ptr<TempDir> folder_;
  static fs::path track_;
};

std::unique_ptr<TempDir> MpegAudioTest::folder_;
fs::path MpegAudioTest::track_;

struct EncodingCase {
  const char* name;
  std::vector<std::string> options;
  const char* artist;
  const char* title;
  std::string appended = {}; ///< bytes written after the audio
};

/// An ID3v1 tag as older taggers wrote it: fixed fields, NUL-padded, in Latin-1.
std::string id3v1Tag(std::string_view latin1Title, std::string_view artist) {
  std::string tag(128, '\0');
  tag.replace(0, 3, "TAG");
  tag.replace(3, latin1Title.size(), latin1Title);
  tag.replace(33, artist.size(), artist);
  tag[127] = char(0xFF); // no genre
  return tag;
}

TEST_F(MpegAudioTest, DecodesAsFfmpegDoesAndReadsTheTags) {
  const std::vector<EncodingCase> cases = {
      {"44.1 kHz stereo, ID3v2.4",
       {"-b:a", "192k", "-metadata", "artist=Björk", "-metadata", "title=Jóga"},
       "Björk",
       "Jóga"},
      {"48 kHz, ID3v2.3 in UTF-16",
       {"-ar", "48000", "-b:a", "256k", "-id3v2_version", "3", "-metadata", "artist=Röyksopp", "-metadata",
        "title=Eple"},
       "Röyksopp",
       "Eple"},
      {"22.05 kHz mono, ID3v1 only in Latin-1",
       {"-ar", "22050", "-ac", "1", "-b:a", "64k", "-id3v2_version", "0"},
       "Daft Punk",
       "Café",
       id3v1Tag("Caf\xE9", "Daft Punk")},
      {"no tags", {"-b:a", "128k", "-id3v2_version", "0"}, "", ""},
  };
  for (const EncodingCase& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = folder_->path() / "case.mp3";
    encode(track_, file, c.options);
    if (!c.appended.empty()) std::ofstream(file, std::ios::app | std::ios::binary) << c.appended;
    const auto ours = MpegAudio::decode(file, 60);
    ASSERT_TRUE(ours.has_value());
    const DecodedAudio theirs = AudioDecoder::decodeWithFfmpeg(ffmpeg, file, 60);
    EXPECT_EQ(ours->artist, c.artist);
    EXPECT_EQ(ours->title, c.title);
    // The same length within one MP3 frame at the lower rate, and frames the index cannot tell apart.
    EXPECT_NEAR(double(ours->samples.size()), double(theirs.samples.size()), 1152 / 2.0);
    EXPECT_LT(bitErrorRate(Fingerprinter::frames(ours->samples, Fingerprinter::frameSampleRate),
                           Fingerprinter::frames(theirs.samples, Fingerprinter::frameSampleRate)),
              0.03);
  }
}

TEST_F(MpegAudioTest, StopsAtTheLengthAsked) {
  const fs::path file = folder_->path() / "long.mp3";
  encode(track_, file, {"-b:a", "128k"});
  const auto audio = MpegAudio::decode(file, 5);
  ASSERT_TRUE(audio.has_value());
  EXPECT_EQ(audio->samples.size(), size_t(5 * Fingerprinter::frameSampleRate));
}

TEST_F(MpegAudioTest, LeavesWhatIsNotMpegAudioToFfmpeg) {
  const fs::path file = folder_->path() / "really-aac.mp3";
  encode(track_, file, {"-c:a", "aac", "-b:a", "128k", "-f", "adts", "-metadata", "title=Not an MP3"});
  EXPECT_FALSE(MpegAudio::decode(file, 60).has_value());
  const DecodedAudio audio = AudioDecoder::decode(ffmpeg, file, 60);
  const DecodedAudio original = AudioDecoder::decodeWithFfmpeg(ffmpeg, track_, 60);
  EXPECT_NEAR(double(audio.samples.size()), double(original.samples.size()), 0.05 * Fingerprinter::frameSampleRate);
}

} // namespace
} // namespace tunewright::testing
