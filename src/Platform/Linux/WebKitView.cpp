#include "Platform/Linux/WebKitView.h"

#include <memory>

namespace tunewright::linux_desktop {

WebKitView::WebKitView(const std::string& userScript, const std::string& handlerName,
                       const std::filesystem::path& readableFolder, Handlers handlers)
    : handlers_(std::move(handlers)) {
  WebKitWebContext* context = webkit_web_context_get_default();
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
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  const GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(view_, &clear);
  g_signal_connect(view_, "load-changed", G_CALLBACK(onLoadChanged), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(onLoadFailed), this);
}

WebKitView::~WebKitView() {
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(content_, this);
  g_object_unref(view_);
  g_object_unref(content_);
}

void WebKitView::loadFile(const std::filesystem::path& page) {
  failed_ = false;
  GFile* file = g_file_new_for_path(page.c_str());
  char* uri = g_file_get_uri(file);
  webkit_web_view_load_uri(view_, uri);
  g_free(uri);
  g_object_unref(file);
}

void WebKitView::evaluate(const std::string& script) {
  webkit_web_view_evaluate_javascript(view_, script.data(), gssize(script.size()), nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

void WebKitView::callAsync(const std::string& body, std::function<void(bool failed, const std::string& result)> done) {
  using Done = std::function<void(bool, const std::string&)>;
  auto* held = new Done(std::move(done));
  webkit_web_view_call_async_javascript_function(
      view_, body.data(), gssize(body.size()), nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Done> callback(static_cast<Done*>(data));
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (!value) {
          (*callback)(true, error && error->message ? error->message : "script failed");
          if (error) g_error_free(error);
          return;
        }
        char* json = jsc_value_to_json(value, 0);
        (*callback)(false, json ? json : "null");
        g_free(json);
        g_object_unref(value);
      },
      held);
}

void WebKitView::onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
  auto* view = static_cast<WebKitView*>(self);
  if (!view->handlers_.onMessage) return;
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
  if (event != WEBKIT_LOAD_FINISHED || view->failed_) return;
  if (view->handlers_.onFinished) view->handlers_.onFinished();
}

gboolean WebKitView::onLoadFailed(WebKitWebView*, WebKitLoadEvent event, const char*, GError* error, gpointer self) {
  auto* view = static_cast<WebKitView*>(self);
  view->failed_ = true;
  if (view->handlers_.onFailed)
    view->handlers_.onFailed(event != WEBKIT_LOAD_COMMITTED, error && error->message ? error->message : "");
  return TRUE; // no WebKit error page: the window shows its own failure text
}

} // namespace tunewright::linux_desktop
