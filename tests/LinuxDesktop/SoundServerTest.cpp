// Whether the sound server answers, asked as a recording would ask it: the
// test session's own server, a socket nobody listens on, and one that takes
// the connection but never speaks (a server that hangs). Against that one the
// window's state comes at once, its change follows, and a question cut short
// by a cancel or by quitting leaves no connection behind.
#include "Bridge/EventSink.h"
#include "Platform/Linux/PulseSoundServer.h"
#include "Platform/ManualMainQueue.h"
#include "Services/AppController.h"
#include "Services/Settings/ConfigStore.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <future>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tunewright::testing {
namespace {

using namespace std::chrono_literals;
using linux_desktop::PulseSoundServer;

/// A unix socket that accepts connections and never answers.
class SilentSocket {
public:
  explicit SilentSocket(const std::filesystem::path& path) : address_("unix:" + path.string()) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(fd_, 4), 0);
  }
  ~SilentSocket() {
    for (int client : clients_) ::close(client);
    ::close(fd_);
  }
  SilentSocket(const SilentSocket&) = delete;
  SilentSocket& operator=(const SilentSocket&) = delete;

  /// The address a client is given ("unix:PATH").
  const std::string& address() const { return address_; }

  /// Waits for the next client (one that is asking now) and keeps it unanswered.
  void acceptOne() { clients_.push_back(::accept(fd_, nullptr, nullptr)); }

  /// Whether the last client accepted closed its end (within a generous limit).
  bool lastClientHungUp() {
    char buffer[256];
    pollfd ready{.fd = clients_.back(), .events = POLLIN, .revents = 0};
    while (::poll(&ready, 1, 10'000) == 1) {
      const ssize_t got = ::read(clients_.back(), buffer, sizeof buffer);
      if (got <= 0) return true; // its handshake read and dropped, then the end
    }
    return false;
  }

private:
  std::string address_;
  int fd_ = -1;
  std::vector<int> clients_;
};

TEST(SoundServerTest, AnswersOnlyWhenAServerCompletesTheHandshake) {
  TempDir folder;
  SilentSocket silent(folder / "silent");
  EXPECT_FALSE(PulseSoundServer("unix:" + (folder / "nobody").string()).answers(2s, {}));
  EXPECT_FALSE(PulseSoundServer(silent.address()).answers(200ms, {})) << "it never spoke";

  if (std::getenv("TUNEWRIGHT_ALLOW_NO_AUDIO") && !PulseSoundServer().answers(2s, {}))
    GTEST_SKIP() << "no sound server in this session";
  EXPECT_TRUE(PulseSoundServer().answers(2s, {})) << "the test session's own server, found as ffmpeg finds it";
}

TEST(SoundServerTest, ACancelEndsAQuestionToAServerThatHangs) {
  TempDir folder;
  SilentSocket silent(folder / "silent");
  CancellationSource stop;
  auto asked =
      std::async(std::launch::async, [&] { return PulseSoundServer(silent.address()).answers(1h, stop.token()); });
  silent.acceptOne();
  stop.cancel();
  ASSERT_EQ(asked.wait_for(20s), std::future_status::ready) << "the question waited on after its cancel";
  EXPECT_FALSE(asked.get());
  EXPECT_TRUE(silent.lastClientHungUp());
}

/// The window's controller with ffmpeg and an analyser at hand, asking the
/// server that $PULSE_SERVER names, as the program does.
class HangingServerTest : public ::testing::Test {
protected:
  std::shared_ptr<AppController> makeController() {
    AppControllerParts parts;
    parts.nowPlaying = std::make_unique<NowPlayingDetector>(NowPlayingSources{});
    parts.audio = {.ffmpegLocations = {"/bin/true"}, .searchTool = "/bin/false", .analyzer = "/bin/true"};
    parts.soundServer = std::make_shared<PulseSoundServer>();
    auto controller = std::make_shared<AppController>(store, queue, std::move(parts));
    listening.push_back(controller->events().subscribe([this](const AppEvent& event) {
      const auto* notice = std::get_if<PageNotice>(&event);
      if (notice && notice->name == AppEvents::stateChanged) ++stateChanges;
    }));
    return controller;
  }

  TempDir folder;
  SilentSocket silent{folder / "silent"};
  ScopedEnv server{"PULSE_SERVER", silent.address().c_str()};
  ScopedEnv noExtractor{"ESSENTIA_EXTRACTOR", nullptr};
  ConfigStore store{folder.path()};
  ManualMainQueue queue;
  std::vector<EventBus::Subscription> listening;
  int stateChanges = 0;
};

// The state is answered while the question is still under way (before the
// first answer the server counts as answering); the answer follows as a change.
TEST_F(HangingServerTest, TheStateComesAtOnceAndItsChangeFollows) {
  auto controller = makeController();
  EXPECT_EQ(controller->getState().audioAnalysisMissing, "");
  queue.runUntilIdle(); // the question starts in work of the queue, as in the window
  silent.acceptOne();   // and is under way
  const AppState meanwhile = controller->getState();
  EXPECT_TRUE(meanwhile.essentiaAvailable);
  EXPECT_EQ(stateChanges, 0);

  ASSERT_TRUE(queue.runUntil([&] { return stateChanges == 1; }));
  const AppState answered = controller->getState();
  EXPECT_FALSE(answered.essentiaAvailable);
  EXPECT_EQ(answered.audioAnalysisMissing, "soundServer");
  EXPECT_TRUE(silent.lastClientHungUp());
  controller.reset();
  queue.runUntilIdle();
}

TEST_F(HangingServerTest, QuittingDuringAQuestionLeavesNothingBehind) {
  auto controller = makeController();
  (void)controller->getState();
  queue.runUntilIdle();
  silent.acceptOne();
  controller.reset();
  EXPECT_TRUE(silent.lastClientHungUp()) << "the question ended with its controller";
  queue.runUntilIdle();
  EXPECT_EQ(stateChanges, 0) << "nobody is told after the controller went";
}

} // namespace
} // namespace tunewright::testing
