/*
 * Checks the switch between a full window and a small draggable bubble. The manager polls the
 * window once per check period: a normal window has its frame recorded, an iconified one is
 * announced as compact and reshaped after a delay. Mouse input on the overlay then moves the
 * bubble or restores the recorded frame. Everything runs on a manual queue, so a test sees a
 * change only after advancing time by the right amount.
 */
#include "Services/Window/WindowModeManager.h"

#include "Platform/ManualMainQueue.h"
#include "fakes/FakeWindow.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace tunewright {

namespace {

using testing::FakeWindow;

class WindowModeManagerTest : public ::testing::Test {
protected:
  void SetUp() override {
    manager->start(window, [this](bool compact) {
      announced.push_back(compact);
      // What the window looked like when the page was told.
      shapeWhenAnnounced.push_back(window->borderless);
    });
    // start() queues its work, so this advance both runs it and reaches the first check.
    queue.advance(WindowModeManager::checkPeriod); // the first check records the frame
  }

  /// Iconifies the window and lets the check and the deferred reshape run.
  void minimiseAndSettle() {
    // The flag alone changes nothing; the check has to notice it, and the reshape then waits for
    // its own delay. Both spans are advanced in one step.
    window->iconified = true;
    queue.advance(WindowModeManager::checkPeriod + WindowModeManager::reshapeDelay);
  }
  // The overlay exists only while the window is compact, so these three helpers need
  // minimiseAndSettle first.
  void press(Point at) { window->overlay->mouseDown(at); }
  void drag(Point to) { window->overlay->mouseDragged(to); }
  void release(Point at) {
    window->overlay->mouseUp(at);
    // A click's restore is queued by the mouse-up and not run inside it.
    queue.advance(0ms);
  }

