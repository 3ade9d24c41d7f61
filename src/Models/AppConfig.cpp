/*
 * Reads, repairs and writes the settings record. Decoding checks JSON types but no ranges, so a
 * decoded record can still hold an unknown theme or a port of 0 until normalize has gone over it.
 * normalize first migrates by version, then replaces each value outside its limits, taking text
 * lengths from longestText. allowedValues puts the same limits into words; several are written out
 * in both places, so a change to one needs the other. The toJson overloads and the decoder must
 * agree on the key names.
 */
#include "Models/AppConfig.h"

#include "Models/Json.h"
#include "Models/Text.h"
#include "Models/TunewrightError.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <type_traits>
#include <utility>

namespace tunewright {
namespace {

// Scales a stored size, rounding halves away from zero; nullopt when the result
// does not fit 64 bits (an absurd stored size).
std::optional<int64_t> scaled(int64_t value, double factor) {
  // For example, 461 by 1.1 is 507.1 and gives 507.
  double product = std::round(static_cast<double>(value) * factor);
  // The upper limit is 2^63, the first double too large for int64_t, so it is excluded; casting a
  // value outside the range would be undefined behaviour. The negated test also turns away NaN.
  if (!(product >= -9223372036854775808.0 && product < 9223372036854775808.0)) return std::nullopt;
  return static_cast<int64_t>(product);
}

bool isTheme(const std::string& theme) {
  return std::find(AppConfig::themes.begin(), AppConfig::themes.end(), theme) != AppConfig::themes.end();
}

bool isProviderChoice(const std::string& name) {
  return std::find(AppConfig::aiProviders.begin(), AppConfig::aiProviders.end(), name) != AppConfig::aiProviders.end();
}

// A source name as the sound server lists it: one word of visible ASCII, and
// not one ffmpeg could read as an option.
bool isSourceName(const std::string& name) {
  // Empty is a valid setting: it stands for the default output's monitor.
  if (name.empty()) return true;
  if (name.front() == '-') return false;
  // Bytes of UTF-8 letters fail whether char is signed or not: they are either negative or above
  // 127.
  return std::all_of(name.begin(), name.end(), [](char c) { return c > ' ' && c < 127; });
}

bool isAudioAnalysisMode(const std::string& name) {
  return std::find(AppConfig::audioAnalysisModes.begin(), AppConfig::audioAnalysisModes.end(), name) !=
         AppConfig::audioAnalysisModes.end();
}

/// A text past its bound becomes `fallback`.
void bound(std::string& value, std::string_view key, std::string_view fallback) {
  // The size counts bytes, not characters. A text exactly as long as its limit is kept. A key
  // missing from the table has the limit 0, so any text that is not empty would be replaced.
  if (value.size() > longestText(key)) value = std::string(fallback);
}

} // namespace

size_t longestText(std::string_view key) {
  // Nested settings carry their dotted name here. The array's size is written out and has to grow
  // with a new entry.
  static constexpr std::array<std::pair<std::string_view, size_t>, 12> limits = {{{"tinkerApiKey", 4096},
                                                                                  {"openaiApiKey", 4096},
                                                                                  {"compatibleApiKey", 4096},
                                                                                  {"aiModel", 512},
                                                                                  {"theme", 64},
                                                                                  {"aiProvider", 64},
                                                                                  {"compatibleBaseUrl", 2048},
                                                                                  {"stream.textFilePath", 4096},
                                                                                  {"stream.textTemplate", 4096},
                                                                                  {"listenFolders", 16384},
                                                                                  {"listenInput", 512},
                                                                                  {"audioAnalysis", 64}}};
  for (const auto& [name, longest] : limits)
    if (name == key) return longest;
  return 0;
}

void normalize(AppConfig& c) {
  // The version as loaded, kept apart because c.version is overwritten below while the scale
  // factor still depends on the old one. The steps add up: a record of version 3 goes through all
  // of them, one of version 7 only through the last.
  const int64_t v = c.version;
  if (v <= 3) {
    // This size is scaled further down like a stored one, so such a record ends at 507 by 651.
    c.window.width = 461;
    c.window.height = 592;
  }
  if (v <= 4) c.autoSuggestTracks = false;
  if (v <= 5) {
    c.theme = "light";
    c.themeChosen = false;
  }
  // The built-in record has version 6 and takes this step as well: its 461 by 592 becomes 507 by
  // 651. Setting the version to 8 keeps a record from being scaled again on the next save.
  if (v <= 7) {
    c.version = 8;
    const double factor = v == 7 ? 11.0 / 9.0 : 1.1;
    // A size too large to scale counts as out of range and gets the reset value.
    auto width = scaled(c.window.width, factor);
    auto height = scaled(c.window.height, factor);
    // A scaled size that is too small is raised to the minimum, not reset. A width of 300 in
    // version 7 scales to 367 and becomes 376; a width of 367 in version 8 becomes 461 in the
    // check below.
    c.window.width = width ? std::max<int64_t>(376, *width) : 461;
    c.window.height = height ? std::max<int64_t>(495, *height) : 592;
  }
  // From here on the checks apply to every version, so they also repair values edited by hand.
  // Theme, provider and analysis mode need no length check, since only names from their lists
  // survive.
  bound(c.tinkerApiKey, "tinkerApiKey", "");
  bound(c.openaiApiKey, "openaiApiKey", "");
  bound(c.compatibleApiKey, "compatibleApiKey", "");
  bound(c.aiModel, "aiModel", AppConfig::defaultModel);
  bound(c.compatibleBaseUrl, "compatibleBaseUrl", "");
  bound(c.listenFolders, "listenFolders", "");
  bound(c.listenInput, "listenInput", "");
  // One bad character clears the whole name, which falls back to the default output's monitor.
  if (!isSourceName(c.listenInput)) c.listenInput.clear();
  bound(c.stream.textFilePath, "stream.textFilePath", "");
  bound(c.stream.textTemplate, "stream.textTemplate", StreamSettings::defaultTemplate);
  // Catches a model that was stored empty; the length check above handles only one that is too
  // long.
  if (c.aiModel.empty()) c.aiModel = std::string(AppConfig::defaultModel);
  if (c.recommendationCount != 3 && c.recommendationCount != 5 && c.recommendationCount != 7 &&
      c.recommendationCount != 10)
    c.recommendationCount = 10;
  // Written as a negated range because every comparison with NaN is false.
  if (!(c.bpmTolerance >= 1.0 && c.bpmTolerance <= 30.0)) c.bpmTolerance = 10.0; // NaN included
  if (!isTheme(c.theme)) {
    c.theme = "light";
    // The replacement was not picked by the user, so the page goes back to following the desktop.
    c.themeChosen = false;
  }
  // The smallest sizes kept are 376 and 495, the same minimums the migration uses, so a size it
  // has just raised passes here.
  if (c.window.width <= 375) c.window.width = 461;
  if (c.window.height <= 494) c.window.height = 592;
  if (c.stream.serverPort < 1024 || c.stream.serverPort > 65535) c.stream.serverPort = StreamSettings::defaultPort;
  // Trimmed only for the test: a template with text in it keeps its outer spaces.
  if (text::trimmed(c.stream.textTemplate).empty())
    c.stream.textTemplate = std::string(StreamSettings::defaultTemplate);
  if (!isProviderChoice(c.aiProvider)) c.aiProvider = "auto";
  if (!isAudioAnalysisMode(c.audioAnalysis)) c.audioAnalysis = "auto";
  if (c.compatibleTimeoutSeconds < AppConfig::shortestCompatibleTimeoutSeconds ||
      c.compatibleTimeoutSeconds > AppConfig::longestCompatibleTimeoutSeconds)
    c.compatibleTimeoutSeconds = AppConfig::defaultCompatibleTimeoutSeconds;
}

std::string allowedValues(std::string_view key) {
  // Joins names with commas and a final "or": the analysis modes give "auto, always or off".
  auto list = [](const auto& names) {
    std::string words;
    for (size_t i = 0; i < names.size(); ++i)
      words += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + std::string(names[i]);
    return words;
  };
  auto range = [](auto low, auto high) { return "from " + std::to_string(low) + " to " + std::to_string(high); };
  if (key == "recommendationCount") return "3, 5, 7 or 10";
  if (key == "bpmTolerance") return "a number from 1 to 30";
  if (key == "theme") return list(AppConfig::themes);
  if (key == "aiProvider") return list(AppConfig::aiProviders);
  if (key == "audioAnalysis") return list(AppConfig::audioAnalysisModes);
  if (key == "listenInput")
    return "the name of a sound source (see pactl list short sources), or nothing for the default output's monitor";
  // The counterpart of the test in normalize that resets a width of 375 or less.
  if (key == "window.width") return "376 or more";
  if (key == "window.height") return "495 or more";
  if (key == "stream.serverPort") return range(1024, 65535);
  if (key == "stream.textTemplate") return "text that is not blank";
  if (key == "compatibleTimeoutSeconds")
    return range(AppConfig::shortestCompatibleTimeoutSeconds, AppConfig::longestCompatibleTimeoutSeconds);
  // Also the answer for settings with only a length limit, such as aiModel.
  return {};
}

namespace json {
namespace {

/// Copies the member `key` of `v` into `field` when it is there with the
/// field's JSON type; otherwise the field keeps what it holds.
template <typename Field> void take(const nlohmann::json& v, const char* key, Field& field) {
  // The iterator is compared with end before use, so a missing key is no error. The branch is
  // chosen at compile time from the field's type; a field that is neither bool nor string is
  // filled as an integer.
  auto it = v.find(key);
  if (it == v.end()) return;
  if constexpr (std::is_same_v<Field, bool>) {
    if (it->is_boolean()) field = it->get<bool>();
  } else if constexpr (std::is_same_v<Field, std::string>) {
    if (it->is_string()) field = it->get<std::string>();
  } else {
    // A number written with a fraction or exponent, such as 9455.0, is not an integer to the JSON
    // library, so the field keeps its value.
    if (it->is_number_integer()) field = it->get<int64_t>();
  }
}

/// Each member that is there with the right type; the rest keep their defaults.
StreamSettings decodeStreamSettings(const nlohmann::json& v) {
  StreamSettings s;
  // A "stream" of another kind, such as null or a list, gives the defaults instead of an error.
  if (!v.is_object()) return s;
  take(v, "serverEnabled", s.serverEnabled);
  take(v, "serverPort", s.serverPort);
  take(v, "textFileEnabled", s.textFileEnabled);
  take(v, "textFilePath", s.textFilePath);
  take(v, "textTemplate", s.textTemplate);
  return s;
}

// As lenient as the stream settings: a wrong type costs only the member that has it.
NotificationSettings decodeNotificationSettings(const nlohmann::json& v) {
  NotificationSettings n;
  if (!v.is_object()) return n;
  take(v, "trackChanged", n.trackChanged);
  take(v, "suggestionsReady", n.suggestionsReady);
  return n;
}

} // namespace

nlohmann::ordered_json toJson(const WindowSettings& w) {
  return {{"x", w.x}, {"y", w.y}, {"width", w.width}, {"height", w.height}};
}

nlohmann::ordered_json toJson(const StreamSettings& s) {
  return {{"serverEnabled", s.serverEnabled},
          {"serverPort", s.serverPort},
          {"textFileEnabled", s.textFileEnabled},
          {"textFilePath", s.textFilePath},
          {"textTemplate", s.textTemplate}};
}

nlohmann::ordered_json toJson(const NotificationSettings& n) {
  return {{"trackChanged", n.trackChanged}, {"suggestionsReady", n.suggestionsReady}};
}

// The ordered JSON type keeps the keys in the order written here. A new setting needs an entry
// here and a line in decodeAppConfig, or it is lost between saving and loading.
nlohmann::ordered_json toJson(const AppConfig& c) {
  return {{"version", c.version},
          {"tinkerApiKey", c.tinkerApiKey},
          {"openaiApiKey", c.openaiApiKey},
          {"aiModel", c.aiModel},
          {"recommendationCount", c.recommendationCount},
          {"bpmTolerance", c.bpmTolerance},
          {"autoSuggestTracks", c.autoSuggestTracks},
          {"theme", c.theme},
          {"themeChosen", c.themeChosen},
          {"window", toJson(c.window)},
          {"preferLibrary", c.preferLibrary},
          {"stream", toJson(c.stream)},
          {"notifications", toJson(c.notifications)},
          {"aiProvider", c.aiProvider},
          {"compatibleBaseUrl", c.compatibleBaseUrl},
          {"compatibleApiKey", c.compatibleApiKey},
          {"compatibleTimeoutSeconds", c.compatibleTimeoutSeconds},
          {"listenForTracks", c.listenForTracks},
          {"listenFolders", c.listenFolders},
          {"listenInput", c.listenInput},
          {"audioAnalysis", c.audioAnalysis}};
}

// The settings read through the member functions are required; those read through find or take may
// be missing. A newly added setting belongs in the second group, or files saved before it existed
// could no longer be read.
AppConfig decodeAppConfig(const nlohmann::json& v) {
  if (!v.is_object()) throw JsonError("Expected a JSON object for the settings");
  AppConfig c;
  c.version = member::integer(v, "version");
  c.tinkerApiKey = member::string(v, "tinkerApiKey");
  c.openaiApiKey = member::string(v, "openaiApiKey");
  c.aiModel = member::string(v, "aiModel");
  c.recommendationCount = member::integer(v, "recommendationCount");
  c.bpmTolerance = member::number(v, "bpmTolerance");
  c.autoSuggestTracks = member::boolean(v, "autoSuggestTracks");
  c.theme = member::string(v, "theme");
  // A record from before the choice was kept: "light" is where one that never chose stands.
  const auto chosen = v.find("themeChosen");
  // Without a usable "themeChosen", "dark" counts as chosen and "light" does not.
  c.themeChosen = chosen != v.end() && chosen->is_boolean() ? chosen->get<bool>() : c.theme != "light";
  const auto& w = member::object(v, "window");
  c.window = WindowSettings{member::integer(w, "x"), member::integer(w, "y"), member::integer(w, "width"),
                            member::integer(w, "height")};
  // May be missing, but when present it goes through the same strict reader as the required
  // settings, unlike the ones below.
  if (v.contains("preferLibrary")) c.preferLibrary = member::boolean(v, "preferLibrary");
  if (auto stream = v.find("stream"); stream != v.end()) c.stream = decodeStreamSettings(*stream);
  if (auto notifications = v.find("notifications"); notifications != v.end())
    c.notifications = decodeNotificationSettings(*notifications);
  // From here on a missing or mistyped member leaves the default that c was built with.
  take(v, "aiProvider", c.aiProvider);
  take(v, "compatibleBaseUrl", c.compatibleBaseUrl);
  take(v, "compatibleApiKey", c.compatibleApiKey);
  take(v, "compatibleTimeoutSeconds", c.compatibleTimeoutSeconds);
  take(v, "listenForTracks", c.listenForTracks);
  take(v, "listenFolders", c.listenFolders);
  take(v, "listenInput", c.listenInput);
  take(v, "audioAnalysis", c.audioAnalysis);
  return c;
}

} // namespace json
} // namespace tunewright
