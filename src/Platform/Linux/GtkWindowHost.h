#pragma once

#include "Platform/Screens.h"
#include "Platform/Window.h"

#include <gtk/gtk.h>

#include <memory>
#include <optional>

namespace tunewright::linux_desktop {

/// A GTK 3 top-level window on X11 behind the Window interface. Its content is a
/// GtkOverlay: the main child (the web view) with layers above it (the load
/// failure label, the compact drag overlay). It has an RGBA visual when the
/// screen offers one, so the compact bubble can be transparent. Where no
/// compositor runs, a clear background would show black: a transparent window
/// is then cut (X11 shape extension) to the ellipse inscribed in its size, and
/// follows its size and a compositor starting or stopping.
///
/// The window manager applies moves and resizes later; until it has, frame()
/// answers the frame last asked for, so a frame set and read back at once is
/// the frame that was set. The window buttons are the window manager's:
/// applyStandardChrome() offers it move, minimise and close only (no maximise,
/// no resize handles). Main thread only.
class GtkWindowHost : public Window {
public:
  GtkWindowHost();
  ~GtkWindowHost() override;
  GtkWindowHost(const GtkWindowHost&) = delete;
  GtkWindowHost& operator=(const GtkWindowHost&) = delete;

  GtkWindow* gtkWindow() const { return window_; }
  /// Puts `child` as the content below every layer.
  void setContent(GtkWidget* child);
  /// Lays `layer` above the content (and above earlier layers).
  void addLayer(GtkWidget* layer);
  void setTitle(const std::string& title);

  std::string title() const override;
  bool isVisible() const override;
  bool isIconified() const override;
  Rect frame() const override;
  void setFrame(Rect frame) override;
  void center() override;
  Size decorationSize() const override;
  Size minSize() const override { return minimum_; }
  void setMinSize(Size size) override;
  void setMaxSize(Size size) override;
  void iconify() override;
  void deiconify() override;
  void applyFloatingLevel() override;
  void show() override;
  void raise() override;
  void setBorderless(bool borderless) override;
  void setTransparent(bool transparent) override;
  void applyStandardChrome() override;
  void installOverlay(std::shared_ptr<PointerReceiver> receiver) override;
  void removeOverlay() override;

private:
  static gboolean onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static gboolean onConfigure(GtkWidget*, GdkEventConfigure* event, gpointer self);
  static void onRealize(GtkWidget*, gpointer self);
  static void onCompositedChanged(GdkScreen*, gpointer self);
  static gboolean onOverlayPress(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean onOverlayMotion(GtkWidget*, GdkEventMotion* event, gpointer self);
  static gboolean onOverlayRelease(GtkWidget*, GdkEventButton* event, gpointer self);
  void applyGeometryHints();
  void updateGeometryHints();
  void forgetPendingFrame();
  /// Cuts the window to its ellipse, or takes the cut away, as transparency
  /// and the compositor ask; `width` × `height` is the window's size.
  void updateShape(int width, int height);

  GtkWindow* window_ = nullptr;
  GtkWidget* layers_ = nullptr;
  GtkWidget* content_ = nullptr;
  GtkWidget* overlayBox_ = nullptr;
  std::shared_ptr<PointerReceiver> receiver_;
  Point lastPointer_; ///< where the overlay last saw the pointer while pressed
  bool iconified_ = false;
  bool transparent_ = false;
  bool shaped_ = false;
  GdkScreen* screen_ = nullptr;
  Size minimum_;
  Size maximum_;
  std::optional<Rect> pendingFrame_;
  bool hintsDeferred_ = false;
  guint pendingTimeout_ = 0;
};

/// The monitors of the default GDK display.
class GdkScreens final : public Screens {
public:
  std::vector<Rect> visibleFrames() const override;
};

} // namespace tunewright::linux_desktop
