#pragma once

#include <filesystem>
#include <optional>

namespace tunewright {

/// Whether the desktop starts Tunewright when the user logs in. The desktop's
/// own record says so, so one removed or switched off with the desktop's own
/// tools reads as off; a record of another program's in Tunewright's place is
/// never replaced or removed. Each call reads or writes the record anew.
class StartAtLogin {
public:
  virtual ~StartAtLogin() = default;

  /// True when Tunewright's own record is there and switched on.
  virtual bool isOn() = 0;

  /// Where another program's record stands in Tunewright's place; none when
  /// there is none (or the record there is Tunewright's).
  virtual std::optional<std::filesystem::path> othersRecord() = 0;

  /// Switches it on or off. Throws TunewrightError with the reason when the
  /// record cannot be written or removed, or when another program's stands in the way.
  virtual void set(bool on) = 0;
};

} // namespace tunewright
