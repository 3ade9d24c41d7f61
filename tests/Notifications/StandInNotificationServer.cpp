/*
 * Plays the desktop's notification service for the tests, on a thread with its own GLib main
 * context. The constructor starts run(), which connects, registers the object, claims the bus name
 * and then serves calls until the destructor quits the loop. A Notify call goes through
 * onMethodCall to notify, which records it and either answers or parks it in held_. The test's
 * thread reads and steers through fields guarded by mutex_, while replies are sent on the server
 * thread, so releasing them is posted there.
 */
#include "StandInNotificationServer.h"

#include <algorithm>
#include <stdexcept>

namespace tunewright::testing {
namespace {

// GDBus checks incoming calls against this description and rejects unknown methods and wrong
// argument types itself, so notify can unpack its arguments without checking them.
constexpr const char* introspection = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
  </interface>
</node>)";

/// Runs `work` on the server's thread and returns at once.
template <typename Work> void onContext(GMainContext* context, Work work) {
  // GLib passes a bare pointer, so the work lives on the heap until the destroy callback deletes
  // it.
  auto* copy = new Work(std::move(work));
  g_main_context_invoke_full(
      context, G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        (*static_cast<Work*>(data))();
        return G_SOURCE_REMOVE;
      },
      copy, +[](gpointer data) { delete static_cast<Work*>(data); });
}

} // namespace

StandInNotificationServer::StandInNotificationServer(const std::string& address) {
  // Started in the body, when all members exist: thread_ is declared before mutex_ and changed_,
  // which run() uses.
  thread_ = std::thread([this, address] { run(address); });
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return ready_ || !failure_.empty(); });
  // The destructor does not run when a constructor throws, so the thread is joined and the GLib
  // objects are released here.
  if (!failure_.empty()) {
    lock.unlock();
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
    throw std::runtime_error(failure_);
  }
}

StandInNotificationServer::~StandInNotificationServer() {
  // Posted, not called directly: ready_ is set shortly before the loop starts, and a quit that
  // came in between would be lost and leave join waiting forever.
  onContext(context_, [this] { g_main_loop_quit(loop_); });
  thread_.join();
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

void StandInNotificationServer::run(const std::string& address) {
  // GDBus delivers method calls to the context that is the thread's default at registration, so
  // this has to come first.
  g_main_context_push_thread_default(context_);
  auto fail = [&](std::string why, GError* error) {
    if (error) {
      why += std::string(": ") + error->message;
      g_error_free(error);
    }
    std::lock_guard guard(mutex_);
    failure_ = std::move(why);
    changed_.notify_all();
  };
  GError* error = nullptr;
  auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  connection_ = g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, &error);
  GDBusNodeInfo* node = connection_ ? g_dbus_node_info_new_for_xml(introspection, &error) : nullptr;
  if (node) {
    static const GDBusInterfaceVTable table = {&StandInNotificationServer::onMethodCall, nullptr, nullptr, {}};
    registration_ = g_dbus_connection_register_object(connection_, "/org/freedesktop/Notifications",
                                                      node->interfaces[0], &table, this, nullptr, &error);
    g_dbus_node_info_unref(node);
  }
  // The name is requested after the object is registered, so a client that sees the name also
  // finds the object.
  GVariant* owned =
      registration_
          ? g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                        "org.freedesktop.DBus", "RequestName",
                                        g_variant_new("(su)", "org.freedesktop.Notifications", 4u /* do not queue */),
                                        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error)
          : nullptr;
  guint32 result = 0;
  if (owned) {
    g_variant_get(owned, "(u)", &result);
    g_variant_unref(owned);
  }
  // RequestName answers 1 when the caller becomes the owner; a name already taken gives another
  // number, without an error. After an earlier failure result is still 0, so each failure ends up
  // here.
  if (result != 1) {
    fail("the stand-in notification server could not start", error);
  } else {
    {
      std::lock_guard guard(mutex_);
      ready_ = true;
    }
    changed_.notify_all();
    g_main_loop_run(loop_);
  }
  // An invocation is released by replying to it, so parked calls are answered before the
  // connection closes.
  for (auto& [index, invocation] : held_) answer(index, invocation);
  held_.clear();
  if (registration_) g_dbus_connection_unregister_object(connection_, registration_);
  if (connection_) {
    // Closed at once, so the name is free when this returns.
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }
  g_main_context_pop_thread_default(context_);
}

