#pragma once

#include "Platform/Workspace.h"

#include <functional>
#include <string>

namespace tunewright::linux_desktop {

/// Running applications as the X11 window manager lists them (EWMH
/// `_NET_CLIENT_LIST`, minimised windows included): one entry per process
/// id (`_NET_WM_PID`), in the order of its first window; the id is the
/// process's Flatpak application id if it has one, else the `WM_CLASS`
/// instance; the name is the `WM_CLASS` class. Windows that do not say their
/// process are left out. `openURL` hands only http and https addresses to
/// GIO's default handler. Thread-safe.
class X11Workspace final : public Workspace {
public:
  /// Starts the handler for a URL; false when none could be started.
  using Launcher = std::function<bool(const std::string& url)>;

  /// `display` empty: `$DISPLAY` at each call. `launcher` empty: GIO's
  /// default handler for the URL's scheme.
  explicit X11Workspace(std::string display = {}, Launcher launcher = {});

  std::vector<RunningApplication> runningApplications() const override;
  bool openURL(const std::string& url) override;

  /// Whether `url` is an absolute http or https address with a host.
  static bool isOpenableURL(const std::string& url);

private:
  std::string display_;
  Launcher launcher_;
};

/// The Flatpak application id of a process, from its sandbox's
/// "/.flatpak-info"; empty when it runs outside Flatpak.
std::string flatpakApplicationId(int32_t pid);

} // namespace tunewright::linux_desktop
