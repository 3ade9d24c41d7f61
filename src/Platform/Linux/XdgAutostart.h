#pragma once

#include "Platform/StartAtLogin.h"

#include <filesystem>
#include <optional>

namespace tunewright::linux_desktop {

/// Starting at login as the freedesktop session does it: Tunewright's
/// autostart entry (AutostartEntry), which starts `program`. Where the
/// session names no autostart folder it reads off and cannot be switched on.
class XdgAutostart final : public StartAtLogin {
public:
  /// This user's entry (AutostartEntry::defaultPath, looked up at each call)
  /// for the `tunewright` beside this program.
  XdgAutostart();
  /// The entry at `entry`, for `program`.
  XdgAutostart(std::filesystem::path entry, std::filesystem::path program);

  bool isOn() override;
  std::optional<std::filesystem::path> othersRecord() override;
  void set(bool on) override;

private:
  /// Where the entry is; none when no folder is named.
  std::optional<std::filesystem::path> entry() const;

  const std::optional<std::filesystem::path> entry_;
  const std::filesystem::path program_;
};

} // namespace tunewright::linux_desktop
