#pragma once

#include "Platform/DesktopNotifier.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tunewright::linux_desktop {

/// DesktopNotifier over org.freedesktop.Notifications on the session bus.
///
/// The calls go out from a thread of its own (started by the first message),
/// with its own GLib context and a private connection, so the caller never
/// waits for the bus. One call at a time: each Notify names the id of the
/// previous reply as replaces_id, and of the messages that arrive while a call
/// is on its way only the newest is sent. Without a notification server the
/// messages are dropped; that is logged once per notifier.
class FreedesktopNotifier final : public DesktopNotifier {
public:
  static constexpr const char* appName = "Tunewright";
  /// The icon name and desktop entry of the installed application.
  static constexpr const char* appId = "app.tunewright.Tunewright";

  struct Options {
    std::string busAddress; ///< empty: this session's bus, as SessionBus finds it
    /// How long a message stays up: long enough to glance at from the decks.
    std::chrono::milliseconds expireTimeout{5000};
    /// How long a call may take before the server counts as absent for it.
    std::chrono::milliseconds callTimeout{3000};
    /// Where the one line about a missing server goes; empty: the system log.
    std::function<void(std::string_view)> log;
  };

  explicit FreedesktopNotifier(Options options);
  FreedesktopNotifier() : FreedesktopNotifier(Options{}) {}
  ~FreedesktopNotifier() override;
  FreedesktopNotifier(const FreedesktopNotifier&) = delete;
  FreedesktopNotifier& operator=(const FreedesktopNotifier&) = delete;

  void notify(const DesktopNotification& notification) override;

  /// Plain text as the body's markup: '&', '<' and '>' as entities, invalid
  /// UTF-8 as U+FFFD.
  static std::string bodyMarkup(std::string_view body);
  /// Plain text as the one-line summary: line breaks and tabs as blanks,
  /// other control characters and invalid UTF-8 as U+FFFD.
  static std::string summaryText(std::string_view summary);

  struct Worker;

private:
  std::shared_ptr<Worker> worker_;
};

} // namespace tunewright::linux_desktop
