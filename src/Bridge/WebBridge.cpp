/*
 * Turns the messages the page posts into calls on the BridgeTarget and sends each outcome back as
 * a script. A message enters through receiveText or receive, which check its shape and start a
 * task; the task runs handle, which looks the name up in the constant table first and among the
 * added methods second. A handler checks its arguments itself and either returns a Reply or
 * throws, and the callback in receive turns that into respond or reject under the request's id.
 * Replies and events share one way out, evaluate, which does nothing once the web view is gone.
 */
#include "Bridge/WebBridge.h"

#include "Bridge/BridgeScripts.h"
#include "Models/Json.h"
#include "Models/TunewrightError.h"

#include <utility>
#include <vector>

namespace tunewright {
namespace {

TunewrightError invalidArguments() { return TunewrightError("Invalid arguments", 1); }

/// The page sends the whole settings object; anything else is rejected.
AppConfig decodeSettings(const nlohmann::json& args) {
  // Checked before args[0] is read, because indexing an empty array is not defined; receive passes
  // an empty array when the page sent no arguments.
  if (args.empty()) throw invalidArguments();
  try {
    return json::decodeAppConfig(args[0]);
  } catch (const std::exception&) {
    // The decoder's own message is replaced, so a missing record and an undecodable one look the
    // same to the page.
    throw invalidArguments();
  }
}

// The `if constexpr` branches are needed because toJson is instantiated only for the record types.
// An exception from json::write passes through to respond.
std::string encode(const WebBridge::Reply& result) {
  return std::visit(
      [](const auto& value) -> std::string {
        using Kind = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<Kind, std::monostate>)
          return "null";
        else if constexpr (std::is_same_v<Kind, nlohmann::ordered_json>)
          return json::write(value);
        else
          return json::write(json::toJson(value));
      },
      result);
}

using Reply = WebBridge::Reply;

/// What a handler works with; the bridge is alive while its request runs.
struct Request {
  // These refer into the bridge, so a copied Request stays valid only as long as the bridge does;
  // runRequest sees to that.
  BridgeTarget& target;
  const AppInfo& appInfo;
  WebBridge& bridge;
};

/// One bridge method: its name and its handler (argument check and call).
struct BuiltInMethod {
  std::string_view name;
  // A plain function pointer lets the table be constexpr. Parameters are taken by value so that
  // they live in the coroutine's frame and can still be read after it has suspended.
  Task<Reply> (*run)(Request request, nlohmann::json args);
};

/// The page's settings record: the settings file's fields and "startWithDesktop".
constexpr const char* startWithDesktop = "startWithDesktop";

Task<Reply> getSettings(Request request, nlohmann::json) {
  nlohmann::ordered_json settings = json::toJson(request.target.currentSettings());
  settings[startWithDesktop] = request.target.startsWithDesktop();
  co_return Reply(std::move(settings));
}

// The record checked first, then the autostart entry: when either is refused, nothing has changed.
Task<Reply> saveSettings(Request request, nlohmann::json args) {
  // Throws before the target is touched when the record does not decode. A missing or non-boolean
  // "startWithDesktop" is no error: the autostart entry then stays as it is.
  const AppConfig config = decodeSettings(args);
  request.target.checkSettings(config);
  if (const auto on = args[0].find(startWithDesktop); on != args[0].end() && on->is_boolean())
    request.target.setStartWithDesktop(on->get<bool>());
  request.target.saveSettings(config);
  co_return Reply();
}

Task<Reply> getAppInfo(Request request, nlohmann::json) { co_return Reply(request.appInfo); }

Task<Reply> checkForUpdate(Request request, nlohmann::json) {
  UpdateInfo info = co_await request.target.checkForUpdate();
  co_return Reply(std::move(info));
}

// Named first: GCC 12 can destroy a temporary of a co_return expression twice.
Task<Reply> getState(Request request, nlohmann::json) {
  AppState state = request.target.getState();
  co_return Reply(std::move(state));
}

Task<Reply> startAutoDetection(Request request, nlohmann::json) {
  request.target.startNowPlayingWatcher();
  co_return Reply();
}

Task<Reply> suggestTracks(Request request, nlohmann::json) {
  // Only this request's task waits here. The main queue goes on with others, which is how a
  // CancelSuggestions can arrive while the run is under way.
  VisionResult result = co_await request.target.suggestTracks();
  co_return Reply(std::move(result));
}

Task<Reply> cancelSuggestions(Request request, nlohmann::json) {
  // Answers null for itself; the cancelled run reports its failure through its own request's
  // reply.
  request.target.cancelSuggestions();
  co_return Reply();
}

Task<Reply> listModels(Request request, nlohmann::json args) {
  // Works on the draft the page sent and not on the saved settings. An empty list is answered as
  // [] and not as null.
  std::vector<std::string> models = co_await request.target.listModels(decodeSettings(args));
  co_return Reply(nlohmann::ordered_json(models));
}

Task<Reply> testProvider(Request request, nlohmann::json args) {
  // ProviderTest is not one of Reply's alternatives, so it is converted to JSON here.
  ProviderTest test = co_await request.target.testProvider(decodeSettings(args));
  co_return Reply(json::toJson(test));
}

Task<Reply> restoreWindow(Request request, nlohmann::json) {
  // Compact mode is left first, so that it is the full window that comes to the front.
  request.target.restoreFromCompact();
  request.target.bringToFront();
  co_return Reply();
}

// Dragging the bubble is native; the page's calls only get their reply.
Task<Reply> compactDrag(Request, nlohmann::json) { co_return Reply(); }

Task<Reply> bringToFront(Request request, nlohmann::json) {
  request.target.bringToFront();
  co_return Reply();
}

Task<Reply> showAbout(Request request, nlohmann::json) {
  // The dialog is the page's business: the event is evaluated before this request's own reply.
  request.bridge.emit("tunewright:show-about");
  co_return Reply();
}

Task<Reply> quit(Request request, nlohmann::json) {
  request.target.terminate();
  co_return Reply();
}

Task<Reply> windowMinimise(Request request, nlohmann::json) {
  request.target.minimize();
  co_return Reply();
}

Task<Reply> browserOpenURL(Request request, nlohmann::json args) {
  // Without the type check, get would throw the JSON library's message, and the page would be
  // shown that instead.
  if (args.empty() || !args[0].is_string()) throw invalidArguments();
  request.target.openURL(args[0].get<std::string>());
  co_return Reply();
}

Task<Reply> getCover(Request request, nlohmann::json) {
  std::optional<std::string> cover = request.target.coverDataUrl();
  co_return Reply(cover ? nlohmann::ordered_json(std::move(*cover)) : nlohmann::ordered_json(nullptr));
}

/// The bridge's methods, in the order the page's protocol lists them.
constexpr BuiltInMethod methodTable[] = {
    {"GetSettings", getSettings},
    {"SaveSettings", saveSettings},
    {"GetAppInfo", getAppInfo},
    {"CheckForUpdate", checkForUpdate},
    {"GetState", getState},
    {"StartAutoDetection", startAutoDetection},
    {"SuggestTracks", suggestTracks},
    {"RestoreWindow", restoreWindow},
    {"StartCompactDrag", compactDrag},
    {"EndCompactDrag", compactDrag},
    {"BringToFront", bringToFront},
    {"ShowAbout", showAbout},
    {"Quit", quit},
    {"WindowMinimise", windowMinimise},
    {"BrowserOpenURL", browserOpenURL},
    {"CancelSuggestions", cancelSuggestions},
    {"ListModels", listModels},
    {"TestProvider", testProvider},
    {"GetCover", getCover},
};

std::vector<std::string_view> namesOf(const auto& table) {
  std::vector<std::string_view> names;
  // The views point at the table's string literals, so they stay valid for the whole run.
  for (const BuiltInMethod& method : table) names.push_back(method.name);
  return names;
}

/// Holds the bridge alive in the task's frame while the request runs.
Task<Reply> runRequest(std::shared_ptr<WebBridge> bridge, std::string method, nlohmann::json args) {
  // handle is a member coroutine and holds only a bare `this`; the shared_ptr in this frame is
  // what keeps that pointer good across suspensions.
  co_return co_await bridge->handle(std::move(method), std::move(args));
}

} // namespace

