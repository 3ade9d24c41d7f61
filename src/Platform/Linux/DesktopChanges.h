#pragma once

#include <gdk/gdk.h>

#include <functional>

namespace tunewright::linux_desktop {

/// Tells its owner, on the GTK main thread, when the user switches workspace,
/// another window becomes active (EWMH `_NET_CURRENT_DESKTOP`,
/// `_NET_ACTIVE_WINDOW` on the root window) or the monitors change. Nothing is
/// told after destruction.
class DesktopChanges {
public:
  explicit DesktopChanges(std::function<void()> onChange);
  ~DesktopChanges();
  DesktopChanges(const DesktopChanges&) = delete;
  DesktopChanges& operator=(const DesktopChanges&) = delete;

private:
  static GdkFilterReturn filter(GdkXEvent* event, GdkEvent*, gpointer self);
  static void monitorsChanged(GdkScreen*, gpointer self);

  std::function<void()> onChange_;
  GdkWindow* root_ = nullptr;
  GdkScreen* screen_ = nullptr;
  unsigned long currentDesktop_ = 0;
  unsigned long activeWindow_ = 0;
};

} // namespace tunewright::linux_desktop