void StandInNotificationServer::onMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                             const gchar* method, GVariant* parameters,
                                             GDBusMethodInvocation* invocation, gpointer self) {
  const std::string name = method;
  if (name == "Notify") return static_cast<StandInNotificationServer*>(self)->notify(parameters, invocation);
  if (name == "GetCapabilities") {
    const gchar* capabilities[] = {"body", "body-markup", nullptr};
    return g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
  }
  if (name == "GetServerInformation")
    return g_dbus_method_invocation_return_value(invocation,
                                                 g_variant_new("(ssss)", "stand-in", "Tunewright tests", "1", "1.2"));
  // CloseNotification is the one declared method left; it returns nothing, so the reply is empty.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

void StandInNotificationServer::notify(GVariant* parameters, GDBusMethodInvocation* invocation) {
  Call call;
  const gchar *appName = nullptr, *appIcon = nullptr, *summary = nullptr, *body = nullptr;
  GVariantIter* actions = nullptr;
  GVariantIter* hints = nullptr;
  // The & formats borrow pointers into parameters, hence the copies below. The two iterators are
  // owned here and must be freed, as must each hint's value.
  g_variant_get(parameters, "(&su&s&s&sasa{sv}i)", &appName, &call.replacesId, &appIcon, &summary, &body, &actions,
                &hints, &call.expireTimeout);
  call.appName = appName;
  call.appIcon = appIcon;
  call.summary = summary;
  call.body = body;
  const gchar* action = nullptr;
  while (g_variant_iter_next(actions, "&s", &action)) call.actions.emplace_back(action);
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  while (g_variant_iter_next(hints, "{&sv}", &key, &value)) {
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) call.textHints[key] = g_variant_get_string(value, nullptr);
    g_variant_unref(value);
  }
  g_variant_iter_free(actions);
  g_variant_iter_free(hints);

  std::unique_lock lock(mutex_);
  const size_t index = calls_.size();
  calls_.push_back(std::move(call));
  const bool hold = holding_;
  // Unlocked before answer, which takes the same non-recursive mutex.
  lock.unlock();
  changed_.notify_all();
  if (hold)
    held_.emplace_back(index, invocation);
  else
    answer(index, invocation);
}

// Takes an index because calls_ may move its elements as it grows. Refusals are counted when
// answering, not on arrival, so a parked call can use one up and keeps answeredId 0. Ids start at
// 1. Waiters wake before the reply is sent, so the client may not have it yet.
void StandInNotificationServer::answer(size_t index, GDBusMethodInvocation* invocation) {
  std::unique_lock lock(mutex_);
  if (refusals_ > 0) {
    --refusals_;
    lock.unlock();
    return g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                      "the stand-in refuses");
  }
  const uint32_t id = ++nextId_;
  calls_[index].answeredId = id;
  lock.unlock();
  changed_.notify_all();
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
}

void StandInNotificationServer::holdReplies() {
  std::lock_guard guard(mutex_);
  holding_ = true;
}

void StandInNotificationServer::releaseReplies() {
  {
    std::lock_guard guard(mutex_);
    holding_ = false;
  }
  // A call that saw holding_ still set is already in held_ when this runs, because both happen on
  // the server thread.
  onContext(context_, [this] {
    for (auto& [index, invocation] : held_) answer(index, invocation);
    held_.clear();
  });
}

// Sets the number and does not add to it: 2 followed by 1 leaves one refusal.
void StandInNotificationServer::refuseNext(int count) {
  std::lock_guard guard(mutex_);
  refusals_ = count;
}

std::vector<StandInNotificationServer::Call> StandInNotificationServer::calls() const {
  std::lock_guard guard(mutex_);
  return calls_;
}

bool StandInNotificationServer::waitForCalls(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return calls_.size() >= count; });
}

bool StandInNotificationServer::waitForAnswers(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // Refused and parked calls have id 0 and don't count: with four calls and two refusals, the
  // result is 2.
  return changed_.wait_for(lock, timeout, [&] {
    return static_cast<size_t>(std::count_if(calls_.begin(), calls_.end(),
                                             [](const Call& call) { return call.answeredId != 0; })) >= count;
  });
}

} // namespace tunewright::testing
