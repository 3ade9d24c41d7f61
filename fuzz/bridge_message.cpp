// The page's script messages: WebBridge::receiveText with any body, on a
// fresh bridge over a recording target and web view, the manual main queue
// drained per input. A request with a string id and a string method gets
// exactly one reply, which is one valid call carrying that id (plus the
// about event for ShowAbout); anything else gets nothing; no work is left.
#include "FuzzCheck.h"

#include "Bridge/WebBridge.h"
#include "Models/Json.h"
#include "Platform/ManualMainQueue.h"
#include "fakes/RecordingWebView.h"

#include <memory>
#include <string>
#include <vector>

using namespace tunewright;

namespace {

// The value is a by-value parameter, so it lives in the coroutine's own frame and stays valid even
// if the task is resumed after the caller's temporary is gone.
template <typename T> Task<T> answer(T value) { co_return value; }

/// The controller as the bridge sees it: answers at once, records calls.
class RecordingTarget final : public BridgeTarget {
public:
  AppConfig currentSettings() override { return settings; }
  void saveSettings(const AppConfig& config) override { saved.push_back(config); }
  Task<UpdateInfo> checkForUpdate() override {
    return answer(UpdateInfo{"1.0.0", "1.2.0", true, "https://example.test/d", "", false});
  }
  AppState getState() override { return AppState{true, false, "OpenAI recommendations ready"}; }
  void startNowPlayingWatcher() override { ++watcherStarts; }
  bool startsWithDesktop() override { return startWithDesktop; }
  // The last value wins, and the flag starts false, so the final check can tell a save that
  // switched it on from every other outcome.
  void setStartWithDesktop(bool on) override { startWithDesktop = on; }
  Task<VisionResult> suggestTracks() override {
    return answer(VisionResult{TrackMetadata{"Strobe", "deadmau5", "", 128, "8A", "House", 0, "", 100},
                               {Recommendation{"Opus", "Eric Prydz", "", 126, "8A", "House", 70, 96, "Same key."}},
                               "Mixxx Current Track + OpenAI",
                               "Detected through Mixxx current-track metadata."});
  }
  void cancelSuggestions() override {}
  Task<std::vector<std::string>> listModels(AppConfig) override { co_return std::vector<std::string>{"llama3.2"}; }
  Task<ProviderTest> testProvider(AppConfig) override { co_return ProviderTest{true, {"llama3.2"}, "answered"}; }
  void restoreFromCompact() override {}
  void bringToFront() override {}
  void minimize() override {}
  void openURL(const std::string& text) override { opened.push_back(text); }
  void terminate() override {}

