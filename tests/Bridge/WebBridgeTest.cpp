/*
 * Feeds page messages to a WebBridge as JSON text and checks, character by character, the scripts
 * that come back. A message goes through receiveText, becomes a task on a manually driven queue,
 * calls a fake controller and ends as a resolve or reject script in a recording web view. The fake
 * logs its calls, so a test can compare what the page got with what the controller was asked, in
 * order. No real time passes: delayed answers arrive when a test advances the queue. The last
 * tests join an appearance relay to the same bridge and check its answers and change events.
 */
#include "Bridge/WebBridge.h"

#include "Bridge/AppearanceRelay.h"
#include "Bridge/BridgeScripts.h"

#include "Models/Json.h"
#include "Models/TunewrightError.h"
#include "Platform/ManualMainQueue.h"
#include "Platform/Sleep.h"
#include "fakes/RecordingWebView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace tunewright {
namespace {

// Waits first and fails second, so a set error also arrives only after the delay. An empty `error`
// means success. Value and error are taken by copy because a coroutine may outlive its caller's
// arguments; the queue is held by reference and must outlive the task.
template <typename T> Task<T> answerLater(MainQueue& queue, MainQueue::Duration delay, T value, std::string error) {
  if (delay.count() > 0) co_await sleepFor(queue, delay);
  if (!error.empty()) throw TunewrightError(error);
  co_return value;
}

/// The controller as the bridge sees it: records every call, answers with set values.
class FakeTarget final : public BridgeTarget {
public:
  explicit FakeTarget(MainQueue& queue) : queue_(queue) {}

  AppConfig currentSettings() override {
    calls.push_back("currentSettings");
    return settings;
  }
  // The call is logged before the throw, so a refused save shows up in `calls` but not in `saved`.
  // It throws a plain std::runtime_error, which lets a test see that errors other than
  // TunewrightError reach the page with their message too.
  void saveSettings(const AppConfig& config) override {
    calls.push_back("saveSettings");
    if (!saveError.empty()) throw std::runtime_error(saveError);
    saved.push_back(config);
  }
  // The answer is copied when the call is made, so changing `update` or `updateDelay` afterwards
  // does not affect a request that is already running.
  Task<UpdateInfo> checkForUpdate() override {
    calls.push_back("checkForUpdate");
    return answerLater(queue_, updateDelay, update, "");
  }
  AppState getState() override {
    calls.push_back("getState");
    return state;
  }
  void startNowPlayingWatcher() override { calls.push_back("startNowPlayingWatcher"); }
  bool startsWithDesktop() override {
    calls.push_back("startsWithDesktop");
    return startWithDesktop;
  }
  // Throws before the flag changes, so a refused switch leaves startsWithDesktop() answering as
  // before.
  void setStartWithDesktop(bool on) override {
    calls.push_back(on ? "setStartWithDesktop on" : "setStartWithDesktop off");
    if (!autostartError.empty()) throw TunewrightError(autostartError);
    startWithDesktop = on;
  }
  Task<VisionResult> suggestTracks() override {
    calls.push_back("suggestTracks");
    return answerLater(queue_, suggestDelay, suggestion, suggestError);
  }
  void cancelSuggestions() override { calls.push_back("cancelSuggestions"); }
  // Logs the address from the draft, which shows that the unsaved settings from the page arrived
  // here and not the ones in `settings`.
  Task<std::vector<std::string>> listModels(AppConfig draft) override {
    calls.push_back("listModels " + draft.compatibleBaseUrl);
    co_return std::vector<std::string>{"llama3.2:3b", "qwen2.5:7b"};
  }
  Task<ProviderTest> testProvider(AppConfig draft) override {
    calls.push_back("testProvider " + draft.aiModel);
    co_return ProviderTest{true, {"llama3.2:3b"}, "llama3.2:3b answered \u201cOK\u201d in 0.4 s."};
  }
  void restoreFromCompact() override { calls.push_back("restoreFromCompact"); }
  void bringToFront() override { calls.push_back("bringToFront"); }
  void minimize() override { calls.push_back("minimize"); }
  void openURL(const std::string& text) override { calls.push_back("openURL " + text); }
  void terminate() override { calls.push_back("terminate"); }

