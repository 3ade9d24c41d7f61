#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tunewright {

/// The saved window origin and content size.
struct WindowSettings {
  int64_t x = -1;
  int64_t y = -1;
  int64_t width = 461;
  int64_t height = 592;

  bool operator==(const WindowSettings&) const = default;
};

/// The outputs for a stream: the local overlay server and the now-playing
/// text file. Both are off by default.
struct StreamSettings {
  static constexpr int64_t defaultPort = 9455;
  static constexpr std::string_view defaultTemplate = "{artist} - {title}";

  bool serverEnabled = false;
  int64_t serverPort = defaultPort;
  bool textFileEnabled = false;
  /// Empty: $XDG_RUNTIME_DIR/tunewright/now-playing.txt.
  std::string textFilePath;
  std::string textTemplate = std::string(defaultTemplate);

  bool operator==(const StreamSettings&) const = default;
};

/// Desktop notifications; both off by default.
struct NotificationSettings {
  bool trackChanged = false;     ///< the track on air changed
  bool suggestionsReady = false; ///< the automatic suggestions for it are ready

  bool operator==(const NotificationSettings&) const = default;
};

/// The user's settings; the same JSON form is stored in the settings file and
/// exchanged with the page. The defaults are the built-in record.
struct AppConfig {
  static constexpr std::string_view defaultModel = "thinkingmachines/Inkling-Small";
  static constexpr std::array<std::string_view, 6> themes = {"light", "dark",         "red-light",
                                                             "red",   "orange-light", "orange"};
  /// "auto" chooses by the model's name (gpt- is OpenAI, the rest Tinker).
  static constexpr std::array<std::string_view, 4> aiProviders = {"auto", "openai", "tinker", "compatible"};
  /// When the track on air is recorded and analysed: "auto" only when its
  /// source gave no tempo or no key, "always" also when it did (the analysed
  /// values replace the source's), "off" never.
  static constexpr std::array<std::string_view, 3> audioAnalysisModes = {"auto", "always", "off"};
  static constexpr int64_t defaultCompatibleTimeoutSeconds = 120;
  static constexpr int64_t shortestCompatibleTimeoutSeconds = 5;
  static constexpr int64_t longestCompatibleTimeoutSeconds = 600;

  int64_t version = 6;
  std::string tinkerApiKey;
  std::string openaiApiKey;
  std::string aiModel = std::string(defaultModel);
  int64_t recommendationCount = 10;
  double bpmTolerance = 10.0;
  bool autoSuggestTracks = false;
  std::string theme = "light";
  /// Whether the user picked `theme`; until then the page follows the
  /// desktop's light or dark preference.
  bool themeChosen = false;
  WindowSettings window;
  /// Ask the model to choose from fitting tracks of the DJ's library.
  bool preferLibrary = false;
  /// Added later than the rest: a file without it, or with parts of it
  /// missing or mistyped, keeps the defaults of what is missing.
  StreamSettings stream;
  /// Added later too, and as lenient as "stream".
  NotificationSettings notifications;
  /// Which provider answers: one of `aiProviders`.
  std::string aiProvider = "auto";
  /// An OpenAI-compatible server's base address, up to and with its "/v1"
  /// (http://127.0.0.1:11434/v1); https, or plain http on this computer.
  std::string compatibleBaseUrl;
  /// Optional: a server on this computer usually needs none.
  std::string compatibleApiKey;
  /// How long a compatible server may take to answer, in seconds (5 to 600):
  /// a local model on a laptop can think for a minute.
  int64_t compatibleTimeoutSeconds = defaultCompatibleTimeoutSeconds;
  /// Name the track from what the room hears when no source names one.
  bool listenForTracks = false;
  /// The folders of the music the ear knows, absolute and separated by ":";
  /// empty: the Mixxx library's music folders, else ~/Music.
  std::string listenFolders;
  /// The sound server's source the ear records (a mixer's record output into
  /// a sound card: one name of `pactl list short sources`); empty: the
  /// default output's monitor.
  std::string listenInput;
  /// One of `audioAnalysisModes`.
  std::string audioAnalysis = "auto";

  bool operator==(const AppConfig&) const = default;
};

/// Repairs and migrates a record in place; applied on load and on every save.
/// A theme it resets to "light" (an unknown name, an old version's) is no
/// longer a choice: `themeChosen` becomes false with it. A text longer than
/// its bound (longestText) gets its built-in value.
void normalize(AppConfig& config);

/// The longest value, in bytes, of the text setting `key` (the file's name,
/// "stream.textTemplate"); 0 for a key that is no text setting. The template
/// may have a few kB, a path what Linux allows, the rest more than any real
/// value: a saved file then stays far below the 1 MB a settings file may have,
/// so what is saved can always be read back.
size_t longestText(std::string_view key);

/// What `normalize` keeps of a setting it bounds, in words for a refusal
/// ("3, 5, 7 or 10"); empty for a setting it keeps as it is. `key` is the
/// settings file's name, nested ones with a dot ("window.width").
std::string allowedValues(std::string_view key);

namespace json {

/// Every key, in field order (the page's form); the file sorts them.
nlohmann::ordered_json toJson(const AppConfig& config);
nlohmann::ordered_json toJson(const WindowSettings& window);
nlohmann::ordered_json toJson(const StreamSettings& stream);
nlohmann::ordered_json toJson(const NotificationSettings& notifications);

/// Strict for the thirteen original keys: each present with its JSON type,
/// unknown keys ignored; throws JsonError otherwise. "preferLibrary" came
/// later: when it is missing it is false, so older files and pages stay
/// readable. "stream" and "notifications" are lenient: each of their members
/// that is missing or of another type keeps its default. "themeChosen" came
/// later too: when it is missing or not a boolean, the theme counts as chosen
/// unless it is "light" (the built-in theme, which a record that never chose
/// holds). The provider settings ("aiProvider", "compatibleBaseUrl",
/// "compatibleApiKey", "compatibleTimeoutSeconds") and "audioAnalysis" came
/// last and are as lenient as "stream".
AppConfig decodeAppConfig(const nlohmann::json& value);

} // namespace json
} // namespace tunewright
