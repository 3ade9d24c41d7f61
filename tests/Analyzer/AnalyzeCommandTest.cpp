// `tunewright analyze`: the real binary, the real ffmpeg and the analyser beside it.
#include "Models/Json.h"
#include "Platform/ChildProcess.h"
#include "support/TempDir.h"
#include "support/WavFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <sys/stat.h>

namespace tunewright::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

class AnalyzeCommandTest : public ::testing::Test {
protected:
  // Runs anew for each test, as GoogleTest builds a fixture per test. The check is an EXPECT
  // because ASSERT macros return from the function in a way a constructor does not allow.
  AnalyzeCommandTest() {
    writeFile(folder / "loop.wav", wav::file(wav::danceLoop(12, 124)));
    auto encoded = ChildProcess::run("/usr/bin/ffmpeg", {"-loglevel", "error", "-i", (folder / "loop.wav").string(),
                                                         (folder / "loop.mp3").string()});
    EXPECT_EQ(encoded.exitStatus, 0) << encoded.standardError;
  }
  ChildProcess::Result analyze(std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(), "analyze");
    return ChildProcess::run(TUNEWRIGHT_EXECUTABLE, arguments, {.timeout = std::chrono::seconds(60)});
  }
  TempDir folder;
  // Held for as long as the fixture lives, since the tests expect results from tunewright-analyzer
  // and the variable can select another extractor.
  ScopedEnv noEssentia{"ESSENTIA_EXTRACTOR", nullptr};
};

TEST_F(AnalyzeCommandTest, AnMp3GetsItsTempoKeyAndLoudness) {
  auto run = analyze({(folder / "loop.mp3").string(), "--json"});
  ASSERT_EQ(run.exitStatus, 0) << run.standardError;
  const auto value = json::parse(run.standardOutput);
  // Two percent of 124 is 2.48, so 121.52 to 126.48 passes.
  EXPECT_NEAR(json::member::number(value, "bpm"), 124, 124 * 0.02);
  EXPECT_EQ(json::member::string(value, "key"), "8A");
  EXPECT_EQ(json::member::string(value, "tonic"), "A");
  EXPECT_EQ(json::member::string(value, "scale"), "minor");
  EXPECT_GT(json::member::number(value, "loudness"), 0.5);
  EXPECT_LT(json::member::number(value, "lufs"), 0);
  EXPECT_EQ(json::member::string(value, "analyzer"), "tunewright-analyzer");

  auto plain = analyze({(folder / "loop.mp3").string(), "--start", "1", "--duration", "8"});
  ASSERT_EQ(plain.exitStatus, 0) << plain.standardError;
  EXPECT_THAT(plain.standardOutput, HasSubstr("\nKey: 8A (A minor)\n"));
  EXPECT_THAT(plain.standardOutput, HasSubstr(" LUFS (average loudness "));
  EXPECT_THAT(plain.standardOutput, HasSubstr("Analyzer: tunewright-analyzer\n"));
}

TEST_F(AnalyzeCommandTest, WhatCannotBeAnalysedExitsOneWithTheReason) {
  writeFile(folder / "notes.txt", "not audio at all\n");
  writeFile(folder / "silence.wav", wav::file(std::vector<float>(44100 * 2 * 6, 0.0f)));
  // An MP3 whose frames are noise after its first bytes: ffmpeg's demuxer complains.
  std::string damaged = readFile(folder / "loop.mp3");
  // A fixed seed gives the same noise on each run: the 32-bit product wraps and its top byte is
  // used, so byte 200 becomes 0xD3.
  uint32_t noise = 12345;
  for (size_t i = 200; i < damaged.size(); ++i)
    damaged[i] = static_cast<char>((noise = noise * 1103515245 + 12345) >> 24);
  writeFile(folder / "damaged.mp3", damaged);
  // Opening a pipe that has no writer blocks a reader, so a command that opened it before looking
  // at its type would run into the time limit.
  ASSERT_EQ(mkfifo((folder / "pipe.mp3").c_str(), 0600), 0);
  struct Case {
    std::vector<std::string> arguments;
    std::string message; ///< the whole line after "tunewright: ", or its start with "..."
  };
  const std::string in = folder.path().string() + "/";
  // The loop.mp3 row asks for seconds 9 to 12 of a 12-second loop: the excerpt exists but is too
  // short to analyse.
  const Case cases[] = {
      {{in + "notes.txt"}, "ffmpeg cannot decode " + in + "notes.txt: Invalid data found when processing input"},
      {{in + "damaged.mp3"}, "ffmpeg cannot decode " + in + "damaged.mp3: ..."},
      {{in + "silence.wav"}, in + "silence.wav: the audio is silent..."},
      {{in + "loop.mp3", "--start", "9", "--duration", "3"}, in + "loop.mp3: the audio is only 3.0 seconds long..."},
      {{in + "missing.mp3"}, "no such audio file: " + in + "missing.mp3"},
      {{folder.path().string()}, folder.path().string() + " is a folder, not an audio file"},
      {{"/dev/zero"}, "/dev/zero is a device, not an audio file"},
      {{in + "pipe.mp3"}, in + "pipe.mp3 is a named pipe (FIFO), not an audio file"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.arguments.front());
    auto run = analyze(row.arguments);
    EXPECT_EQ(run.exitStatus, 1);
    if (row.message.ends_with("...")) {
      EXPECT_THAT(run.standardError, StartsWith("tunewright: " + row.message.substr(0, row.message.size() - 3)));
    } else {
      EXPECT_EQ(run.standardError, "tunewright: " + row.message + "\n");
    }
    // Also guards the rows matched only by their start, whose remaining text could otherwise run
    // over several lines.
    EXPECT_EQ(std::count(run.standardError.begin(), run.standardError.end(), '\n'), 1) << "one line";
    EXPECT_THAT(run.standardError, Not(HasSubstr(" @ 0x"))) << "no raw ffmpeg text";
    EXPECT_EQ(run.standardOutput, "");
  }
  // Wrong usage exits with 2, unlike the 1 for input that cannot be analysed: a start that is no
  // number, a zero duration, an option without its value, no file.
  EXPECT_EQ(analyze({(folder / "loop.mp3").string(), "--start", "soon"}).exitStatus, 2);
  EXPECT_EQ(analyze({(folder / "loop.mp3").string(), "--duration", "0"}).exitStatus, 2);
  EXPECT_EQ(analyze({(folder / "loop.mp3").string(), "--duration"}).exitStatus, 2);
  EXPECT_EQ(analyze({}).exitStatus, 2);
}