  // Must agree with kSettingsJson, because the GetSettings row compares the whole text. Fields not
  // set here keep the AppConfig defaults, so a changed default also needs a change in that text.
  AppConfig settings = [] {
    AppConfig config;
    config.version = 8;
    config.window.width = 507;
    config.window.height = 651;
    return config;
  }();
  AppState state{true, false, "OpenAI recommendations ready"};
  UpdateInfo update{"1.0.0", "1.2.0", true, "https://example.test/d", "", false};
  // The SuggestTracks row spells this value out as JSON, where the whole-number tempo 128 is
  // written as 128.0 and the missing library match as null.
  VisionResult suggestion{
      TrackMetadata{"Strobe", "deadmau5", "", 128, "8A", "House", 0, "Verified by Mixxx current-track metadata", 100},
      {Recommendation{"Opus", "Eric Prydz", "", 126, "8A", "House", 70, 96, "Same key."}},
      "Mixxx Current Track + OpenAI",
      "Detected through Mixxx current-track metadata."};
  // Both delays count in the time of the manual queue. With zero the answer is ready within the
  // same send(); otherwise it needs queue.advance().
  MainQueue::Duration updateDelay{0};
  MainQueue::Duration suggestDelay{0};
  // For this and the other error texts, empty means that the call succeeds.
  std::string suggestError;
  std::string saveError;
  bool startWithDesktop = false;
  std::string autostartError;
  // Holds refused calls as well, while `saved` gets only the settings that were accepted.
  std::vector<std::string> calls;
  std::vector<AppConfig> saved;

private:
  MainQueue& queue_;
};

// Serves both as the exact GetSettings reply and as a valid SaveSettings argument. The order of
// keys and the form of numbers, such as 10.0, matter for the first use, since the reply is
// compared as text.
const char* const kSettingsJson =
    R"({"version":8,"tinkerApiKey":"","openaiApiKey":"","aiModel":"thinkingmachines/Inkling-Small",)"
    R"("recommendationCount":10,"bpmTolerance":10.0,"autoSuggestTracks":false,"theme":"light",)"
    R"("themeChosen":false,"window":{"x":-1,"y":-1,"width":507,"height":651},"preferLibrary":false,)"
    R"("stream":{"serverEnabled":false,"serverPort":9455,"textFileEnabled":false,"textFilePath":"",)"
    R"("textTemplate":"{artist} - {title}"},"notifications":{"trackChanged":false,"suggestionsReady":false},)"
    R"("aiProvider":"auto","compatibleBaseUrl":"","compatibleApiKey":"","compatibleTimeoutSeconds":120,)"
    R"("listenForTracks":false,"listenFolders":"","listenInput":"","audioAnalysis":"auto","startWithDesktop":false})";

/// Settings being edited in the page: a local server, not saved yet.
const std::string kDraftArgs = [] {
  // Parsing and dumping sorts the keys by name, so the draft also shows that decoding does not
  // depend on their order. The outer array is the argument list. ReplyCase keeps only a pointer to
  // this text, which is why it is a constant that lives as long as the program.
  auto draft = nlohmann::json::parse(kSettingsJson);
  draft["aiProvider"] = "compatible";
  draft["compatibleBaseUrl"] = "http://127.0.0.1:11434/v1";
  draft["aiModel"] = "llama3.2:3b";
  return nlohmann::json::array({draft}).dump();
}();

class WebBridgeTest : public ::testing::Test {
protected:
  // Makes a new target and bridge for each test, so logs, set errors and added methods do not
  // carry over.
  void SetUp() override {
    target = std::make_shared<FakeTarget>(queue);
    bridge = std::make_shared<WebBridge>(target, queue, AppInfo{"1.0.0", "18.12.2026"});
    bridge->setWebView(webView);
  }

  /// Posts a request as the page does and lets every ready task run.
  void send(const std::string& id, const std::string& method, const std::string& argsJson = "[]") {
    // Faulty `argsJson` throws here, in the test, before anything reaches the bridge. Broken
    // messages are therefore posted with receiveText directly.
    nlohmann::json body = {{"id", id}, {"method", method}, {"args", nlohmann::json::parse(argsJson)}};
    bridge->receiveText("tunewright", body.dump());
    // Runs only what is ready now; a request that sleeps stays pending until the queue is
    // advanced.
    queue.runUntilIdle();
  }

  // Needs a live `webView`, so a test that resets it cannot call this afterwards. The reference is
  // to the growing list itself: an element taken from it may dangle after the next script.
  const std::vector<std::string>& scripts() const { return webView->scripts; }

