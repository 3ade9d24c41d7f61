/*
 * Sends desktop notifications over the session bus without making the caller wait. notify() puts
 * the message into a one-place slot and wakes a worker thread; there pump() takes it and starts an
 * asynchronous Notify call, and replied() records the answer and pumps again for whatever came in
 * meanwhile. A mutex guards the slot and the started flag, while the call state belongs to the
 * worker's thread alone. The destructor stops the loop, cancels a call still out and joins the
 * thread.
 */
#include "Platform/Linux/FreedesktopNotifier.h"

#include "Models/Text.h"
#include "Platform/Linux/GLibLoop.h"
#include "Platform/Linux/SessionBus.h"
#include "Platform/SystemLog.h"

#include <gio/gio.h>

#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace tunewright::linux_desktop {

/// The sending side: a GLib context on a thread of its own and the one message
/// waiting to go out.
struct FreedesktopNotifier::Worker {
  explicit Worker(Options given) : options(std::move(given)), bus(options.busAddress) {}

  // Runs after stop() has joined the thread, so nothing uses the context or the loop any more.
  ~Worker() {
    g_object_unref(cancellable);
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }

  // Declared before bus, whose initializer reads options.busAddress once the constructor argument
  // has been moved from.
  Options options;
  SessionBus bus;
  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  GCancellable* cancellable = g_cancellable_new();
  std::thread thread;

  std::mutex mutex;
  std::optional<DesktopNotification> pending; ///< guarded by mutex
  bool started = false;                       ///< guarded by mutex

  // Only on the worker's thread.
  bool inFlight = false;
  guint32 shownId = 0; ///< the id of the message up now, as the server answered; 0: none
  bool told = false;

  // Overwrites a message not yet taken: if B and C arrive while A is being sent, only C follows.
  // The first call starts the thread.
  void offer(const DesktopNotification& notification) {
    {
      std::lock_guard guard(mutex);
      pending = notification;
      if (!started) {
        started = true;
        thread = std::thread([this] { run(); });
      }
    }
    // Always queued for the worker, even if its loop is not running yet, because the caller
    // neither owns this context nor has it as its thread default.
    g_main_context_invoke(context, &Worker::pumpSource, this);
  }

  void stop() {
    {
      std::lock_guard guard(mutex);
      // Without a first message there is no thread, and joining one that never started would
      // throw.
      if (!started) return;
    }
    // Queued behind whatever was offered.
    quitWhenRunning(context, loop);
    // Joined outside the lock, because a pump() still queued needs the mutex to finish.
    thread.join();
  }

  void run() {
    // GDBus delivers a reply to the context that was the thread default when the call was made;
    // without this, replied() would not run on this loop.
    g_main_context_push_thread_default(context);
    g_main_loop_run(loop);
    // A call still out ends now; its callback must run before the context goes.
    g_cancellable_cancel(cancellable);
    while (inFlight) g_main_context_iteration(context, TRUE);
    g_main_context_pop_thread_default(context);
  }

  static gboolean pumpSource(gpointer data) {
    static_cast<Worker*>(data)->pump();
    return G_SOURCE_REMOVE;
  }

  // Logs the first problem only; later ones of whatever kind stay silent for the life of this
  // worker.
  void tell(std::string_view line) {
    if (told) return;
    told = true;
    if (options.log)
      options.log(line);
    else
      SystemLog::line(line);
  }

  void pump() {
    // The cancelled check matters on shutdown: replied() pumps again, and a new call there would
    // keep run() waiting.
    if (inFlight || g_cancellable_is_cancelled(cancellable)) return;
    std::optional<DesktopNotification> next;
    {
      std::lock_guard guard(mutex);
      // Empties the slot under the lock, so the bus work below never blocks offer().
      next.swap(pending);
    }
    if (!next) return;
    GDBusConnection* connection = bus.connection(options.callTimeout);
    if (!connection) {
      tell("Tunewright: the session bus cannot be reached, so notifications are not shown");
      return;
    }
    const std::string summary = summaryText(next->summary);
    const std::string body = bodyMarkup(next->body);
    const gchar* noActions[] = {nullptr};
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(appId));
    if (!next->image.empty()) {
      // A path that cannot become a URI, such as a relative one, only costs the image; the message
      // still goes out.
      if (gchar* uri = g_filename_to_uri(next->image.c_str(), nullptr, nullptr)) {
        g_variant_builder_add(&hints, "{sv}", "image-path", g_variant_new_string(uri));
        g_free(uri);
      }
    }
    // shownId is the id to replace: the first call passes 0 for a new message, and if the server
    // answers 7, the next call passes 7 and takes its place. The floating parameters are consumed
    // by the call below.
    GVariant* parameters = g_variant_new("(susss^asa{sv}i)", appName, shownId, appId, summary.c_str(), body.c_str(),
                                         noActions, &hints, static_cast<gint32>(options.expireTimeout.count()));
    inFlight = true;
    g_dbus_connection_call(connection, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                           "org.freedesktop.Notifications", "Notify", parameters, G_VARIANT_TYPE("(u)"),
                           G_DBUS_CALL_FLAGS_NONE, static_cast<int>(options.callTimeout.count()), cancellable,
                           &Worker::replied, this);
    // Drops only the reference taken here; the call in progress holds its own.
    g_object_unref(connection);
  }

  static void replied(GObject* source, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<Worker*>(data);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    // Cleared before the pump() at the end, which would otherwise return at once.
    self->inFlight = false;
    if (reply) {
      g_variant_get(reply, "(u)", &self->shownId);
      g_variant_unref(reply);
    } else {
      // A server that comes later knows nothing of the old id.
      self->shownId = 0;
      // Cancellation comes only from run() shutting down, so it is not reported.
      if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
            g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER))
          self->tell("Tunewright: no notification server on the session bus, so notifications are not shown");
        else
          self->tell(std::string("Tunewright: the notification server refused a notification: ") + error->message);
      }
      g_error_free(error);
    }
    self->pump();
  }
};

FreedesktopNotifier::FreedesktopNotifier(Options options) : worker_(std::make_shared<Worker>(std::move(options))) {}

FreedesktopNotifier::~FreedesktopNotifier() { worker_->stop(); }

void FreedesktopNotifier::notify(const DesktopNotification& notification) { worker_->offer(notification); }

// Splits at line breaks because text::printable() would turn them into blanks, then puts them
// back: "a\n<b>" becomes "a\n&lt;b&gt;".
std::string FreedesktopNotifier::bodyMarkup(std::string_view body) {
  std::string out;
  size_t start = 0;
  // The <= gives a trailing line break its empty last line, so "a\n" keeps its break; an empty
  // body passes once and adds nothing.
  while (start <= body.size()) {
    size_t end = body.find('\n', start);
    if (end == std::string_view::npos) end = body.size();
    if (start > 0) out += '\n';
    // Each line safe as text first; then the three characters markup reads.
    for (char c : text::printable(body.substr(start, end - start))) {
      switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
      }
    }
    start = end + 1;
  }
  return out;
}

std::string FreedesktopNotifier::summaryText(std::string_view summary) { return text::printable(summary); }

} // namespace tunewright::linux_desktop
