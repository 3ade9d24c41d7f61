#pragma once

#include "Platform/Geometry.h"

#include <memory>
#include <string>

namespace tunewright {

/// Receives every mouse event over an overlay laid on a window's whole content.
/// Positions are the pointer's global screen position.
class PointerReceiver {
public:
  virtual ~PointerReceiver() = default;
  virtual void mouseDown(Point global) = 0;
  virtual void mouseDragged(Point global) = 0;
  virtual void mouseUp(Point global) = 0;
};

/// The application's main window as the controller and compact mode drive it.
/// On Linux a GTK 3 window on X11. Main thread only.
///
/// The frame is the window's outer top-left corner and its content size, in
/// GTK's top-left screen coordinates (what GTK's move and resize take), so a
/// frame read and set again leaves the window where it was.
class Window {
public:
  virtual ~Window() = default;

  virtual std::string title() const = 0;
  /// Shown, whether or not iconified.
  virtual bool isVisible() const = 0;
  /// Iconified by the user or the window manager.
  virtual bool isIconified() const = 0;

  virtual Rect frame() const = 0;
  /// Moves and resizes at once (within the minimum and maximum size) and redraws.
  virtual void setFrame(Rect frame) = 0;
  /// Centres the window on the work area of the monitor it is on (else the first).
  virtual void center() = 0;
  /// What the window manager's frame (title bar, borders) adds to the
  /// content's width and height; zero when it draws none or does not say.
  virtual Size decorationSize() const = 0;
  virtual Size minSize() const = 0;
  virtual void setMinSize(Size size) = 0;
  virtual void setMaxSize(Size size) = 0;

  virtual void iconify() = 0;
  virtual void deiconify() = 0;

  /// The floating level: above every normal window, on every workspace, and
  /// still in the taskbar, the pager and window cycling like any window.
  virtual void applyFloatingLevel() = 0;
  /// Floating level, shows, raises and focuses the window and brings the
  /// application forward; then the standard buttons.
  virtual void show() = 0;
  /// Floating level, shows and raises the window whichever application is active.
  virtual void raise() = 0;

  /// Borderless: no title bar or frame (the compact bubble); otherwise the
  /// normal decorated window.
  virtual void setBorderless(bool borderless) = 0;
  /// Transparent: the background is clear (the page draws the bubble);
  /// otherwise the window colour.
  virtual void setTransparent(bool transparent) = 0;
  /// The window buttons: close and minimise shown, maximise hidden.
  virtual void applyStandardChrome() = 0;

  /// Lays `receiver` over the whole content, above everything else, taking
  /// every mouse event; replaces an earlier overlay.
  virtual void installOverlay(std::shared_ptr<PointerReceiver> receiver) = 0;
  virtual void removeOverlay() = 0;
};

} // namespace tunewright
