/*
 * Puts a real X11 window on the display from a separate helper process, so that a test can look
 * for it by process id or window id. The name goes to the helper as hex text, and the helper
 * answers with one line that carries the window id. A test checks ready() before it uses that id,
 * and calls the display macro in its own body, because GTEST_SKIP returns from the function it
 * stands in.
 */
#pragma once

#include "support/BackgroundProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace tunewright::testing {

/// Skips the test when there is no X display (outside with-test-session.sh).
#define TW_REQUIRE_DISPLAY()                                                                                           \
  do {                                                                                                                 \
    const char* display = std::getenv("DISPLAY");                                                                      \
    if (!display || !*display) GTEST_SKIP() << "needs an X display (run inside scripts/with-test-session.sh)";         \
  } while (0)

// Gives two lowercase digits per byte, high half first, so 0xff becomes "ff". The unsigned loop
// variable keeps bytes above 127 from turning into negative indexes.
inline std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

/// A bare X11 window (helpers/x11_test_window.cpp) with the given name bytes
/// and WM_CLASS, listed by the window manager once constructed.
class TestWindow {
public:
  TestWindow(const std::string& name, const std::string& instance, const std::string& className, bool withPid = true)
      : process_(TW_X11_TEST_WINDOW, withPid ? std::vector<std::string>{hex(name), instance, className}
                                             : std::vector<std::string>{hex(name), instance, className, "--no-pid"}) {
    std::string line = process_.readLine(std::chrono::seconds(20));
    // The id is what follows the six characters of "ready ". With another line or none in time,
    // window_ stays empty and ready() is false.
    if (line.rfind("ready ", 0) == 0) window_ = line.substr(6);
  }
  bool ready() const { return !window_.empty(); }
  const std::string& windowId() const { return window_; }
  int32_t pid() const { return process_.pid(); }

private:
  BackgroundProcess process_;
  std::string window_;
};

} // namespace tunewright::testing
