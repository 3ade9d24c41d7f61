#pragma once

#include "Platform/WebView.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <string>

namespace tunewright::linux_desktop {

/// A WebKitGTK 4.1 web view set up for the page: a clear background (the
/// window colour shows through), one user script injected at document start in
/// the main frame only, and a script-message handler whose messages arrive as
/// JSON text. It never leaves the page given to `loadFile`: other navigations,
/// new windows and drops are refused, and messages from any other page are
/// dropped. Its context menu keeps only the text actions; developer extras
/// exist in Debug builds only. Main thread only.
class WebKitView final : public WebView {
public:
  struct Handlers {
    /// A message posted to the handler, as JSON text (`jsc_value_to_json`).
    std::function<void(const std::string& json)> onMessage;
    /// The page finished loading without a failure.
    std::function<void()> onFinished;
    /// A navigation failed; `provisional` when it failed before the page was committed.
    std::function<void(bool provisional, const std::string& description)> onFailed;
  };

  /// `readableFolder` (may be empty) is opened read-only to the web process's sandbox.
  WebKitView(const std::string& userScript, const std::string& handlerName, const std::filesystem::path& readableFolder,
             Handlers handlers);
  ~WebKitView() override;
  WebKitView(const WebKitView&) = delete;
  WebKitView& operator=(const WebKitView&) = delete;

  GtkWidget* widget() const { return GTK_WIDGET(view_); }
  /// Loads a local file as a file URL.
  void loadFile(const std::filesystem::path& page);
  /// Runs `script` in the page; its result and errors are ignored.
  void evaluateScript(const std::string& script) override;
  /// Runs `body` as the body of an async function in the page and hands its
  /// settled value as JSON text (or "null"), or the error's message with
  /// `failed` set, to `done` on the main thread.
  void callAsync(const std::string& body, std::function<void(bool failed, const std::string& result)> done);

private:
  static void onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent event, const char* uri, GError* error, gpointer self);
  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer self);
  static gboolean onContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer);
  /// Whether `uri` is the page's own file URL (a fragment aside).
  bool isOwnPage(const char* uri) const;

  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  Handlers handlers_;
  bool failed_ = false;
  std::string pageUri_; ///< the file URL given to loadFile; nothing else is shown
};

} // namespace tunewright::linux_desktop
