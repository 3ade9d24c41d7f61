// Which analyser runs, how long the tools may take, who may read the work
// folder, and the analysis of a file: with stand-ins for ffmpeg and the analysers.
#include "Platform/Linux/PulseCapture.h"
#include "Services/Audio/AudioAnalysisService.h"

#include "StandInTools.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sys/stat.h>
#include <thread>
#include <utime.h>

namespace tunewright {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The two raw strings join into one JSON object. Its loudness_ebu128 part is what fills
// integratedLoudness, and the first test compares these exact numbers.
constexpr const char* ourFeatures =
    R"({"rhythm":{"bpm":87},"tonal":{"key_edma":{"key":"F#","scale":"minor","strength":0.9}},)"
    R"("lowlevel":{"average_loudness":0.98,"loudness_ebu128":{"integrated":-9.25}}})";

// The member order matters: tools comes first because ffmpeg is built from it, and so it is
// destroyed last. The two cleared variables keep a developer's own device or extractor from
// changing which tools run.
class AnalysisLimitsTest : public ::testing::Test {
protected:
  // Runs before the members are destroyed, so the temporary folder can still be listed. It holds
  // every test here to leaving no work folder, those with a stopped or failing tool included.
  void TearDown() override { EXPECT_THAT(tools.workFoldersLeft(), IsEmpty()); }

  /// Our analyser's stand-in: notes the modes of the work folder and the
  /// recording, then writes `features`.
  fs::path ourAnalyzer(const std::string& features = ourFeatures) const {
    // The JSON goes through a file that the script copies, so its quotes need no shell escaping.
    testing::writeFile(tools / "our-features", features);
    // The script gets the recording as $1 and the output path as $2. stat prints one mode per
    // line, the folder's before the recording's.
    return tools.script("tunewright-analyzer", "stat -c %a \"$(dirname \"$1\")\" \"$1\" > " +
                                                   testing::quoted(tools / "modes") + "\ncat " +
                                                   testing::quoted(tools / "our-features") + " > \"$2\"");
  }

  AudioAnalysisService service(AudioAnalysisTools parts) const {
    if (parts.ffmpegLocations == CaptureSettings::ffmpegLocations()) parts.ffmpegLocations = {ffmpeg};
    parts.searchTool = tools / "no-which";
    parts.capture = linux_desktop::pulseCapture();
    return AudioAnalysisService(std::move(parts));
  }

