// The window program's entry (`tunewright-window`, which `tunewright` without
// a verb starts): the window on the desktop through AppDelegate.
#include "CommandLine/CommandLine.h"
#include "Platform/SecretEnvironment.h"
#include "Services/Audio/AudioAnalysisService.h"
#include "Services/Fingerprint/EarListener.h"

#include <cstdio>
#include <string>
#include <vector>

#ifdef TUNEWRIGHT_DESKTOP
#include "Bridge/AppearanceRelay.h"
#include "MainWindowController.h"
#include "Models/Json.h"
#include "Platform/Linux/DesktopSession.h"
#include "Platform/Linux/GLibMainQueue.h"
#include "Platform/Linux/GtkAppearance.h"
#include "Platform/PlatformServices.h"
#include "Platform/Resources.h"
#include "Platform/SystemLog.h"
#include "Services/AppController.h"
#include "Services/Library/SetListPlays.h"
#include "Services/SetList/SetListFormat.h"
#include "Services/Settings/ConfigStore.h"
#include "Services/Stream/StreamOutputs.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <exception>
#include <memory>
#endif

namespace tunewright {
namespace {

#ifdef TUNEWRIGHT_DESKTOP

/// Builds the application at launch and owns what it built: the settings
/// store, the controller and the window controller (destroyed in reverse).
/// The menu holds "About Tunewright", a separator and "Quit Tunewright" (Ctrl+Q).
class AppDelegate {
public:
  AppDelegate() : app_(gtk_application_new("app.tunewright.Tunewright", GApplicationFlags{})) {
    g_signal_connect(app_, "startup",
                     G_CALLBACK(+[](GApplication*, gpointer self) { static_cast<AppDelegate*>(self)->buildMenu(); }),
                     this);
    g_signal_connect(app_, "activate", G_CALLBACK(+[](GApplication*, gpointer self) {
                       static_cast<AppDelegate*>(self)->applicationDidFinishLaunching();
                     }),
                     this);
    // A session that ends the process asks like the Quit item: the frame is saved first.
    for (int signal : {SIGTERM, SIGINT})
      g_unix_signal_add(
          signal,
          +[](gpointer self) -> gboolean {
            static_cast<AppDelegate*>(self)->quitApp();
            return G_SOURCE_CONTINUE;
          },
          this);
  }
  ~AppDelegate() {
    settingsFeed_.reset();
    streamFeed_.reset();
    appearance_.reset();
    windowController_.reset();
    appController_.reset();
    streamOutputs_.reset();
    g_object_unref(app_);
  }
  AppDelegate(const AppDelegate&) = delete;
  AppDelegate& operator=(const AppDelegate&) = delete;

  int run(char* programName) {
    char* arguments[] = {programName, nullptr};
    return g_application_run(G_APPLICATION(app_), 1, arguments);
  }

  void showAbout() {
    if (appController_) appController_->emit(AppEvents::showAbout);
  }

  /// Closing the window saves its frame; the application then ends.
  void quitApp() {
    if (windowController_) {
      windowController_->close();
      return;
    }
    g_application_quit(G_APPLICATION(app_));
  }

private:
  void buildMenu() {
    static const GActionEntry actions[] = {
        {"about",
         +[](GSimpleAction*, GVariant*, gpointer self) { static_cast<AppDelegate*>(self)->showAbout(); },
         nullptr,
         nullptr,
         nullptr,
         {}},
        {"quit",
         +[](GSimpleAction*, GVariant*, gpointer self) { static_cast<AppDelegate*>(self)->quitApp(); },
         nullptr,
         nullptr,
         nullptr,
         {}},
    };
    g_action_map_add_action_entries(G_ACTION_MAP(app_), actions, G_N_ELEMENTS(actions), this);
    const char* quitKeys[] = {"<Control>q", nullptr};
    gtk_application_set_accels_for_action(app_, "app.quit", quitKeys);

    GMenu* menu = g_menu_new();
    GMenu* about = g_menu_new();
    g_menu_append(about, "About Tunewright", "app.about");
    GMenu* quit = g_menu_new();
    g_menu_append(quit, "Quit Tunewright", "app.quit");
    g_menu_append_section(menu, nullptr, G_MENU_MODEL(about)); // sections are drawn with a separator between
    g_menu_append_section(menu, nullptr, G_MENU_MODEL(quit));
    gtk_application_set_app_menu(app_, G_MENU_MODEL(menu));
    g_object_unref(quit);
    g_object_unref(about);
    g_object_unref(menu);
  }

  void applicationDidFinishLaunching() {
    // A second start on the same session bus lands here in the running instance
    // (the new process then ends with 0): the running window comes to the front.
    if (windowController_) {
      auto window = windowController_->window();
      if (window->isIconified()) window->deiconify();
      window->raise();
      window->show();
      return;
    }
    const PlatformServices services = makePlatformServices();
    try {
      configStore_ = std::make_unique<ConfigStore>(services.secretStore);
    } catch (const std::exception& error) {
      showAlert(error.what());
      return;
    }
    AppControllerParts parts = platformParts(services, earOfThisMachine(services.capture));
    parts.terminate = [this] { quitApp(); };
    appController_ = std::make_shared<AppController>(*configStore_, queue_, std::move(parts));
    startStreamOutputs();
    // `tunewright config set` while the window is open: the window takes the change at once.
    appController_->followSettingsFile();

    windowController_ = std::make_unique<MainWindowController>(*configStore_, appController_, queue_,
                                                               Resources::folder(Resources::currentExecutable()),
                                                               [this] { g_application_quit(G_APPLICATION(app_)); });
    // Desktops without an application menu: the same items end the page's context menu.
    g_signal_connect(windowController_->webViewWidget(), "context-menu", G_CALLBACK(addMenuToContextMenu), app_);
    addSetListMethods(*windowController_->bridge());
    // The page follows the desktop's light or dark preference until the user picks a theme.
    appearance_ =
        std::make_shared<AppearanceRelay>(std::make_shared<linux_desktop::GtkAppearance>(services.appearance), queue_);
    appearance_->start(windowController_->bridge());
    auto window = windowController_->window();
    gtk_window_set_application(window->gtkWindow(), app_);
    window->raise();
    window->show();
  }

