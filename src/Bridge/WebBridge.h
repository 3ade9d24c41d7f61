#pragma once

#include "Bridge/BridgeTarget.h"
#include "Bridge/EventSink.h"
#include "Models/AppConfig.h"
#include "Models/Models.h"
#include "Models/UpdateInfo.h"
#include "Platform/MainQueue.h"
#include "Platform/Task.h"
#include "Platform/WebView.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tunewright {

/// The one channel between the page and native code. The page posts requests
/// {"id": string, "method": string, "args": array} to the handler "tunewright";
/// each runs as its own task on the main queue, so a request that waits does
/// not hold up later ones and replies may come in any order. Replies and events
/// are evaluated in the page as calls of window.__tunewrightResolve, __tunewrightReject
/// and __tunewrightEmit. Malformed messages get no reply; when the web view is
/// gone, replies and events are dropped. In the window the controller's events
/// reach the page through it (sendToPage).
///
/// Main thread only. Create it with std::make_shared: each request's task keeps
/// the bridge alive until it has answered. The queue must outlive the bridge.
class WebBridge : public std::enable_shared_from_this<WebBridge>, public EventSink {
public:
  /// What a method answers: nothing (null) or one of the records the page knows.
  /// What a method answers: nothing (null), one of the records the page knows, or a JSON value built by the method.
  using Reply =
      std::variant<std::monostate, AppConfig, AppInfo, UpdateInfo, AppState, VisionResult, nlohmann::ordered_json>;
  /// A method added by the application (on the main thread, from the request's
  /// task): takes the request's arguments, answers a JSON value or throws the
  /// message for the page.
  using Method = std::function<nlohmann::ordered_json(const nlohmann::json& args)>;

  /// The method names, in the order of the bridge's method table.
  static const std::vector<std::string_view> methods;

  static constexpr std::string_view handlerName = "tunewright";

  /// `appInfo` is the running version and build date GetAppInfo answers with.
  WebBridge(std::shared_ptr<BridgeTarget> target, MainQueue& queue, AppInfo appInfo);

  /// Adds a method after the built-in ones; a built-in name is never replaced.
  void addMethod(std::string name, Method method);

  /// The web view replies and events go to; held weakly.
  void setWebView(std::weak_ptr<WebView> webView);

  /// Entry for a script message posted to handler `handler` with the body as
  /// JSON text (as the web view converts the posted object). Ignores anything malformed.
  void receiveText(std::string_view handler, std::string_view bodyJson);
  /// The same for a body already parsed.
  void receive(std::string_view handler, const nlohmann::json& body);

  /// Sends an event; `payloadJson` is JSON text, none is sent as null.
  void emit(std::string_view event, const std::optional<std::string>& payloadJson = std::nullopt) override;

  /// Runs one method of the table; throws "Invalid arguments" (code 1) or
  /// "Unknown method " + name (code 404), or what the target throws.
  Task<Reply> handle(std::string method, nlohmann::json args);

  /// Sends the reply: null for no value; nothing at all when it cannot be encoded.
  void respond(const std::string& id, const Reply& result);
  void reject(const std::string& id, const std::string& message);

private:
  void evaluate(const std::string& script);

  std::shared_ptr<BridgeTarget> target_;
  MainQueue& queue_;
  AppInfo appInfo_;
  std::weak_ptr<WebView> webView_;
  std::vector<std::pair<std::string, Method>> added_;
};

} // namespace tunewright
