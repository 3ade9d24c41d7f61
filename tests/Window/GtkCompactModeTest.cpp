// Compact mode on a real GTK window under the test session's X display and
// window manager: iconified by xdotool, clicked and dragged by xdotool.
#include "Platform/ChildProcess.h"
#include "Platform/Linux/GLibMainQueue.h"
#include "Platform/Linux/GtkWindowHost.h"
#include "Services/Window/WindowModeManager.h"
#include "Services/Window/WindowPlacement.h"
#include "fakes/FakeWindow.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include <X11/extensions/shape.h>
#include <gdk/gdkx.h> // last: X11 defines macros such as None

using namespace std::chrono_literals;

namespace tunewright::linux_desktop {
namespace {

/// What the X server says: the client area's origin and size.
Rect onScreen(GtkWindow* window) {
  GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window));
  // A widget has no GdkWindow until it is realized. The default Rect lets a polling caller try
  // again instead of dereferencing null.
  if (!gdkWindow) return {};
  int x = 0, y = 0;
  gdk_window_get_origin(gdkWindow, &x, &y);
  return {double(x), double(y), double(gdk_window_get_width(gdkWindow)), double(gdk_window_get_height(gdkWindow))};
}

/// The window's bounding shape as the X server holds it: whether it is cut at
/// all, and whether each point (window coordinates) lies inside.
struct XShape {
  bool cut = false;
  std::vector<XRectangle> rectangles;
  // An uncut window contains every point. Edges are half-open: a rectangle with x 0 and width 82
  // covers columns 0 to 81.
  bool contains(int x, int y) const {
    if (!cut) return true;
    for (const XRectangle& r : rectangles)
      if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) return true;
    return false;
  }
};

XShape shapeOf(GtkWindow* window) {
  GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window));
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(gdkWindow));
  const ::Window xid = GDK_WINDOW_XID(gdkWindow);
  XShape shape;
  Bool bounding = False, clip = False;
  int bx = 0, by = 0, cx = 0, cy = 0;
  unsigned bw = 0, bh = 0, cw = 0, ch = 0;
  // This asks the server directly, so the answer does not depend on what GTK believes it set. The
  // clip results are required by the call but ignored.
  XShapeQueryExtents(display, xid, &bounding, &bx, &by, &bw, &bh, &clip, &cx, &cy, &cw, &ch);
  shape.cut = bounding;
  if (!bounding) return shape;
  int count = 0, ordering = 0;
  XRectangle* rectangles = XShapeGetRectangles(display, xid, ShapeBounding, &count, &ordering);
  // Xlib allocated the list, so it is copied into the vector before XFree releases it.
  shape.rectangles.assign(rectangles, rectangles + count);
  XFree(rectangles);
  return shape;
}

// ASSERT_TRUE returns only from this helper: a failed command marks the test as failed, but the
// caller still runs its next step.
void xdotool(const std::vector<std::string>& arguments) {
  auto result = ChildProcess::run("/usr/bin/xdotool", arguments, {.timeout = 10s});
  ASSERT_TRUE(result.succeeded()) << result.standardError;
}

class GtkCompactModeTest : public ::testing::Test {
protected:
  void SetUp() override {
    setenv("NO_AT_BRIDGE", "1", 1); // no accessibility bridge: nothing here reads it
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display || !gtk_init_check(nullptr, nullptr))
      GTEST_SKIP() << "needs an X display (run inside scripts/with-test-session.sh)";
    window = std::make_shared<GtkWindowHost>();
    window->setTitle("Tunewright compact test");
    GtkWidget* label = gtk_label_new("content");
    gtk_widget_show(label);
    window->setContent(label);
    window->setMinSize({376, 495});
    window->setFrame({100, 200, 376, 495});
    window->show();
    // Showing the window is asynchronous, so the server's width is polled before the manager
    // starts.
    ASSERT_TRUE(iterateUntil([&] { return onScreen(window->gtkWindow()).width == 376; }, 5s));
    manager = std::make_shared<WindowModeManager>(queue);
    manager->start(window, [this](bool compact) {
      announced.push_back(compact);
      // The minimum of 376 by 495 would keep the window from shrinking to 82 by 82, so it is
      // lifted while compact and put back on restore.
      window->setMinSize(compact ? Size{0, 0} : Size{376, 495});
    });
    // Let the watch record the full frame the window manager gave.
    ASSERT_TRUE(iterateUntil([&] { return false; }, 300ms) || true);
    // Taken from the window, not from the requested frame, because the window manager may place it
    // elsewhere. The tests derive their expected positions from it.
    normal = window->frame();
  }
  void TearDown() override {
    // The manager goes before the window it was started with. The loop then drains pending events
    // so they do not reach the next test.
    manager.reset();
    window.reset();
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }

  // GTK handles events only while the main context is iterated, so waiting has to pump it. The
  // condition is tested before the deadline, then the pending events are drained and the thread
  // sleeps 5 ms.
  bool iterateUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= giveUp) return false;
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      g_usleep(5000);
    }
    return true;
  }
  std::string windowId() const {
    return std::to_string(GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(window->gtkWindow()))));
  }
  bool isBubbleAt(double x, double y) {
    const Rect now = onScreen(window->gtkWindow());
    return now == Rect{x, y, 82, 82} && !window->isIconified();
  }
  void iconify() { xdotool({"windowminimize", "--sync", windowId()}); }
  // The condition is never true, so this pumps events for the full 250 ms. Called before a check
  // that nothing changed, it gives a late, unwanted change time to show.
  void settle() {
    iterateUntil([] { return false; }, 250ms);
  }

  // Declared before the manager, so it is destroyed after it.
  GLibMainQueue queue;
  std::shared_ptr<GtkWindowHost> window;
  std::shared_ptr<WindowModeManager> manager;
  // Modes in the order announced, true for compact. Comparing the whole list also catches repeated
  // announcements.
  std::vector<bool> announced;
  Rect normal;
};