WebBridge::WebBridge(std::shared_ptr<BridgeTarget> target, MainQueue& queue, AppInfo appInfo)
    : target_(std::move(target)), queue_(queue), appInfo_(std::move(appInfo)) {}

void WebBridge::addMethod(std::string name, Method method) {
  // A built-in name is dropped silently. Two added methods of one name are both stored, and handle
  // finds the earlier one.
  for (std::string_view builtIn : methods) {
    if (builtIn == name) return;
  }
  added_.emplace_back(std::move(name), std::move(method));
}

void WebBridge::setWebView(std::weak_ptr<WebView> webView) { webView_ = std::move(webView); }

void WebBridge::receiveText(std::string_view handler, std::string_view bodyJson) {
  if (handler != handlerName) return;
  // With `false` as the last argument the parser reports bad text as a discarded value instead of
  // throwing.
  nlohmann::json body = nlohmann::json::parse(bodyJson, nullptr, false);
  if (body.is_discarded()) return;
  receive(handler, body);
}

void WebBridge::receive(std::string_view handler, const nlohmann::json& body) {
  if (handler != handlerName || !body.is_object()) return;
  auto id = body.find("id");
  // Without a string id there is nothing to address a reply to, so the message is dropped.
  if (id == body.end() || !id->is_string()) return;
  auto method = body.find("method");
  if (method == body.end() || !method->is_string()) return;
  auto args = body.find("args");
  // Missing or non-array arguments become [], so BrowserOpenURL without "args" is rejected with
  // "Invalid arguments" instead of being ignored.
  nlohmann::json argList = args != body.end() && args->is_array() ? *args : nlohmann::json::array();

  auto self = shared_from_this();
  // Copied, because `body` belongs to the caller and the callback can run after this function has
  // returned.
  std::string requestId = id->get<std::string>();
  spawn<Reply>(queue_, runRequest(self, method->get<std::string>(), std::move(argList)),
               [self, requestId](Outcome<Reply> outcome) {
                 if (outcome.hasValue())
                   self->respond(requestId, outcome.value());
                 else
                   self->reject(requestId, describe(outcome.error()));
               });
}

