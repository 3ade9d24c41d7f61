// The identifier on generated tracks, each recording changed as a booth
// changes it: the pitch fader (speed and pitch together), key lock (tempo
// only), an MP3 round trip with pink noise.
#include "GeneratedTracks.h"
#include "Platform/ChildProcess.h"
#include "Services/Fingerprint/AudioDecoder.h"
#include "Services/Fingerprint/FingerprintScan.h"
#include "Services/Fingerprint/TrackIdentifier.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace tunewright::testing {
namespace {

namespace fs = std::filesystem;

const fs::path ffmpeg = "/usr/bin/ffmpeg";

// Rendering and scanning happen once for the suite; the tests then only look things up in index_.
// Recordings go into folder_ beside the music and are overwritten from case to case.
class IdentifyTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    folder_ = std::make_unique<TempDir>();
    tracks_ = GeneratedTracks::render(folder_->path() / "music", 3, 45);
    // Rendered into a folder next to "music", not below it, so the scan does not pick it up.
    // Number 500 keeps it apart from the indexed tracks 0 to 2.
    stranger_ = GeneratedTracks::render(folder_->path() / "strangers", 1, 30, 500).front();
    FingerprintScanOptions options;
    options.ffmpeg = ffmpeg;
    options.workers = 3;
    // Updating an empty index adds every track found. The text after the ASSERT below is evaluated
    // only on failure, so front() is not called on an empty list.
    auto result = FingerprintScan::update(FingerprintIndex(), {folder_->path() / "music"}, options);
    ASSERT_TRUE(result.failures.empty()) << result.failures.front();
    index_ = std::make_unique<FingerprintIndex>(std::move(result.index));
  }
  static void TearDownTestSuite() {
    index_.reset();
    folder_.reset();
  }

  // Needs the index_ built by SetUpTestSuite. The limit of 30 s is not reached by the 10 s
  // recordings made here.
  static std::optional<Identification> identify(const fs::path& recording) {
    return TrackIdentifier::identify(*index_, AudioDecoder::decode(ffmpeg, recording, 30).samples);
  }

  static std::unique_ptr<TempDir> folder_;
  static std::vector<fs::path> tracks_;
  static fs::path stranger_;
  static std::unique_ptr<FingerprintIndex> index_;
};

std::unique_ptr<TempDir> IdentifyTest::folder_;
std::vector<fs::path> IdentifyTest::tracks_;
fs::path IdentifyTest::stranger_;
std::unique_ptr<FingerprintIndex> IdentifyTest::index_;

// `filter` is what the booth does to the sound, `extension` lets ffmpeg pick the output format,
// and `speed` and `keyLocked` are what the identifier must answer.
struct BoothCase {
  const char* name;
  const char* filter;
  const char* extension;
  double speed;
  bool keyLocked;
};

TEST_F(IdentifyTest, NamesTheTrackAtItsPlaceWhateverTheBoothDidToIt) {
  // asetrate plays the same samples at another rate, which moves pitch and tempo together, and
  // aresample returns to 44.1 kHz; atempo moves the tempo alone. The noise source has no end of
  // its own, so duration=first stops the mix with the track.
  const BoothCase cases[] = {
      {"unchanged", "anull", ".wav", 1.0, false},
      {"pitch fader +4 %", "asetrate=44100*1.04,aresample=44100", ".wav", 1.04, false},
      {"pitch fader -6 %", "asetrate=44100*0.94,aresample=44100", ".wav", 0.94, false},
      {"key lock +6 %", "atempo=1.06", ".wav", 1.06, true},
      {"MP3 and pink noise", "anoisesrc=color=pink:amplitude=0.056[n];[in][n]amix=inputs=2:duration=first:normalize=0",
       ".mp3", 1.0, false},
  };
  for (const BoothCase& c : cases) {
    for (size_t track = 0; track < tracks_.size(); ++track) {
      SCOPED_TRACE(std::string(c.name) + ", track " + std::to_string(track));
      // Starts at 12, 19 and 26 s, so a fixed offset cannot pass. The last one reads up to 38 s,
      // inside the 45 s rendered.
      const double start = 12 + 7.0 * double(track);
      const auto recording = folder_->path() / (std::string("recording") + c.extension);
      excerpt(tracks_[track], recording, start, 10, c.filter);
      const auto found = identify(recording);
      ASSERT_TRUE(found.has_value());
      EXPECT_EQ(found->track.path, tracks_[track].string());
      // The speed search steps by half a per cent; a key-locked tempo shows
      // only in the timeline, which a short recording measures roughly.
      EXPECT_NEAR(found->speed, c.speed, c.keyLocked ? 0.025 : 0.006);
      EXPECT_EQ(found->keyLocked, c.keyLocked);
      if (!c.keyLocked) {
        // The place is counted in the original track's seconds, so `start` holds for the faster
        // and slower recordings too.
        EXPECT_NEAR(found->offsetSeconds, start, 1.0);
      }
      EXPECT_GT(found->confidence, 0.5);
    }
  }
}

TEST_F(IdentifyTest, NamesNothingForMusicNotInTheIndexOrSilence) {
  // Three excerpts that together cover the stranger's 30 s, so one lucky passage is not enough to
  // pass.
  for (double start : {0.0, 10.0, 20.0}) {
    SCOPED_TRACE(start);
    excerpt(stranger_, folder_->path() / "stranger.wav", start, 10);
    EXPECT_FALSE(identify(folder_->path() / "stranger.wav").has_value());
  }
  // An indexed track turned down to nothing: the file has the usual length but no sound to match.
  excerpt(tracks_[0], folder_->path() / "silence.wav", 5, 10, "volume=0");
  EXPECT_FALSE(identify(folder_->path() / "silence.wav").has_value());
}

TEST_F(IdentifyTest, NamesTheLouderTrackOfATransition) {
  const auto a = folder_->path() / "a.wav", b = folder_->path() / "b.wav", mix = folder_->path() / "mix.wav";
  excerpt(tracks_[1], a, 20, 10);
  // 15 dB down is about 0.18 of the amplitude. Both tracks are in the index, so either could be
  // named; the louder one must win. normalize=0 mixes them without scaling the levels.
  excerpt(tracks_[2], b, 20, 10, "volume=-15dB");
  const auto run = ChildProcess::run(ffmpeg, {"-nostdin", "-v", "error", "-y", "-i", a.string(), "-i", b.string(),
                                              "-filter_complex", "amix=inputs=2:normalize=0", mix.string()});
  ASSERT_TRUE(run.succeeded()) << run.standardError;
  const auto found = identify(mix);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->track.path, tracks_[1].string());
}

} // namespace
} // namespace tunewright::testing