  // Declared first so that it is destroyed last: the target keeps a plain reference to it, and the
  // bridge is given it as well.
  ManualMainQueue queue;
  std::shared_ptr<FakeTarget> target;
  std::shared_ptr<RecordingWebView> webView = std::make_shared<RecordingWebView>();
  std::shared_ptr<WebBridge> bridge;
};

// Pins the names and their order, then calls each method once with arguments it accepts. A new
// method has to be added to the list, and to the choice of arguments below if it needs some.
TEST_F(WebBridgeTest, MethodTableIsInItsOrder) {
  std::vector<std::string_view> names(WebBridge::methods.begin(), WebBridge::methods.end());
  EXPECT_EQ(names, (std::vector<std::string_view>{"GetSettings", "SaveSettings", "GetAppInfo", "CheckForUpdate",
                                                  "GetState", "StartAutoDetection", "SuggestTracks", "RestoreWindow",
                                                  "StartCompactDrag", "EndCompactDrag", "BringToFront", "ShowAbout",
                                                  "Quit", "WindowMinimise", "BrowserOpenURL", "CancelSuggestions",
                                                  "ListModels", "TestProvider", "GetCover"}));
  for (auto name : WebBridge::methods) {
    // Three methods decode a whole settings object and one needs a text; the others, GetCover
    // included, must resolve with an empty argument list.
    std::string args = name == "SaveSettings" || name == "ListModels" || name == "TestProvider"
                           ? std::string("[") + kSettingsJson + "]"
                       : name == "BrowserOpenURL" ? R"(["https://example.test/"])"
                                                  : "[]";
    send(std::string(name), std::string(name), args);
  }
  // The table has 19 names, so 20 scripts are expected: one reply each and the extra event.
  ASSERT_EQ(scripts().size(), WebBridge::methods.size() + 1); // ShowAbout also emits
  for (const auto& script : scripts()) EXPECT_EQ(script.find("__tunewrightReject"), std::string::npos) << script;
}

// An empty `calls` is a check too: the bridge must answer that method without asking the
// controller.
struct ReplyCase {
  const char* method;
  const char* args;
  std::vector<std::string> scripts; ///< everything the page receives, in order
  std::vector<std::string> calls;   ///< what the controller is asked, in order
};

class WebBridgeReplies : public WebBridgeTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(WebBridgeReplies, AnswerWithTheExactScript) {
  const ReplyCase& row = GetParam();
  // The id is fixed at "1", which is why the expected scripts, kNull included, have it written in.
  send("1", row.method, row.args);
  EXPECT_EQ(scripts(), row.scripts);
  EXPECT_EQ(target->calls, row.calls);
}

// The reply of a method without a result. It fits only requests sent with the id "1".
const std::string kNull = R"(window.__tunewrightResolve("1", null);)";

// Some rows fix more than a format. GetSettings asks for the autostart state besides the settings,
// RestoreWindow leaves compact mode before coming to the front, and ShowAbout emits its event
// before its reply. BrowserOpenURL ignores a surplus argument and passes on any text, even one
// that is no URL. The index in the test name keeps repeated methods apart, as in BrowserOpenURL13
// and BrowserOpenURL14.
INSTANTIATE_TEST_SUITE_P(
    MethodTable, WebBridgeReplies,
    ::testing::Values(
        ReplyCase{
            "GetState",
            "[]",
            {R"(window.__tunewrightResolve("1", {"aiAvailable":true,"essentiaAvailable":false,"audioAnalysisMissing":"",)"
             R"("provider":"OpenAI recommendations ready","libraryAvailable":false,"detected":[]});)"},
            {"getState"}},
        ReplyCase{"GetSettings",
                  "[]",
                  {std::string(R"(window.__tunewrightResolve("1", )") + kSettingsJson + ");"},
                  {"currentSettings", "startsWithDesktop"}},
        ReplyCase{"GetAppInfo",
                  "[]",
                  {R"(window.__tunewrightResolve("1", {"version":"1.0.0","buildDate":"18.12.2026"});)"},
                  {}},
        ReplyCase{"CheckForUpdate",
                  "[]",
                  {R"(window.__tunewrightResolve("1", {"current":"1.0.0","latest":"1.2.0","updateAvailable":true,)"
                   R"("downloadUrl":"https://example.test/d","releaseNotesUrl":"","offline":false});)"},
                  {"checkForUpdate"}},
        ReplyCase{
            "SuggestTracks",
            "[]",
            {R"(window.__tunewrightResolve("1", {"currentTrack":{"song":"Strobe","artist":"deadmau5","album":"",)"
             R"("bpm":128.0,"key":"8A","genre":"House","energy":0,"other":"Verified by Mixxx current-track )"
             R"(metadata","confidence":100},"recommendations":[{"song":"Opus","artist":"Eric Prydz","album":"",)"
             R"("bpm":126.0,"key":"8A","genre":"House","energy":70,"compatibilityScore":96,"explanation":)"
             R"("Same key.","library":null}],"source":"Mixxx Current Track + OpenAI","notice":"Detected through Mixxx )"
             R"(current-track metadata."});)"},
            {"suggestTracks"}},
        ReplyCase{"StartAutoDetection", "[]", {kNull}, {"startNowPlayingWatcher"}},
        ReplyCase{"RestoreWindow", "[]", {kNull}, {"restoreFromCompact", "bringToFront"}},
        ReplyCase{"StartCompactDrag", "[]", {kNull}, {}}, ReplyCase{"EndCompactDrag", "[]", {kNull}, {}},
        ReplyCase{"BringToFront", "[]", {kNull}, {"bringToFront"}},
        ReplyCase{"ShowAbout", "[]", {R"(window.__tunewrightEmit("tunewright:show-about", null);)", kNull}, {}},
        ReplyCase{"Quit", "[]", {kNull}, {"terminate"}}, ReplyCase{"WindowMinimise", "[]", {kNull}, {"minimize"}},
        ReplyCase{"BrowserOpenURL", R"(["https://example.test/", 5])", {kNull}, {"openURL https://example.test/"}},
        ReplyCase{"BrowserOpenURL", R"(["not a url"])", {kNull}, {"openURL not a url"}},
        ReplyCase{"CancelSuggestions", "[]", {kNull}, {"cancelSuggestions"}},
        ReplyCase{"ListModels",
                  kDraftArgs.c_str(),
                  {R"(window.__tunewrightResolve("1", ["llama3.2:3b","qwen2.5:7b"]);)"},
                  {"listModels http://127.0.0.1:11434/v1"}},
        ReplyCase{"TestProvider",
                  kDraftArgs.c_str(),
                  {R"(window.__tunewrightResolve("1", {"ok":true,"models":["llama3.2:3b"],"message":"llama3.2:3b )"
                   "answered \u201cOK\u201d in 0.4 s.\"});"},
                  {"testProvider llama3.2:3b"}}),
    [](const auto& row) { return std::string(row.param.method) + std::to_string(row.index); });

