#pragma once

#include "Platform/Geometry.h"

#include <gdk/gdk.h>

namespace tunewright::linux_desktop {

/// What the window manager's frame adds to `window`'s content: the left and
/// right borders as width, the title bar and bottom border as height
/// (`_NET_FRAME_EXTENTS`). A window not yet framed asks the window manager
/// first (`_NET_REQUEST_FRAME_EXTENTS`, where it offers that) and waits at most
/// a moment for the answer. Zero when there is no frame, no X11 window or no
/// answer. Main thread only.
Size frameExtents(GdkWindow* window);

} // namespace tunewright::linux_desktop
