/*
 * Checks how the controller places, saves, minimizes and raises its window together with the
 * compact mode manager. A fake window records calls and holds its frame as plain data, and time
 * moves only when a test advances the queue. The usual path is to save a frame, configure the
 * window, change the fake's state, advance by a check period, then compare the window, the stored
 * settings and the announced events.
 */
#include "Controller/ControllerFixture.h"
#include "Services/Window/WindowPlacement.h"
#include "fakes/FakeWindow.h"

using namespace std::chrono_literals;

namespace tunewright::testing {
namespace {

class WindowCoordinationTest : public ControllerTest {
protected:
  WindowCoordinationTest() {
    window->minimum = WindowPlacement::minimumSize;
    makeController();
    // Stands in for a search by title. Clearing lookupFinds makes it fail while the window itself
    // still exists.
    controller->setWindowLookup([this](std::string_view title) -> std::shared_ptr<Window> {
      return lookupFinds && title == "Tunewright" ? window : nullptr;
    });
  }
  void saveFrame(WindowSettings frame) {
    change([&](AppConfig& config) { config.window = frame; });
  }
  void configure() {
    controller->configureWindow(window, screens);
    // One period lets the mode manager's first check see the window, so a normal frame is on
    // record before a test iconifies it.
    queue.advance(WindowModeManager::checkPeriod);
  }

  std::shared_ptr<FakeWindow> window = std::make_shared<FakeWindow>();
  FakeScreens screens;
  bool lookupFinds = true;
};

TEST_F(WindowCoordinationTest, ASavedFrameOnScreenIsApplied) {
  saveFrame({40, 50, 380, 620});
  configure();
  EXPECT_EQ(window->currentFrame, (Rect{40, 50, 380, 620}));
  EXPECT_EQ(window->centerCalls, 0);
  EXPECT_GE(window->floatingLevelCalls, 1);
  EXPECT_TRUE(window->frontmost);
  EXPECT_EQ(store->config().window, (WindowSettings{40, 50, 380, 620})) << "a reachable frame is not rewritten";
}

TEST_F(WindowCoordinationTest, NoSavedFrameCentresTheWindow) {
  // A position of -1, -1 counts as no saved position even though the size is usable.
  saveFrame({-1, -1, 461, 592});
  configure();
  EXPECT_EQ(window->centerCalls, 1);
  EXPECT_EQ(window->currentFrame.origin(), window->centeredOrigin);
}

TEST_F(WindowCoordinationTest, AFrameOnADetachedMonitorIsCentredAndTheNewFrameSaved) {
  saveFrame({2500, 100, 420, 620});
  configure();
  EXPECT_EQ(window->centerCalls, 1);
  // Centring replaces the unreachable origin, while the size of 420 x 620 is kept.
  EXPECT_EQ(store->config().window, (WindowSettings{772, 292, 420, 620}));
}

TEST_F(WindowCoordinationTest, CompactModeIsAnnouncedAndDropsTheMinimumSizeWhileItLasts) {
  configure();
  window->iconified = true;
  // The check announces compact mode and lifts the minimum at once. The shrink to 82 follows after
  // reshapeDelay, so the minimum is already gone by then.
  queue.advance(WindowModeManager::checkPeriod);
  EXPECT_EQ(sink->last(AppEvents::compactMode), true);
  EXPECT_EQ(window->minimum, (Size{0, 0}));
  queue.advance(WindowModeManager::reshapeDelay);
  EXPECT_EQ(window->currentFrame.width, 82);

  controller->windowMode().restore();
  // restore() queues its work, and advancing by zero runs what is due without moving time.
  queue.advance(0ms);
  EXPECT_EQ(sink->last(AppEvents::compactMode), false);
  EXPECT_EQ(sink->count(AppEvents::compactMode), 2u);
  EXPECT_EQ(window->minimum, WindowPlacement::minimumSize);
}

TEST_F(WindowCoordinationTest, ClosingSavesTheNormalFrameAlsoWhileCompactAndStopsTheWatcher) {
  saveFrame({100, 200, 376, 495});
  configure();
  controller->startNowPlayingWatcher();
  window->currentFrame = {120, 220, 400, 500};
  // This check must come before the window is iconified, otherwise the older frame at (100, 200)
  // would be the one on record.
  queue.advance(WindowModeManager::checkPeriod);
  window->iconified = true;
  queue.advance(WindowModeManager::checkPeriod + WindowModeManager::reshapeDelay);
  ASSERT_EQ(window->currentFrame.width, 82);

  controller->shutdown(*window);
  EXPECT_EQ(store->config().window, (WindowSettings{120, 220, 400, 500}));
  EXPECT_FALSE(controller->isWatching());
  // With the watcher stopped, letting a second pass must not bring the bubble's overlay back.
  queue.advance(1s);
  EXPECT_EQ(window->overlay, nullptr);
}

TEST_F(WindowCoordinationTest, ClosingWhileNormalSavesTheTruncatedFrame) {
  configure();
  // Fractions are cut off, not rounded: 10.8 becomes 10 and 401.9 becomes 401.
  window->currentFrame = {10.8, 20.2, 401.9, 502.5};
  controller->shutdown(*window);
  EXPECT_EQ(store->config().window, (WindowSettings{10, 20, 401, 502}));
}

TEST_F(WindowCoordinationTest, MinimizeIconifiesOnlyTheWindowFoundByItsTitle) {
  configure();
  lookupFinds = false;
  controller->minimize();
  EXPECT_FALSE(window->iconified) << "the main window alone is not enough";
  lookupFinds = true;
  controller->minimize();
  EXPECT_TRUE(window->iconified);
}

TEST_F(WindowCoordinationTest, BringToFrontShowsAHiddenWindowAndFallsBackToTheTitle) {
  configure();
  window->visible = false;
  window->frontmost = false;
  window->calls.clear();
  controller->bringToFront();
  EXPECT_EQ(window->calls, (std::vector<std::string>{"raise", "show"}));

  // Configuring a second window makes it the main one. The reset below ends it only because the
  // controller does not keep it alive.
  auto other = std::make_shared<FakeWindow>();
  controller->configureWindow(other, screens);
  other.reset(); // the main window is gone: the window titled "Tunewright" is used
  window->calls.clear();
  controller->bringToFront();
  EXPECT_EQ(window->calls, std::vector<std::string>{"show"});
  // With neither a main window nor a title match, the call does nothing.
  lookupFinds = false;
  window->calls.clear();
  controller->bringToFront();
  EXPECT_TRUE(window->calls.empty());
}

} // namespace
} // namespace tunewright::testing
