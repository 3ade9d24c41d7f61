/*
 * Puts the page in a GTK window and connects both to the application controller. The constructor
 * makes the bridge, the window and the web view in that order, hands them to each other and starts
 * the page load; from then on GTK signals and web view callbacks drive the code. A finished load
 * shows the window, and a failed one shows it with the reason as a label. Closing goes through the
 * delete signal, which shuts the controller down, hides the window and asks the application to
 * end. The callbacks hold plain pointers to the controller, so its destructor undoes the signals
 * and the timer first.
 */
#include "MainWindowController.h"

#include "Platform/Resources.h"
#include "Platform/SystemLog.h"
#include "Services/Update/BuildInfo.h"
#include "Services/Window/WindowPlacement.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tunewright {

namespace {

constexpr const char* failurePrefix = "Tunewright failed to load.\n\n";

// A file that cannot be opened gives the same empty string as an empty file, so callers treat both
// as missing.
std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return in ? text.str() : std::string();
}

#ifdef TUNEWRIGHT_TEST_PROBE
// Creates the file (never through a link, never over an existing file) and writes `text` whole.
bool writeNewFile(const fs::path& path, const std::string& text) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = write(fd, text.data() + written, text.size() - written);
    // A signal can interrupt the write before a byte is out; that is no error, so the same rest is
    // tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += size_t(n);
  }
  // A write error may surface as late as close, so its result counts as well.
  return close(fd) == 0 && written == text.size();
}
#endif

/// The app's own icon: the installed theme's when it has one, else the file beside the page.
void setWindowIcon(GtkWindow* window, const fs::path& resources) {
  constexpr const char* iconName = "app.tunewright.Tunewright";
  if (gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), iconName)) {
    gtk_window_set_icon_name(window, iconName);
    return;
  }
  // Sizes a window manager shows; one 256-pixel icon alone is more than one X request carries.
  const fs::path file = resources / "icons" / "tunewright-256.png";
  GList* icons = nullptr;
  // Each size is scaled from the one 256-pixel file. A size that fails to load is left out, and
  // the icon counts as missing when all five fail.
  for (int size : {128, 64, 48, 32, 16})
    if (GdkPixbuf* icon = gdk_pixbuf_new_from_file_at_size(file.c_str(), size, size, nullptr))
      icons = g_list_append(icons, icon);
  if (!icons) {
    SystemLog::line("Tunewright: window icon missing: " + file.string());
    return;
  }
  gtk_window_set_icon_list(window, icons);
  // GTK holds its own references to the icons, so the list and the ones taken here are released.
  g_list_free_full(icons, g_object_unref);
}

} // namespace

// MARK: TunewrightWindow

void TunewrightWindow::enableAlwaysOnTop() {
  // The level is applied on each call, while the watch below is made on the first. The watch may
  // hold a plain `this` because the window owns it.
  applyFloatingLevel();
  if (alwaysOnTopObservers_) return;
  alwaysOnTopObservers_ = std::make_unique<linux_desktop::DesktopChanges>([this] {
    if (!isVisible() || isIconified()) return;
    applyFloatingLevel();
    raise();
  });
}

// MARK: MainWindowController

