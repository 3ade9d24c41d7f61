/*
 * Checks how the service finds Essentia's extractor and what a whole analysis gives back, with
 * shell scripts in the place of the real programs. The first fixture narrows PATH to one folder
 * and looks at the search alone. The second runs recording, extractor and JSON reading in turn;
 * its scripts write down what they were given, so a test can tell which steps were reached. Scoped
 * environment variables steer both, and they must be set before the call they are meant for. The
 * failure tests also pin the order of the steps: extractor, work folder, recording, analysis.
 */
#include "Services/Audio/AudioAnalysisService.h"
#include "Platform/Linux/PulseCapture.h"

#include "Models/TunewrightError.h"
#include "StandInTools.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <re2/re2.h>
#include <sstream>
#include <system_error>
#include <thread>

namespace tunewright {
namespace {

namespace fs = std::filesystem;
using ::testing::IsEmpty;

// ---------------------------------------------------------------- extractorPath

// The real search tool, looking only in a folder of the test's own.
class ExtractorPathTest : public ::testing::Test {
protected:
  // The script lands in the one folder that PATH names below, so the search can see it.
  fs::path onPath(const std::string& name) const { return tools.script("path/" + name, "exit 0"); }

  testing::StandInTools tools;
  // Uses tools, so it must be declared after it. With PATH reduced to this folder, an extractor
  // installed on the machine cannot answer.
  testing::ScopedEnv path{"PATH", (tools / "bin/path").c_str()};
  testing::ScopedEnv noOverride{"ESSENTIA_EXTRACTOR", nullptr};
  AudioAnalysisService service;
};

TEST_F(ExtractorPathTest, FindsTheExtractorOnThePath) {
  auto extractor = onPath("essentia_streaming_extractor_music");
  // Both names are present, so the test also settles that the plain name wins over the one with
  // .exe.
  onPath("essentia_streaming_extractor_music.exe");
  EXPECT_EQ(service.extractorPath(), extractor.string());
}

TEST_F(ExtractorPathTest, FallsBackToTheExeName) {
  auto extractor = onPath("essentia_streaming_extractor_music.exe");
  EXPECT_EQ(service.extractorPath(), extractor.string());
}

TEST_F(ExtractorPathTest, NothingFoundIsNone) {
  onPath("some_other_tool");
  EXPECT_EQ(service.extractorPath(), std::nullopt);
}

TEST_F(ExtractorPathTest, AnExecutableOverrideIsUsedAsItIsBeforeTheSearch) {
  onPath("essentia_streaming_extractor_music");
  auto own = tools.script("own/extractor", "exit 0");
  // The extra "." in the middle shows that the override comes back as written: a normalised path
  // would be a different string.
  std::string written = (own.parent_path() / "." / own.filename()).string();
  testing::ScopedEnv override("ESSENTIA_EXTRACTOR", written.c_str());
  EXPECT_EQ(service.extractorPath(), written);
}

TEST_F(ExtractorPathTest, AnOverrideThatIsNoExecutableFileFallsBackToTheSearch) {
  auto found = onPath("essentia_streaming_extractor_music");
  // In turn a file without the execute bit, a folder, a path that does not exist and an empty
  // value. Each is passed over without an error.
  for (const fs::path& unusable :
       {tools.plainFile("extractor"), tools.temporaryFolder(), tools / "missing", fs::path()}) {
    SCOPED_TRACE(unusable);
    testing::ScopedEnv override("ESSENTIA_EXTRACTOR", unusable.c_str());
    EXPECT_EQ(service.extractorPath(), found.string());
  }
}

TEST_F(ExtractorPathTest, TheSearchAnswerIsTrimmedAndTakenAsItIs) {
  // The answer is taken although the tool exits with 1 and the path does not exist; only the
  // blanks and the newline around it are removed.
  auto which = tools.script("which", "[ \"$1\" = essentia_streaming_extractor_music ] || exit 1\n"
                                     "printf '  /not/checked/extractor \\n'; exit 1");
  EXPECT_EQ(AudioAnalysisService({.searchTool = which}).extractorPath(), "/not/checked/extractor");
}

TEST_F(ExtractorPathTest, ASearchToolThatCannotStartFindsNothing) {
  onPath("essentia_streaming_extractor_music");
  // An extractor is on the PATH, yet a search that cannot run gives none and does not throw.
  EXPECT_EQ(AudioAnalysisService({.searchTool = tools / "missing-which"}).extractorPath(), std::nullopt);
}

// ---------------------------------------------------------------- analyze

constexpr const char* featuresInTheExtractorsLayout = R"({
  "lowlevel": {"average_loudness": 0.8765, "dynamic_complexity": 3.2},
  "metadata": {"version": {"essentia": "2.1-beta5"}},
  "rhythm": {"bpm": 127.98, "beats_count": 31, "bpm_histogram_first_peak_bpm": 128},
  "tonal": {
    "chords_key": "C",
    "key_edma": {"key": "A", "scale": "minor", "strength": 0.81},
    "key_krumhansl": {"key": "C", "scale": "major", "strength": 0.62},
    "key_temperley": {"key": "E", "scale": "minor", "strength": 0.55}
  }
})";