  AppConfig settings;
  std::vector<AppConfig> saved;
  std::vector<std::string> opened;
  int watcherStarts = 0;
  bool startWithDesktop = false;
};

/// The arguments of a call `name(...);`, as a JSON array; discarded when the
/// script is not such a call or its arguments are not JSON values.
nlohmann::json callArguments(const std::string& script, std::string_view name) {
  const std::string open = "window." + std::string(name) + "(";
  // The length test leaves room for the closing ");" after the prefix, so the length computed for
  // the inner text below cannot wrap around.
  if (script.rfind(open, 0) != 0 || script.size() < open.size() + 2 || script.substr(script.size() - 2) != ");")
    return nlohmann::json(nlohmann::json::value_t::discarded);
  const std::string inner = script.substr(open.size(), script.size() - open.size() - 2);
  // Brackets turn the comma-separated arguments into one array: `"7", null` becomes `["7", null]`
  // with size 2. Passing false turns off exceptions, so text that is not JSON gives a discarded
  // value instead.
  return nlohmann::json::parse("[" + inner + "]", nullptr, false);
}

// Predicts the outcome of SaveSettings by running the settings decoder on the first argument;
// further arguments are ignored, and no argument at all counts as refused.
bool acceptsSettings(const nlohmann::json& args) {
  if (args.empty()) return false;
  try {
    (void)json::decodeAppConfig(args[0]);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  const std::string_view body = fuzz::asText(data, size);
  ManualMainQueue queue;
  // Target and web view are created outside the block below because their records are read after
  // the bridge pointer is gone. The queue is declared before them and the bridge, so it is
  // destroyed last.
  auto target = std::make_shared<RecordingTarget>();
  auto webView = std::make_shared<RecordingWebView>();
  {
    auto bridge = std::make_shared<WebBridge>(target, queue, AppInfo{"1.0.0", "18.12.2026"});
    bridge->setWebView(webView);
    // One name has an extra letter and the other a capital, so a prefix match or a comparison that
    // ignores case would show up as a script.
    bridge->receiveText("tunewrightx", body);
    bridge->receiveText("Tunewright", body);
    // Draining before the check also catches a reply that was only queued, and it leaves the
    // recording empty for the real message.
    queue.runUntilIdle();
    FUZZ_REQUIRE(webView->scripts.empty(), "another handler's messages are ignored");
    bridge->receiveText(WebBridge::handlerName, body);
  }
  // The test's own pointer to the bridge has been dropped by now, so work still queued must
  // finish, and send its reply, without it.
  queue.runUntilIdle();
  FUZZ_REQUIRE(!queue.hasReadyWork() && queue.pendingTimers() == 0, "no work left behind");

  const auto message = nlohmann::json::parse(body, nullptr, false);
  // A failed parse is not an object and so counts as malformed. Each contains() comes before its
  // lookup because operator[] on a const object requires the key to exist.
  const bool wellFormed = message.is_object() && message.contains("id") && message["id"].is_string() &&
                          message.contains("method") && message["method"].is_string();
  if (!wellFormed) {
    FUZZ_REQUIRE(webView->scripts.empty(), "a malformed message gets no reply");
    FUZZ_REQUIRE(target->saved.empty() && target->opened.empty(), "a malformed message does nothing");
    return 0;
  }

  const std::string id = message["id"];
  const std::string method = message["method"];
  // Missing or non-array args are read as an empty list, not as a malformed message: SaveSettings
  // with "args": 5 still gets one reply, a rejection with "Invalid arguments".
  const nlohmann::json args =
      message.contains("args") && message["args"].is_array() ? message["args"] : nlohmann::json::array();
  const bool showsAbout = method == "ShowAbout";
  FUZZ_REQUIRE(webView->scripts.size() == (showsAbout ? 2u : 1u), "exactly one reply");
  if (showsAbout) {
    // The event must come before the reply; the code below takes the last script as the reply.
    FUZZ_REQUIRE(webView->scripts[0] == "window.__tunewrightEmit(\"tunewright:show-about\", null);", "the about event");
  }

  const std::string& reply = webView->scripts.back();
  bool known = false;
  for (auto name : WebBridge::methods) known = known || name == method;
  bool rejected = !known;
  // This text is compared only when the call is rejected; the two argument checks below replace it
  // for their own methods.
  std::string reason = "Unknown method " + method;
  if (method == "SaveSettings" && !acceptsSettings(args)) {
    rejected = true;
    reason = "Invalid arguments";
  }
  if (method == "BrowserOpenURL" && (args.empty() || !args[0].is_string())) {
    rejected = true;
    reason = "Invalid arguments";
  }

  // The expected outcome picks the function name, so a resolve where a rejection is due, or the
  // reverse, gives a discarded value and fails the next check.
  const auto replyArgs = callArguments(reply, rejected ? "__tunewrightReject" : "__tunewrightResolve");
  FUZZ_REQUIRE(!replyArgs.is_discarded() && replyArgs.size() == 2, "the reply is one call with two JSON values");
  // The id is compared after parsing, so one holding a quote or a backslash must have been escaped
  // properly in the script.
  FUZZ_REQUIRE(replyArgs[0] == id, "the reply carries the request's id");
  if (rejected) FUZZ_REQUIRE(replyArgs[1] == reason, "the rejection's message");
  FUZZ_REQUIRE(target->saved.size() == (method == "SaveSettings" && !rejected ? 1u : 0u), "saved only when accepted");
  FUZZ_REQUIRE(target->opened.size() == (method == "BrowserOpenURL" && !rejected ? 1u : 0u), "opened only a string");
  // An accepted save has at least one argument, so args[0] is read only after that test, and
  // is_object() guards value(), which throws on other types. Only the JSON boolean true compares
  // equal: 1, "true" and a missing key all leave the switch off.
  const bool switchedOn = method == "SaveSettings" && !rejected && args[0].is_object() &&
                          args[0].value("startWithDesktop", nlohmann::json()) == true;
  FUZZ_REQUIRE(target->startWithDesktop == switchedOn, "the autostart entry only from an accepted save's boolean");
  return 0;
}
