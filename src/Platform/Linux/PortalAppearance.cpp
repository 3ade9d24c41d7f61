/*
 * Keeps the desktop's colour scheme current by listening to the settings portal on a background
 * thread. The first call to either public method starts a Watch, which connects, subscribes to
 * signals and then asks for the value without blocking. Replies, signals and lost connections all
 * end in tell(), which stores the scheme and calls the listeners on a change. Connection state
 * belongs to the watch's thread alone, while the scheme, the wait flags and the listener list are
 * shared under the watch's mutex. The destructor stops the loop and joins the thread.
 */
#include "Platform/Linux/PortalAppearance.h"

#include "Platform/Linux/GLibLoop.h"
#include "Platform/Linux/SessionBus.h"

#include <condition_variable>
#include <thread>
#include <vector>

namespace tunewright::linux_desktop {
namespace {

using namespace std::chrono_literals;
using Preference = DesktopAppearance::Preference;

constexpr const char* portalName = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* settingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* appearanceNamespace = "org.freedesktop.appearance";
constexpr const char* schemeKey = "color-scheme";

constexpr auto connectTimeout = 2s;
// Off the main thread: long enough for the bus to start the portal.
constexpr auto readTimeout = 10s;
constexpr auto retryAfter = 10s;

/// The scheme a setting's value holds; Read wraps it in one more variant than ReadOne.
Preference schemeOf(GVariant* value) {
  // Every pass swaps the reference to the outer variant for one to its content. ReadOne's value
  // arrives here as the plain number, so the loop does not run; Read's needs one pass. A content
  // of another type, or a number other than 1 or 2, leaves no preference.
  GVariant* inner = g_variant_ref(value);
  while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
    GVariant* next = g_variant_get_variant(inner);
    g_variant_unref(inner);
    inner = next;
  }
  Preference scheme = Preference::none;
  if (g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) {
    const guint32 number = g_variant_get_uint32(inner);
    if (number == 1) scheme = Preference::dark;
    if (number == 2) scheme = Preference::light;
  }
  g_variant_unref(inner);
  return scheme;
}

} // namespace

/// The signal side: a GLib context on a thread of its own, a private
/// connection, the last answer and the listeners it tells.
struct PortalAppearance::Watch {
  std::string address;

  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  std::thread thread;

  // Only on the watch's thread.
  GDBusConnection* connection = nullptr;
  // Zero means not connected, which is what disconnect() tests before it removes each one.
  guint settingSignal = 0, ownerSignal = 0;
  gulong closedHandler = 0;
  GCancellable* reads = g_cancellable_new();
  // Reads whose readDone has not yet run. Each holds a raw pointer to this watch, so run() keeps
  // iterating the context until the count is zero.
  int pendingReads = 0;
  struct Read {
    Watch* watch;
    bool readOne; ///< ReadOne, else the older Read
  };

  // Guards the members below it; it is released before listeners are called.
  std::mutex mutex;
  std::condition_variable answered;
  bool firstAnswer = false;
  bool waited = false;
  Preference scheme = Preference::none;
  // Weak, so a listener lives only as long as its subscription; expired entries are swept at the
  // next change.
  std::vector<std::weak_ptr<std::function<void()>>> listeners;

  ~Watch() {
    g_object_unref(reads);
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }

  void run() {
    // GDBus delivers signals and replies to the context that is the thread's default when the
    // subscription or call is made. This must therefore come before connect(), or the callbacks
    // would not run in this loop.
    g_main_context_push_thread_default(context);
    connect();
    g_main_loop_run(loop);
    // Reads still under way end as cancelled before the watch goes.
    g_cancellable_cancel(reads);
    while (pendingReads > 0) g_main_context_iteration(context, TRUE);
    disconnect();
    g_main_context_pop_thread_default(context);
  }

  // Called from the owner's thread. It returns only after run() has drained its reads and
  // disconnected, so the watch may be destroyed afterwards.
  void stop() {
    quitWhenRunning(context, loop);
    if (thread.joinable()) thread.join();
  }

