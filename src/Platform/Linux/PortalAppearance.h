#pragma once

#include "Platform/DesktopAppearance.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

namespace tunewright::linux_desktop {

/// The desktop's colour scheme as the XDG desktop portal's Settings tell it
/// (namespace "org.freedesktop.appearance", key "color-scheme": 0 no
/// preference, 1 dark, 2 light). Read with ReadOne, or Read from a portal
/// older than version 2; kept current by SettingChanged and read again
/// whenever the portal comes on the bus. No portal, or no answer, is no
/// preference.
///
/// The watch starts with the first call and runs on a thread of its own, over
/// a connection of its own, until destruction. Only the very first
/// `preference` waits for the portal, at most `firstAnswerWait`; a later answer
/// comes as a change. Thread-safe.
class PortalAppearance final : public DesktopAppearance {
public:
  static constexpr std::chrono::milliseconds firstAnswerWait{300};

  /// `address` empty: the session bus (SessionBus's rules).
  explicit PortalAppearance(std::string address = {});
  ~PortalAppearance() override;
  PortalAppearance(const PortalAppearance&) = delete;
  PortalAppearance& operator=(const PortalAppearance&) = delete;

  Preference preference() override;
  Subscription subscribe(std::function<void()> changed) override;

  struct Watch;

private:
  std::shared_ptr<Watch> started();

  std::string address_;
  std::mutex mutex_;
  std::shared_ptr<Watch> watch_;
};

} // namespace tunewright::linux_desktop
