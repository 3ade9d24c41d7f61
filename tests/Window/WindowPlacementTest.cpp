/*
 * Checks how WindowPlacement sizes, places and rescues a window, with FakeWindow and FakeScreens
 * standing in for a desktop. The pure helpers are run over tables of rectangles, while
 * applySavedWindowFrame and ensureWindowIsVisible act on a fake window whose final frame and count
 * of center() calls are then compared. Many expected numbers come from the fakes' defaults: one
 * work area of 1920 x 1080 and a centred origin of 772, 292. The tests that save also use a
 * ConfigStore in a temporary folder.
 */
#include "Services/Window/WindowPlacement.h"

#include "Services/Settings/ConfigStore.h"
#include "fakes/FakeWindow.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>

namespace tunewright {

namespace {

using testing::FakeScreens;
using testing::FakeWindow;

TEST(WindowPlacement, ContentSizeIsTheSavedSizeButNeverBelowTheMinimum) {
  // Width and height are raised separately: 300 x 400 gains in both, while 380 x 100 keeps its
  // width and gets 495 only as height.
  EXPECT_EQ(WindowPlacement::contentSize({0, 0, 300, 400}), (Size{376, 495}));
  EXPECT_EQ(WindowPlacement::contentSize({0, 0, 420, 620}), (Size{420, 620}));
  EXPECT_EQ(WindowPlacement::contentSize({-1, -1, 380, 100}), (Size{380, 495}));
}

TEST(WindowPlacement, SavedFrameIsAppliedAtLeastAtTheMinimumSizeAndANegativeOriginCentres) {
  struct Case {
    WindowSettings saved;
    bool centred;
    Rect expected;
  } cases[] = {
      {{-1, -1, 500, 600}, true, {772, 292, 376, 495}}, {{30, -1, 500, 600}, true, {772, 292, 376, 495}},
      {{30, 40, 500, 600}, false, {30, 40, 500, 600}},  {{30, 40, 200, 600}, false, {30, 40, 376, 600}},
      {{0, 0, 376, 100}, false, {0, 0, 376, 495}},
  };
  for (const Case& c : cases) {
    FakeWindow window;
    FakeScreens screens;
    window.minimum = {376, 495};
    // The centred rows expect this size unchanged, so a negative origin must leave the saved 500 x
    // 600 unused here. One negative coordinate is enough, as the row with 30, -1 shows.
    window.currentFrame = {772, 292, 376, 495};
    WindowPlacement::applySavedWindowFrame(c.saved, window, screens);
    EXPECT_EQ(window.centerCalls, c.centred ? 1 : 0) << c.saved.x << "," << c.saved.y;
    EXPECT_EQ(window.currentFrame, c.expected) << c.saved.x << "," << c.saved.y;
  }
}

TEST(WindowPlacement, AFrameTooLargeForItsMonitorIsFittedToItsWorkAreaAndOneThatFitsIsKept) {
  // A laptop's work area below a 28-pixel panel, and a larger monitor to its right.
  const std::vector<Rect> monitors{{0, 28, 1280, 772}, {1280, 0, 2560, 1440}};
  // These are added to the content size before comparing with a work area. The largest content is
  // therefore 1280 - 2 by 772 - 25 = 1278 x 747 on the laptop, and 2558 x 1415 on the larger
  // monitor.
  const Size frame{2, 25}; // borders and title bar
  const Size minimum{376, 495};
  struct Case {
    const char* what;
    Rect saved;
    Rect fitted;
  } cases[] = {
      {"fits: kept", {100, 100, 600, 600}, {100, 100, 600, 600}},
      {"fits exactly with its frame", {0, 28, 1278, 747}, {0, 28, 1278, 747}},
      {"fits but partly off the monitor: left to the reachability test", {1000, 500, 600, 600}, {1000, 500, 600, 600}},
      {"too large for the laptop: shrunk and moved into its work area", {50, 100, 1600, 1000}, {0, 28, 1278, 747}},
      {"one pixel too wide with its frame", {0, 28, 1279, 600}, {0, 28, 1278, 600}},
      {"too tall only: the width stays", {200, 300, 600, 900}, {200, 28, 600, 747}},
      {"too large on the larger monitor: fitted there", {1500, 100, 5000, 5000}, {1280, 0, 2558, 1415}},
      {"5000 x 5000 at the origin lands on the larger monitor", {0, 0, 5000, 5000}, {1280, 0, 2558, 1415}},
      {"on no monitor: shrunk to the smallest, left where it is", {9000, 9000, 5000, 5000}, {9000, 9000, 1278, 747}},
  };
  // The frame at 50, 100 covers 1230 x 700 of the laptop but 370 x 1000 of its neighbour, so the
  // laptop's limits apply. The 5000 x 5000 frame at the origin covers more of the larger monitor
  // and goes there.
  for (const Case& c : cases)
    EXPECT_EQ(WindowPlacement::fitToWorkArea(c.saved, frame, minimum, monitors), c.fitted) << c.what;

  EXPECT_EQ(WindowPlacement::fitToWorkArea({100, 100, 5000, 5000}, frame, minimum, {}), (Rect{100, 100, 5000, 5000}))
      << "no monitor: nothing to fit to";
  EXPECT_EQ(WindowPlacement::fitToWorkArea({50, 60, 800, 800}, frame, minimum, {{0, 0, 320, 480}}),
            (Rect{0, 0, 376, 495}))
      << "a monitor below the minimum size: the minimum, at the work area's corner";
}

TEST(WindowPlacement, ASavedFrameTooLargeOpensInsideTheWorkAreaAndACentredOneStaysCentred) {
  FakeScreens screens; // 1920 x 1080
  FakeWindow window;
  window.minimum = {376, 495};
  window.decorations = {2, 25};
  WindowPlacement::applySavedWindowFrame({100, 100, 5000, 5000}, window, screens);
  // The decorations leave 1920 - 2 by 1080 - 25 for the content. Filling the work area forces the
  // origin from 100, 100 to 0, 0.
  EXPECT_EQ(window.currentFrame, (Rect{0, 0, 1918, 1055}));
  EXPECT_EQ(window.centerCalls, 0);

  FakeWindow unsaved;
  unsaved.minimum = {376, 495};
  unsaved.currentFrame = {0, 0, 5000, 5000}; // the default size from a saved size with no saved place
  // The fake does not compute a centre, so the test supplies it for the oversized window: (1920 -
  // 5000) / 2 = -1540 and (1080 - 5000) / 2 = -1960.
  unsaved.centeredOrigin = {-1540, -1960};
  WindowPlacement::applySavedWindowFrame({-1, -1, 5000, 5000}, unsaved, screens);
  // An origin that centres 5000 x 5000 is wrong for the shrunken window, hence the second call.
  // This window has no decorations set, so it may fill the full 1920 x 1080.
  EXPECT_EQ(unsaved.centerCalls, 2) << "centred again once it fits";
  EXPECT_EQ(unsaved.currentFrame.width, 1920);
  EXPECT_EQ(unsaved.currentFrame.height, 1080);
}

TEST(WindowPlacement, AWindowIsReachableWithAtLeast120By120OnOneMonitor) {
  const std::vector<Rect> twoMonitors{{0, 0, 1920, 1050}, {1920, 0, 1280, 1024}};
  struct Case {
    Rect frame;
    bool reachable;
  } cases[] = {
      {{100, 100, 376, 495}, true},    {{1800, 100, 376, 495}, true},   // 120 wide on the first monitor
      {{1801, 100, 238, 495}, false},                                   // 119 on the first, 119 on the second
      {{1801, 100, 239, 495}, true},                                    // 120 on the second
      {{100, 930, 376, 495}, true},                                     // exactly 120 high above the panel
      {{100, 931, 376, 495}, false},   {{5000, 3000, 376, 495}, false}, // a monitor that was detached
      {{-300, -400, 376, 495}, false},
  };
  // Overlaps on two monitors are not added up: at x 1801 a width of 238 gives 1920 - 1801 = 119 on
  // the first and 2039 - 1920 = 119 on the second, which fails. The last row shows 76 x 95, too
  // little both ways.
  for (const Case& c : cases)
    EXPECT_EQ(WindowPlacement::isReachable(c.frame, twoMonitors), c.reachable) << ::testing::PrintToString(c.frame);
  EXPECT_FALSE(WindowPlacement::isReachable({0, 0, 376, 495}, {}));
}

// Gives each test its own settings folder. Members are built in declaration order, so home must
// stay above store, whose initialiser reads its path.
class EnsureVisibleTest : public ::testing::Test {
protected:
  tunewright::testing::TempDir home;
  ConfigStore store{home.path()};
  FakeWindow window;
  FakeScreens screens;
};

TEST_F(EnsureVisibleTest, AnUnreachableWindowIsCentredAndItsNewFrameSaved) {
  // x 4000.7 lies beyond the 1920-pixel work area. The fractional width checks the conversion to
  // saved settings, where 420.5 becomes 420.
  window.currentFrame = {4000.7, 100, 420.5, 620};
  WindowPlacement::ensureWindowIsVisible(window, screens, store);
  EXPECT_EQ(window.centerCalls, 1);
  EXPECT_EQ(store.config().window, (WindowSettings{772, 292, 420, 620}));
  // A second store on the same folder proves that the frame reached the disk and not just the
  // first store's memory.
  ConfigStore reread{home.path()};
  EXPECT_EQ(reread.config().window, (WindowSettings{772, 292, 420, 620}));
}

TEST_F(EnsureVisibleTest, AReachableWindowIsLeftAloneAndNothingSaved) {
  window.currentFrame = {10, 10, 376, 495};
  WindowPlacement::ensureWindowIsVisible(window, screens, store);
  EXPECT_EQ(window.centerCalls, 0);
  // The file does not exist before a first save, so its absence shows that none took place.
  EXPECT_FALSE(std::filesystem::exists(store.path()));
}

TEST_F(EnsureVisibleTest, WithoutAnyMonitorTheWindowIsCentredAndAFailedSaveIgnored) {
  screens.areas.clear();
  // A regular file in the folder's place makes the save fail even for a user whom permissions
  // would not stop.
  std::filesystem::remove_all(store.path().parent_path());
  tunewright::testing::writeFile(store.path().parent_path(), "a file where the folder was");
  EXPECT_NO_THROW(WindowPlacement::ensureWindowIsVisible(window, screens, store));
  EXPECT_EQ(window.centerCalls, 1);
}

// The expected values fit the button's right edge plus 6, rounded up, with 48 as the floor: 52 + 6
// = 58, while 30 + 6 = 36 is raised to 48. Without a button the inset is 54.
TEST(WindowPlacement, TitlebarInsetFollowsTheMinimiseButton) {
  EXPECT_EQ(WindowPlacement::titlebarInset(Rect{32, 6, 20, 16}), 58);   // right edge 52
  EXPECT_EQ(WindowPlacement::titlebarInset(Rect{10, 6, 20, 16}), 48);   // right edge 30
  EXPECT_EQ(WindowPlacement::titlebarInset(Rect{30, 6, 20.2, 16}), 57); // 56.2 rounded up
  EXPECT_EQ(WindowPlacement::titlebarInset(std::nullopt), 54);
  EXPECT_EQ(WindowPlacement::titlebarInsetScript(58),
            "document.documentElement.style.setProperty('--macos-titlebar-inset', '58.0px');");
}

} // namespace
} // namespace tunewright
