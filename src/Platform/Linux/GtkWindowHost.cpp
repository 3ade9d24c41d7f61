/*
 * Drives a GTK top-level window whose moves and resizes take effect later than they are asked for.
 * setFrame() records the wanted frame as pending; until a configure event of that size or a
 * timeout ends it, frame() answers with it and new size limits are held back. Changes of
 * transparency, size and compositor all lead to updateShape(), which decides whether the window
 * must be cut to an ellipse. Pointer events on the drag overlay are turned into calls on the
 * installed receiver. Everything shares the host's fields without locks, and the GTK callbacks
 * carry a raw pointer to the host, so they are disconnected before it goes.
 */
#include "Platform/Linux/GtkWindowHost.h"

#include "Platform/Linux/X11FrameExtents.h"

#include <gdk/gdkx.h>

#include <algorithm>
#include <cmath>

namespace tunewright::linux_desktop {

namespace {

/// How long a frame asked for is reported before the window manager's answer
/// is believed even when it differs (it may have clamped or refused it).
constexpr guint pendingFrameLimitMs = 500;

// The transparent rule names two classes and so outweighs the first one, whichever order they
// stand in.
constexpr const char* windowStyle = "window.tunewright-window { background-color: rgb(25, 25, 31); }\n"
                                    "window.tunewright-window.tunewright-clear { background-color: transparent; }\n"
                                    "eventbox.tunewright-drag-overlay { background-color: transparent; }\n";

// The provider serves the whole screen, so one installation covers every later window. A null
// screen leaves the flag unset, and the next window tries again.
void installStyleOnce(GdkScreen* screen) {
  static bool installed = false;
  if (installed || !screen) return;
  installed = true;
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, windowStyle, -1, nullptr);
  gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The screen keeps its own reference to the provider.
  g_object_unref(provider);
}

// Null until GTK has realized the window.
GdkWindow* realizedWindow(GtkWindow* window) { return gtk_widget_get_window(GTK_WIDGET(window)); }

/// The ellipse inscribed in width × height, one rectangle a pixel row: a row
/// keeps the pixels whose centres lie inside.
cairo_region_t* ellipseRegion(int width, int height) {
  cairo_region_t* region = cairo_region_create();
  const double rx = width / 2.0, ry = height / 2.0;
  for (int y = 0; y < height; ++y) {
    // Distance of the row's centre from the middle, as a fraction of the half height. For 4 × 4,
    // row 0 gives -0.75, a half chord of about 1.32 and pixels 1 to 2; row 1 gives -0.25, about
    // 1.94 and pixels 0 to 3.
    const double dy = (y + 0.5 - ry) / ry;
    const double half = rx * std::sqrt(std::max(0.0, 1.0 - dy * dy));
    const int left = int(std::ceil(rx - half - 0.5)), right = int(std::floor(rx + half - 0.5));
    // A chord too short to reach a pixel centre leaves the row empty: at width 2, a half chord of
    // 0.3 gives left 1 and right 0.
    if (right < left) continue;
    const cairo_rectangle_int_t row{left, y, right - left + 1, 1};
    cairo_region_union_rectangle(region, &row);
  }
  return region;
}

} // namespace

GtkWindowHost::GtkWindowHost() {
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  // A reference of the host's own keeps window_ a valid pointer until the destructor releases it.
  g_object_ref_sink(window_);
  GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window_));
  screen_ = screen;
  installStyleOnce(screen);
  // The visual has to be chosen before the window is realized; without an RGBA one the window
  // keeps the default.
  if (GdkVisual* rgba = screen ? gdk_screen_get_rgba_visual(screen) : nullptr)
    gtk_widget_set_visual(GTK_WIDGET(window_), rgba);
  gtk_style_context_add_class(gtk_widget_get_style_context(GTK_WIDGET(window_)), "tunewright-window");
  layers_ = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(window_), layers_);
  gtk_widget_show(layers_);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(onWindowState), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(onConfigure), this);
  g_signal_connect(window_, "realize", G_CALLBACK(onRealize), this);
  if (screen_) g_signal_connect(screen_, "composited-changed", G_CALLBACK(onCompositedChanged), this);
}

