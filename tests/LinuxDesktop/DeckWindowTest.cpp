// rekordbox's deck panels read end to end from a real GTK window through
// AT-SPI2, and the dispatcher choosing the deck whose clock moves.
#include "Platform/Linux/LinuxPlatformServices.h"
#include "Services/NowPlaying/DetectionEnvironment.h"
#include "Services/NowPlaying/NowPlayingDetector.h"
#include "Services/NowPlaying/NowPlayingError.h"
#include "Services/NowPlaying/RekordboxDetector.h"
#include "TestWindows.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

namespace tunewright {
namespace {

using namespace std::chrono_literals;

class DeckWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    TW_REQUIRE_DISPLAY();
    window = std::make_unique<testing::BackgroundProcess>(
        testing::systemPython, std::vector<std::string>{std::string(TW_HELPERS_DIR) + "/deck_window.py"},
        std::map<std::string, std::string>{{"NO_AT_BRIDGE", "0"}, {"GTK_A11Y", "atspi"}}, true);
    ASSERT_EQ(window->readLine(30s), "ready");
  }

  // The window registers with the accessibility bus a moment after it shows;
  // poll (bounded) until both decks can be read.
  std::vector<RekordboxDeck> decksWhenReadable() {
    for (auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;) {
      try {
        auto decks =
            RekordboxDetector::readDecksViaAccessibility(services.workspace.get(), services.accessibility.get());
        if (decks.size() == 2) return decks;
      } catch (const NowPlayingError&) {
      }
      std::this_thread::sleep_for(100ms);
    }
    return {};
  }

  void tick() {
    ::kill(window->pid(), SIGUSR1);
    ASSERT_EQ(window->readLine(10s).rfind("tick ", 0), 0u);
  }

  std::unique_ptr<testing::BackgroundProcess> window;
  PlatformServices services = linux_desktop::makeLinuxServices();
};

TEST_F(DeckWindowTest, BothDecksAreReadWithTheirValues) {
  auto decks = decksWhenReadable();
  ASSERT_EQ(decks.size(), 2u);
  EXPECT_EQ(decks[0].title, "Strobe");
  EXPECT_EQ(decks[0].artist, "deadmau5");
  EXPECT_EQ(decks[0].bpm, "128.00");
  EXPECT_EQ(decks[0].key, "8A");
  EXPECT_EQ(decks[0].elapsed, 30);
  EXPECT_EQ(decks[1].title, "Opus");
  EXPECT_EQ(decks[1].artist, "Eric Prydz");
  EXPECT_EQ(decks[1].bpm, "126.00");
  EXPECT_EQ(decks[1].key, "11B");
  EXPECT_EQ(decks[1].elapsed, 120);
}

TEST_F(DeckWindowTest, TheDispatcherPicksTheDeckWhoseClockMoves) {
  ASSERT_EQ(decksWhenReadable().size(), 2u);
  testing::TempDir home;
  auto environment = DetectionEnvironment::ofThisProcess(services);
  environment.home = home.path();
  auto detector = std::make_unique<NowPlayingDetector>(standardSources(environment));

  // First read: no memory yet, so the smaller running clock (deck 1) is taken.
  EXPECT_EQ(detector->current().title, "Strobe");
  ASSERT_NO_FATAL_FAILURE(tick());
  auto track = detector->current();
  EXPECT_EQ(track, (NowPlayingTrack{"Opus", "Eric Prydz", "", "", 126, "11B", "rekordbox", "rekordbox deck metadata"}));
  // No clock moved: the last track once more, then nothing until one moves.
  EXPECT_EQ(detector->current().title, "Opus");
  EXPECT_THROW(detector->current(), NowPlayingError);
  ASSERT_NO_FATAL_FAILURE(tick());
  EXPECT_EQ(detector->current().title, "Opus");
}

} // namespace
} // namespace tunewright
