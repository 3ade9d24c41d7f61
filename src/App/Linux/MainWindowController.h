#pragma once

#include "Bridge/WebBridge.h"
#include "Platform/Linux/DesktopChanges.h"
#include "Platform/Linux/GtkWindowHost.h"
#include "Platform/Linux/WebKitView.h"
#include "Platform/WebView.h"
#include "Services/AppController.h"
#include "Services/PageEvents.h"
#include "Services/Settings/ConfigStore.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace tunewright {

/// The application's own window class: a GTK window that floats above every
/// other window on every workspace, and goes back on top whenever the user
/// switches workspace, another window becomes active or the monitors change
/// (unless it is hidden or iconified). Main thread only.
class TunewrightWindow final : public linux_desktop::GtkWindowHost {
public:
  /// The floating level; the watch that re-asserts it is registered once.
  void enableAlwaysOnTop();

private:
  std::unique_ptr<linux_desktop::DesktopChanges> alwaysOnTopObservers_;
};

/// Builds the main window, its web view and the web bridge, loads the page
/// from the resource folder and hands the window to the controller (saved
/// frame, reachability, compact mode). When the window is closed the
/// controller saves the frame and `terminate` ends the application.
///
/// Shows "Tunewright failed to load." and the reason in the window when the
/// page is missing or a navigation fails. In the window tests' program
/// (tunewright-probed) with TUNEWRIGHT_TEST_PROBE_DIR set, every "*.js" file that appears there is run in
/// the page as the body of an async function and its JSON result written
/// beside it as "*.json" (or "*.error"). Main thread only.
class MainWindowController {
public:
  MainWindowController(ConfigStore& configStore, std::shared_ptr<AppController> appController, MainQueue& queue,
                       std::filesystem::path resources, std::function<void()> terminate);
  ~MainWindowController();
  MainWindowController(const MainWindowController&) = delete;
  MainWindowController& operator=(const MainWindowController&) = delete;

  std::shared_ptr<TunewrightWindow> window() const { return window_; }
  /// The web view's widget (the delegate adds its menu to the page's context menu).
  GtkWidget* webViewWidget() const { return webView_->widget(); }
  /// Closes the window the way its close button does.
  void close();
  void emit(std::string_view event) { webBridge_->emit(event); }
  const std::shared_ptr<WebBridge>& bridge() const { return webBridge_; }

private:
  static gboolean onDelete(GtkWidget*, GdkEvent*, gpointer self);
  static void onSizeAllocate(GtkWidget*, GdkRectangle*, gpointer self);
  void windowWillClose();
  void updateTitlebarInset();
  static void applyTitlebarInset(TunewrightWindow& window, WebView& webView);
  void didFinish();
  void didFail(bool provisional, const std::string& description);
  std::string loadBridgeScript() const;
  void showLoadFailure(const std::string& message);
  void startTestProbe(const std::filesystem::path& folder);

  std::shared_ptr<AppController> appController_;
  MainQueue& queue_;
  std::filesystem::path resources_;
  std::function<void()> terminate_;
  std::shared_ptr<WebBridge> webBridge_;
  EventBus::Subscription pageFeed_; ///< the controller's events to the page
  std::shared_ptr<TunewrightWindow> window_;
  std::shared_ptr<linux_desktop::WebKitView> webView_;
  linux_desktop::GdkScreens screens_;
  guint probeTimer_ = 0;
  bool closed_ = false;
  Size lastInsetSize_;
};

} // namespace tunewright
