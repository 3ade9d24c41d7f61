// The real mpv with its MPRIS plugin (Debian's mpv and mpv-mpris) on a private
// bus, asked by the real `tunewright` binary: a file tagged with its title
// alone is on air without artist, a paused mpv is named, and with two mpv
// playing one question names the one that started last, as a watch does.
#include "Models/Json.h"
#include "Platform/ChildProcess.h"
#include "Platform/Linux/Mpris.h"
#include "Platform/Linux/MprisMediaSession.h"
#include "Platform/Linux/SessionBus.h"
#include "support/BackgroundProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

namespace tunewright::testing {
namespace {

using namespace std::chrono_literals;

const std::filesystem::path mpv = "/usr/bin/mpv";
const std::filesystem::path mprisPlugin = "/usr/lib/mpv-mpris/mpris.so";

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
  for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
    if (done()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return done();
}

class MpvRealTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (!std::filesystem::exists(mpv) || !std::filesystem::exists(mprisPlugin))
      GTEST_SKIP() << "needs Debian's mpv and mpv-mpris packages";
  }

  // A minute of tone, tagged as given (ffmpeg's -metadata pairs).
  std::filesystem::path audio(const std::string& name, const std::vector<std::string>& tags) {
    const auto file = root / (name + ".flac");
    std::vector<std::string> arguments = {
        "-loglevel", "error", "-y",  "-f",   "lavfi", "-i",  "sine=frequency=440:duration=60",
        "-ac",       "1",     "-ar", "8000", "-c:a",  "flac"};
    for (const auto& tag : tags) {
      arguments.push_back("-metadata");
      arguments.push_back(tag);
    }
    arguments.push_back(file.string());
    auto made = ChildProcess::run("/usr/bin/ffmpeg", arguments, {.timeout = 60s});
    EXPECT_TRUE(made.succeeded()) << made.standardError;
    return file;
  }

  // mpv on the private bus, once its player is on it.
  void play(const std::filesystem::path& file, std::vector<std::string> options = {}) {
    std::vector<std::string> arguments = {"--no-config", "--script=" + mprisPlugin.string(), "--no-video", "--ao=null",
                                          "--really-quiet"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(file.string());
    const size_t before = players();
    players_.push_back(std::make_unique<BackgroundProcess>(
        mpv, arguments, std::map<std::string, std::string>{{"DBUS_SESSION_BUS_ADDRESS", bus.address()}}, true));
    ASSERT_TRUE(eventually([&] { return players() > before; })) << "mpv did not join the bus";
  }

  size_t players() {
    linux_desktop::SessionBus session(bus.address());
    return linux_desktop::mpris::playerNames(session, linux_desktop::Deadline(1s)).size();
  }

  // `tunewright now-playing --json` on the private bus, with no display.
  json::Value nowPlaying() {
    auto result =
        ChildProcess::run("/usr/bin/env",
                          {"-i", "PATH=/usr/bin:/bin", "HOME=" + (root / "home").string(),
                           "XDG_CONFIG_HOME=" + (root / "config").string(), "DBUS_SESSION_BUS_ADDRESS=" + bus.address(),
                           TUNEWRIGHT_EXECUTABLE, "now-playing", "--json"},
                          {.timeout = 60s});
    return json::parse(result.standardOutput);
  }

  TempDir root;
  PrivateBus bus;
  std::vector<std::unique_ptr<BackgroundProcess>> players_;
};

TEST_F(MpvRealTest, AFileTaggedWithItsTitleAloneIsOnAirWithoutArtist) {
  ASSERT_NO_FATAL_FAILURE(play(audio("untitled", {"title=Untitled Groove"})));
  // mpv names the file until it has read the tags, then tells the bus.
  json::Value track;
  ASSERT_TRUE(eventually([&] { return (track = nowPlaying()).value("title", "") == "Untitled Groove"; }))
      << track.dump();
  EXPECT_EQ(track["artist"], "");
  EXPECT_EQ(track["source"], "mpv");
}

TEST_F(MpvRealTest, APausedMpvIsNamed) {
  ASSERT_NO_FATAL_FAILURE(play(audio("tagged", {"title=Da Funk", "artist=Daft Punk"}), {"--pause"}));
  json::Value answer;
  ASSERT_TRUE(eventually([&] { return (answer = nowPlaying()).contains("error"); })) << answer.dump();
  EXPECT_EQ(answer["error"], "mpv is paused. Start playback and try again.");
}

TEST_F(MpvRealTest, OneQuestionNamesThePlayerThatStartedLastAsTheWatchDoes) {
  auto watch =
      std::make_shared<linux_desktop::MprisMediaSession>(std::make_shared<linux_desktop::SessionBus>(bus.address()));
  auto watched = [&] {
    auto state = watch->nowPlaying(2s);
    return state ? state->title : std::string();
  };
  ASSERT_NO_FATAL_FAILURE(play(audio("first", {"title=First Track", "artist=Someone"})));
  ASSERT_TRUE(eventually([&] { return watched() == "First Track"; }));
  std::this_thread::sleep_for(300ms); // the first is further into its track
  ASSERT_NO_FATAL_FAILURE(play(audio("second", {"title=Second Track", "artist=Someone"})));
  ASSERT_TRUE(eventually([&] { return watched() == "Second Track"; })) << "the watch names the one started last";
  EXPECT_EQ(nowPlaying()["title"], "Second Track") << "and so does one question";
}

} // namespace
} // namespace tunewright::testing
