/*
 * Checks how the loopback recording picks its ffmpeg and its devices, and when a recording counts
 * as failed. A device from TUNEWRIGHT_AUDIO_DEVICE is tried first, then the built-in monitor,
 * until one run of ffmpeg exits with 0 and leaves a file that is not empty. If none does, the
 * caller gets one configured message, whatever went wrong with the single devices. The scripts
 * standing in for ffmpeg note the device of each run, and the tests compare that list in order.
 */
#include "Platform/Linux/PulseCapture.h"
#include "Services/Audio/AudioAnalysisService.h"
#include "Services/Audio/CaptureSettings.h"

#include "Models/TunewrightError.h"
#include "StandInTools.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tunewright {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Handed to the service as captureFailure and expected back word for word.
constexpr const char* everyDeviceFailed =
    "system audio capture requires ffmpeg and a loopback device such as BlackHole";

class LoopbackCaptureTest : public ::testing::Test {
protected:
  // Gives the service this one ffmpeg and no fallback, so a script that fails cannot be covered up
  // by an installed ffmpeg.
  AudioAnalysisService serviceWith(const fs::path& ffmpeg) const {
    return AudioAnalysisService({.ffmpegLocations = {ffmpeg},
                                 .capture = linux_desktop::pulseCapture(),
                                 .captureFailure = everyDeviceFailed,
                                 .searchTool = tools / "no-which"});
  }

  testing::StandInTools tools;
  testing::ScopedEnv noDevice{"TUNEWRIGHT_AUDIO_DEVICE", nullptr};
};

TEST_F(LoopbackCaptureTest, RunsFfmpegWithThePulseInputAndTheFixedArguments) {
  // Notes one argument per line; the empty loop leaves the last argument in out, so the output
  // path has to come last.
  auto ffmpeg = tools.script("ffmpeg", "printf '%s\\n' \"$@\" > " + testing::quoted(tools / "arguments") +
                                           "\nfor out; do :; done\nprintf RIFF > \"$out\"");
  fs::path output = tools / "sample.wav";
  serviceWith(ffmpeg).captureLoopback(output);

  // The whole list is compared in order, so an added, dropped or moved argument fails the test.
  std::vector<std::string> expected = {
      "-hide_banner", "-loglevel", "error", "-f",  "pulse", "-i", "@DEFAULT_MONITOR@", "-t",
      "15",           "-ac",       "2",     "-ar", "44100", "-y", output.string()};
  std::string expectedText;
  for (const auto& argument : expected) expectedText += argument + "\n";
  EXPECT_EQ(testing::readFile(tools / "arguments"), expectedText);
  EXPECT_EQ(testing::readFile(output), "RIFF");
}

struct DeviceOrderCase {
  const char* name;
  const char* deviceOverride; // nullptr: not set
  std::vector<std::string> tried;
};
// Lets GoogleTest name the case in its messages and not dump the struct's bytes.
void PrintTo(const DeviceOrderCase& row, std::ostream* out) { *out << row.name; }

class DeviceOrderTest : public LoopbackCaptureTest, public ::testing::WithParamInterface<DeviceOrderCase> {};

TEST_P(DeviceOrderTest, TriesTheOverrideFirstThenTheBuiltInDevice) {
  testing::ScopedEnv device("TUNEWRIGHT_AUDIO_DEVICE", GetParam().deviceOverride);
  // Fails for every device, so the service has to go through its full list.
  auto service = serviceWith(tools.ffmpeg("exit 1"));

  EXPECT_EQ(testing::ownErrorOf([&] { service.captureLoopback(tools / "sample.wav"); }), everyDeviceFailed);
  EXPECT_THAT(tools.devicesTried(), ElementsAreArray(GetParam().tried));
}

// An override of blanks counts as unset, and blanks around a name are cut. A device named twice is
// tried twice. The last case shows that no shell sees the name: the space and the $(true) reach
// ffmpeg unchanged as one argument.
INSTANTIATE_TEST_SUITE_P(
    Devices, DeviceOrderTest,
    ::testing::Values(
        DeviceOrderCase{"Unset", nullptr, {"@DEFAULT_MONITOR@"}}, DeviceOrderCase{"Empty", "", {"@DEFAULT_MONITOR@"}},
        DeviceOrderCase{"BlanksOnly", " \t\n ", {"@DEFAULT_MONITOR@"}},
        DeviceOrderCase{
            "OwnDeviceTrimmed", "  alsa_output.usb.monitor\n", {"alsa_output.usb.monitor", "@DEFAULT_MONITOR@"}},
        DeviceOrderCase{"DuplicateKept", "@DEFAULT_MONITOR@", {"@DEFAULT_MONITOR@", "@DEFAULT_MONITOR@"}},
        DeviceOrderCase{"ShellWordsStayOneArgument", "a b;$(true)", {"a b;$(true)", "@DEFAULT_MONITOR@"}}),
    [](const auto& row) { return std::string(row.param.name); });

