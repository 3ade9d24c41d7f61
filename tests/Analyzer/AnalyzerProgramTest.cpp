// The real tunewright-analyzer as a child process: what it writes for music,
// and a clear message, a non-zero exit and a bounded run for what is not.
#include "Platform/ChildProcess.h"
#include "support/TempDir.h"
#include "support/WavFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tunewright::testing {
namespace {

using ::testing::HasSubstr;
namespace fs = std::filesystem;

// Runs the analyser on one fixed input path and one fixed output path in a temporary folder. A
// test that runs it more than once overwrites both.
class AnalyzerProgramTest : public ::testing::Test {
protected:
  // Returns the finished run without judging it, so tests must check the exit status before they
  // read the output file.
  ChildProcess::Result analyse(const std::string& wavBytes) {
    writeFile(folder / "in.wav", wavBytes);
    return ChildProcess::run(TUNEWRIGHT_ANALYZER_EXECUTABLE, {(folder / "in.wav").string(), output.string()},
                             {.timeout = std::chrono::seconds(30)});
  }
  TempDir folder;
  // Built from the folder, which must therefore be declared first. The fixture only names this
  // file and never creates it, so its existence shows that the analyser wrote it.
  fs::path output = folder / "features.json";
};

TEST_F(AnalyzerProgramTest, WritesTheExtractorsLayoutWithLoudnessInLufs) {
  auto run = analyse(wav::file(wav::danceLoop(12, 124)));
  ASSERT_EQ(run.exitStatus, 0) << run.standardError;
  auto features = nlohmann::json::parse(readFile(output));
  EXPECT_NEAR(features["rhythm"]["bpm"].get<double>(), 124, 124 * 0.02);
  EXPECT_EQ(features["tonal"]["key_edma"]["key"], "A");
  EXPECT_EQ(features["tonal"]["key_edma"]["scale"], "minor");
  EXPECT_GT(features["tonal"]["key_edma"]["strength"].get<double>(), 0.5);
  // The two loudness values use different scales: the average must lie above 0.5 and at most 1,
  // while the integrated value is in LUFS and lies below zero for this loop.
  const double average = features["lowlevel"]["average_loudness"].get<double>();
  EXPECT_GT(average, 0.5);
  EXPECT_LE(average, 1.0);
  const double lufs = features["lowlevel"]["loudness_ebu128"]["integrated"].get<double>();
  EXPECT_GT(lufs, -30);
  EXPECT_LT(lufs, 0);
}

TEST_F(AnalyzerProgramTest, EveryLayoutOfTheSameAudioGivesTheSameAnalysis) {
  const auto loop = wav::danceLoop(8, 128);
  std::string expected;
  // Only the sample encoding changes between rounds; the samples, the two channels and the rate
  // stay the same.
  for (auto encoding : {wav::Encoding::pcm16, wav::Encoding::pcm24, wav::Encoding::pcm32, wav::Encoding::float32,
                        wav::Encoding::extensible16}) {
    auto run = analyse(wav::file(loop, 2, 44100, encoding));
    // The previous round's output file is still in place, so a failed run has to stop the test
    // here before old features are read as new ones.
    ASSERT_EQ(run.exitStatus, 0) << run.standardError;
    auto features = nlohmann::json::parse(readFile(output));
    // The margin is 2.56, so 125.44 to 130.56 passes.
    EXPECT_NEAR(features["rhythm"]["bpm"].get<double>(), 128, 128 * 0.02);
    EXPECT_EQ(features["tonal"]["key_edma"]["key"].get<std::string>() + " " +
                  features["tonal"]["key_edma"]["scale"].get<std::string>(),
              "A minor");
  }
}

// One refused input. The bytes are a std::string because they may contain zeros, the message is a
// part of the expected error text, and the name becomes part of the test's name, where GoogleTest
// accepts only letters, digits and underscores.
struct BadInput {
  const char* name;
  std::string bytes;
  const char* message;
};
// GoogleTest finds this by argument-dependent lookup and shows a failing row by its name instead
// of dumping the struct's contents.
void PrintTo(const BadInput& row, std::ostream* out) { *out << row.name; }

class AnalyzerBadInputTest : public AnalyzerProgramTest, public ::testing::WithParamInterface<BadInput> {};

TEST_P(AnalyzerBadInputTest, IsRefusedWithAClearMessageInBoundedTimeAndMemory) {
  writeFile(folder / "in.wav", GetParam().bytes);
  // With sh -c, the first operand after the script becomes $0, so the three entries arrive as
  // program, input and output. The limit is in KiB, so 524288 means 512 MiB of address space. The
  // exec replaces the shell, which makes the exit status and the time limit apply to the analyser
  // itself.
  const std::vector<std::string> call = {TUNEWRIGHT_ANALYZER_EXECUTABLE, (folder / "in.wav").string(), output.string()};
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer reserves terabytes of address space; only the time is bounded here.
  auto run = ChildProcess::run(call[0], {call[1], call[2]}, {.timeout = std::chrono::seconds(30)});
#else
  // Far less than 10 hours of audio would need: a reader that loads a whole file fails here.
  auto run =
      ChildProcess::run("/bin/sh", {"-c", "ulimit -v 524288 && exec \"$0\" \"$1\" \"$2\"", call[0], call[1], call[2]},
                        {.timeout = std::chrono::seconds(30)});
#endif
  // Checked apart from the status, so a run that was cut off is reported as a timeout and not just
  // as a wrong exit code.
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_THAT(run.standardError, HasSubstr(GetParam().message));
  // A refused input must leave no output file that a caller could mistake for a result.
  EXPECT_FALSE(fs::exists(output));
}

// Frames are counted first and then doubled for two channels, which keeps the sample count even: 3
// seconds give 132300 frames and 264600 samples. The default value is not zero, so such audio is
// not refused as silent.
std::vector<float> stereo(double seconds, float value = 0.25f) {
  return std::vector<float>(static_cast<size_t>(seconds * 44100) * 2, value);
}

// Each row is built to meet one refusal. The mono and 8000 Hz inputs last 6 seconds (8000 * 12
// samples over two channels), so length is not their fault. The long ones only claim their length
// in the header: ten hours is 6350400000 bytes, which needs the 64-bit arithmetic, yet at most 1
// MiB follows. The explicit length 24 in the last row keeps the zero bytes, where a plain C string
// would end at the first.
INSTANTIATE_TEST_SUITE_P(
    Inputs, AnalyzerBadInputTest,
    ::testing::Values(
        BadInput{"Empty", "", "not a WAV file"},
        BadInput{"NotWav", "ID3\x03\x00 an mp3 file, not a wav", "not a WAV file"},
        BadInput{"HeaderOnly", wav::file({}), "the WAV holds no audio"},
        BadInput{"Mono", wav::file(std::vector<float>(44100 * 6, 0.25f), 1), "the WAV is mono"},
        BadInput{"EightKilohertz", wav::file(std::vector<float>(8000 * 12, 0.25f), 2, 8000),
                 "the WAV is sampled at 8000 Hz; the analyzer reads 44100 Hz audio"},
        BadInput{"TenHours", wav::headerClaiming(uint64_t(10) * 3600 * 44100 * 4) + std::string(1 << 20, '\x01'),
                 "the audio is 10.0 hours long; the analyzer reads at most 20.0 minutes"},
        BadInput{"ThreeHours", wav::headerClaiming(uint64_t(3) * 3600 * 44100 * 4), "the audio is 3.0 hours long"},
        BadInput{"ThreeSeconds", wav::file(stereo(3)), "the audio is only 3.0 seconds long"},
        BadInput{"Silence", wav::file(stereo(6, 0)), "the audio is silent"},
        BadInput{"Compressed", std::string("RIFF\x24\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x55\x00\x02\x00", 24),
                 "not a WAV file"}),
    [](const auto& row) { return std::string(row.param.name); });

// Status 2 means the call itself was wrong; status 1 means that a proper call failed on its files.
TEST_F(AnalyzerProgramTest, AWrongCallOrAMissingFileIsSaid) {
  auto noArguments = ChildProcess::run(TUNEWRIGHT_ANALYZER_EXECUTABLE, {});
  EXPECT_EQ(noArguments.exitStatus, 2);
  EXPECT_THAT(noArguments.standardError, HasSubstr("Usage: tunewright-analyzer IN.wav OUT.json"));

  auto missing =
      ChildProcess::run(TUNEWRIGHT_ANALYZER_EXECUTABLE, {(folder / "missing.wav").string(), output.string()});
  EXPECT_EQ(missing.exitStatus, 1);
  EXPECT_THAT(missing.standardError, HasSubstr("cannot open"));

  // The audio is good and the parent folder of the output is never created, so writing is the only
  // step left to fail.
  writeFile(folder / "in.wav", wav::file(wav::danceLoop(6, 120)));
  auto unwritable = ChildProcess::run(TUNEWRIGHT_ANALYZER_EXECUTABLE,
                                      {(folder / "in.wav").string(), (folder / "no/such/out.json").string()});
  EXPECT_EQ(unwritable.exitStatus, 1);
  EXPECT_THAT(unwritable.standardError, HasSubstr("cannot write"));
}

} // namespace
} // namespace tunewright::testing
