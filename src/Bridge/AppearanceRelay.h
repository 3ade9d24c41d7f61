#pragma once

#include "Bridge/WebBridge.h"
#include "Platform/DesktopAppearance.h"
#include "Platform/MainQueue.h"

#include <memory>
#include <optional>
#include <string_view>

namespace tunewright {

/// Tells the page the desktop's light or dark preference, which it follows
/// until the user picks a theme: the bridge method GetAppearance answers
/// {"prefersDark": bool}, and each change is sent as the event
/// "tunewright:appearance-changed" with the same payload (asked again on the
/// main thread; a change that leaves it as it was sends nothing). A null
/// appearance prefers nothing: light.
///
/// Main thread only; create it with std::make_shared, then `start`. The queue
/// must outlive it; dropping it ends the events.
class AppearanceRelay : public std::enable_shared_from_this<AppearanceRelay> {
public:
  static constexpr std::string_view changedEvent = "tunewright:appearance-changed";
  static constexpr std::string_view method = "GetAppearance";

  AppearanceRelay(std::shared_ptr<DesktopAppearance> appearance, MainQueue& queue);

  /// Adds the method to `bridge` and starts following the desktop; events go to the bridge, held weakly.
  void start(const std::shared_ptr<WebBridge>& bridge);

  /// The payload for the page.
  nlohmann::ordered_json current();

private:
  void changed();

  std::shared_ptr<DesktopAppearance> appearance_;
  MainQueue& queue_;
  std::weak_ptr<WebBridge> bridge_;
  DesktopAppearance::Subscription subscription_;
  std::optional<bool> told_;
};

} // namespace tunewright