// The timer and the signal handlers hold a raw pointer to this object, so they go first:
// destroying the widgets can still emit signals.
GtkWindowHost::~GtkWindowHost() {
  if (pendingTimeout_) g_source_remove(pendingTimeout_);
  g_signal_handlers_disconnect_by_data(window_, this);
  if (screen_) g_signal_handlers_disconnect_by_data(screen_, this);
  if (overlayBox_) g_signal_handlers_disconnect_by_data(overlayBox_, this);
  gtk_widget_destroy(GTK_WIDGET(window_));
  g_object_unref(window_);
}

// A GtkOverlay takes a single main child, so the earlier one has to leave before the new one is
// added. The container's reference to the old child ends here.
void GtkWindowHost::setContent(GtkWidget* child) {
  if (content_) gtk_container_remove(GTK_CONTAINER(layers_), content_);
  content_ = child;
  gtk_container_add(GTK_CONTAINER(layers_), child);
}

void GtkWindowHost::addLayer(GtkWidget* layer) {
  gtk_overlay_add_overlay(GTK_OVERLAY(layers_), layer);
  // Position -1 is the top: the drag overlay must stay above a layer added later, or that layer
  // would take its pointer events.
  if (overlayBox_) gtk_overlay_reorder_overlay(GTK_OVERLAY(layers_), overlayBox_, -1);
}

void GtkWindowHost::setTitle(const std::string& title) { gtk_window_set_title(window_, title.c_str()); }

// GTK answers null while no title has been set; that becomes an empty string.
std::string GtkWindowHost::title() const {
  const char* title = gtk_window_get_title(window_);
  return title ? title : "";
}

bool GtkWindowHost::isVisible() const { return gtk_widget_get_visible(GTK_WIDGET(window_)); }

bool GtkWindowHost::isIconified() const { return iconified_; }

// The pending frame wins over what GTK reports, because GTK may still tell the old geometry right
// after setFrame().
Rect GtkWindowHost::frame() const {
  if (pendingFrame_) return *pendingFrame_;
  int x = 0, y = 0, width = 0, height = 0;
  gtk_window_get_position(window_, &x, &y);
  gtk_window_get_size(window_, &width, &height);
  return {double(x), double(y), double(width), double(height)};
}

// Clamps to the limits, minimum first, so a maximum below the minimum wins. A maximum of 0 or less
// leaves that side unlimited. With minimum width 300 and no maximum, a request for 120 becomes
// 300.
void GtkWindowHost::setFrame(Rect frame) {
  frame.width = std::max(frame.width, minimum_.width);
  frame.height = std::max(frame.height, minimum_.height);
  if (maximum_.width > 0) frame.width = std::min(frame.width, maximum_.width);
  if (maximum_.height > 0) frame.height = std::min(frame.height, maximum_.height);
  // Whole pixels let onConfigure() compare the pending size exactly with the integers of the
  // event: 360.6 is asked for and awaited as 361. GTK also needs sizes of at least 1.
  frame = {std::round(frame.x), std::round(frame.y), std::max(1.0, std::round(frame.width)),
           std::max(1.0, std::round(frame.height))};
  pendingFrame_ = frame;
  // Each request starts the waiting time afresh; an older timer would end the new frame too early.
  if (pendingTimeout_) g_source_remove(pendingTimeout_);
  pendingTimeout_ = g_timeout_add(
      pendingFrameLimitMs,
      [](gpointer self) -> gboolean {
        auto* host = static_cast<GtkWindowHost*>(self);
        // This source ends through its return value, so the id is cleared first to keep
        // forgetPendingFrame() from removing it as well.
        host->pendingTimeout_ = 0;
        host->forgetPendingFrame();
        return G_SOURCE_REMOVE;
      },
      this);
  gtk_window_move(window_, int(frame.x), int(frame.y));
  gtk_window_resize(window_, int(frame.width), int(frame.height));
  // Cut for the new size at once; onConfigure() cuts again to the size the window really gets.
  if (transparent_) updateShape(int(frame.width), int(frame.height));
  gtk_widget_queue_draw(GTK_WIDGET(window_));
}

