#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

/// Watches the X server on a connection and thread of its own: calls
/// `onChange` when the list of top-level clients changes (`_NET_CLIENT_LIST`
/// on the root window) and when a Mixxx window's name changes (`_NET_WM_NAME`
/// or `WM_NAME` of a client whose WM_CLASS says Mixxx). Without a display it
/// does nothing. Stops and joins its thread on destruction.
namespace tunewright::linux_desktop {

class X11TitleWatch {
public:
  /// `display` empty: $DISPLAY.
  X11TitleWatch(std::string display, std::function<void()> onChange);
  ~X11TitleWatch();
  X11TitleWatch(const X11TitleWatch&) = delete;
  X11TitleWatch& operator=(const X11TitleWatch&) = delete;

  /// Whether a WM_CLASS (instance and class) names Mixxx.
  static bool isMixxx(const std::string& instance, const std::string& className);

private:
  void run();

  std::string display_;
  std::function<void()> onChange_;
  int stopPipe_[2] = {-1, -1};
  std::thread thread_;
};

} // namespace tunewright::linux_desktop
