/*
 * Looks for a graphical session in the environment alone; a variable set to the empty string
 * counts as unset.
 */
#include "Platform/Linux/DesktopSession.h"

#include <cstdlib>

namespace tunewright::linux_desktop {

bool hasDisplay() {
  auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
  };
  return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

} // namespace tunewright::linux_desktop