// The frame is reset before the hints are updated, since updateGeometryHints() only defers them
// again while one is pending.
void GtkWindowHost::forgetPendingFrame() {
  pendingFrame_.reset();
  if (pendingTimeout_) g_source_remove(pendingTimeout_);
  pendingTimeout_ = 0;
  if (hintsDeferred_) updateGeometryHints();
}

// Uses the monitor the window is on, else the primary one, else the first; with none the window
// stays where it is. In a work area 1920 wide starting at x 0, a window 400 wide goes to x 760. As
// frame() is used, a size just asked for is the one centred.
void GtkWindowHost::center() {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  GdkMonitor* monitor = nullptr;
  if (GdkWindow* gdkWindow = realizedWindow(window_)) monitor = gdk_display_get_monitor_at_window(display, gdkWindow);
  if (!monitor) monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  const Rect current = frame();
  setFrame({std::floor(area.x + (area.width - current.width) / 2),
            std::floor(area.y + (area.height - current.height) / 2), current.width, current.height});
}

Size GtkWindowHost::decorationSize() const {
  // A window without decorations has nothing to measure, so the default Size is returned and the
  // window is not realized.
  if (!gtk_window_get_decorated(window_)) return {};
  // The window manager can only tell the frame of a window that exists on the server.
  gtk_widget_realize(GTK_WIDGET(window_));
  return frameExtents(realizedWindow(window_));
}

void GtkWindowHost::applyGeometryHints() {
  GdkGeometry geometry{};
  geometry.min_width = std::max(1, int(minimum_.width));
  geometry.min_height = std::max(1, int(minimum_.height));
  auto hints = GdkWindowHints(GDK_HINT_MIN_SIZE);
  // One GDK flag covers both maximum sides, so the hint is given only when both are set, whereas
  // setFrame() clamps each side on its own.
  if (maximum_.width > 0 && maximum_.height > 0) {
    geometry.max_width = int(maximum_.width);
    geometry.max_height = int(maximum_.height);
    hints = GdkWindowHints(hints | GDK_HINT_MAX_SIZE);
  }
  gtk_window_set_geometry_hints(window_, nullptr, &geometry, hints);
}

void GtkWindowHost::updateGeometryHints() {
  // New hints make GTK and the window manager constrain the size the window
  // has now, which undoes a resize not yet applied (the bubble growing back
  // would stop at the minimum size): they wait for the pending frame.
  if (pendingFrame_) {
    hintsDeferred_ = true;
    return;
  }
  hintsDeferred_ = false;
  applyGeometryHints();
}

// The new minimum counts for the next setFrame() at once, even while the hint to the window
// manager waits for a pending frame.
void GtkWindowHost::setMinSize(Size size) {
  minimum_ = size;
  updateGeometryHints();
}

void GtkWindowHost::setMaxSize(Size size) {
  maximum_ = size;
  updateGeometryHints();
}

void GtkWindowHost::iconify() { gtk_window_iconify(window_); }

void GtkWindowHost::deiconify() {
  // Cleared ahead of the window-state event, so isIconified() is already false when this returns.
  iconified_ = false;
  gtk_window_deiconify(window_);
}

// Keeps the window above others and on every workspace. Both show() and raise() ask for this
// again.
void GtkWindowHost::applyFloatingLevel() {
  gtk_window_set_keep_above(window_, TRUE);
  gtk_window_stick(window_);
  // Found like any application's window: in the taskbar, the pager and Alt+Tab,
  // the compact bubble too (hidden behind a full-screen program, it is found there).
  gtk_window_set_skip_taskbar_hint(window_, FALSE);
  gtk_window_set_skip_pager_hint(window_, FALSE);
}

