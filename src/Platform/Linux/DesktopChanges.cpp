/*
 * Two GDK subscriptions feed one callback: a filter on the X11 root window picks out changes of
 * two properties, and the default screen's signal reports the monitors. Both carry a bare pointer
 * to the object, so the destructor withdraws them. On a display that is not X11 only the monitor
 * signal is in place.
 */
#include "Platform/Linux/DesktopChanges.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace tunewright::linux_desktop {

DesktopChanges::DesktopChanges(std::function<void()> onChange) : onChange_(std::move(onChange)) {
  screen_ = gdk_screen_get_default();
  if (screen_) g_signal_connect(screen_, "monitors-changed", G_CALLBACK(monitorsChanged), this);
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return;
  root_ = gdk_get_default_root_window();
  currentDesktop_ = gdk_x11_get_xatom_by_name_for_display(display, "_NET_CURRENT_DESKTOP");
  activeWindow_ = gdk_x11_get_xatom_by_name_for_display(display, "_NET_ACTIVE_WINDOW");
  // Added to the events already selected: setting the new mask alone would drop those GDK listens
  // for on the root window.
  gdk_window_set_events(root_, GdkEventMask(gdk_window_get_events(root_) | GDK_PROPERTY_CHANGE_MASK));
  gdk_window_add_filter(root_, filter, this);
}

DesktopChanges::~DesktopChanges() {
  if (root_) gdk_window_remove_filter(root_, filter, this);
  if (screen_) g_signal_handlers_disconnect_by_data(screen_, this);
}

GdkFilterReturn DesktopChanges::filter(GdkXEvent* event, GdkEvent*, gpointer self) {
  auto* changes = static_cast<DesktopChanges*>(self);
  const XEvent* x = static_cast<const XEvent*>(event);
  if (x->type != PropertyNotify) return GDK_FILTER_CONTINUE;
  const Atom atom = x->xproperty.atom;
  if (atom == changes->currentDesktop_ || atom == changes->activeWindow_) changes->onChange_();
  return GDK_FILTER_CONTINUE;
}

void DesktopChanges::monitorsChanged(GdkScreen*, gpointer self) { static_cast<DesktopChanges*>(self)->onChange_(); }

} // namespace tunewright::linux_desktop