// SaveSettings needs a whole settings object as its argument.
TEST_F(WebBridgeTest, SaveSettingsDecodesTheWholeObjectAndIgnoresUnknownKeys) {
  auto sent = nlohmann::json::parse(kSettingsJson);
  sent["theme"] = "orange";
  sent["recommendationCount"] = 5;
  sent["bpmTolerance"] = 12; // JavaScript writes 12.0 as 12
  // A key that AppConfig does not know must not make the save fail.
  sent["somethingNew"] = true;
  send("1", "SaveSettings", nlohmann::json::array({sent}).dump());
  EXPECT_EQ(scripts(), std::vector<std::string>{kNull});
  ASSERT_EQ(target->saved.size(), 1u);
  EXPECT_EQ(target->saved[0].theme, "orange");
  EXPECT_EQ(target->saved[0].recommendationCount, 5);
  EXPECT_EQ(target->saved[0].bpmTolerance, 12.0);
  EXPECT_EQ(target->saved[0].window.width, 507);
}

// "startWithDesktop" is the autostart entry's, not the settings file's: it is
// applied first, and a refusal leaves the settings unsaved.
TEST_F(WebBridgeTest, SaveSettingsAppliesStartWithDesktopBeforeTheSettingsOnlyWhenItIsThere) {
  // Three saves in turn: with the key, without it, and with a refusal from the autostart entry.
  // `calls` is cleared between them so that each comparison sees one save only.
  auto sent = nlohmann::json::parse(kSettingsJson);
  sent["startWithDesktop"] = true;
  send("1", "SaveSettings", nlohmann::json::array({sent}).dump());
  EXPECT_EQ(target->calls, (std::vector<std::string>{"setStartWithDesktop on", "saveSettings"}));

  target->calls.clear();
  // A missing key means "leave autostart alone", not "off", so no setStartWithDesktop call may
  // appear.
  sent.erase("startWithDesktop");
  send("2", "SaveSettings", nlohmann::json::array({sent}).dump());
  EXPECT_EQ(target->calls, (std::vector<std::string>{"saveSettings"}));

  target->calls.clear();
  target->autostartError = "The autostart entry was not written by Tunewright";
  sent["startWithDesktop"] = false;
  send("3", "SaveSettings", nlohmann::json::array({sent}).dump());
  EXPECT_EQ(scripts().back(),
            R"(window.__tunewrightReject("3", "The autostart entry was not written by Tunewright");)");
  EXPECT_EQ(target->calls, (std::vector<std::string>{"setStartWithDesktop off"}));
  // The first two saves count; the third was refused before it reached saveSettings.
  EXPECT_EQ(target->saved.size(), 2u);

  // Set on the autostart side only, so a true in the reply must come from startsWithDesktop() and
  // not from the stored settings.
  target->startWithDesktop = true;
  send("4", "GetSettings");
  const std::string& reply = scripts().back();
  // Cuts the JSON out of the script, from the first brace to the last. Here `open` is 32, the
  // length of the call's start up to the settings, and the closing bracket and semicolon are left
  // off.
  const size_t open = reply.find('{');
  EXPECT_EQ(nlohmann::json::parse(reply.substr(open, reply.rfind('}') + 1 - open))["startWithDesktop"], true);
}

