#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tunewright {

/// Where the page's events go: the web bridge in the window, standard
/// output in `tunewright watch`. Called on the main thread only.
class EventSink {
public:
  virtual ~EventSink() = default;

  /// One event; `payloadJson` is compact JSON text, none stands for null.
  virtual void emit(std::string_view event, const std::optional<std::string>& payloadJson) = 0;
};

/// The event names the page and the command line receive.
namespace AppEvents {
inline constexpr std::string_view trackChanged = "tunewright:track-changed";
/// The track on air again, better known (its tempo or key): the payload of track-changed.
inline constexpr std::string_view trackUpdated = "tunewright:track-updated";
inline constexpr std::string_view suggestionsReady = "tunewright:suggestions-ready";
inline constexpr std::string_view analysisError = "tunewright:analysis-error";
inline constexpr std::string_view trackStopped = "tunewright:track-stopped";
/// The cover found for the track on air: {"cover": "/cover?v=VERSION"}. A new
/// track has none until this comes; a track without one gets no event.
inline constexpr std::string_view coverChanged = "tunewright:cover-changed";
inline constexpr std::string_view compactMode = "tunewright:compact-mode";
inline constexpr std::string_view showAbout = "tunewright:show-about";
/// The settings file changed from outside and was read again; no payload (the page asks GetSettings).
inline constexpr std::string_view settingsChanged = "tunewright:settings-changed";
/// What the status bar shows may have changed (a sound server that stopped
/// or came back); no payload (the page asks GetState).
inline constexpr std::string_view stateChanged = "tunewright:state-changed";
} // namespace AppEvents

} // namespace tunewright