// Music with no beat or no key is said to have none; JSON gives 0 and "".
// A playlist repeating a 12-second clip for two hours: ffmpeg writes no more than
// the analyser reads, so a disk (here a file-size limit) that holds that is enough.
TEST_F(AnalyzeCommandTest, AFileLongerThanTheAnalyserReadsIsNeverDecodedWhole) {
  // The first line marks an ffmpeg concat playlist, whose entries are resolved against its own
  // folder; 600 entries of 12 seconds make 7200 seconds.
  std::string playlist = "ffconcat version 1.0\n";
  for (int i = 0; i < 600; ++i) playlist += "file loop.wav\n";
  writeFile(folder / "two-hours.ffconcat", playlist);
  // Asking for the full two hours must not lift the limit.
  for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"--duration", "7200"}}) {
    // Child processes inherit the limit prlimit sets, so it binds ffmpeg too. As 16-bit stereo at
    // 44.1 kHz, 20 minutes take 211,680,000 bytes and fit; two hours take 1,270,080,000 and do
    // not.
    std::vector<std::string> arguments = {"--fsize=300000000", TUNEWRIGHT_EXECUTABLE, "analyze",
                                          (folder / "two-hours.ffconcat").string()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    auto run = ChildProcess::run("/usr/bin/prlimit", arguments, {.timeout = std::chrono::seconds(60)});
    EXPECT_EQ(run.exitStatus, 1) << run.standardError;
    EXPECT_THAT(run.standardError, HasSubstr("is longer than 20 minutes; the analyzer reads at most 20 minutes"));
  }
}

TEST_F(AnalyzeCommandTest, NoBeatAndNoKeyAreSaidNotInvented) {
  std::vector<float> chord(44100 * 2 * 8), hiss(44100 * 2 * 8);
  std::minstd_rand random(5);
  // Samples are interleaved, so i / 2 is the frame number and both channels get the same value.
  for (size_t i = 0; i < chord.size(); i += 2) {
    const double t = static_cast<double>(i / 2) / 44100;
    double value = 0;
    // A, C and E at a constant level: a clear A minor chord with no onsets after the start.
    for (double hz : {220.0, 261.63, 329.63}) value += 0.1 * std::sin(2 * std::numbers::pi * hz * t);
    chord[i] = chord[i + 1] = static_cast<float>(value);
    // Maps the generator's range to about -0.1 to 0.1.
    hiss[i] = hiss[i + 1] = 0.2f * (static_cast<float>(random()) / static_cast<float>(random.max()) - 0.5f);
  }
  writeFile(folder / "chord.wav", wav::file(chord));
  writeFile(folder / "hiss.wav", wav::file(hiss));

  auto held = analyze({(folder / "chord.wav").string()});
  // A missing beat is a result, not a failure, so the exit status stays 0.
  ASSERT_EQ(held.exitStatus, 0) << held.standardError;
  EXPECT_THAT(held.standardOutput, HasSubstr("BPM: none (no steady beat)\n"));
  EXPECT_THAT(held.standardOutput, HasSubstr("\nKey: 8A (A minor)\n"));
  auto noise = analyze({(folder / "hiss.wav").string(), "--json"});
  ASSERT_EQ(noise.exitStatus, 0) << noise.standardError;
  const auto value = json::parse(noise.standardOutput);
  EXPECT_EQ(json::member::number(value, "bpm"), 0);
  EXPECT_EQ(json::member::string(value, "key"), "");
  EXPECT_EQ(json::member::string(value, "tonic"), "");
  EXPECT_THAT(analyze({(folder / "hiss.wav").string()}).standardOutput, HasSubstr("\nKey: none (no clear key)\n"));
}

// An extractor's key text goes to the terminal only as printable text.
TEST_F(AnalyzeCommandTest, ControlCharactersFromTheAnalyserNeverReachTheTerminal) {
  writeFile(folder / "essentia", "#!/bin/sh\nprintf '{\"rhythm\":{\"bpm\":120},\"tonal\":{\"key_edma\":{\"key\":"
                                 "\"\\\\u001b]0;owned\\\\u0007A\",\"scale\":\"minor\"}}}' > \"$2\"\n");
  // Without the execute bit the script could not be started.
  std::filesystem::permissions(folder / "essentia", std::filesystem::perms::owner_all);
  ScopedEnv essentia("ESSENTIA_EXTRACTOR", (folder / "essentia").c_str());
  auto run = analyze({(folder / "loop.wav").string()});
  ASSERT_EQ(run.exitStatus, 0) << run.standardError;
  EXPECT_THAT(run.standardOutput, Not(HasSubstr("\x1b")));
  EXPECT_THAT(run.standardOutput, Not(HasSubstr("\x07")));
  // Shows that the script was the analyser used, so the two checks above ran on output made from
  // its JSON.
  EXPECT_THAT(run.standardOutput, HasSubstr("Analyzer: Essentia\n"));
}

} // namespace
} // namespace tunewright::testing