  /// The overlay server, the now-playing file and the set list hear the
  /// controller; settings saved by the page move or stop the server.
  void startStreamOutputs() {
    StreamOutputs::Parts parts;
    parts.openSetList = SetListRecorder::usersSetList();
    parts.serverFactory = makeStreamServerFactory();
    parts.overlayFolder = Resources::folder(Resources::currentExecutable()) / "Overlay";
    parts.settingsFolder = configStore_->path().parent_path();
    streamOutputs_ = std::make_shared<StreamOutputs>(queue_, std::move(parts));
    // Tracks on tonight's set list stay out of the library's picks.
    appController_->setPlayedTracks(playedOnSetList(streamOutputs_->setList().store()));
    // Before the page joins: whoever hears of a new track may ask the outputs at once.
    streamFeed_ = StreamOutputs::listenTo(appController_->events(), streamOutputs_);
    settingsFeed_ = appController_->events().subscribe([this](const AppEvent& event) {
      if (const auto* changed = std::get_if<SettingsChanged>(&event)) applyStreamSettings(changed->config.stream);
    });
    applyStreamSettings(configStore_->config().stream);
  }

  void applyStreamSettings(const StreamSettings& settings) {
    const std::string failure = streamOutputs_->apply(settings);
    if (!failure.empty() && appController_) appController_->events().publish(AnalysisError{failure});
  }

  /// GetSetList answers tonight's list and its text; CopySetList puts the text on the clipboard.
  void addSetListMethods(WebBridge& bridge) {
    bridge.addMethod("GetSetList", [this](const nlohmann::json&) { return tonightJson(); });
    bridge.addMethod("CopySetList", [this](const nlohmann::json&) {
      const nlohmann::ordered_json tonight = tonightJson();
      const std::string text = tonight["text"].get<std::string>();
      gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.c_str(), static_cast<gint>(text.size()));
      return nlohmann::ordered_json(nullptr);
    });
  }

  nlohmann::ordered_json tonightJson() {
    std::vector<Night> nights;
    if (auto tonight = streamOutputs_->setList().tonight()) nights.push_back(std::move(*tonight));
    nlohmann::ordered_json answer = SetListFormat::toJson(nights);
    answer["text"] = SetListFormat::text(nights);
    // What keeps tracks from the list, for the page to say instead of its usual hint.
    const std::string problem = streamOutputs_->setList().problem();
    answer["problem"] = problem.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(problem);
    return answer;
  }

  static gboolean addMenuToContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                                       gpointer app) {
    GActionMap* actions = G_ACTION_MAP(app);
    if (webkit_context_menu_get_n_items(menu) > 0)
      webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
    webkit_context_menu_append(menu, webkit_context_menu_item_new_from_gaction(
                                         g_action_map_lookup_action(actions, "about"), "About Tunewright", nullptr));
    webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
    webkit_context_menu_append(menu, webkit_context_menu_item_new_from_gaction(
                                         g_action_map_lookup_action(actions, "quit"), "Quit Tunewright", nullptr));
    return FALSE;
  }

  /// A modal alert with the error's description; the application ends once it is dismissed.
  void showAlert(const std::string& message) {
    GtkWidget* alert =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(alert), "Tunewright");
    gtk_dialog_run(GTK_DIALOG(alert));
    gtk_widget_destroy(alert);
    g_application_quit(G_APPLICATION(app_));
  }

  GtkApplication* app_;
  linux_desktop::GLibMainQueue queue_;
  std::unique_ptr<ConfigStore> configStore_;
  std::shared_ptr<StreamOutputs> streamOutputs_;
  std::shared_ptr<AppController> appController_;
  EventBus::Subscription streamFeed_;
  EventBus::Subscription settingsFeed_;
  std::unique_ptr<MainWindowController> windowController_;
  std::shared_ptr<AppearanceRelay> appearance_;
};

#endif

} // namespace
} // namespace tunewright

int main(int argc, char** argv) {
  // GTK, GIO and WebKit start programs of their own with this environment.
  tunewright::SecretEnvironment::withhold();
  // Recordings left by a run that was killed hold a user's audio: gone at start.
  tunewright::AudioAnalysisService::removeStaleWorkFolders();
  if (argc > 1) {
    std::fputs("Usage: tunewright-window (no arguments; the verbs are tunewright's: tunewright --help)\n", stderr);
    return 2;
  }
#ifdef TUNEWRIGHT_DESKTOP
  if (!tunewright::linux_desktop::hasDisplay()) {
    std::fputs(tunewright::cli::noDisplay().c_str(), stderr);
    return 2;
  }
  g_set_prgname("tunewright");
  gdk_set_allowed_backends("x11,*"); // windows are placed and moved: X11, XWayland on Wayland
  tunewright::AppDelegate delegate;
  return delegate.run(argv[0]);
#else
  std::fputs(tunewright::cli::noDisplay().c_str(), stderr);
  return 2;
#endif
}