// Stand-ins for ffmpeg and the extractor in a private temporary folder; after
// every case no work folder of the call may remain there.
class AnalyzeTest : public ::testing::Test {
protected:
  void TearDown() override { EXPECT_THAT(tools.workFoldersLeft(), IsEmpty()); }

  // An extractor that writes `features` as its output file, after noting the
  // two paths it was given.
  fs::path extractorWriting(const std::string& features) const {
    testing::writeFile(tools / "features-to-write", features);
    // Exits with 9 when the recording is missing or empty, so a call that skipped the recording
    // fails visibly. The paths are appended, which lets one test compare several calls.
    return extractor("[ -s \"$1\" ] || exit 9\nprintf '%s\\n%s\\n' \"$1\" \"$2\" >> " +
                     testing::quoted(tools / "extractor-arguments") + "\ncat " +
                     testing::quoted(tools / "features-to-write") + " > \"$2\"");
  }

  // Installs the script and points ESSENTIA_EXTRACTOR at it until the test ends or another call
  // replaces it. The override is mutable so that this const helper can set it.
  fs::path extractor(const std::string& body) const {
    auto file = tools.script("extractor", body);
    override_.emplace("ESSENTIA_EXTRACTOR", file.c_str());
    return file;
  }

  // Gives two lines per run, recording then output, and nothing when the extractor never ran.
  std::vector<std::string> extractorArguments() const {
    std::vector<std::string> lines;
    std::istringstream in(testing::readFile(tools / "extractor-arguments"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // The search tool does not exist, so the extractor can come only from the override that
  // extractor() sets.
  AudioAnalysisService service() const {
    return AudioAnalysisService(
        {.ffmpegLocations = {ffmpeg}, .capture = linux_desktop::pulseCapture(), .searchTool = tools / "no-which"});
  }

  testing::StandInTools tools;
  testing::ScopedEnv noDevice{"TUNEWRIGHT_AUDIO_DEVICE", nullptr};
  mutable std::optional<testing::ScopedEnv> override_;
  fs::path ffmpeg = tools.ffmpeg("printf 'RIFF recorded' > \"$out\"");
};

TEST_F(AnalyzeTest, ReadsTheExtractorsFeaturesFromAFreshWorkFolderEachCall) {
  extractorWriting(featuresInTheExtractorsLayout);
  auto analysis = service();

  // The other key estimates in the JSON say C major and E minor, so A minor proves that key_edma
  // is the one read. integratedLoudness stays unset because the JSON has no loudness_ebu128.
  EXPECT_EQ(analysis.analyze(),
            (Features{.bpm = 127.98, .key = "A", .scale = "minor", .loudness = 0.8765, .analyzer = "Essentia"}));
  EXPECT_EQ(analysis.analyze().bpm, 127.98);

  auto arguments = extractorArguments();
  ASSERT_EQ(arguments.size(), 4u);
  // The folder name ends in a version 4 UUID: the third group starts with 4 and the fourth with 8,
  // 9, a or b.
  const RE2 workFolder("tunewright-audio-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  for (size_t call = 0; call < 2; ++call) {
    fs::path recording = arguments[2 * call], output = arguments[2 * call + 1];
    EXPECT_EQ(recording.filename(), "sample.wav");
    EXPECT_EQ(output.filename(), "features.json");
    EXPECT_EQ(recording.parent_path(), output.parent_path());
    EXPECT_EQ(recording.parent_path().parent_path(), tools.temporaryFolder());
    EXPECT_TRUE(RE2::FullMatch(recording.parent_path().filename().string(), workFolder)) << recording;
  }
  // Entries 0 and 2 are the recordings of the first and the second call, so they must lie in
  // different folders.
  EXPECT_NE(arguments[0], arguments[2]);
}

TEST_F(AnalyzeTest, MissingOrMistypedValuesTakeTheirDefaults) {
  struct Case {
    const char* features;
    Features expected;
  };
  // A wrong type is not converted: the text "128" leaves bpm at its default, and an array at the
  // top leaves everything but the analyser's name at its default.
  const Case cases[] = {
      {R"({"rhythm": {"bpm": 128}})", {.bpm = 128, .analyzer = "Essentia"}},
      {R"([{"rhythm": {"bpm": 128}}])", {.analyzer = "Essentia"}},
      {R"({"rhythm": {"bpm": "128"}, "tonal": {"key_edma": "A minor"}, "lowlevel": []})", {.analyzer = "Essentia"}},
      {R"({"lowlevel": {"average_loudness": 0.9, "loudness_ebu128": {"integrated": -8.5}}})",
       {.loudness = 0.9, .integratedLoudness = -8.5, .analyzer = "Essentia"}},
  };
  // Installs the script once; it reads the features file only when run, so each row just rewrites
  // that file.
  extractorWriting("");
  for (const auto& row : cases) {
    SCOPED_TRACE(row.features);
    testing::writeFile(tools / "features-to-write", row.features);
    EXPECT_EQ(service().analyze(), row.expected);
  }
}

struct ExtractorFailureCase {
  const char* name;
  const char* body;
  const char* message;
};
// Makes GoogleTest print the case's name in place of the struct's raw bytes.
void PrintTo(const ExtractorFailureCase& row, std::ostream* out) { *out << row.name; }

class ExtractorFailureTest : public AnalyzeTest, public ::testing::WithParamInterface<ExtractorFailureCase> {};

TEST_P(ExtractorFailureTest, ReportsTheExitStatusAndWhatItSaid) {
  extractor(GetParam().body);
  EXPECT_EQ(testing::ownErrorOf([&] { service().analyze(); }), GetParam().message);
}

// Standard output comes before standard error in the message, joined with nothing between. Output
// that is not UTF-8 is reported as empty, and a child killed by a signal shows the signal's number
// as its exit status.
INSTANTIATE_TEST_SUITE_P(
    Extractor, ExtractorFailureTest,
    ::testing::Values(ExtractorFailureCase{"SilentExitOne", "exit 1", "run Essentia: exit 1 ()"},
                      ExtractorFailureCase{"BothStreams", "printf 'reading sample'; printf ': bad header' >&2; exit 2",
                                           "run Essentia: exit 2 (reading sample: bad header)"},
                      ExtractorFailureCase{"OutputNotUtf8", "printf '\\377\\376 broken'; exit 4",
                                           "run Essentia: exit 4 ()"},
                      ExtractorFailureCase{"KilledBySignal", "kill -9 $$", "run Essentia: exit 9 ()"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(AnalyzeTest, AnExtractorWritingMegabytesDoesNotStallAndAllOfItIsReported) {
  // Both streams exceed what a pipe holds. The shell keeps standard output open while it fills
  // standard error, so a reader that waited for the end of the first stream before reading the
  // second would block for good.
  extractor("head -c 1000000 /dev/zero | tr '\\0' o\nhead -c 1000000 /dev/zero | tr '\\0' e >&2\nexit 3");
  std::string message = testing::ownErrorOf([&] { service().analyze(); });
  EXPECT_EQ(message, "run Essentia: exit 3 (" + std::string(1000000, 'o') + std::string(1000000, 'e') + ")");
}

TEST_F(AnalyzeTest, BrokenJsonIsTheParsersError) {
  // Both closing braces are missing.
  extractorWriting(R"({"rhythm": {"bpm": 128)");
  EXPECT_THROW(service().analyze(), JsonError);
}

TEST_F(AnalyzeTest, AMissingOutputFileIsTheSystemsError) {
  // Succeeds without writing its output, so the failure appears only when the features are read.
  extractor("exit 0");
  try {
    service().analyze();
    FAIL() << "no error";
  } catch (const fs::filesystem_error& error) {
    EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    EXPECT_EQ(error.path1().filename(), "features.json");
  }
}

TEST_F(AnalyzeTest, AnExtractorThatCannotStartIsTheSystemsError) {
  auto file = extractor("");
  // The file remains executable and so passes as an override; only starting it fails, because its
  // interpreter does not exist.
  testing::writeFile(file, "#!/nonexistent/interpreter\n");
  EXPECT_THROW(service().analyze(), std::system_error);
}

TEST_F(AnalyzeTest, WithoutAnExtractorNothingIsRecorded) {
  testing::ScopedEnv path("PATH", tools.temporaryFolder().c_str());
  const fs::path notExecutable = tools.plainFile("extractor");
  // Unset first, then a file that cannot be executed. The cast gives both list elements one type,
  // without which the loop would not compile.
  for (const char* override : {static_cast<const char*>(nullptr), notExecutable.c_str()}) {
    testing::ScopedEnv extractorOverride("ESSENTIA_EXTRACTOR", override);
    AudioAnalysisService realSearch({.ffmpegLocations = {ffmpeg}, .analyzer = tools / "no-analyzer"});
    EXPECT_EQ(testing::ownErrorOf([&] { realSearch.analyze(); }),
              "no audio analyzer is installed (Essentia's extractor or tunewright-analyzer)");
  }
  // The analyser is looked for before recording, so nobody waits 15 seconds for a recording that
  // nothing can read.
  EXPECT_THAT(tools.devicesTried(), IsEmpty());
}

TEST_F(AnalyzeTest, CaptureFailuresAreTheFailureOfTheAnalysis) {
  extractorWriting(featuresInTheExtractorsLayout);
  AudioAnalysisService noFfmpeg({.ffmpegLocations = {tools / "missing"}});
  EXPECT_EQ(testing::ownErrorOf([&] { noFfmpeg.analyze(); }), "ffmpeg is not installed");

  // This ffmpeg exits with 0 but leaves an empty file, which counts as a failed device, so the
  // configured captureFailure text is what the caller sees.
  AudioAnalysisService failingFfmpeg(
      {.ffmpegLocations = {tools.ffmpeg(": > \"$out\"")},
       .capture = linux_desktop::pulseCapture(),
       .captureFailure = "system audio capture requires ffmpeg and a loopback device such as BlackHole"});
  EXPECT_EQ(testing::ownErrorOf([&] { failingFfmpeg.analyze(); }),
            "system audio capture requires ffmpeg and a loopback device such as BlackHole");
  EXPECT_THAT(extractorArguments(), IsEmpty());
}

// A recording or an analysis for a track that is over: the call ends at once,
// without its work folder, whichever child was running.
TEST_F(AnalyzeTest, ACancelEndsTheRunningChildAndTheCall) {
  const fs::path started = tools / "started";
  // Creates the marker, then exec turns the shell itself into the sleep, so the child to be ended
  // is a single process.
  const std::string linger = "touch " + testing::quoted(started) + "; exec sleep 30";
  for (const bool whileRecording : {true, false}) {
    SCOPED_TRACE(whileRecording ? "recording" : "analysing");
    // A marker left from the first round would let the second cancel before its extractor had
    // started.
    fs::remove(started);
    const fs::path capture = tools.ffmpeg(whileRecording ? linger : "printf 'RIFF' > \"$out\"");
    extractor(whileRecording ? "exit 0" : linger);
    AudioAnalysisService lingering({.ffmpegLocations = {capture}, .capture = linux_desktop::pulseCapture()});
    CancellationSource source;
    std::thread canceller([&] {
      // Waits up to 4000 times 5 ms, 20 seconds, and then cancels anyway, so the test cannot hang;
      // the check for the marker afterwards tells the two endings apart.
      for (int tries = 0; tries < 4000 && !fs::exists(started); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      source.cancel();
    });
    EXPECT_THROW(lingering.analyze(source.token()), CancelledError);
    // Must be reached even when the expectation above fails, because destroying a thread that was
    // not joined ends the program. EXPECT_THROW carries on where ASSERT_THROW would return.
    canceller.join();
    EXPECT_TRUE(fs::exists(started));
    EXPECT_THAT(tools.workFoldersLeft(), IsEmpty());
  }
}

TEST_F(AnalyzeTest, AnUnusableTemporaryFolderIsTheSystemsError) {
  extractorWriting(featuresInTheExtractorsLayout);
  const fs::path notAFolder = tools.plainFile("not-a-folder");
  // A plain file cannot hold a work folder. No device is tried, as the folder is made before the
  // recording.
  testing::ScopedEnv tmpdir("TMPDIR", notAFolder.c_str());
  EXPECT_THROW(service().analyze(), fs::filesystem_error);
  EXPECT_THAT(tools.devicesTried(), IsEmpty());
}

} // namespace
} // namespace tunewright
