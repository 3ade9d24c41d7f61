// The controller's operations on the main window: configuring it once, raising
// and iconifying it for the page, and saving its frame when it closes.
#include "Services/AppController.h"

#include "Bridge/EventSink.h"
#include "Services/Window/WindowPlacement.h"

namespace tunewright {

void AppController::setWindowLookup(std::function<std::shared_ptr<Window>(std::string_view title)> lookup) {
  windowLookup_ = std::move(lookup);
}

void AppController::configureWindow(std::shared_ptr<Window> window, const Screens& screens) {
  mainWindow_ = window;
  // The saved frame goes on first and is then checked against the screens, both before show(), so
  // the window does not first appear in the wrong place.
  WindowPlacement::applySavedWindowFrame(configStore_.config().window, *window, screens);
  WindowPlacement::ensureWindowIsVisible(*window, screens, configStore_);
  window->applyFloatingLevel();
  window->show();
  // The callback holds weak pointers, so keeping it does not keep the controller or window alive.
  // Compact mode lifts the minimum size, which would otherwise stop the window shrinking; leaving
  // it restores the minimum.
  windowMode_->start(window, [weak = weak_from_this(), target = std::weak_ptr<Window>(window)](bool compact) {
    if (auto controller = weak.lock()) controller->emit(AppEvents::compactMode, json::Value(compact));
    if (auto live = target.lock()) live->setMinSize(compact ? Size{0, 0} : WindowPlacement::minimumSize);
  });
}

void AppController::shutdown(Window& window) {
  windowMode_->stop();
  stopNowPlayingWatcher();
  try {
    // In compact mode the bounds saved on entering it are stored, so the next start does not open
    // at the compact size.
    configStore_.saveWindowFrame(
        windowMode_->savedBoundsIfCompact().value_or(WindowPlacement::settingsOf(window.frame())));
  } catch (...) {
    // Closing goes on; the frame saved before stays.
  }
}

void AppController::restoreFromCompact() { windowMode_->restore(); }

void AppController::bringToFront() {
  std::shared_ptr<Window> window = mainWindow_.lock();
  // The title lookup serves when the configured window is gone or was never set.
  if (!window && windowLookup_) window = windowLookup_(WindowPlacement::windowTitle);
  if (!window) return;
  if (!window->isVisible()) window->raise();
  window->applyFloatingLevel();
  window->show();
}

void AppController::minimize() {
  if (!windowLookup_) return;
  if (auto window = windowLookup_(WindowPlacement::windowTitle)) window->iconify();
}

} // namespace tunewright