MainWindowController::MainWindowController(ConfigStore& configStore, std::shared_ptr<AppController> appController,
                                           MainQueue& queue, fs::path resources, std::function<void()> terminate)
    : appController_(std::move(appController)), queue_(queue), resources_(std::move(resources)),
      terminate_(std::move(terminate)) {
  webBridge_ =
      std::make_shared<WebBridge>(appController_, queue_, AppInfo{BuildInfo::version(), BuildInfo::buildDate()});
  // The subscription lasts as long as pageFeed_ holds it; the bridge must exist before it is made.
  pageFeed_ = sendToPage(appController_->events(), webBridge_);

  const Size content = WindowPlacement::contentSize(configStore.config().window);
  window_ = std::make_shared<TunewrightWindow>();
  GtkWindow* gtkWindow = window_->gtkWindow();
  window_->setTitle(WindowPlacement::windowTitle);
  window_->setTransparent(false);
  window_->setMinSize(WindowPlacement::minimumSize);
  // Any size from the minimum up to the work area: the saved size is where it opens, not a limit.
  gtk_window_set_default_size(gtkWindow, int(content.width), int(content.height));
  setWindowIcon(gtkWindow, resources_);
  window_->enableAlwaysOnTop();
  window_->center();
  window_->applyStandardChrome();
  // Both handlers get a plain `this`, which the destructor disconnects. Allocations can arrive
  // before the web view is made, so updateTitlebarInset checks for it.
  g_signal_connect(gtkWindow, "delete-event", G_CALLBACK(onDelete), this);
  g_signal_connect(gtkWindow, "size-allocate", G_CALLBACK(onSizeAllocate), this);

  const std::string script = loadBridgeScript();
  // A missing script is logged and the window is still built, with an empty script given to the
  // view.
  if (script.empty()) SystemLog::line("Tunewright: bridge script missing from bundle");
  const std::optional<fs::path> page = Resources::page(resources_);
  linux_desktop::WebKitView::Handlers handlers;
  handlers.onMessage = [this](const std::string& body) { webBridge_->receiveText(WebBridge::handlerName, body); };
  handlers.onFinished = [this] { didFinish(); };
  handlers.onFailed = [this](bool provisional, const std::string& description) { didFail(provisional, description); };
  webView_ = std::make_shared<linux_desktop::WebKitView>(script, std::string(WebBridge::handlerName),
                                                         page ? page->parent_path() : fs::path(), std::move(handlers));
  gtk_widget_show(webView_->widget());
  window_->setContent(webView_->widget());
  // Once the window is realised; the posted work holds window and view weakly.
  queue_.post([window = std::weak_ptr<TunewrightWindow>(window_),
               webView = std::weak_ptr<linux_desktop::WebKitView>(webView_)] {
    // Either one may be gone by the time this runs, and then there is nothing left to do.
    auto shownWindow = window.lock();
    auto view = webView.lock();
    if (shownWindow && view) applyTitlebarInset(*shownWindow, *view);
  });

  webBridge_->setWebView(webView_);
  // The lookup holds the window weakly, so storing it in the controller does not keep the window
  // alive. A title that does not match gives null, as does a window that is gone.
  appController_->setWindowLookup([weak = std::weak_ptr<TunewrightWindow>(window_)](std::string_view title) {
    auto window = weak.lock();
    return window && window->title() == title ? std::static_pointer_cast<Window>(window) : nullptr;
  });
  appController_->configureWindow(window_, screens_);

  if (page) {
    webView_->loadFile(*page);
  } else {
    SystemLog::line("Tunewright: index.html missing from bundle");
    showLoadFailure("Tunewright could not find its UI files in the app bundle.");
  }
#ifdef TUNEWRIGHT_TEST_PROBE
  // A variable that is set but empty leaves the probe off.
  if (const char* probe = std::getenv("TUNEWRIGHT_TEST_PROBE_DIR"); probe && *probe) startTestProbe(probe);
#endif
}

// The application controller and the window are shared and may outlive this object, so what points
// back here is taken down before the members go. A timer id of 0 means that no probe was started.
MainWindowController::~MainWindowController() {
  if (probeTimer_) g_source_remove(probeTimer_);
  g_signal_handlers_disconnect_by_data(window_->gtkWindow(), this);
  pageFeed_.reset();
  appController_->setWindowLookup({});
}

// GTK answers with the same delete-event as the close button, so this path also ends in
// windowWillClose.
void MainWindowController::close() { gtk_window_close(window_->gtkWindow()); }

gboolean MainWindowController::onDelete(GtkWidget*, GdkEvent*, gpointer self) {
  // Returning TRUE below also stops GTK's default handler, which would destroy the widget that
  // window_ still refers to.
  static_cast<MainWindowController*>(self)->windowWillClose();
  return TRUE; // the window is kept (hidden); the application ends
}

void MainWindowController::windowWillClose() {
  // A second delete-event can come before the main loop ends; shutdown and terminate_ must run
  // once.
  if (closed_) return;
  closed_ = true;
  // Runs before the hide, so the controller still finds the window on screen when it saves the
  // frame.
  appController_->shutdown(*window_);
  gtk_widget_hide(GTK_WIDGET(window_->gtkWindow()));
  if (terminate_) terminate_();
}

void MainWindowController::onSizeAllocate(GtkWidget*, GdkRectangle* allocation, gpointer self) {
  auto* controller = static_cast<MainWindowController*>(self);
  const Size size{double(allocation->width), double(allocation->height)};
  // GTK also allocates when the size has not changed, and each update runs a script in the page.
  // The new size is stored before the update, so another allocation of that size during it returns
  // here.
  if (size == controller->lastInsetSize_) return;
  controller->lastInsetSize_ = size;
  controller->updateTitlebarInset();
}