  // Declared before the manager, which is built on it, so the queue is also destroyed after the
  // manager.
  ManualMainQueue queue;
  std::shared_ptr<FakeWindow> window = std::make_shared<FakeWindow>();
  std::shared_ptr<WindowModeManager> manager = std::make_shared<WindowModeManager>(queue);
  std::vector<bool> announced;
  std::vector<bool> shapeWhenAnnounced;
};

TEST_F(WindowModeManagerTest, IconifiedWindowBecomesTheBubbleAtTheBottomRightCornerOfItsLastFrame) {
  window->iconified = true;
  queue.advance(WindowModeManager::checkPeriod);
  ASSERT_EQ(announced, std::vector<bool>{true});
  EXPECT_EQ(shapeWhenAnnounced, std::vector<bool>{false}) << "the page is told before the reshape";
  EXPECT_EQ(window->currentFrame, (Rect{100, 200, 376, 495}));

  // Checks during the delay see the flag and do not enter a second time.
  queue.advance(WindowModeManager::reshapeDelay - 1ms);
  EXPECT_TRUE(window->iconified);
  EXPECT_EQ(announced.size(), 1u);

  // The last millisecond completes the delay, which pins the reshape to exactly that moment.
  queue.advance(1ms);
  EXPECT_FALSE(window->iconified);
  // Right edge 100 + 376 - 82 = 394, bottom edge 200 + 495 - 82 = 613.
  EXPECT_EQ(window->currentFrame, (Rect{394, 613, 82, 82}));
  EXPECT_TRUE(window->borderless);
  EXPECT_TRUE(window->transparent);
  EXPECT_NE(window->overlay, nullptr);
  EXPECT_EQ(announced.size(), 1u);
}

TEST_F(WindowModeManagerTest, TheLatestNormalFrameIsTheOneTheBubbleLeavesBehind) {
  queue.advance(300ms);
  window->currentFrame = {40, 60, 420, 620}; // moved and resized by the user
  queue.advance(WindowModeManager::checkPeriod);
  minimiseAndSettle();
  // Computed from the moved frame: 40 + 420 - 82 = 378 and 60 + 620 - 82 = 598.
  EXPECT_EQ(window->currentFrame, (Rect{378, 598, 82, 82}));
  EXPECT_EQ(manager->savedBoundsIfCompact(), (WindowSettings{40, 60, 420, 620}));
}

TEST_F(WindowModeManagerTest, AClickWithoutDragRestoresTheFullWindow) {
  minimiseAndSettle();
  // Press and release at the same point with no drag between them count as a click.
  press({420, 650});
  release({420, 650});

  EXPECT_EQ(window->currentFrame, (Rect{100, 200, 376, 495}));
  EXPECT_FALSE(window->borderless);
  EXPECT_FALSE(window->transparent);
  EXPECT_GE(window->chromeCalls, 1);
  EXPECT_EQ(window->overlay, nullptr);
  EXPECT_EQ(announced, (std::vector<bool>{true, false}));
  EXPECT_EQ(manager->savedBoundsIfCompact(), std::nullopt);
}

TEST_F(WindowModeManagerTest, ADragMovesTheBubbleAndTheNextBubbleAppearsWhereItWasLeft) {
  minimiseAndSettle();
  press({410, 630}); // 16, 17 inside the bubble at 394, 613
  drag({700, 300});
  drag({916, 67});
  // The grab offset is kept throughout the drag: 916 - 16 = 900 and 67 - 17 = 50.
  EXPECT_EQ(window->currentFrame, (Rect{900, 50, 82, 82}));
  release({916, 67});
  EXPECT_EQ(announced, std::vector<bool>{true}) << "a drag does not restore";
  EXPECT_EQ(window->currentFrame, (Rect{900, 50, 82, 82}));

  manager->restore();
  queue.advance(0ms);
  EXPECT_EQ(window->currentFrame, (Rect{100, 200, 376, 495}));
  queue.advance(300ms);
  minimiseAndSettle();
  // The place left by the drag takes precedence over the corner of the frame, which would give
  // (394, 613).
  EXPECT_EQ(window->currentFrame, (Rect{900, 50, 82, 82}));
}

TEST_F(WindowModeManagerTest, TheSmallestDragStillCountsAsADrag) {
  minimiseAndSettle();
  press({420, 650});
  // One unit is enough, as there is no tolerance. The bubble moves from 394 to 395, and the
  // release no longer restores.
  drag({421, 650});
  release({421, 650});
  EXPECT_EQ(window->currentFrame, (Rect{395, 613, 82, 82}));
  EXPECT_EQ(announced, std::vector<bool>{true});
  EXPECT_NE(window->overlay, nullptr);
}

TEST_F(WindowModeManagerTest, SavedBoundsAreTheTruncatedNormalFrameOnlyWhileCompact) {
  // Each value is cut down, so 376.99 is saved as 376 and not 377.
  window->currentFrame = {100.9, 200.5, 376.99, 495.2};
  queue.advance(WindowModeManager::checkPeriod);
  EXPECT_EQ(manager->savedBoundsIfCompact(), std::nullopt);
  minimiseAndSettle();
  EXPECT_EQ(manager->savedBoundsIfCompact(), (WindowSettings{100, 200, 376, 495}));
}

TEST_F(WindowModeManagerTest, RestoreWhileNormalChangesNothing) {
  // Drops the calls recorded during SetUp, so anything in the list at the end comes from
  // restore().
  window->calls.clear();
  manager->restore();
  queue.advance(1s);
  EXPECT_TRUE(announced.empty());
  EXPECT_TRUE(window->calls.empty());
}

TEST_F(WindowModeManagerTest, AHiddenWindowThatIsNotIconifiedIsLeftAlone) {
  window->visible = false;
  // Had a check recorded this frame, its corner would put the bubble at 0 + 10 - 82 = -72 on both
  // axes.
  window->currentFrame = {0, 0, 10, 10};
  queue.advance(1s);
  EXPECT_TRUE(announced.empty());
  window->visible = true;
  window->currentFrame = {100, 200, 376, 495};
  // No check runs between the frame being put back and the flag being set, so the bubble's place
  // must come from the frame recorded in SetUp.
  minimiseAndSettle();
  EXPECT_EQ(window->currentFrame, (Rect{394, 613, 82, 82})) << "the hidden frame was not recorded";
}

TEST_F(WindowModeManagerTest, AfterStopAnIconifiedWindowStaysIconified) {
  minimiseAndSettle();
  manager->stop();
  queue.advance(0ms);
  EXPECT_EQ(window->overlay, nullptr);
  // No timer may remain, or the polling would go on after the stop.
  EXPECT_EQ(queue.pendingTimers(), 0u);
  EXPECT_EQ(manager->savedBoundsIfCompact(), (WindowSettings{100, 200, 376, 495})) << "the flag is kept for the save";

  // A restore still works after stop() and announces the change. The iconified window that follows
  // stays as it is for two seconds, because nothing polls it any more.
  manager->restore();
  queue.advance(0ms);
  window->iconified = true;
  queue.advance(2s);
  EXPECT_TRUE(window->iconified);
  EXPECT_EQ(announced, (std::vector<bool>{true, false}));
}

TEST_F(WindowModeManagerTest, AWindowOrManagerThatGoesAwayEndsTheWorkQuietly) {
  window->iconified = true;
  queue.advance(WindowModeManager::checkPeriod);
  // The test holds the owning pointer, so the delayed reshape must cope with finding no window.
  // The compact announcement was already made and no second one follows.
  window.reset(); // gone during the reshape delay
  queue.advance(1s);
  EXPECT_EQ(announced, std::vector<bool>{true});

  ManualMainQueue other;
  auto target = std::make_shared<FakeWindow>();
  {
    // The manager dies at the end of this block, before the queue has run anything, so its queued
    // work must not rely on it being alive. An empty callback is passed because none is reached.
    auto shortLived = std::make_shared<WindowModeManager>(other);
    shortLived->start(target, {});
    shortLived->restore();
  }
  other.advance(1s); // queued start and restore find no manager
  EXPECT_EQ(other.pendingTimers(), 0u);
}

} // namespace
} // namespace tunewright
