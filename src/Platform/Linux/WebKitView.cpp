#include "Platform/Linux/WebKitView.h"

#include "Models/TunewrightError.h"
#include "Platform/DataFolder.h"

#include <memory>
#include <string_view>

namespace tunewright::linux_desktop {

namespace {

/// One context for the process, keeping its data in Tunewright's data folder
/// (WebKit's default is a second folder named after the program, in lower case).
WebKitWebContext* sharedContext() {
  static WebKitWebContext* const context = [] {
    std::string folder;
    try {
      folder = DataFolder::webViewData(DataFolder::home()).string();
    } catch (const TunewrightError&) {
      return webkit_web_context_get_default(); // no home: WebKit's own choice
    }
    // The caches stay where WebKit keeps them (its HSTS list would otherwise go to the default data folder).
    char* cache = g_build_filename(g_get_user_cache_dir(), g_get_prgname(), nullptr);
    WebKitWebsiteDataManager* data =
        webkit_website_data_manager_new("base-data-directory", folder.c_str(), "base-cache-directory", cache, nullptr);
    g_free(cache);
    WebKitWebContext* made = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    return made;
  }();
  return context;
}

} // namespace

WebKitView::WebKitView(const std::string& userScript, const std::string& handlerName,
                       const std::filesystem::path& readableFolder, Handlers handlers)
    : handlers_(std::move(handlers)) {
  WebKitWebContext* context = sharedContext();
  static bool sandboxed = false; // the sandbox takes paths only before the first web process
  if (!sandboxed && !readableFolder.empty()) {
    webkit_web_context_add_path_to_sandbox(context, readableFolder.c_str(), TRUE);
    sandboxed = true;
  }
  content_ = webkit_user_content_manager_new();
  WebKitUserScript* script = webkit_user_script_new(userScript.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, script);
  webkit_user_script_unref(script);
  const std::string signal = "script-message-received::" + handlerName;
  g_signal_connect(content_, signal.c_str(), G_CALLBACK(onScriptMessage), this);
  webkit_user_content_manager_register_script_message_handler(content_, handlerName.c_str());

  view_ = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content_, nullptr));
  g_object_ref_sink(view_);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
#ifdef TUNEWRIGHT_DEVELOPER_EXTRAS
  webkit_settings_set_enable_developer_extras(settings, TRUE);
#else
  webkit_settings_set_enable_developer_extras(settings, FALSE);
#endif
  // A dropped link or file would navigate away from the page; nothing is dropped here.
  gtk_drag_dest_unset(GTK_WIDGET(view_));
  const GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(view_, &clear);
  g_signal_connect(view_, "load-changed", G_CALLBACK(onLoadChanged), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(onLoadFailed), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(onDecidePolicy), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(onContextMenu), nullptr);
}

WebKitView::~WebKitView() {
  // A container may keep the view alive beyond this object; without the disconnects its signals
  // would then reach a destroyed WebKitView.
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(content_, this);
  g_object_unref(view_);
  g_object_unref(content_);
}

void WebKitView::loadFile(const std::filesystem::path& page) {
  failed_ = false;
  GFile* file = g_file_new_for_path(page.c_str());
  char* uri = g_file_get_uri(file);
  pageUri_ = uri;
  webkit_web_view_load_uri(view_, uri);
  g_free(uri);
  g_object_unref(file);
}