  void connect() {
    SessionBus once(address);
    connection = once.connection(connectTimeout);
    if (!connection) {
      // Also counts as the first answer, so a waiting preference() returns at once instead of
      // using up its time.
      tell(Preference::none);
      return retryLater();
    }
    closedHandler = g_signal_connect(connection, "closed", G_CALLBACK(&Watch::closed), this);
    settingSignal = g_dbus_connection_signal_subscribe(connection, portalName, settingsInterface, "SettingChanged",
                                                       portalPath, appearanceNamespace, G_DBUS_SIGNAL_FLAGS_NONE,
                                                       &Watch::settingChanged, this, nullptr);
    // Filtered on the portal's name as first argument, so other names coming and going do not wake
    // this thread.
    ownerSignal = g_dbus_connection_signal_subscribe(connection, "org.freedesktop.DBus", "org.freedesktop.DBus",
                                                     "NameOwnerChanged", "/org/freedesktop/DBus", portalName,
                                                     G_DBUS_SIGNAL_FLAGS_NONE, &Watch::ownerChanged, this, nullptr);
    // Subscribed first: a change from here on comes after the answer.
    read("ReadOne");
  }

  // Does nothing without a connection, so both closed() and the end of run() may call it. The
  // handlers carry a raw pointer to this watch and are removed before the reference is dropped.
  void disconnect() {
    if (!connection) return;
    if (settingSignal) g_dbus_connection_signal_unsubscribe(connection, settingSignal);
    if (ownerSignal) g_dbus_connection_signal_unsubscribe(connection, ownerSignal);
    if (closedHandler) g_signal_handler_disconnect(connection, closedHandler);
    settingSignal = ownerSignal = 0;
    closedHandler = 0;
    g_object_unref(connection);
    connection = nullptr;
  }