// `args` is a std::string because settingsWith returns a temporary, and a pointer into it would
// dangle. `message` is pasted between quotes as it is, so it must hold nothing that JSON would
// escape.
struct RejectionCase {
  const char* method;
  std::string args;
  const char* message;
};

class WebBridgeRejections : public WebBridgeTest, public ::testing::WithParamInterface<RejectionCase> {};

TEST_P(WebBridgeRejections, RejectWithTheMessageAndChangeNothing) {
  send("1", GetParam().method, GetParam().args);
  EXPECT_EQ(scripts(),
            std::vector<std::string>{std::string(R"(window.__tunewrightReject("1", ")") + GetParam().message + "\");"});
  EXPECT_TRUE(target->saved.empty());
  // rfind with position 0 looks only at the start of the text: it gives 0 when the call begins
  // with "openURL" and npos otherwise.
  for (const auto& call : target->calls) EXPECT_NE(call.rfind("openURL", 0), 0u) << call;
}

// Takes a pointer to tell two cases apart: a null pointer removes the key, while a pointer to
// kNullValue keeps the key with a JSON null. Both must be rejected.
std::string settingsWith(const char* key, const nlohmann::json* value) {
  auto settings = nlohmann::json::parse(kSettingsJson);
  if (value)
    settings[key] = *value;
  else
    settings.erase(key);
  return nlohmann::json::array({settings}).dump();
}

// A number written as text, which must not be converted for a numeric setting.
const nlohmann::json kFiveAsText = "5";
const nlohmann::json kNullValue = nullptr;
const nlohmann::json kThemeNumber = 3;

// The SaveSettings rows cover a missing argument, a wrong type, a missing key and wrong values.
// The last three show that names are matched exactly, with case and trailing space, and that an
// empty name is still answered because it is a string.
INSTANTIATE_TEST_SUITE_P(
    Errors, WebBridgeRejections,
    ::testing::Values(RejectionCase{"SaveSettings", "[]", "Invalid arguments"},
                      RejectionCase{"SaveSettings", R"(["light"])", "Invalid arguments"},
                      RejectionCase{"SaveSettings", settingsWith("theme", nullptr), "Invalid arguments"},
                      RejectionCase{"SaveSettings", settingsWith("recommendationCount", &kFiveAsText),
                                    "Invalid arguments"},
                      RejectionCase{"SaveSettings", settingsWith("bpmTolerance", &kNullValue), "Invalid arguments"},
                      RejectionCase{"SaveSettings", settingsWith("theme", &kThemeNumber), "Invalid arguments"},
                      RejectionCase{"BrowserOpenURL", "[]", "Invalid arguments"},
                      RejectionCase{"BrowserOpenURL", "[42]", "Invalid arguments"},
                      RejectionCase{"getstate", "[]", "Unknown method getstate"},
                      RejectionCase{"GetState ", "[]", "Unknown method GetState "},
                      RejectionCase{"", "[]", "Unknown method "}));

