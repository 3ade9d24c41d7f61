#pragma once

#include <functional>
#include <memory>

namespace tunewright {

/// The desktop's light or dark preference, which the page follows until the
/// user picks a theme. `preference` may be called on the main thread at any
/// time and never waits long: a desktop that has not answered yet counts as
/// having no preference, and its answer comes as a change.
class DesktopAppearance {
public:
  enum class Preference { none, dark, light };
  /// Keeps the subscription; dropping it ends the calls.
  using Subscription = std::shared_ptr<void>;

  virtual ~DesktopAppearance() = default;

  virtual Preference preference() = 0;
  bool prefersDark() { return preference() == Preference::dark; }

  /// Calls `changed`, on any thread, each time the preference may have changed.
  virtual Subscription subscribe(std::function<void()> changed) = 0;
};

} // namespace tunewright