void WebKitView::evaluateScript(const std::string& script) {
  webkit_web_view_evaluate_javascript(view_, script.data(), gssize(script.size()), nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

// Runs body as the body of an async function, so it must use return to yield a value, and a
// returned promise is awaited. The completion uses only done, not this object, so whatever done
// captures has to live until then.
void WebKitView::callAsync(const std::string& body, std::function<void(bool failed, const std::string& result)> done) {
  using Done = std::function<void(bool, const std::string&)>;
  auto* held = new Done(std::move(done));
  webkit_web_view_call_async_javascript_function(
      view_, body.data(), gssize(body.size()), nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Takes back the callback passed through the C pointer, so it is freed on the failure path
        // as well as on success.
        std::unique_ptr<Done> callback(static_cast<Done*>(data));
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (!value) {
          (*callback)(true, error && error->message ? error->message : "script failed");
          if (error) g_error_free(error);
          return;
        }
        // A value with no JSON form, such as undefined from a body without a return, gives null
        // here and is reported as the text "null", not as a failure.
        char* json = jsc_value_to_json(value, 0);
        (*callback)(false, json ? json : "null");
        g_free(json);
        g_object_unref(value);
      },
      held);
}

bool WebKitView::isOwnPage(const char* uri) const {
  if (!uri || pageUri_.empty()) return false;
  std::string_view address(uri);
  address = address.substr(0, address.find('#')); // a jump within the page stays on it
  return address == pageUri_;
}

void WebKitView::onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
  auto* view = static_cast<WebKitView*>(self);
  if (!view->handlers_.onMessage) return;
  // Only the app's own page gets answers; the handler exists in every document the view shows.
  if (!view->isOwnPage(webkit_web_view_get_uri(view->view_))) return;
  // The value is borrowed from the result and must not be released here; the JSON text is ours to
  // free.
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  char* json = value ? jsc_value_to_json(value, 0) : nullptr;
  if (!json) return; // not representable as JSON (a function, undefined): not a request
  std::string text(json);
  g_free(json);
  view->handlers_.onMessage(text);
}

void WebKitView::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* view = static_cast<WebKitView*>(self);
  if (event == WEBKIT_LOAD_STARTED) view->failed_ = false;
  // WebKit also sends FINISHED after a failed load. The flag set by onLoadFailed() holds that
  // back, so onFinished is called only for a load that didn't fail.
  if (event != WEBKIT_LOAD_FINISHED || view->failed_) return;
  if (view->handlers_.onFinished) view->handlers_.onFinished();
}

// The first argument of onFailed is true when the load broke off before it was committed: a
// failure at STARTED gives true, one at COMMITTED gives false.
gboolean WebKitView::onLoadFailed(WebKitWebView*, WebKitLoadEvent event, const char*, GError* error, gpointer self) {
  auto* view = static_cast<WebKitView*>(self);
  view->failed_ = true;
  if (view->handlers_.onFailed)
    view->handlers_.onFailed(event != WEBKIT_LOAD_COMMITTED, error && error->message ? error->message : "");
  return TRUE; // no WebKit error page: the window shows its own failure text
}

// Allows only the page set by loadFile(), including jumps within it. Other targets and requests
// for a new window are dropped, and TRUE tells WebKit that the decision has been made.
gboolean WebKitView::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer self) {
  auto* view = static_cast<WebKitView*>(self);
  switch (type) {
  case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (view->isOwnPage(uri)) {
      webkit_policy_decision_use(decision);
    } else {
      webkit_policy_decision_ignore(decision);
    }
    return TRUE;
  }
  case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
    webkit_policy_decision_ignore(decision);
    return TRUE;
  default:
    return FALSE; // the page's own response: WebKit shows it
  }
}

// Keeps the text actions (Copy where text is selected; Cut and Paste in a
// field) and drops WebKit's own items (navigation, reload, open link, inspect);
// the application's items are added after this.
gboolean WebKitView::onContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  // The loop walks a copy because removing an entry changes the menu's own list.
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* item = items; item; item = item->next) {
    auto* entry = WEBKIT_CONTEXT_MENU_ITEM(item->data);
    switch (webkit_context_menu_item_get_stock_action(entry)) {
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
      break;
    // Separators land here too, since they carry no stock action of their own.
    default:
      webkit_context_menu_remove(menu, entry);
    }
  }
  g_list_free(items);
  // FALSE lets WebKit go on to show the reduced menu; TRUE would suppress it.
  return FALSE;
}

} // namespace tunewright::linux_desktop
