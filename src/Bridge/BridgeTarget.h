#pragma once

#include "Models/AppConfig.h"
#include "Models/Models.h"
#include "Models/ProviderTest.h"
#include "Models/UpdateInfo.h"
#include "Platform/Task.h"

#include <optional>
#include <string>
#include <vector>

namespace tunewright {

/// What the bridge's methods ask of the application controller. Every call
/// comes on the main thread from a request's own task. An operation reports
/// failure by throwing; the exception's message is what the page is shown.
class BridgeTarget {
public:
  virtual ~BridgeTarget() = default;

  /// A copy of the current settings, read under the settings store's lock.
  virtual AppConfig currentSettings() = 0;
  /// Throws the reason `config` cannot be saved (a value the settings would
  /// not keep), for the page; changes nothing.
  virtual void checkSettings(const AppConfig& config) { (void)config; }
  /// Stores a whole settings record and reacts to the change; throws
  /// checkSettings' reason or the store's error.
  virtual void saveSettings(const AppConfig& config) = 0;
  /// Whether the desktop starts Tunewright at login; not a field of the
  /// settings file, the desktop's autostart entry answers it.
  virtual bool startsWithDesktop() = 0;
  /// Writes or removes the autostart entry; throws the reason for the page.
  virtual void setStartWithDesktop(bool on) = 0;
  /// Suspends until the update check has run off the main thread.
  virtual Task<UpdateInfo> checkForUpdate() = 0;
  /// Readiness: key present for the model's provider, extractor found.
  virtual AppState getState() = 0;
  /// Starts the detection watcher; does nothing while it runs.
  virtual void startNowPlayingWatcher() = 0;
  /// One suggestion run for the track on air; throws the message for the page.
  virtual Task<VisionResult> suggestTracks() = 0;
  /// Ends the suggestion runs under way; a page's run then fails with its message.
  virtual void cancelSuggestions() = 0;
  /// The models the OpenAI-compatible server of `draft` (settings being
  /// edited, not saved) lists; throws the reason it could not be asked.
  virtual Task<std::vector<std::string>> listModels(AppConfig draft) = 0;
  /// Asks that server for its models and its model for one tiny answer, and
  /// says what came back; never throws for the server's faults.
  virtual Task<ProviderTest> testProvider(AppConfig draft) = 0;
  /// Leaves compact mode (the bubble), bringing back the full window.
  virtual void restoreFromCompact() = 0;
  virtual void bringToFront() = 0;
  virtual void minimize() = 0;
  /// Hands `text` to the desktop if it is an http or https address.
  virtual void openURL(const std::string& text) = 0;
  /// Asks the application to end.
  virtual void terminate() = 0;
  /// The cover of the track on air as a data: URL, none while there is none.
  virtual std::optional<std::string> coverDataUrl() { return std::nullopt; }
};

} // namespace tunewright
