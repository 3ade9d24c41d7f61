#include "Platform/Linux/GioFileWatch.h"

#include "Platform/SystemLog.h"

#include <gio/gio.h>

#include <string>
#include <utility>

namespace tunewright::linux_desktop {
namespace {

/// The monitor and the callback it calls; the signal is disconnected before either goes.
struct Watch {
  GFileMonitor* monitor = nullptr;
  gulong handler = 0;
  std::function<void()> changed;

  ~Watch() {
    if (!monitor) return;
    g_signal_handler_disconnect(monitor, handler);
    g_file_monitor_cancel(monitor);
    g_object_unref(monitor);
  }
};

void onChanged(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent event, gpointer data) {
  // Attributes (a chmod) and mounts say nothing about what the file holds.
  if (event == G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED || event == G_FILE_MONITOR_EVENT_PRE_UNMOUNT ||
      event == G_FILE_MONITOR_EVENT_UNMOUNTED)
    return;
  static_cast<Watch*>(data)->changed();
}

} // namespace

FileWatch::Subscription GioFileWatch::watch(const std::filesystem::path& file, std::function<void()> changed) {
  GFile* target = g_file_new_for_path(file.c_str());
  GError* error = nullptr;
  // WATCH_MOVES: a rename onto the file is one event, not a deletion and a creation.
  GFileMonitor* monitor = g_file_monitor_file(target, G_FILE_MONITOR_WATCH_MOVES, nullptr, &error);
  g_object_unref(target);
  if (!monitor) {
    SystemLog::line("Tunewright: cannot follow changes of " + file.string() + ": " +
                    (error ? error->message : "no file monitor"));
    g_clear_error(&error);
    return nullptr;
  }
  auto watch = std::make_shared<Watch>();
  watch->monitor = monitor;
  watch->changed = std::move(changed);
  watch->handler = g_signal_connect(monitor, "changed", G_CALLBACK(onChanged), watch.get());
  return watch;
}

} // namespace tunewright::linux_desktop
