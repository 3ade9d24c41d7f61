// The one real capture of the suite: the real ffmpeg records 15 seconds from
// the monitor of the test session's PulseAudio null sink while a dance loop of
// known tempo and key plays into it, and our analyser reads the recording. Run inside scripts/with-test-session.sh;
// without a sound server the test fails, unless TUNEWRIGHT_ALLOW_NO_AUDIO=1 lets it skip.

#include "Analyzer/Analysis.h"
#include "Platform/Linux/PulseCapture.h"
#include "Services/Audio/AudioAnalysisService.h"
#include "Services/Audio/TempoSense.h"
#include "support/WavFiles.h"

#include "Platform/ChildProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace tunewright {
namespace {

namespace fs = std::filesystem;

bool soundServerReachable() {
  try {
    return ChildProcess::run("/usr/bin/pactl", {"info"}).succeeded();
  } catch (const std::system_error&) {
    return false;
  }
}

// A WAV played in a loop into the default output until the object goes (at
// most a minute, should the test process die first).
class TonePlayer {
public:
  explicit TonePlayer(const fs::path& loop) {
    std::vector<std::string> arguments = {"/usr/bin/ffmpeg",
                                          "-hide_banner",
                                          "-loglevel",
                                          "error",
                                          "-nostdin",
                                          "-re",
                                          "-stream_loop",
                                          "-1",
                                          "-i",
                                          loop.string(),
                                          "-t",
                                          "60",
                                          "-f",
                                          "pulse",
                                          "tunewright test loop"};
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    int error = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) pid_ = -1;
  }
  ~TonePlayer() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  TonePlayer(const TonePlayer&) = delete;
  TonePlayer& operator=(const TonePlayer&) = delete;

  bool started() const { return pid_ > 0; }

private:
  pid_t pid_ = -1;
};

struct WavFile {
  uint16_t formatTag = 0;
  uint16_t channels = 0;
  uint32_t sampleRate = 0;
  uint16_t bitsPerSample = 0;
  std::string samples;
};

uint32_t littleEndian(const std::string& bytes, size_t at, size_t width) {
  uint32_t value = 0;
  for (size_t i = 0; i < width; ++i) value |= uint32_t(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  return value;
}

// Walks the RIFF chunks; none when the file is no RIFF WAVE.
std::optional<WavFile> readWav(const std::string& bytes) {
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return std::nullopt;
  WavFile wav;
  bool haveFormat = false;
  for (size_t at = 12; at + 8 <= bytes.size();) {
    std::string id = bytes.substr(at, 4);
    size_t size = std::min<size_t>(littleEndian(bytes, at + 4, 4), bytes.size() - at - 8);
    size_t body = at + 8;
    if (id == "fmt " && size >= 16) {
      wav.formatTag = static_cast<uint16_t>(littleEndian(bytes, body, 2));
      wav.channels = static_cast<uint16_t>(littleEndian(bytes, body + 2, 2));
      wav.sampleRate = littleEndian(bytes, body + 4, 4);
      wav.bitsPerSample = static_cast<uint16_t>(littleEndian(bytes, body + 14, 2));
      haveFormat = true;
    } else if (id == "data") {
      wav.samples = bytes.substr(body, size);
    }
    at = body + size + (size & 1);
  }
  if (!haveFormat) return std::nullopt;
  return wav;
}

int peakOf16BitSamples(const std::string& samples) {
  int peak = 0;
  for (size_t at = 0; at + 1 < samples.size(); at += 2) {
    auto sample = static_cast<int16_t>(littleEndian(samples, at, 2));
    peak = std::max(peak, std::abs(int(sample)));
  }
  return peak;
}

TEST(RealCaptureTest, RecordsTheDefaultOutputsMonitorWithTheRealFfmpeg) {
  if (!soundServerReachable()) {
    const char* allowed = std::getenv("TUNEWRIGHT_ALLOW_NO_AUDIO");
    if (allowed && std::strcmp(allowed, "1") == 0)
      GTEST_SKIP() << "No PulseAudio server is reachable; skipped because TUNEWRIGHT_ALLOW_NO_AUDIO=1.";
    FAIL() << "No PulseAudio server is reachable (pactl info fails). Run the suite inside "
              "scripts/with-test-session.sh, or set TUNEWRIGHT_ALLOW_NO_AUDIO=1 to skip this test.";
  }
  testing::ScopedEnv defaultDevice("TUNEWRIGHT_AUDIO_DEVICE", nullptr);
  testing::TempDir folder;
  const fs::path recording = folder / "sample.wav";

  const fs::path loop = folder / "loop.wav";
  testing::writeFile(loop, testing::wav::file(testing::wav::danceLoop(16, 124)));
  {
    TonePlayer tone(loop);
    ASSERT_TRUE(tone.started());
    AudioAnalysisService({.capture = linux_desktop::pulseCapture()}).captureLoopback(recording);
  }

  auto wav = readWav(testing::readFile(recording));
  ASSERT_TRUE(wav) << "not a RIFF WAVE file";
  EXPECT_EQ(wav->formatTag, 1); // PCM
  EXPECT_EQ(wav->channels, 2);
  EXPECT_EQ(wav->sampleRate, 44100u);
  ASSERT_EQ(wav->bitsPerSample, 16);
  ASSERT_FALSE(wav->samples.empty());
  // The loop came through the monitor: the recording is not silence, and it
  // still has the loop's tempo and key.
  EXPECT_GT(peakOf16BitSamples(wav->samples), 1000);
  std::ifstream in(recording, std::ios::binary);
  const auto analysis = analyzer::analyse(in);
  EXPECT_NEAR(TempoSense::forDj(analysis.bpm, 124), 124, 124 * 0.02);
  EXPECT_EQ(analysis.key.key + " " + analysis.key.scale, "A minor");
  EXPECT_TRUE(analysis.integratedLoudness);
}

} // namespace
} // namespace tunewright