  testing::StandInTools tools;
  testing::ScopedEnv noDevice{"TUNEWRIGHT_AUDIO_DEVICE", nullptr};
  testing::ScopedEnv noExtractor{"ESSENTIA_EXTRACTOR", nullptr};
  fs::path ffmpeg = tools.ffmpeg("printf 'RIFF recorded' > \"$out\"");
};

// The same service object answers differently once ESSENTIA_EXTRACTOR is set, so the choice must
// be made at each call and not kept from construction. Essentia goes before our analyser when both
// can run.
TEST_F(AnalysisLimitsTest, OurAnalyzerRunsWhenEssentiaIsAbsentAndSaysSo) {
  auto analysis = service({.analyzer = ourAnalyzer()});
  ASSERT_TRUE(analysis.analyzer());
  EXPECT_EQ(analysis.analyzer()->name, "tunewright-analyzer");
  EXPECT_EQ(analysis.analyze(), (Features{.bpm = 87,
                                          .key = "F#",
                                          .scale = "minor",
                                          .loudness = 0.98,
                                          .integratedLoudness = -9.25,
                                          .analyzer = "tunewright-analyzer"}));
  // A file without the execute bit counts as no analyser, just as an unset one does.
  EXPECT_EQ(service({.analyzer = tools.plainFile("tunewright-analyzer")}).analyzer(), std::nullopt);
  EXPECT_EQ(service({.analyzer = std::nullopt}).analyzer(), std::nullopt);

  auto essentia = tools.script("essentia", "printf '{}' > \"$2\"");
  testing::ScopedEnv useEssentia("ESSENTIA_EXTRACTOR", essentia.c_str());
  EXPECT_EQ(analysis.analyzer()->name, "Essentia");
  EXPECT_EQ(analysis.analyze().analyzer, "Essentia");
}

TEST_F(AnalysisLimitsTest, TheWorkFolderAndTheRecordingAreThisUsersOnly) {
  service({.analyzer = ourAnalyzer()}).analyze();
  // First the folder, then the recording: 700 lets only the owner enter and 600 lets only the
  // owner read or write.
  EXPECT_EQ(testing::readFile(tools / "modes"), "700\n600\n");
}

// A tool that starts a helper of its own and then hangs: on expiry both go.
TEST_F(AnalysisLimitsTest, AnAnalyzerPastItsLimitIsStoppedWithItsWholeProcessGroup) {
  // The helper's process id is written before the script hangs, so the test can follow the helper
  // after its parent is gone.
  auto hanging =
      tools.script("tunewright-analyzer", "sleep 30 & echo $! > " + testing::quoted(tools / "helper") + "\nsleep 30");
  auto started = std::chrono::steady_clock::now();
  // The limit of 300 ms is reported as 1 seconds: a part of a second does not show as 0.
  EXPECT_EQ(testing::ownErrorOf([&] { service({.analyzer = hanging, .analysisLimit = 300ms}).analyze(); }),
            "run tunewright-analyzer: stopped after 1 seconds without finishing");
  // Far below the 30 seconds of the sleeps, so the call cannot have simply waited for them to end.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  const pid_t helper = std::stoi(testing::readFile(tools / "helper"));
  // The killed helper is reparented and reaped; it never lives on.
  bool gone = false;
  // Waits at most 200 times 10 ms, about 2 seconds. Signal 0 sends nothing and only asks whether
  // the process exists; a killed process not yet reaped still answers, so state Z in its stat line
  // counts as gone too.
  for (int i = 0; i < 200 && !gone; ++i) {
    gone = kill(helper, 0) != 0 ||
           testing::readFile("/proc/" + std::to_string(helper) + "/stat").find(") Z ") != std::string::npos;
    if (!gone) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(gone) << "helper " << helper << " still runs";
}

TEST_F(AnalysisLimitsTest, ARecordingPastItsLengthAndMarginIsStoppedAndReported) {
  auto stuck = tools.ffmpeg("sleep 30");
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(testing::ownErrorOf([&] {
              // The negative margin shortens the wait: 15000 ms less 14800 ms leaves 200 ms, which
              // the message gives as 1 seconds.
              service({.ffmpegLocations = {stuck}, .analyzer = ourAnalyzer(), .captureMargin = -14800ms}).analyze();
            }),
            "ffmpeg did not finish the 15-second recording within 1 seconds and was stopped");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

TEST_F(AnalysisLimitsTest, AFileIsDecodedByFfmpegIntoThePrivateFolderAndAnalysed) {
  // Notes one argument per line; the empty loop then leaves the last argument, the output path, in
  // out.
  auto decoder = tools.script("ffmpeg", "printf '%s\\n' \"$@\" > " + testing::quoted(tools / "decode-arguments") +
                                            "\nfor out; do :; done\nprintf 'RIFF' > \"$out\"");
  const fs::path song = tools.plainFile("-odd name.mp3");
  auto analysis = service({.ffmpegLocations = {decoder}, .analyzer = ourAnalyzer()});

  EXPECT_EQ(analysis.analyzeFile(song, 30, 15).bpm, 87);
  std::string arguments = testing::readFile(tools / "decode-arguments");
  // With -ss before -i, ffmpeg seeks in the input to second 30. The file: prefix keeps ffmpeg from
  // reading a protocol out of the name, and the name with its space stays one argument.
  EXPECT_THAT(arguments, HasSubstr("-ss\n30.000\n-i\nfile:" + song.string() + "\n-t\n15.000\n"));
  EXPECT_THAT(arguments, HasSubstr("-ac\n2\n-ar\n44100\n"));

  // The script overwrites its notes at each run, so this looks at the second call alone: without a
  // start there is no seek.
  analysis.analyzeFile(song);
  EXPECT_THAT(testing::readFile(tools / "decode-arguments"), ::testing::Not(HasSubstr("-ss")));
}

TEST_F(AnalysisLimitsTest, AFileFfmpegCannotDecodeOrThatIsMissingIsSaidPlainly) {
  auto refusing = tools.script("ffmpeg", "echo 'Invalid data found when processing input' >&2; exit 1");
  const fs::path text = tools.plainFile("notes.txt");
  auto analysis = service({.ffmpegLocations = {refusing}, .analyzer = ourAnalyzer()});
  EXPECT_EQ(testing::ownErrorOf([&] { analysis.analyzeFile(text); }),
            "ffmpeg cannot decode " + text.string() + ": Invalid data found when processing input");
  EXPECT_EQ(testing::ownErrorOf([&] { analysis.analyzeFile(tools / "missing.mp3"); }),
            "no such audio file: " + (tools / "missing.mp3").string());
}

TEST_F(AnalysisLimitsTest, StaleWorkFoldersOfThisUserGoAtStartAndFreshOnesStay) {
  const fs::path stale = tools.temporaryFolder() / "tunewright-audio-stale";
  const fs::path fresh = tools.temporaryFolder() / "tunewright-audio-fresh";
  const fs::path other = tools.temporaryFolder() / "other-old";
  for (const auto& folder : {stale, fresh, other}) fs::create_directories(folder);
  // Must come before utime, since creating a file in a folder renews the folder's modification
  // time.
  testing::writeFile(stale / "sample.wav", "RIFF");
  const utimbuf anHourAgo{time(nullptr) - 3600, time(nullptr) - 3600};
  utime(stale.c_str(), &anHourAgo);
  utime(other.c_str(), &anHourAgo);

  AudioAnalysisService::removeStaleWorkFolders();
  // Each of the other two folders differs from the stale one in one respect: fresh has the prefix
  // but not the age, other has the age but not the prefix.
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(fresh));
  EXPECT_TRUE(fs::exists(other));
  // TearDown would otherwise report this folder as left behind.
  fs::remove(fresh);
}

} // namespace
} // namespace tunewright
