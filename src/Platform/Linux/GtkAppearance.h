#pragma once

#include "Platform/DesktopAppearance.h"

#include <gtk/gtk.h>

#include <memory>
#include <vector>

namespace tunewright::linux_desktop {

/// The desktop portal's preference when it states one, else GTK's own
/// settings: `gtk-application-prefer-dark-theme`, or a theme whose name ends
/// in "-dark", is a dark preference. GTK's changes are told on the main
/// thread, the portal's on its own. Main thread only, after gtk_init.
class GtkAppearance final : public DesktopAppearance {
public:
  /// `portal` may be null (no portal).
  explicit GtkAppearance(std::shared_ptr<DesktopAppearance> portal);
  ~GtkAppearance() override;
  GtkAppearance(const GtkAppearance&) = delete;
  GtkAppearance& operator=(const GtkAppearance&) = delete;

  Preference preference() override;
  Subscription subscribe(std::function<void()> changed) override;

private:
  static void settingChanged(GObject*, GParamSpec*, gpointer self);

  std::shared_ptr<DesktopAppearance> portal_;
  GtkSettings* settings_ = nullptr;
  std::vector<std::weak_ptr<std::function<void()>>> listeners_;
};

} // namespace tunewright::linux_desktop
