/*
 * Answers which MPRIS players exist and what they say, while sparing those that recently timed
 * out. After watch(), a thread with its own bus connection seeds a name list and updates it from
 * signals; playerNames() reads that list while it is live and asks the bus otherwise. readPlayer()
 * and rootText() skip a resting player and record silence through noteAnswer(). mutex_ guards the
 * rests and the watch pointer, the watch's own mutex the list; the two are never held together,
 * and the listener is called with neither held.
 */
#include "Platform/Linux/MprisDirectory.h"

#include "Models/Text.h"
#include "Platform/Linux/GLibLoop.h"

#include <algorithm>
#include <atomic>

namespace tunewright::linux_desktop {
namespace {

using namespace std::chrono_literals;

constexpr auto retryAfter = 5s;
constexpr const char* playerInterface = "org.mpris.MediaPlayer2.Player";

} // namespace

/// The signal side: a GLib context on a thread of its own, a private
/// connection, the name list it keeps and the listener it tells.
struct MprisDirectory::Watch {
  std::string address;
  std::function<void()> onChange;
  std::function<void(const std::string&)> forget; ///< a name changed owner: its rest ends

  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  std::thread thread;

  // Only on the watch's thread.
  GDBusConnection* connection = nullptr;
  guint ownerSignal = 0, propertiesSignal = 0;
  gulong closedHandler = 0;

  mutable std::mutex mutex;
  bool live = false;
  std::set<std::string> names;

  ~Watch() {
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }

  void run() {
    // GDBus delivers signals to the context that is the thread's default at subscription, so the
    // push must come before connect().
    g_main_context_push_thread_default(context);
    connect();
    g_main_loop_run(loop);
    disconnect();
    g_main_context_pop_thread_default(context);
  }

  // The join must come before the watch is destroyed, since its callbacks hold plain pointers to
  // it. Call this from a thread other than the watch's.
  void stop() {
    quitWhenRunning(context, loop);
    if (thread.joinable()) thread.join();
  }

  void connect() {
    SessionBus once(address);
    connection = once.connection(mpris::perCallTimeout);
    if (!connection) return retryLater();
    closedHandler = g_signal_connect(connection, "closed", G_CALLBACK(&Watch::closed), this);
    ownerSignal = g_dbus_connection_signal_subscribe(
        connection, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus",
        "org.mpris.MediaPlayer2", G_DBUS_SIGNAL_FLAGS_MATCH_ARG0_NAMESPACE, &Watch::ownerChanged, this, nullptr);
    propertiesSignal = g_dbus_connection_signal_subscribe(
        connection, nullptr, "org.freedesktop.DBus.Properties", "PropertiesChanged", "/org/mpris/MediaPlayer2",
        playerInterface, G_DBUS_SIGNAL_FLAGS_NONE, &Watch::propertiesChanged, this, nullptr);
    // Subscribed first: a change from here on is applied after the list.
    GError* error = nullptr;
    // This blocks without running the watch's context, so signals that arrive meanwhile wait until
    // the loop dispatches them.
    GVariant* reply =
        g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "ListNames", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE,
                                    static_cast<int>(mpris::perCallTimeout.count()), nullptr, &error);
    if (error) g_error_free(error);
    if (!reply) {
      disconnect();
      return retryLater();
    }
    std::set<std::string> seeded;
    GVariantIter* iter = nullptr;
    const gchar* name = nullptr;
    g_variant_get(reply, "(as)", &iter);
    while (g_variant_iter_next(iter, "&s", &name))
      if (text::startsWith(name, mpris::busNamePrefix)) seeded.insert(name);
    g_variant_iter_free(iter);
    g_variant_unref(reply);
    {
      std::lock_guard guard(mutex);
      names = std::move(seeded);
      live = true;
    }
    // Reconnecting tells the listener too, since changes during the gap gave no signal. The lock
    // is already released, so the listener may ask for the names.
    if (onChange) onChange();
  }

  // Marks the list stale first, so readers turn to the bus. A repeated call, as when the loop ends
  // during a wait to retry, finds no connection and stops there.
  void disconnect() {
    {
      std::lock_guard guard(mutex);
      live = false;
    }
    if (!connection) return;
    if (ownerSignal) g_dbus_connection_signal_unsubscribe(connection, ownerSignal);
    if (propertiesSignal) g_dbus_connection_signal_unsubscribe(connection, propertiesSignal);
    if (closedHandler) g_signal_handler_disconnect(connection, closedHandler);
    ownerSignal = propertiesSignal = 0;
    closedHandler = 0;
    g_object_unref(connection);
    connection = nullptr;
  }

