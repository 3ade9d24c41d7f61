/*
 * Turns each kind of detection failure into the text a user reads. The named factories are the way
 * in, because the constructor is private; each one fixes the kind and passes the application's
 * name along. The text is built once and handed to std::runtime_error, so what() returns it while
 * kind and name stay readable separately.
 */
#include "Services/NowPlaying/NowPlayingError.h"

namespace tunewright {
namespace {

std::string messageFor(NowPlayingError::Kind kind, const std::string& app) {
  switch (kind) {
  case NowPlayingError::Kind::automationDenied:
    return "Tunewright needs Automation permission for " + app +
           ". Allow it in System Settings \u2192 Privacy & Security \u2192 Automation, then try again.";
  case NowPlayingError::Kind::accessibilityDenied:
    return "Tunewright needs Accessibility access for " + app +
           ". In System Settings \u2192 Privacy & Security \u2192 Accessibility, remove and re-enable Tunewright, "
           "then restart from ~/Applications/Tunewright.app.";
  case NowPlayingError::Kind::playbackPaused:
    return app + " is paused. Start playback and try again.";
  case NowPlayingError::Kind::noActiveSession:
    // Leaves the switch for the general text below, which names no application, so the empty name
    // does not show.
    break;
  }
  return "No active media session found. Start playback in a supported DJ app, then try again.";
}

} // namespace

// The base is initialised before the members, so the message is built while app is still intact;
// only afterwards is the string moved into app_.
NowPlayingError::NowPlayingError(Kind kind, std::string app)
    : std::runtime_error(messageFor(kind, app)), kind_(kind), app_(std::move(app)) {}

NowPlayingError NowPlayingError::automationDenied(std::string app) { return {Kind::automationDenied, std::move(app)}; }
NowPlayingError NowPlayingError::accessibilityDenied(std::string app) {
  return {Kind::accessibilityDenied, std::move(app)};
}
NowPlayingError NowPlayingError::playbackPaused(std::string app) { return {Kind::playbackPaused, std::move(app)}; }
NowPlayingError NowPlayingError::noActiveSession() { return {Kind::noActiveSession, {}}; }

} // namespace tunewright