void GtkWindowHost::show() {
  applyFloatingLevel();
  // Showing a top-level window realizes it, so the GdkWindow needed for the server time exists
  // afterwards.
  gtk_widget_show(GTK_WIDGET(window_));
  GdkWindow* gdkWindow = realizedWindow(window_);
  // A fresh server time makes the window manager treat it as the user's own request.
  if (gdkWindow && GDK_IS_X11_WINDOW(gdkWindow))
    gtk_window_present_with_time(window_, gdk_x11_get_server_time(gdkWindow));
  else
    gtk_window_present(window_);
  applyStandardChrome();
}

// Restacks the window but, unlike show(), does not present it, so it makes no activation request
// of its own.
void GtkWindowHost::raise() {
  applyFloatingLevel();
  gtk_widget_show(GTK_WIDGET(window_));
  if (GdkWindow* gdkWindow = realizedWindow(window_)) gdk_window_raise(gdkWindow);
}

void GtkWindowHost::setBorderless(bool borderless) { gtk_window_set_decorated(window_, !borderless); }

void GtkWindowHost::setTransparent(bool transparent) {
  GtkStyleContext* style = gtk_widget_get_style_context(GTK_WIDGET(window_));
  if (transparent)
    gtk_style_context_add_class(style, "tunewright-clear");
  else
    gtk_style_context_remove_class(style, "tunewright-clear");
  // Set before updateShape(), which reads it to decide on the cut.
  transparent_ = transparent;
  const Rect now = frame();
  updateShape(int(now.width), int(now.height));
  gtk_widget_queue_draw(GTK_WIDGET(window_));
}

// Cuts only a transparent window on a screen without a compositor; with one, the alpha channel
// does the work. shaped_ remembers a cut, so a region is taken away only if one was set.
void GtkWindowHost::updateShape(int width, int height) {
  const bool cut = transparent_ && screen_ && !gdk_screen_is_composited(screen_) && width > 0 && height > 0;
  if (!cut) {
    if (shaped_) gtk_widget_shape_combine_region(GTK_WIDGET(window_), nullptr);
    shaped_ = false;
    return;
  }
  cairo_region_t* region = ellipseRegion(width, height);
  gtk_widget_shape_combine_region(GTK_WIDGET(window_), region);
  cairo_region_destroy(region);
  shaped_ = true;
}

void GtkWindowHost::applyStandardChrome() {
  GdkWindow* gdkWindow = realizedWindow(window_);
  if (!gdkWindow) return; // applied on realize
  // Resizable from the minimum up; no maximise (the zoom button stays hidden).
  gdk_window_set_functions(gdkWindow,
                           GdkWMFunction(GDK_FUNC_MOVE | GDK_FUNC_RESIZE | GDK_FUNC_MINIMIZE | GDK_FUNC_CLOSE));
}

// Replaces an earlier overlay, so at most one exists. The event box has a window of its own above
// its child and fills the whole overlay, which lets it catch the pointer before the content does.
void GtkWindowHost::installOverlay(std::shared_ptr<PointerReceiver> receiver) {
  removeOverlay();
  receiver_ = std::move(receiver);
  overlayBox_ = gtk_event_box_new();
  gtk_style_context_add_class(gtk_widget_get_style_context(overlayBox_), "tunewright-drag-overlay");
  gtk_event_box_set_visible_window(GTK_EVENT_BOX(overlayBox_), TRUE);
  gtk_event_box_set_above_child(GTK_EVENT_BOX(overlayBox_), TRUE);
  gtk_widget_add_events(overlayBox_, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                         GDK_BUTTON1_MOTION_MASK);
  gtk_widget_set_halign(overlayBox_, GTK_ALIGN_FILL);
  gtk_widget_set_valign(overlayBox_, GTK_ALIGN_FILL);
  g_signal_connect(overlayBox_, "button-press-event", G_CALLBACK(onOverlayPress), this);
  g_signal_connect(overlayBox_, "motion-notify-event", G_CALLBACK(onOverlayMotion), this);
  g_signal_connect(overlayBox_, "button-release-event", G_CALLBACK(onOverlayRelease), this);
  gtk_overlay_add_overlay(GTK_OVERLAY(layers_), overlayBox_);
  gtk_widget_show(overlayBox_);
}