// The ear's devices: a chosen input (a sound card's, for a mixer's record
// output) replaces the default output's monitor; the override still comes first.
TEST(ListeningDevicesTest, AChosenInputReplacesTheDefaultMonitor) {
  // The fourth case gives two devices, the override and then the chosen input, with no fall back
  // to the default monitor. A choice of blanks only counts as none.
  const struct {
    std::optional<std::string> deviceOverride;
    std::string chosen;
    std::vector<std::string> tried;
  } cases[] = {
      {std::nullopt, "", {"@DEFAULT_MONITOR@"}},
      {std::nullopt, "alsa_input.usb-mixer.analog-stereo", {"alsa_input.usb-mixer.analog-stereo"}},
      {std::nullopt, " \t", {"@DEFAULT_MONITOR@"}},
      {"tw_test.monitor", "alsa_input.pci.analog-stereo", {"tw_test.monitor", "alsa_input.pci.analog-stereo"}},
      {"tw_test.monitor", "", {"tw_test.monitor", "@DEFAULT_MONITOR@"}},
  };
  for (const auto& c : cases)
    EXPECT_THAT(CaptureSettings::candidateDevices(linux_desktop::pulseCapture(), c.deviceOverride, c.chosen),
                ElementsAreArray(c.tried))
        << c.chosen;
}

struct FailingDeviceCase {
  const char* name;
  const char* behaviour;
};
void PrintTo(const FailingDeviceCase& row, std::ostream* out) { *out << row.name; }

class FailingDeviceTest : public LoopbackCaptureTest, public ::testing::WithParamInterface<FailingDeviceCase> {};

// The override is set so that there are two devices: a failure of the first must not end the
// search, whatever its kind.
TEST_P(FailingDeviceTest, EveryDeviceIsTriedThenCaptureFails) {
  testing::ScopedEnv device("TUNEWRIGHT_AUDIO_DEVICE", "own.monitor");
  auto service = serviceWith(tools.ffmpeg(GetParam().behaviour));

  EXPECT_EQ(testing::ownErrorOf([&] { service.captureLoopback(tools / "sample.wav"); }), everyDeviceFailed);
  EXPECT_THAT(tools.devicesTried(), ElementsAre("own.monitor", "@DEFAULT_MONITOR@"));
}

// The first case leaves a file with content but exits with 1, and the next two exit with 0 without
// content. Neither a good exit nor a filled file is enough alone.
INSTANTIATE_TEST_SUITE_P(Outcomes, FailingDeviceTest,
                         ::testing::Values(FailingDeviceCase{"ExitsNonZero", "printf RIFF > \"$out\"; exit 1"},
                                           FailingDeviceCase{"LeavesAnEmptyFile", ": > \"$out\""},
                                           FailingDeviceCase{"LeavesNoFile", "exit 0"},
                                           FailingDeviceCase{"KilledBySignal", "kill -9 $$"}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(LoopbackCaptureTest, AnEmptyRecordingMovesOnToTheNextDevice) {
  testing::ScopedEnv device("TUNEWRIGHT_AUDIO_DEVICE", "silent.monitor");
  // $7 is the device, after -hide_banner, -loglevel, error, -f, pulse and -i. Only the silent one
  // leaves an empty file.
  auto ffmpeg = tools.ffmpeg("if [ \"$7\" = silent.monitor ]; then : > \"$out\"; else printf RIFF > \"$out\"; fi");
  fs::path output = tools / "sample.wav";
  serviceWith(ffmpeg).captureLoopback(output);

  EXPECT_THAT(tools.devicesTried(), ElementsAre("silent.monitor", "@DEFAULT_MONITOR@"));
  EXPECT_EQ(testing::readFile(output), "RIFF");
}

TEST_F(LoopbackCaptureTest, AnFfmpegThatCannotStartCountsAsAFailedDevice) {
  auto ffmpeg = tools.script("ffmpeg", "");
  // The file remains executable and is chosen, but its interpreter does not exist. The start error
  // is counted against the device and does not reach the caller as a system error.
  testing::writeFile(ffmpeg, "#!/nonexistent/interpreter\n");
  EXPECT_EQ(testing::ownErrorOf([&] { serviceWith(ffmpeg).captureLoopback(tools / "sample.wav"); }), everyDeviceFailed);
}

TEST_F(LoopbackCaptureTest, UsesTheFirstExecutableFfmpegLocation) {
  auto chosen = tools.ffmpeg("printf RIFF > \"$out\"");
  auto later = tools.script("later-ffmpeg", "exit 1");
  // The first three are a missing path, a file that is not executable and a folder; each is passed
  // over. The last would exit with 1, so success also shows that the search stopped at the chosen
  // one.
  AudioAnalysisService service(
      {.ffmpegLocations = {tools / "missing", tools.plainFile("ffmpeg"), tools.temporaryFolder(), chosen, later},
       .capture = linux_desktop::pulseCapture()});

  service.captureLoopback(tools / "sample.wav");
  EXPECT_THAT(tools.devicesTried(), ElementsAre("@DEFAULT_MONITOR@"));
}

TEST_F(LoopbackCaptureTest, WithoutAnExecutableFfmpegFailsAtOnce) {
  testing::ScopedEnv device("TUNEWRIGHT_AUDIO_DEVICE", "own.monitor");
  AudioAnalysisService service({.ffmpegLocations = {tools / "missing", tools.plainFile("ffmpeg")}});

  // A missing ffmpeg has its own message, different from the one for failed devices, even though a
  // device is set here.
  EXPECT_EQ(testing::ownErrorOf([&] { service.captureLoopback(tools / "sample.wav"); }), "ffmpeg is not installed");
  EXPECT_FALSE(fs::exists(tools / "sample.wav"));
}

} // namespace
} // namespace tunewright
