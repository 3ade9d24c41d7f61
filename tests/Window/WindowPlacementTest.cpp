#include "Services/WindowPlacement.h"

#include "Services/ConfigStore.h"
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
    window.minimum = {376, 495};
    window.currentFrame = {772, 292, 376, 495};
    WindowPlacement::applySavedWindowFrame(c.saved, window);
    EXPECT_EQ(window.centerCalls, c.centred ? 1 : 0) << c.saved.x << "," << c.saved.y;
    EXPECT_EQ(window.currentFrame, c.expected) << c.saved.x << "," << c.saved.y;
  }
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
  for (const Case& c : cases)
    EXPECT_EQ(WindowPlacement::isReachable(c.frame, twoMonitors), c.reachable) << ::testing::PrintToString(c.frame);
  EXPECT_FALSE(WindowPlacement::isReachable({0, 0, 376, 495}, {}));
}

class EnsureVisibleTest : public ::testing::Test {
protected:
  tunewright::testing::TempDir home;
  ConfigStore store{home.path()};
  FakeWindow window;
  FakeScreens screens;
};

TEST_F(EnsureVisibleTest, AnUnreachableWindowIsCentredAndItsNewFrameSaved) {
  window.currentFrame = {4000.7, 100, 420.5, 620};
  WindowPlacement::ensureWindowIsVisible(window, screens, store);
  EXPECT_EQ(window.centerCalls, 1);
  EXPECT_EQ(store.config().window, (WindowSettings{772, 292, 420, 620}));
  ConfigStore reread{home.path()};
  EXPECT_EQ(reread.config().window, (WindowSettings{772, 292, 420, 620}));
}

TEST_F(EnsureVisibleTest, AReachableWindowIsLeftAloneAndNothingSaved) {
  window.currentFrame = {10, 10, 376, 495};
  WindowPlacement::ensureWindowIsVisible(window, screens, store);
  EXPECT_EQ(window.centerCalls, 0);
  EXPECT_FALSE(std::filesystem::exists(store.path()));
}

TEST_F(EnsureVisibleTest, WithoutAnyMonitorTheWindowIsCentredAndAFailedSaveIgnored) {
  screens.areas.clear();
  std::filesystem::remove_all(store.path().parent_path());
  tunewright::testing::writeFile(store.path().parent_path(), "a file where the folder was");
  EXPECT_NO_THROW(WindowPlacement::ensureWindowIsVisible(window, screens, store));
  EXPECT_EQ(window.centerCalls, 1);
}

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
