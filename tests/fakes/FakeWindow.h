#pragma once

#include "Platform/Screens.h"
#include "Platform/Window.h"

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace tunewright {

/// Readable rectangles in test failures.
inline void PrintTo(const Rect& r, std::ostream* os) {
  *os << "(" << r.x << ", " << r.y << ", " << r.width << " x " << r.height << ")";
}

} // namespace tunewright

namespace tunewright::testing {

/// A window that keeps its state in plain fields and logs the calls that change
/// its look, in order. setFrame keeps the size within the minimum and maximum
/// size like a real window manager (a zero maximum means none).
class FakeWindow : public Window {
public:
  std::string windowTitle = "Tunewright";
  bool visible = true;
  bool iconified = false;
  Rect currentFrame{100, 200, 376, 495};
  Size minimum;
  Size maximum;
  Size decorations; ///< what a window manager's frame adds
  bool borderless = false;
  bool transparent = false;
  bool frontmost = false;
  int floatingLevelCalls = 0;
  int chromeCalls = 0;
  int centerCalls = 0;
  /// Where center() puts the window's origin.
  Point centeredOrigin{772, 292};
  std::shared_ptr<PointerReceiver> overlay;
  std::vector<std::string> calls;

  std::string title() const override { return windowTitle; }
  bool isVisible() const override { return visible; }
  bool isIconified() const override { return iconified; }
  Rect frame() const override { return currentFrame; }
  void setFrame(Rect frame) override {
    frame.width = std::max(frame.width, minimum.width);
    frame.height = std::max(frame.height, minimum.height);
    if (maximum.width > 0) frame.width = std::min(frame.width, maximum.width);
    if (maximum.height > 0) frame.height = std::min(frame.height, maximum.height);
    currentFrame = frame;
    calls.push_back("setFrame");
  }
  void center() override {
    ++centerCalls;
    currentFrame.x = centeredOrigin.x;
    currentFrame.y = centeredOrigin.y;
    calls.push_back("center");
  }
  Size decorationSize() const override { return decorations; }
  Size minSize() const override { return minimum; }
  void setMinSize(Size size) override { minimum = size; }
  void setMaxSize(Size size) override { maximum = size; }
  void iconify() override {
    iconified = true;
    calls.push_back("iconify");
  }
  void deiconify() override {
    iconified = false;
    calls.push_back("deiconify");
  }
  void applyFloatingLevel() override { ++floatingLevelCalls; }
  void show() override {
    ++floatingLevelCalls;
    visible = true;
    frontmost = true;
    calls.push_back("show");
    applyStandardChrome();
  }
  void raise() override {
    ++floatingLevelCalls;
    visible = true;
    frontmost = true;
    calls.push_back("raise");
  }
  void setBorderless(bool on) override {
    borderless = on;
    calls.push_back(on ? "borderless" : "decorated");
  }
  void setTransparent(bool on) override { transparent = on; }
  void applyStandardChrome() override { ++chromeCalls; }
  void installOverlay(std::shared_ptr<PointerReceiver> receiver) override {
    overlay = std::move(receiver);
    calls.push_back("installOverlay");
  }
  void removeOverlay() override {
    overlay.reset();
    calls.push_back("removeOverlay");
  }
};

/// Monitors whose work areas a test sets.
class FakeScreens : public Screens {
public:
  std::vector<Rect> areas{{0, 0, 1920, 1080}};
  std::vector<Rect> visibleFrames() const override { return areas; }
};

} // namespace tunewright::testing