TEST_F(GtkCompactModeTest, IconifyGivesTheBubbleAClickRestoresADragMovesIt) {
  // The bubble shares the full frame's bottom right corner: a frame of 100, 200, 376, 495 puts it
  // at 394, 613.
  const double bubbleX = normal.right() - 82, bubbleY = normal.bottom() - 82;
  iconify();
  // The 500 ms limit checks speed and lets the test go on if missed; the 5 s assertion below
  // guards the steps that need a bubble.
  EXPECT_TRUE(iterateUntil([&] { return isBubbleAt(bubbleX, bubbleY); }, 500ms))
      << ::testing::PrintToString(onScreen(window->gtkWindow()));
  ASSERT_TRUE(iterateUntil([&] { return isBubbleAt(bubbleX, bubbleY); }, 5s));
  EXPECT_EQ(announced, std::vector<bool>{true});
  EXPECT_FALSE(gtk_window_get_decorated(window->gtkWindow()));

  // A drag moves the bubble and does not restore it.
  settle();
  // The grab point is 40, 40 inside the bubble, so releasing at 940, 90 must leave its origin at
  // 900, 50.
  xdotool({"mousemove", "--sync", std::to_string(int(bubbleX) + 40), std::to_string(int(bubbleY) + 40)});
  xdotool({"mousedown", "1"});
  xdotool({"mousemove", "--sync", "700", "300"});
  xdotool({"mousemove", "--sync", "940", "90"});
  // The pointer stays at 940, 90, still over the bubble, so the later click needs no move.
  xdotool({"mouseup", "1"});
  ASSERT_TRUE(iterateUntil([&] { return isBubbleAt(900, 50); }, 5s))
      << ::testing::PrintToString(onScreen(window->gtkWindow()));
  settle();
  EXPECT_EQ(announced, std::vector<bool>{true});

  // A click without movement restores the full frame.
  xdotool({"click", "1"});
  ASSERT_TRUE(iterateUntil([&] { return onScreen(window->gtkWindow()).width == normal.width; }, 5s));
  EXPECT_TRUE(iterateUntil([&] { return window->frame() == normal; }, 5s)) << ::testing::PrintToString(window->frame());
  EXPECT_TRUE(gtk_window_get_decorated(window->gtkWindow()));
  EXPECT_EQ(announced, (std::vector<bool>{true, false}));

  // The next bubble appears where the last one was left.
  settle();
  iconify();
  EXPECT_TRUE(iterateUntil([&] { return isBubbleAt(900, 50); }, 5s))
      << ::testing::PrintToString(onScreen(window->gtkWindow()));
  // Even while compact, the bounds to save are those of the full frame, not the bubble's.
  EXPECT_EQ(manager->savedBoundsIfCompact(), WindowPlacement::settingsOf(normal));
}

// Without a compositor the clear corners would be black: the bubble is cut to
// its circle, and the full window is whole again.
TEST_F(GtkCompactModeTest, WithoutACompositorTheBubbleIsCutToItsCircle) {
  if (gdk_screen_is_composited(gtk_widget_get_screen(GTK_WIDGET(window->gtkWindow()))))
    GTEST_SKIP() << "a compositor runs: the clear corners show what lies beneath";
  EXPECT_FALSE(shapeOf(window->gtkWindow()).cut);
  iconify();
  ASSERT_TRUE(iterateUntil([&] { return isBubbleAt(normal.right() - 82, normal.bottom() - 82); }, 5s));
  // Polled separately, since the shape may reach the server later than the new size.
  ASSERT_TRUE(iterateUntil([&] { return shapeOf(window->gtkWindow()).cut; }, 2s));
  const XShape bubble = shapeOf(window->gtkWindow());
  struct Point {
    int x, y;
    bool inside;
  };
  // The circle has radius 41 around the centre. Pixel 10, 10 lies about 43 from it and is outside;
  // 14, 14 lies about 37 away and is inside.
  for (const Point& p : {Point{41, 41, true}, Point{41, 1, true}, Point{1, 41, true}, Point{80, 41, true},
                         Point{41, 80, true}, Point{0, 0, false}, Point{81, 0, false}, Point{0, 81, false},
                         Point{81, 81, false}, Point{10, 10, false}, Point{14, 14, true}})
    EXPECT_EQ(bubble.contains(p.x, p.y), p.inside) << p.x << "," << p.y;

  settle();
  // Half of 82 back from each edge is the bubble's centre.
  xdotool({"mousemove", "--sync", std::to_string(int(normal.right()) - 41), std::to_string(int(normal.bottom()) - 41)});
  xdotool({"click", "1"});
  ASSERT_TRUE(iterateUntil([&] { return onScreen(window->gtkWindow()).width == normal.width; }, 5s));
  // A leftover shape would keep most of the restored window hidden.
  EXPECT_TRUE(iterateUntil([&] { return !shapeOf(window->gtkWindow()).cut; }, 2s));
}

} // namespace
} // namespace tunewright::linux_desktop
