/*
 * Answers whether the desktop prefers dark by asking the portal first and GTK's settings second,
 * and tells listeners when either changes. The subscription handed out owns the listener, while
 * the list here and the portal's callback refer to it weakly, so dropping the subscription ends
 * both paths.
 */
#include "Platform/Linux/GtkAppearance.h"

#include <string_view>
#include <utility>

namespace tunewright::linux_desktop {
namespace {

bool gtkPrefersDark(GtkSettings* settings) {
  if (!settings) return false;
  gboolean preferDark = FALSE;
  gchar* themeName = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &preferDark, "gtk-theme-name", &themeName, nullptr);
  const std::string_view name = themeName ? themeName : "";
  // "Adwaita-dark" matches and "Adwaita" does not. The length test keeps the subtraction from
  // wrapping round for a name shorter than the ending.
  const bool darkTheme = name.size() >= 5 && name.substr(name.size() - 5) == "-dark";
  // name points into this string, so it is freed only after the comparison.
  g_free(themeName);
  return preferDark || darkTheme;
}

} // namespace

GtkAppearance::GtkAppearance(std::shared_ptr<DesktopAppearance> portal)
    : portal_(std::move(portal)), settings_(gtk_settings_get_default()) {
  if (!settings_) return;
  g_object_ref(settings_);
  g_signal_connect(settings_, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(settingChanged), this);
  g_signal_connect(settings_, "notify::gtk-theme-name", G_CALLBACK(settingChanged), this);
}

GtkAppearance::~GtkAppearance() {
  if (!settings_) return;
  g_signal_handlers_disconnect_by_data(settings_, this);
  g_object_unref(settings_);
}

DesktopAppearance::Preference GtkAppearance::preference() {
  const Preference stated = portal_ ? portal_->preference() : Preference::none;
  if (stated != Preference::none) return stated;
  // Without a sign of dark the answer is none, not light: these settings are read only as a wish
  // for dark.
  return gtkPrefersDark(settings_) ? Preference::dark : Preference::none;
}

DesktopAppearance::Subscription GtkAppearance::subscribe(std::function<void()> changed) {
  auto listener = std::make_shared<std::function<void()>>(std::move(changed));
  listeners_.push_back(listener);
  Subscription portal;
  if (portal_)
    portal = portal_->subscribe([weak = std::weak_ptr<std::function<void()>>(listener)] {
      if (auto alive = weak.lock()) (*alive)();
    });
  return std::make_shared<std::pair<std::shared_ptr<std::function<void()>>, Subscription>>(listener, portal);
}

void GtkAppearance::settingChanged(GObject*, GParamSpec*, gpointer self) {
  auto& listeners = static_cast<GtkAppearance*>(self)->listeners_;
  std::erase_if(listeners, [](const auto& weak) { return weak.expired(); });
  // A listener may subscribe while it is called, which would change the list during the loop, so a
  // copy is walked. Locking each one keeps it alive for its call even if its subscription is
  // dropped there.
  const auto current = listeners;
  for (const auto& weak : current)
    if (auto listener = weak.lock()) (*listener)();
}

} // namespace tunewright::linux_desktop
