// Work for a track that is over: a recording for a track gone, an answer
// already on its way when the controller goes. None of it may outlive its
// cancel or reach anything that is gone.
#include "../Audio/StandInTools.h"
#include "ControllerFixture.h"
#include "Platform/Linux/PulseCapture.h"
#include "support/NamedProcess.h"

#include <gmock/gmock.h>

#include <fstream>
#include <thread>

namespace tunewright::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

const std::string changed(AppEvents::trackChanged);

/// A recording that never ends by itself: each start writes its process id to a list.
class CancelledWorkTest : public ControllerTest {
protected:
  AudioAnalysisTools lingeringCapture() {
    extractor_.emplace("ESSENTIA_EXTRACTOR", tools.script("extractor", "exit 0").c_str());
    // The tracks' sources give tempo and key: only "always" records for them.
    change([](AppConfig& c) { c.audioAnalysis = "always"; });
    return {.ffmpegLocations = {tools.ffmpeg("echo $$ >> " + quoted(tools / "captures") + "; exec sleep 30")},
            .capture = linux_desktop::pulseCapture(),
            .searchTool = "/bin/false"};
  }
  /// The process ids of the captures started so far, once there are `count`.
  std::vector<pid_t> captures(size_t count) {
    for (int tries = 0; tries < 4000; ++tries) {
      std::vector<pid_t> pids;
      std::ifstream list(tools / "captures");
      for (pid_t pid = 0; list >> pid;) pids.push_back(pid);
      if (pids.size() >= count) return pids;
      std::this_thread::sleep_for(5ms);
    }
    return {};
  }

  StandInTools tools;
  std::optional<ScopedEnv> extractor_;
};

TEST_F(CancelledWorkTest, ANewTrackEndsTheRecordingOfTheOneBefore) {
  makeController(lingeringCapture());
  desktop->playing = track("Strobe", "deadmau5");
  startWatching();
  const auto first = captures(1);
  ASSERT_EQ(first.size(), 1u);

  desktop->playing = track("Ghosts n Stuff", "deadmau5");
  nextPoll();
  const auto both = captures(2);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_TRUE(processGoneWithin(both[0], 10s)) << "the old track's recording goes on";
  EXPECT_TRUE(processAlive(both[1]));

  controller.reset();
  EXPECT_TRUE(processGoneWithin(both[1], 10s)) << "the recording outlives the controller";
  queue.runUntilIdle();
  EXPECT_THAT(sink->names(), ElementsAre(changed, changed));
}

TEST_F(CancelledWorkTest, StoppingTheWatcherEndsTheRecording) {
  makeController(lingeringCapture());
  desktop->playing = track("Strobe", "deadmau5");
  startWatching();
  const auto started = captures(1);
  ASSERT_EQ(started.size(), 1u);
  controller->stopNowPlayingWatcher();
  EXPECT_TRUE(processGoneWithin(started[0], 10s));
  queue.runUntilIdle();
  EXPECT_THAT(sink->names(), ElementsAre(changed));
}

TEST_F(CancelledWorkTest, ATrackThatWentOffAirEndsItsRecordingWithinASecond) {
  makeController(lingeringCapture());
  desktop->playing = track("Strobe", "deadmau5");
  startWatching();
  const auto started = captures(1);
  ASSERT_EQ(started.size(), 1u);
  desktop->playing.reset();
  nextPoll();
  nextPoll(); // the second miss ends the track
  EXPECT_TRUE(processGoneWithin(started[0], 1s));
  queue.runUntilIdle();
  EXPECT_THAT(sink->names(), ElementsAre(changed, std::string(AppEvents::trackStopped)));
}

// The answer has arrived and its resumption waits on the queue when the
// controller goes: the flow must drop it without reading anything of the
// controller (AddressSanitizer tells when it does).
TEST_F(CancelledWorkTest, AnAnswerQueuedWhenTheControllerGoesIsDropped) {
  holdReplies = true;
  desktop->playing = track("Strobe", "deadmau5");
  startWatching();
  ASSERT_TRUE(ai.waitForHeld());
  ai.release();
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!queue.hasReadyWork() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(queue.hasReadyWork()) << "the answer never arrived";
  controller.reset();
  queue.runUntilIdle();
  EXPECT_THAT(sink->names(), ElementsAre(changed));
}

} // namespace
} // namespace tunewright::testing