void MainWindowController::updateTitlebarInset() {
  if (window_ && webView_) applyTitlebarInset(*window_, *webView_);
}

// Static, so the work posted by the constructor can call it without holding the controller.
void MainWindowController::applyTitlebarInset(TunewrightWindow& window, WebView& webView) {
  window.applyStandardChrome();
  // The window manager draws the buttons outside the content, so the page keeps
  // no room for them (the 54 of a window without a minimise button is for a
  // title bar laid over the content, which X11 windows do not have).
  webView.evaluateScript(WindowPlacement::titlebarInsetScript(0));
}

void MainWindowController::didFinish() {
  // The inset is set and the controller told before the window is shown.
  updateTitlebarInset();
  appController_->pageDidLoad();
  window_->raise();
  window_->show();
}

void MainWindowController::didFail(bool provisional, const std::string& description) {
  // `provisional` changes just the log line; both kinds of failure show the description in the
  // window.
  SystemLog::line(std::string(provisional ? "Tunewright: web view provisional navigation failed: "
                                          : "Tunewright: web view navigation failed: ") +
                  description);
  showLoadFailure(description);
}

std::string MainWindowController::loadBridgeScript() const {
  const std::optional<fs::path> script = Resources::bridgeScript(resources_);
  return script ? readText(*script) : std::string();
}

void MainWindowController::showLoadFailure(const std::string& message) {
  if (!window_) return;
  // A plain label, not markup, so a description with < or & in it appears as written.
  GtkWidget* label = gtk_label_new((failurePrefix + message).c_str());
  gtk_widget_set_name(label, "tunewright-load-failure");
  gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_xalign(GTK_LABEL(label), 0.5);
  gtk_widget_set_halign(label, GTK_ALIGN_FILL);
  gtk_widget_set_valign(label, GTK_ALIGN_CENTER);
  gtk_widget_set_margin_start(label, 16); // at most the content width minus 32
  gtk_widget_set_margin_end(label, 16);
  GtkCssProvider* style = gtk_css_provider_new();
  gtk_css_provider_load_from_data(style, "label { color: #ffffff; }", -1, nullptr);
  // Added to this label's own style context, so the white text does not spread to other widgets.
  // The context keeps a reference, which is why the local one can be dropped next.
  gtk_style_context_add_provider(gtk_widget_get_style_context(label), GTK_STYLE_PROVIDER(style),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(style);
  gtk_widget_show(label);
  window_->addLayer(label);
  // The window is shown here too, since didFinish may not come after a failure.
  window_->raise();
  window_->show();
}

#ifdef TUNEWRIGHT_TEST_PROBE
void MainWindowController::startTestProbe(const fs::path& folder) {
  struct Probe {
    MainWindowController* controller;
    fs::path folder;
  };
  // Looks into the folder every 100 ms. GLib deletes the Probe through the last argument when the
  // destructor removes the source, so the plain controller pointer is not used after that.
  probeTimer_ = g_timeout_add_full(
      G_PRIORITY_DEFAULT, 100,
      [](gpointer data) -> gboolean {
        auto* probe = static_cast<Probe*>(data);
        std::error_code error;
        // With an error code, a folder that cannot be opened gives an empty loop instead of an
        // exception, and the next tick tries again.
        for (const auto& entry : fs::directory_iterator(probe->folder, error)) {
          const fs::path script = entry.path();
          if (script.extension() != ".js") continue;
          const std::string body = readText(script);
          fs::path running = script;
          running.replace_extension(".running");
          // Renamed before it runs, so the next tick does not start the same script again while it
          // is still working.
          fs::rename(script, running, error);
          // The callback holds the path and not the controller, so it does not depend on this
          // object still being there when the answer comes.
          probe->controller->webView_->callAsync(body, [running](bool failed, const std::string& result) {
            fs::path answer = running;
            answer.replace_extension(failed ? ".error" : ".json");
            fs::path partial = answer;
            // For a.js the result goes to a.json.partial and is then renamed to a.json, so a
            // program waiting for a.json does not see half an answer.
            partial += ".partial";
            std::error_code ignored;
            if (writeNewFile(partial, result)) fs::rename(partial, answer, ignored);
            fs::remove(running, ignored);
          });
        }
        return G_SOURCE_CONTINUE;
      },
      new Probe{this, folder}, [](gpointer data) { delete static_cast<Probe*>(data); });
}
#endif

} // namespace tunewright