  void retryLater() {
    // Attached to the watch's own context, so connect() runs on the watch's thread. The timer
    // fires once; a connect() that fails again sets the next one.
    GSource* timer = g_timeout_source_new_seconds(static_cast<guint>(retryAfter.count()));
    g_source_set_callback(
        timer,
        [](gpointer self) -> gboolean {
          static_cast<Watch*>(self)->connect();
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
    g_source_attach(timer, context);
    g_source_unref(timer);
  }

  /// Asks the portal without waiting; its answer (or none) is told when it comes.
  void read(const char* method) {
    // Counted before the call starts; the matching decrement is in readDone, which also frees the
    // Read passed along.
    ++pendingReads;
    g_dbus_connection_call(connection, portalName, portalPath, settingsInterface, method,
                           g_variant_new("(ss)", appearanceNamespace, schemeKey), G_VARIANT_TYPE("(v)"),
                           G_DBUS_CALL_FLAGS_NONE, static_cast<int>(std::chrono::milliseconds(readTimeout).count()),
                           reads, &Watch::readDone, new Read{this, g_strcmp0(method, "ReadOne") == 0});
  }

  static void readDone(GObject* source, GAsyncResult* result, gpointer data) {
    auto* request = static_cast<Read*>(data);
    Watch* watch = request->watch;
    const bool readOne = request->readOne;
    delete request;
    // Done before any return below, because run() waits for the count to reach zero on every
    // outcome, cancellation included.
    --watch->pendingReads;
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply) {
      GVariant* value = nullptr;
      g_variant_get(reply, "(v)", &value);
      watch->tell(schemeOf(value));
      g_variant_unref(value);
      g_variant_unref(reply);
      return;
    }
    const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    // A portal older than version 2 has only Read; no portal on the bus needs no second question.
    const bool noPortal = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                          g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
    g_error_free(error);
    // Cancelled only when the watch is stopping, so there is nothing to tell.
    if (cancelled) return;
    // The second question is sent with `readOne` false, so one read leads to two calls at most.
    // The connection is null if it was closed in the meantime.
    if (readOne && !noPortal && watch->connection) return watch->read("Read");
    watch->tell(Preference::none);
  }

  static void settingChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                             GVariant* parameters, gpointer self) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
    const gchar *space = nullptr, *key = nullptr;
    GVariant* value = nullptr;
    // The two strings are borrowed from `parameters`; only `value` is a reference to release.
    g_variant_get(parameters, "(&s&sv)", &space, &key, &value);
    if (g_strcmp0(space, appearanceNamespace) == 0 && g_strcmp0(key, schemeKey) == 0)
      static_cast<Watch*>(self)->tell(schemeOf(value));
    g_variant_unref(value);
  }

  static void ownerChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                           GVariant* parameters, gpointer self) {
    auto* watch = static_cast<Watch*>(self);
    const gchar *name = nullptr, *oldOwner = nullptr, *newOwner = nullptr;
    g_variant_get(parameters, "(&s&s&s)", &name, &oldOwner, &newOwner);
    if (g_strcmp0(name, portalName) != 0) return;
    // An empty new owner means the name has left the bus. Otherwise a portal has just taken it and
    // may hold another value.
    if (newOwner && *newOwner)
      watch->read("ReadOne");
    else
      watch->tell(Preference::none);
  }

  static void closed(GDBusConnection*, gboolean, GError*, gpointer self) {
    auto* watch = static_cast<Watch*>(self);
    watch->disconnect();
    watch->tell(Preference::none);
    watch->retryLater();
  }

  /// Keeps the answer and tells the listeners when it differs from the last one.
  void tell(Preference next) {
    std::vector<std::shared_ptr<std::function<void()>>> alive;
    {
      std::lock_guard guard(mutex);
      // The wait is ended even when nothing changed: the scheme starts as none, so a first answer
      // of none is no change, yet preference() must stop waiting for it.
      const bool changed = next != scheme;
      scheme = next;
      firstAnswer = true;
      answered.notify_all();
      if (!changed) return;
      std::erase_if(listeners, [](const auto& weak) { return weak.expired(); });
      for (auto& weak : listeners)
        if (auto listener = weak.lock()) alive.push_back(listener);
    }
    // Called without the lock, so a listener may itself call preference() or subscribe(). The
    // strong references in `alive` keep each function in existence during its call.
    for (auto& listener : alive) (*listener)();
  }
};

PortalAppearance::PortalAppearance(std::string address) : address_(std::move(address)) {}

PortalAppearance::~PortalAppearance() {
  if (watch_) watch_->stop();
}

std::shared_ptr<PortalAppearance::Watch> PortalAppearance::started() {
  std::lock_guard guard(mutex_);
  if (watch_) return watch_;
  watch_ = std::make_shared<Watch>();
  watch_->address = address_;
  // The thread borrows the watch by raw pointer, which holds because the destructor joins it
  // before `watch_` is released.
  watch_->thread = std::thread([watch = watch_.get()] { watch->run(); });
  return watch_;
}

DesktopAppearance::Preference PortalAppearance::preference() {
  const auto watch = started();
  std::unique_lock lock(watch->mutex);
  if (!watch->waited) {
    // Set before the wait, which releases the lock, so a second caller arriving meanwhile gets the
    // current scheme without waiting. If the portal needs 500 ms, the first call returns none
    // after 300 ms and the listeners hear of the real value later.
    watch->waited = true;
    watch->answered.wait_for(lock, firstAnswerWait, [&] { return watch->firstAnswer; });
  }
  return watch->scheme;
}

DesktopAppearance::Subscription PortalAppearance::subscribe(std::function<void()> changed) {
  // The watch keeps only a weak reference to this function, so the caller must hold on to the
  // returned subscription to go on being told.
  auto listener = std::make_shared<std::function<void()>>(std::move(changed));
  const auto watch = started();
  std::lock_guard guard(watch->mutex);
  watch->listeners.push_back(listener);
  return listener;
}

} // namespace tunewright::linux_desktop