// what() ends at a NUL character; the page still gets the whole name it sent.
TEST_F(WebBridgeTest, AddedMethodsAnswerTheirJsonOrTheirMessageAndNeverReplaceABuiltInOne) {
  // The handler gets the argument array itself, so "[1]" gives a size of 1. An ordered_json keeps
  // "args" before "text" in the reply, which the exact comparison relies on.
  bridge->addMethod("GetSetList", [](const nlohmann::json& args) {
    return nlohmann::ordered_json{{"args", args.size()}, {"text", "22:00  A - B\n"}};
  });
  bridge->addMethod("CopySetList", [](const nlohmann::json&) -> nlohmann::ordered_json {
    throw TunewrightError("Set list: disk I/O error");
  });
  // Adding a built-in name has no effect on its answer: request 3 still gets the real settings.
  bridge->addMethod("GetSettings", [](const nlohmann::json&) { return nlohmann::ordered_json("replaced"); });
  send("1", "GetSetList", "[1]");
  send("2", "CopySetList");
  send("3", "GetSettings");
  ASSERT_EQ(scripts().size(), 3u);
  EXPECT_EQ(scripts()[0], R"(window.__tunewrightResolve("1", {"args":1,"text":"22:00  A - B\n"});)");
  EXPECT_EQ(scripts()[1], R"(window.__tunewrightReject("2", "Set list: disk I/O error");)");
  EXPECT_EQ(scripts()[2], std::string(R"(window.__tunewrightResolve("3", )") + kSettingsJson + ");");
}

TEST_F(WebBridgeTest, AnUnknownMethodHoldingANulCharacterIsNamedWhole) {
  // The length is given because a plain literal would end at the NUL: three letters, the NUL and
  // five letters make 9.
  send("1", std::string("Get\0State", 9));
  EXPECT_EQ(scripts(), std::vector<std::string>{R"(window.__tunewrightReject("1", "Unknown method Get\u0000State");)"});
}

TEST_F(WebBridgeTest, AnUnknownMethodCarriesCode404) {
  // The reject script carries only the message, so the code is read by running handle() directly.
  // It stays empty if nothing is thrown, and the comparison with 404 then fails.
  std::optional<int> code;
  spawn<WebBridge::Reply>(queue, bridge->handle("Nope", nlohmann::json::array()), [&](Outcome<WebBridge::Reply> out) {
    try {
      // Asking a failed outcome for its value throws the stored error.
      out.value();
    } catch (const TunewrightError& error) {
      code = error.code();
    }
  });
  queue.runUntilIdle();
  EXPECT_EQ(code, 404);
}

TEST_F(WebBridgeTest, ErrorsOfTheControllerAreRejectedWithTheirMessage) {
  // The two errors take different ways: one is thrown inside a task as a TunewrightError, the
  // other straight out of saveSettings as a std::runtime_error.
  target->suggestError = "OpenAI API key is required for recommendations";
  target->saveError = "Permission denied";
  send("a", "SuggestTracks");
  send("b", "SaveSettings", std::string("[") + kSettingsJson + "]");
  EXPECT_EQ(scripts(), (std::vector<std::string>{
                           R"(window.__tunewrightReject("a", "OpenAI API key is required for recommendations");)",
                           R"(window.__tunewrightReject("b", "Permission denied");)"}));
}

// The id becomes part of script text, where a bare quote would end the string early and turn the
// rest into code. U+2028 is escaped too, since older JavaScript engines take it for a line end
// inside a string.
TEST_F(WebBridgeTest, IdsAreEscapedSoTheReplyStaysOneCall) {
  send("a\"b\\c", "StartCompactDrag");
  send("\");alert(1);//\u2028", "getstate");
  EXPECT_EQ(scripts(), (std::vector<std::string>{
                           R"(window.__tunewrightResolve("a\"b\\c", null);)",
                           R"(window.__tunewrightReject("\");alert(1);//\u2028", "Unknown method getstate");)"}));
}

// Without a text id there is no request to answer, and ids are not converted from numbers. A
// missing or non-text method is dropped as well, unlike an unknown name, which gets a reject.
TEST_F(WebBridgeTest, MalformedMessagesGetNoReplyAndStartNoTask) {
  const char* bodies[] = {"[]",
                          R"("GetState")",
                          "null",
                          "{",
                          R"({"method":"GetState"})",
                          R"({"id":1,"method":"GetState"})",
                          R"({"id":null,"method":"GetState"})",
                          R"({"id":"1"})",
                          R"({"id":"1","method":7})",
                          R"({"id":"1","method":["GetState"]})"};
  for (const char* body : bodies) {
    bridge->receiveText("tunewright", body);
    // Checked before the queue runs, as a task started by mistake would otherwise be finished and
    // gone.
    EXPECT_FALSE(queue.hasReadyWork()) << body;
  }
  // The message is valid; only the channel name differs, and that alone must make the bridge
  // ignore it.
  bridge->receiveText("other", R"({"id":"1","method":"GetState"})");
  EXPECT_FALSE(queue.hasReadyWork());
  queue.runUntilIdle();
  EXPECT_TRUE(scripts().empty());
  EXPECT_TRUE(target->calls.empty());
}

