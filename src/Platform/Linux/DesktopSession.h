#pragma once

namespace tunewright::linux_desktop {

/// Whether a graphical session is reachable (DISPLAY or WAYLAND_DISPLAY set).
bool hasDisplay();

} // namespace tunewright::linux_desktop
