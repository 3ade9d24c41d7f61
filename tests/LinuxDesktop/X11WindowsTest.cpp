/*
 * Checks the X11 window list and the title watch against a live display, with windows made by a
 * helper process. The list tests create a window, poll until it is listed under its process id or
 * name, and then compare what was read. The watch tests count callbacks while a window appears and
 * is renamed. Window manager work happens in its own time, so waits are loops with a limit rather
 * than single looks.
 */
#include "Platform/Linux/X11Clients.h"
#include "Platform/Linux/X11TitleWatch.h"
#include "Platform/Linux/X11WindowList.h"
#include "TestWindows.h"

#include "Platform/ChildProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <thread>

namespace tunewright {
namespace {

using linux_desktop::X11WindowList;
using testing::TestWindow;

// Takes one fresh listing and returns the first match, without waiting. Tests that expect a new
// window go through awaitWindow instead.
std::optional<WindowInfo> listedWindow(const std::function<bool(const WindowInfo&)>& matches) {
  for (auto& window : X11WindowList().onScreenWindows())
    if (matches(window)) return window;
  return std::nullopt;
}

// The window manager lists a new window in its own time; wait (bounded) for it.
std::optional<WindowInfo> awaitWindow(const std::function<bool(const WindowInfo&)>& matches) {
  // 200 tries with 50 ms between them give about ten seconds, plus the time the listings take.
  for (int i = 0; i < 200; ++i) {
    if (auto window = listedWindow(matches)) return window;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::nullopt;
}

// A window without an owner has an empty ownerPID, which never equals a pid, so such windows are
// passed over.
std::optional<WindowInfo> windowOf(int32_t pid) {
  return awaitWindow([pid](const WindowInfo& w) { return w.ownerPID == pid; });
}

TEST(X11WindowListTest, ListsAWindowWithItsProcessAndName) {
  TW_REQUIRE_DISPLAY();
  TestWindow window("Daft Punk - One More Time | Mixxx", "mixxx", "Mixxx");
  ASSERT_TRUE(window.ready());
  auto listed = windowOf(window.pid());
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->name, "Daft Punk - One More Time | Mixxx");
}

TEST(X11WindowListTest, InvalidUtf8InANameBecomesReplacementCharacters) {
  TW_REQUIRE_DISPLAY();
  // 0xff cannot occur in UTF-8, and 0xc3 starts a two-byte sequence that the following space
  // breaks off. Each of the two becomes its own U+FFFD, the bytes EF BF BD.
  TestWindow window("Bad \xff\xc3 Name | Mixxx", "mixxx", "Mixxx");
  ASSERT_TRUE(window.ready());
  auto listed = windowOf(window.pid());
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->name, "Bad \xEF\xBF\xBD\xEF\xBF\xBD Name | Mixxx");
}

TEST(X11WindowListTest, AWindowWithoutProcessIdHasNoOwner) {
  TW_REQUIRE_DISPLAY();
  // Without a process id the window can be found by name alone, so the test's own pid goes into
  // the name to keep it distinct.
  const std::string name = "no pid " + std::to_string(getpid());
  TestWindow window(name, "nopid", "NoPid", false);
  ASSERT_TRUE(window.ready());
  auto listed = awaitWindow([&](const WindowInfo& w) { return w.name == name; });
  ASSERT_TRUE(listed);
  EXPECT_FALSE(listed->ownerPID);
}

// Minimised (or on another workspace) a window is unmapped, and its title is
// still what Mixxx shows.
TEST(X11WindowListTest, AMinimizedWindowIsStillListedWithItsName) {
  TW_REQUIRE_DISPLAY();
  TestWindow window("Minimized - Track | Mixxx", "mixxx", "Mixxx");
  ASSERT_TRUE(window.ready());
  ASSERT_TRUE(windowOf(window.pid()));
  // The window manager unmaps it in its own time, and may miss a request that
  // comes while it is still taking the window in: ask again now and then.
  const int32_t pid = window.pid();
  // A client that is not in the list counts as not minimised, so a window that vanished cannot
  // pass for an unmapped one.
  auto unmapped = [pid] {
    for (const auto& client : linux_desktop::x11::topLevelClients())
      if (client.pid == pid) return !client.viewable;
    return false;
  };
  bool minimized = false;
  for (int i = 0; i < 200 && !minimized; ++i) {
    // Asks at i = 0, 20, 40 and so on, which is about once a second and at most ten times.
    if (i % 20 == 0)
      ChildProcess::run("/usr/bin/xdotool", {"windowminimize", window.windowId()},
                        {.timeout = std::chrono::seconds(10)});
    minimized = unmapped();
    if (!minimized) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(minimized);
  auto listed = listedWindow([pid](const WindowInfo& w) { return w.ownerPID == pid; });
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->name, "Minimized - Track | Mixxx");
}

// The display is passed in, so this test does not depend on DISPLAY and has no need to skip.
TEST(X11WindowListTest, NoDisplayMeansNoWindows) { EXPECT_TRUE(X11WindowList(":4242").onScreenWindows().empty()); }

} // namespace
} // namespace tunewright

namespace tunewright::testing {
namespace {

using namespace std::chrono_literals;

class X11TitleWatchTest : public ::testing::Test {
protected:
  // Reading the counter also clears it, so several callbacks before a poll count as one change and
  // the next call waits for a new one.
  bool changedWithin(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (changes.exchange(0) > 0) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  // Atomic because the callback adds to it while the test thread sits in changedWithin.
  std::atomic<int> changes{0};
};

TEST_F(X11TitleWatchTest, TellsOfANewWindowAndOfMixxxsTitles) {
  TW_REQUIRE_DISPLAY();
  linux_desktop::X11TitleWatch watch({}, [this] { ++changes; });
  std::this_thread::sleep_for(200ms); // the watch selects its events
  TestWindow mixxx("Mixxx", "mixxx", "Mixxx");
  ASSERT_TRUE(mixxx.ready());
  EXPECT_TRUE(changedWithin(3000ms)) << "the client list changed";
  // Drops callbacks still arriving from the window's creation, so that the next wait is about the
  // new title.
  changes = 0;
  // The single quotes keep the shell from taking the bar in the title as a pipe.
  ASSERT_EQ(std::system(("xdotool set_window --name 'Daft Punk - One More Time | Mixxx' " + mixxx.windowId()).c_str()),
            0);
  EXPECT_TRUE(changedWithin(3000ms)) << "Mixxx's title changed";
}

// Either the instance or the class is enough, and letter case does not matter. A near miss on both
// sides, "mixxxx" with "Mixx", is refused.
TEST(X11TitleWatch, KnowsMixxxByItsWindowClass) {
  EXPECT_TRUE(linux_desktop::X11TitleWatch::isMixxx("mixxx", "Mixxx"));
  EXPECT_TRUE(linux_desktop::X11TitleWatch::isMixxx("org.mixxx.mixxx", ""));
  EXPECT_TRUE(linux_desktop::X11TitleWatch::isMixxx("", "MIXXX"));
  EXPECT_FALSE(linux_desktop::X11TitleWatch::isMixxx("mixxxx", "Mixx"));
}

} // namespace
} // namespace tunewright::testing