// methodTable is constexpr and therefore ready before this list is built from it.
const std::vector<std::string_view> WebBridge::methods = namesOf(methodTable);

Task<WebBridge::Reply> WebBridge::handle(std::string method, nlohmann::json args) {
  for (const BuiltInMethod& entry : methodTable) {
    // Names are compared exactly, so "getState" does not find GetState and ends in the 404 below.
    if (entry.name == method) co_return co_await entry.run(Request{*target_, appInfo_, *this}, std::move(args));
  }
  for (const auto& [name, added] : added_) {
    // An added method runs to its end here without suspending, so a slow one holds up the main
    // thread.
    if (name == method) co_return Reply(added(args));
  }
  throw TunewrightError("Unknown method " + method, 404);
}

void WebBridge::respond(const std::string& id, const Reply& result) {
  // Saves encoding a reply that nobody would receive; evaluate checks again.
  if (webView_.expired()) return;
  if (std::holds_alternative<std::monostate>(result)) return evaluate(bridgeScript::resolveNull(id));
  std::string value;
  try {
    value = encode(result);
  } catch (const JsonError&) {
    return; // a non-finite number: no reply at all
  }
  evaluate(bridgeScript::resolve(id, value));
}

void WebBridge::reject(const std::string& id, const std::string& message) {
  evaluate(bridgeScript::reject(id, message));
}

void WebBridge::emit(std::string_view event, const std::optional<std::string>& payloadJson) {
  evaluate(bridgeScript::emit(event, payloadJson));
}

void WebBridge::evaluate(const std::string& script) {
  // The locked pointer keeps the web view alive until the call returns.
  if (auto webView = webView_.lock()) webView->evaluateScript(script);
}

} // namespace tunewright
