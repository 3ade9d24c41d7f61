// Accuracy on a labelled set made in the test run: MIDI clips of known tempo
// and key (make_labelled_clips.py), rendered by fluidsynth with the GM
// soundfont, four renderers at once, each clip analysed as a 15-second WAV.
#include "Analyzer/Analysis.h"
#include "Platform/ChildProcess.h"
#include "support/TempDir.h"
#include "support/WavFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <future>
#include <map>
#include <sstream>

namespace tunewright::testing {
namespace {

namespace fs = std::filesystem;

// The script gets this number as its second argument and the test then renders set-0 up to set-3,
// so both must use the same count.
constexpr int renderers = 4;
constexpr const char* soundFont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

struct Clip {
  std::string set;
  int start = 0;
  double bpm = 0;
  std::string tonic, scale;
};

// Fields are split on whitespace; a blank line still adds a clip, with a tempo of 0.
std::vector<Clip> labels(const fs::path& file) {
  std::vector<Clip> clips;
  std::istringstream in(readFile(file));
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    Clip clip;
    fields >> clip.set >> clip.start >> clip.bpm >> clip.tonic >> clip.scale;
    clips.push_back(clip);
  }
  return clips;
}

// Samples [start, start + 15 s) of a rendered set (16-bit stereo), as a WAV of their own.
std::string excerpt(const std::string& rendered, int startSeconds) {
  // Skips the four letters of the chunk name and its four size bytes. A frame is 4 bytes, so a
  // start of 30 seconds lies 5,292,000 bytes further on.
  const size_t data = rendered.find("data") + 8;
  // Without the clamp, substr would throw for a start past the end; with it the excerpt is empty.
  const size_t from = std::min(rendered.size(), data + static_cast<size_t>(startSeconds) * 44100 * 4);
  const std::string samples = rendered.substr(from, size_t(15) * 44100 * 4);
  return wav::headerClaiming(samples.size()) + samples;
}

TEST(AnalyzerAccuracy, TempoAndKeyOnALabelledSetStayAboveTheirFloors) {
  TempDir folder;
  auto made = ChildProcess::run(TUNEWRIGHT_LABELLED_CLIPS_SCRIPT, {folder.path().string(), std::to_string(renderers)});
  ASSERT_EQ(made.exitStatus, 0) << made.standardError;
  std::vector<std::future<ChildProcess::Result>> renders;
  for (int set = 0; set < renderers; ++set) {
    const std::string name = (folder / ("set-" + std::to_string(set))).string();
    // The name is copied into the task, because the loop's own string can be gone while the render
    // still runs.
    renders.push_back(std::async(std::launch::async, [name] {
      return ChildProcess::run("/usr/bin/fluidsynth",
                               {"-ni", "-q", "-R", "0", "-C", "0", "-r", "44100", "-O", "s16", "-T", "wav", "-F",
                                name + ".wav", soundFont, name + ".mid"},
                               {.timeout = std::chrono::seconds(60)});
    }));
  }
  // Waits for every WAV to be complete before one is read. If an assertion returns early, the
  // remaining futures are destroyed before the folder, and each waits for its thread.
  for (auto& render : renders) {
    auto run = render.get();
    ASSERT_TRUE(run.succeeded()) << run.standardError;
  }

  const auto clips = labels(folder / "labels.tsv");
  ASSERT_EQ(clips.size(), 20u);
  std::map<std::string, std::string> sets;
  for (const auto& clip : clips) {
    auto& set = sets[clip.set];
    if (set.empty()) set = readFile(folder / (clip.set.substr(0, clip.set.size() - 4) + ".wav"));
  }
  std::vector<std::future<analyzer::Analysis>> analyses;
  for (const auto& clip : clips) {
    // The capture cuts the excerpt on this thread, so the tasks never touch the map and each owns
    // its bytes.
    analyses.push_back(std::async(std::launch::async, [wavBytes = excerpt(sets[clip.set], clip.start)] {
      std::istringstream in(wavBytes);
      return analyzer::analyse(in);
    }));
  }
  int tempoRight = 0, tempoInSomeOctave = 0, keyRight = 0;
  for (size_t i = 0; i < clips.size(); ++i) {
    const Clip& clip = clips[i];
    const auto analysis = analyses[i].get();
    // The factor is applied to the answer: 87 for a clip of 174 fails with factor 1 and passes
    // with 2.
    const auto within = [&](double factor) { return std::fabs(analysis.bpm * factor / clip.bpm - 1) <= 0.02; };
    tempoRight += within(1);
    tempoInSomeOctave += within(1) || within(2) || within(0.5);
    keyRight += analysis.key.key == clip.tonic && analysis.key.scale == clip.scale;
    std::printf("%6.1f %-2s %-5s -> %6.2f %-2s %-5s (%.2f)\n", clip.bpm, clip.tonic.c_str(), clip.scale.c_str(),
                analysis.bpm, analysis.key.key.c_str(), analysis.key.scale.c_str(), analysis.key.strength);
  }
  std::printf("tempo within 2 %%: %d of 20 (any octave: %d); keys exact: %d of 20\n", tempoRight, tempoInSomeOctave,
              keyRight);
  EXPECT_GE(tempoRight, 19); // 95 %
  // With this, the one tempo miss allowed above can only be an octave error.
  EXPECT_EQ(tempoInSomeOctave, 20);
  EXPECT_GE(keyRight, 19); // 95 %
}

} // namespace
} // namespace tunewright::testing
