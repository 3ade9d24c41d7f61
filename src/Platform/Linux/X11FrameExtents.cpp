/*
 * Finds how much a window manager's frame adds to a window by reading a property of that window
 * through Xlib. A property already there is used at once; otherwise the window manager is asked to
 * set it, and the same read is repeated until a value appears or the time runs out. The calling
 * thread is blocked during that wait.
 */
#include "Platform/Linux/X11FrameExtents.h"

#include <gdk/gdkx.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <optional>
#include <thread>

namespace tunewright::linux_desktop {

namespace {

/// A window manager that offers the request answers at once; this only bounds
/// a start against one that does not.
constexpr auto answerLimit = std::chrono::milliseconds(200);
constexpr auto answerPoll = std::chrono::milliseconds(5);

std::optional<Size> readExtents(GdkWindow* window) {
  GdkDisplay* display = gdk_window_get_display(window);
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  // A window destroyed in the meantime raises an X error, which outside a trap would end the
  // process through GDK's handler. The pop stands first in the || below, so it runs whatever the
  // status is.
  gdk_x11_display_error_trap_push(display);
  const int status = XGetWindowProperty(xdisplay, GDK_WINDOW_XID(window),
                                        gdk_x11_get_xatom_by_name_for_display(display, "_NET_FRAME_EXTENTS"), 0, 4,
                                        False, XA_CARDINAL, &type, &format, &count, &remaining, &data);
  const bool failed = gdk_x11_display_error_trap_pop(display) != 0 || status != Success;
  std::optional<Size> extents;
  if (!failed && type == XA_CARDINAL && format == 32 && count == 4 && data) {
    // Format 32 arrives as longs: left, right, top, bottom.
    const auto* sides = reinterpret_cast<const long*>(data);
    // Sides of 2, 2, 30 and 2 give a Size of 4 by 32.
    extents = Size{double(sides[0] + sides[1]), double(sides[2] + sides[3])};
  }
  if (data) XFree(data);
  return extents;
}

void requestExtents(GdkWindow* window) {
  GdkDisplay* display = gdk_window_get_display(window);
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  XEvent request{};
  request.xclient.type = ClientMessage;
  // This field names the window being asked about; the event itself is sent to the root window,
  // where the window manager listens.
  request.xclient.window = GDK_WINDOW_XID(window);
  request.xclient.message_type = gdk_x11_get_xatom_by_name_for_display(display, "_NET_REQUEST_FRAME_EXTENTS");
  request.xclient.format = 32;
  XSendEvent(xdisplay, GDK_WINDOW_XID(gdk_screen_get_root_window(gdk_window_get_screen(window))), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &request);
  XFlush(xdisplay);
}

} // namespace

Size frameExtents(GdkWindow* window) {
  if (!window || !GDK_IS_X11_WINDOW(window)) return {};
  if (auto known = readExtents(window)) return *known;
  if (!gdk_x11_screen_supports_net_wm_hint(gdk_window_get_screen(window),
                                           gdk_atom_intern_static_string("_NET_REQUEST_FRAME_EXTENTS")))
    return {};
  requestExtents(window);
  const auto giveUp = std::chrono::steady_clock::now() + answerLimit;
  while (std::chrono::steady_clock::now() < giveUp) {
    // A frame with zero borders is an answer too: the optional then holds a value and ends the
    // wait.
    if (auto answered = readExtents(window)) return *answered;
    std::this_thread::sleep_for(answerPoll);
  }
  return {};
}

} // namespace tunewright::linux_desktop