// Does nothing harmful when no overlay is there, which installOverlay() relies on. The handlers
// are disconnected before the widget is destroyed.
void GtkWindowHost::removeOverlay() {
  receiver_.reset();
  if (!overlayBox_) return;
  g_signal_handlers_disconnect_by_data(overlayBox_, this);
  gtk_widget_destroy(overlayBox_);
  overlayBox_ = nullptr;
}

gboolean GtkWindowHost::onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  // The event reports other state changes too; only one that touches the iconified bit may update
  // the flag.
  if (event->changed_mask & GDK_WINDOW_STATE_ICONIFIED)
    static_cast<GtkWindowHost*>(self)->iconified_ = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  return FALSE;
}

gboolean GtkWindowHost::onConfigure(GtkWidget*, GdkEventConfigure* event, gpointer self) {
  auto* host = static_cast<GtkWindowHost*>(self);
  // Only the size is compared, not the position. With 64 × 64 pending, a late event for 360 × 480
  // leaves it pending; a size the window manager altered is accepted when the timer runs out.
  if (host->pendingFrame_ && event->width == int(host->pendingFrame_->width) &&
      event->height == int(host->pendingFrame_->height))
    host->forgetPendingFrame();
  if (host->transparent_) host->updateShape(event->width, event->height);
  return FALSE;
}

void GtkWindowHost::onRealize(GtkWidget*, gpointer self) { static_cast<GtkWindowHost*>(self)->applyStandardChrome(); }

// A compositor that starts makes updateShape() take the cut away; one that stops makes a
// transparent window cut again.
void GtkWindowHost::onCompositedChanged(GdkScreen*, gpointer self) {
  auto* host = static_cast<GtkWindowHost*>(self);
  const Rect now = host->frame();
  host->updateShape(int(now.width), int(now.height));
}

gboolean GtkWindowHost::onOverlayPress(GtkWidget*, GdkEventButton* event, gpointer self) {
  // GTK adds separate double and triple click events to the plain presses; skipping them gives one
  // mouseDown() a press. Returning TRUE keeps the event from going further.
  if (event->button != 1 || event->type != GDK_BUTTON_PRESS) return TRUE;
  auto* host = static_cast<GtkWindowHost*>(self);
  // Root coordinates do not shift when the window itself moves during a drag. This point is also
  // what the first motion is compared with.
  host->lastPointer_ = {event->x_root, event->y_root};
  // The local copy keeps the receiver alive even if it removes the overlay during the call.
  if (auto receiver = host->receiver_) receiver->mouseDown(host->lastPointer_);
  return TRUE;
}

gboolean GtkWindowHost::onOverlayMotion(GtkWidget*, GdkEventMotion* event, gpointer self) {
  // Motion without the first button held is swallowed and not reported as a drag.
  if (!(event->state & GDK_BUTTON1_MASK)) return TRUE;
  auto* host = static_cast<GtkWindowHost*>(self);
  // X reports motion also when the window moves under a still pointer: only a moved pointer drags.
  const Point pointer{event->x_root, event->y_root};
  if (pointer == host->lastPointer_) return TRUE;
  host->lastPointer_ = pointer;
  if (auto receiver = host->receiver_) receiver->mouseDragged(pointer);
  return TRUE;
}

gboolean GtkWindowHost::onOverlayRelease(GtkWidget*, GdkEventButton* event, gpointer self) {
  if (event->button != 1) return TRUE;
  // The release passes its own position, which may differ from the last drag point.
  if (auto receiver = static_cast<GtkWindowHost*>(self)->receiver_) receiver->mouseUp({event->x_root, event->y_root});
  return TRUE;
}

// Work areas leave out space the desktop reserves, such as panels. Without a default display the
// list is empty, so callers must cope with no monitors.
std::vector<Rect> GdkScreens::visibleFrames() const {
  std::vector<Rect> areas;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return areas;
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkRectangle area;
    gdk_monitor_get_workarea(gdk_display_get_monitor(display, i), &area);
    areas.push_back({double(area.x), double(area.y), double(area.width), double(area.height)});
  }
  return areas;
}

} // namespace tunewright::linux_desktop