// GetAppInfo needs no arguments and resolves, while BrowserOpenURL misses its text and is
// rejected. The object with the key "0" and the bare text are not read as a list of one.
TEST_F(WebBridgeTest, ArgsThatAreNotAnArrayCountAsNone) {
  bridge->receiveText("tunewright", R"({"id":"1","method":"GetAppInfo"})");
  bridge->receiveText("tunewright", R"({"id":"2","method":"BrowserOpenURL","args":{"0":"https://example.test/"}})");
  bridge->receiveText("tunewright", R"({"id":"3","method":"BrowserOpenURL","args":"https://example.test/"})");
  queue.runUntilIdle();
  EXPECT_EQ(scripts(), (std::vector<std::string>{
                           R"(window.__tunewrightResolve("1", {"version":"1.0.0","buildDate":"18.12.2026"});)",
                           R"(window.__tunewrightReject("2", "Invalid arguments");)",
                           R"(window.__tunewrightReject("3", "Invalid arguments");)"}));
}

// Replies come in order of completion, not of sending. With delays of 5, 2 and 0 seconds the fast
// one answers at once, the middle one after advancing by 2 and the slow one after 3 more.
TEST_F(WebBridgeTest, ASlowRequestDoesNotHoldUpAFastOne) {
  target->updateDelay = 5s;
  target->suggestDelay = 2s;
  send("slow", "CheckForUpdate");
  send("middle", "SuggestTracks");
  send("fast", "GetState");
  ASSERT_EQ(scripts().size(), 1u);
  EXPECT_EQ(scripts()[0].rfind(R"(window.__tunewrightResolve("fast", )", 0), 0u);
  queue.advance(2s);
  ASSERT_EQ(scripts().size(), 2u);
  EXPECT_EQ(scripts()[1].rfind(R"(window.__tunewrightResolve("middle", {"currentTrack")", 0), 0u);
  queue.advance(3s);
  ASSERT_EQ(scripts().size(), 3u);
  EXPECT_EQ(scripts()[2].rfind(R"(window.__tunewrightResolve("slow", {"current":"1.0.0")", 0), 0u);
}

TEST_F(WebBridgeTest, ARunningRequestKeepsTheBridgeAlive) {
  target->updateDelay = 1s;
  send("1", "CheckForUpdate");
  // Watches without owning. Once the fixture lets go, the running request is what keeps the
  // bridge, and it must release it after replying.
  std::weak_ptr<WebBridge> watch = bridge;
  bridge.reset();
  EXPECT_FALSE(watch.expired());
  queue.advance(1s);
  EXPECT_EQ(scripts().size(), 1u);
  EXPECT_TRUE(watch.expired());
}

TEST_F(WebBridgeTest, NothingIsSentOnceTheWebViewIsGone) {
  target->updateDelay = 1s;
  send("1", "CheckForUpdate");
  // Takes the view away while a request is running. The late reply, the reject and both events
  // that follow must be dropped quietly.
  webView.reset();
  queue.advance(1s);
  send("2", "getstate");
  send("3", "ShowAbout");
  bridge->emit("tunewright:track-stopped");
  EXPECT_EQ(target->calls, std::vector<std::string>{"checkForUpdate"});
  // Nothing to look at: the recording view is gone; a fresh one sees only what comes after.
  auto fresh = std::make_shared<RecordingWebView>();
  // Dropped scripts are not kept for later, so the new view receives just the next event. Its
  // payload is JSON text, hence false without quotes.
  bridge->setWebView(fresh);
  bridge->emit("tunewright:compact-mode", "false");
  EXPECT_EQ(fresh->scripts, std::vector<std::string>{R"(window.__tunewrightEmit("tunewright:compact-mode", false);)"});
}

TEST_F(WebBridgeTest, AReplyThatCannotBeEncodedIsNotSentAtAll) {
  // JSON has no form for NaN, so encoding the reply fails. The page gets neither a resolve nor a
  // reject, and the next request shows that the bridge still works.
  target->suggestion.recommendations[0].bpm = std::numeric_limits<double>::quiet_NaN();
  send("1", "SuggestTracks");
  EXPECT_TRUE(scripts().empty());
  send("2", "GetState");
  EXPECT_EQ(scripts().size(), 1u);
}

TEST_F(WebBridgeTest, EventsCarryTheirPayloadWithLineSeparatorsEscaped) {
  // The payload has to be JSON already, so plain text goes through json::write first. An absent
  // payload is sent as null.
  bridge->emit("tunewright:analysis-error", json::write(json::Value("no\u2028track")));
  bridge->emit("tunewright:track-stopped", std::nullopt);
  EXPECT_EQ(scripts(),
            (std::vector<std::string>{R"(window.__tunewrightEmit("tunewright:analysis-error", "no\u2028track");)",
                                      R"(window.__tunewrightEmit("tunewright:track-stopped", null);)"}));
}

/// A desktop whose preference the test sets; it tells its listeners from another thread.
class FakeAppearance final : public DesktopAppearance {
public:
  Preference preference() override { return current; }
  // The list keeps only a weak pointer, so the returned subscription is the listener's owner and
  // dropping it ends the notifications.
  Subscription subscribe(std::function<void()> changed) override {
    auto listener = std::make_shared<std::function<void()>>(std::move(changed));
    listeners.push_back(listener);
    return listener;
  }
  // The value is set before the listeners run, so they can read the new one. Joining the thread
  // means that every listener has returned when change() does, which keeps the tests repeatable.
  void change(Preference next) {
    current = next;
    std::thread([this] {
      for (auto& weak : listeners)
        if (auto listener = weak.lock()) (*listener)();
    }).join();
  }

  // Atomic because it may be read on the notifying thread as well as on the test's own.
  std::atomic<Preference> current = Preference::none;
  std::vector<std::weak_ptr<std::function<void()>>> listeners;
};

class AppearanceRelayTest : public WebBridgeTest {
protected:
  // GetAppearance is not in the built-in table, so the relay has to be started first.
  std::string answer(const std::string& id) {
    send(id, "GetAppearance");
    return scripts().back();
  }
  static std::string changed(bool dark) {
    return bridgeScript::emit(AppearanceRelay::changedEvent,
                              dark ? R"({"prefersDark":true})" : R"({"prefersDark":false})");
  }

  std::shared_ptr<FakeAppearance> desktop = std::make_shared<FakeAppearance>();
};

TEST_F(AppearanceRelayTest, AnswersThePreferenceAndSendsEachChangeOnce) {
  auto relay = std::make_shared<AppearanceRelay>(desktop, queue);
  relay->start(bridge);
  EXPECT_EQ(answer("1"), bridgeScript::resolve("1", R"({"prefersDark":false})"));
  // Changed without telling any listener: the second answer must come from asking the desktop
  // again, not from a remembered value.
  desktop->current = DesktopAppearance::Preference::dark;
  EXPECT_EQ(answer("2"), bridgeScript::resolve("2", R"({"prefersDark":true})"));

  const size_t before = scripts().size();
  // The page's last answer was dark, so going back to no preference is a change for it and one
  // event with false is due.
  desktop->change(DesktopAppearance::Preference::none);
  EXPECT_EQ(scripts().size(), before) << "told on the desktop's thread, sent from the main queue";
  queue.runUntilIdle();
  ASSERT_EQ(scripts().size(), before + 1);
  EXPECT_EQ(scripts().back(), changed(false));

  // Light and no preference look the same to the page: nothing to send.
  desktop->change(DesktopAppearance::Preference::light);
  queue.runUntilIdle();
  EXPECT_EQ(scripts().size(), before + 1);
  desktop->change(DesktopAppearance::Preference::dark);
  queue.runUntilIdle();
  ASSERT_EQ(scripts().size(), before + 2);
  EXPECT_EQ(scripts().back(), changed(true));

  // Dropping the relay stops the events, but the method stays on the bridge. The last answer is
  // false although the last event said dark, so it still reads the desktop's current value.
  relay.reset();
  desktop->change(DesktopAppearance::Preference::light);
  queue.runUntilIdle();
  EXPECT_EQ(scripts().size(), before + 2) << "no events once the relay is gone";
  EXPECT_EQ(answer("3"), bridgeScript::resolve("3", R"({"prefersDark":false})"));
}

TEST_F(AppearanceRelayTest, WithoutADesktopPreferenceThePageGetsLight) {
  // A null desktop is allowed and counts as not preferring dark.
  auto relay = std::make_shared<AppearanceRelay>(nullptr, queue);
  relay->start(bridge);
  EXPECT_EQ(answer("1"), bridgeScript::resolve("1", R"({"prefersDark":false})"));
}

} // namespace
} // namespace tunewright