  // The timer fires once, on the watch's thread; if connect() fails again it sets the next one, so
  // attempts go on until the loop ends.
  void retryLater() {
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

  static void closed(GDBusConnection*, gboolean, GError*, gpointer self) {
    auto* watch = static_cast<Watch*>(self);
    watch->disconnect();
    watch->retryLater();
  }

  static void ownerChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                           GVariant* parameters, gpointer self) {
    auto* watch = static_cast<Watch*>(self);
    const gchar *name = nullptr, *oldOwner = nullptr, *newOwner = nullptr;
    g_variant_get(parameters, "(&s&s&s)", &name, &oldOwner, &newOwner);
    // The namespace match also lets through the bare "org.mpris.MediaPlayer2", which lacks the
    // trailing dot and names no player.
    if (!text::startsWith(name, mpris::busNamePrefix)) return;
    {
      std::lock_guard guard(watch->mutex);
      // An empty new owner means the name has left the bus; a handover between two owners keeps it
      // listed.
      if (newOwner && *newOwner)
        watch->names.insert(name);
      else
        watch->names.erase(name);
    }
    if (watch->forget) watch->forget(name);
    if (watch->onChange) watch->onChange();
  }

  static void propertiesChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                GVariant* parameters, gpointer self) {
    auto* watch = static_cast<Watch*>(self);
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) return;
    const gchar* interface = nullptr;
    GVariant* changed = nullptr;
    const gchar** invalidated = nullptr;
    // `&s` borrows, `@a{sv}` takes a reference and `^a&s` allocates only the array, so just the
    // last two are released below.
    g_variant_get(parameters, "(&s@a{sv}^a&s)", &interface, &changed, &invalidated);
    auto has = [changed](const char* key) {
      GVariant* value = g_variant_lookup_value(changed, key, nullptr);
      if (value) g_variant_unref(value);
      return value != nullptr;
    };
    // Volume and similar changes do not wake the listener. A player may send a property's new
    // value or merely name it as invalidated, so both lists are checked.
    bool matters = g_strcmp0(interface, playerInterface) == 0 && (has("PlaybackStatus") || has("Metadata"));
    for (const gchar* const* name = invalidated; !matters && name && *name; ++name)
      matters = g_strcmp0(*name, "PlaybackStatus") == 0 || g_strcmp0(*name, "Metadata") == 0;
    g_free(invalidated);
    g_variant_unref(changed);
    if (matters && watch->onChange) watch->onChange();
  }
};

MprisDirectory::MprisDirectory(std::shared_ptr<SessionBus> bus, std::string address)
    : bus_(std::move(bus)), address_(std::move(address)) {}

MprisDirectory::~MprisDirectory() {
  // mutex_ is not taken here: the watch's thread may be waiting for it in `forget`, and the join
  // would then never return.
  if (watch_) watch_->stop();
}

void MprisDirectory::watch(std::function<void()> onChange) {
  std::lock_guard guard(mutex_);
  if (watch_) return;
  watch_ = std::make_shared<Watch>();
  watch_->address = address_;
  watch_->onChange = std::move(onChange);
  watch_->forget = [this](const std::string& name) {
    std::lock_guard restGuard(mutex_);
    resting_.erase(name);
  };
  watch_->thread = std::thread([watch = watch_.get()] { watch->run(); });
}

bool MprisDirectory::watching() const {
  std::shared_ptr<Watch> watch;
  {
    std::lock_guard guard(mutex_);
    watch = watch_;
  }
  if (!watch) return false;
  std::lock_guard guard(watch->mutex);
  return watch->live;
}

std::vector<std::string> MprisDirectory::playerNames(const Deadline& deadline) {
  std::shared_ptr<Watch> watch;
  {
    std::lock_guard guard(mutex_);
    watch = watch_;
  }
  if (watch) {
    std::lock_guard guard(watch->mutex);
    if (watch->live) return {watch->names.begin(), watch->names.end()};
  }
  return mpris::playerNames(*bus_, deadline);
}

// An entry whose rest is over stays in the map, because its length decides how long the next rest
// will be.
bool MprisDirectory::resting(const std::string& busName) {
  std::lock_guard guard(mutex_);
  auto it = resting_.find(busName);
  return it != resting_.end() && Clock::now() < it->second.until;
}

void MprisDirectory::noteAnswer(const std::string& busName, bool silent) {
  std::lock_guard guard(mutex_);
  if (!silent) {
    resting_.erase(busName);
    return;
  }
  // Silences in a row rest the player for firstRest, then twice and four times that, up to
  // longestRest; an answer starts the series over.
  Rest& rest = resting_[busName];
  rest.length = rest.length == Clock::duration{}
                    ? Clock::duration(firstRest)
                    : std::min<Clock::duration>(rest.length * 2, Clock::duration(longestRest));
  rest.until = Clock::now() + rest.length;
}

std::optional<mpris::PlayerState> MprisDirectory::readPlayer(const std::string& busName, const Deadline& deadline) {
  if (resting(busName)) return std::nullopt;
  bool silent = false;
  auto state = mpris::readPlayer(*bus_, busName, deadline, &silent);
  // A state counts as an answer even if its metadata timed out. An outright error, or a time-out
  // cut short by the deadline, leaves the rest as it was.
  if (state || silent) noteAnswer(busName, silent && !state);
  return state;
}

std::string MprisDirectory::rootText(const std::string& busName, const char* property, const Deadline& deadline) {
  if (resting(busName)) return {};
  bool silent = false;
  std::string value = mpris::rootText(*bus_, busName, property, deadline, &silent);
  // An empty value may also mean an absent property, so only silence is recorded and an answer
  // here does not clear the rest.
  if (silent) noteAnswer(busName, true);
  return value;
}

} // namespace tunewright::linux_desktop
