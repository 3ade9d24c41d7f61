#pragma once

#include <glib.h>

namespace tunewright::linux_desktop {

/// Ends `loop` from any thread, also one that has not started running yet:
/// the quit waits on the loop's context and runs once the loop does. (A plain
/// g_main_loop_quit before g_main_loop_run is lost, and whoever then joins the
/// loop's thread waits for ever.)
inline void quitWhenRunning(GMainContext* context, GMainLoop* loop) {
  g_main_context_invoke(
      context,
      +[](gpointer data) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(data));
        return G_SOURCE_REMOVE;
      },
      loop);
}

} // namespace tunewright::linux_desktop
