/*
 * Keeps one private connection to the session bus, made on demand, and sends blocking method calls
 * over it. A call first gets its own reference through connection(), which under the mutex drops a
 * closed connection, picks the address and does the handshake. The call then waits for its reply
 * outside the lock, so threads hold each other up only while connecting. Deadline splits one
 * overall bound into time-outs for a series of calls.
 */
#include "Platform/Linux/SessionBus.h"

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace tunewright::linux_desktop {
namespace {

using namespace std::chrono_literals;

std::string defaultAddress() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return address;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return {};
  std::error_code ignored;
  auto socket = std::filesystem::path(runtime) / "bus";
  // The error_code overload reports a failed lookup as "not there" instead of throwing, so the
  // result is an empty address and connection() returns null.
  if (!std::filesystem::exists(socket, ignored)) return {};
  return "unix:path=" + socket.string();
}

// Connecting has no time-out of its own; a timer thread cancels the handshake
// so that a bus daemon that accepts but never answers cannot hold us.
GDBusConnection* connectWithin(const std::string& address, std::chrono::milliseconds timeout) {
  GCancellable* cancellable = g_cancellable_new();
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  std::thread timer([&] {
    std::unique_lock lock(mutex);
    // The predicate covers a handshake that ends before this thread starts to wait: finished is
    // already true and nothing is cancelled.
    if (!done.wait_for(lock, timeout, [&] { return finished; })) g_cancellable_cancel(cancellable);
  });
  GError* error = nullptr;
  auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  GDBusConnection* connection =
      g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, cancellable, &error);
  {
    std::lock_guard lock(mutex);
    finished = true;
  }
  done.notify_one();
  // Joined before the cancellable is released and the locals go away, since the timer thread uses
  // them by reference.
  timer.join();
  g_object_unref(cancellable);
  if (error) g_error_free(error);
  if (connection) g_dbus_connection_set_exit_on_close(connection, FALSE);
  return connection;
}

} // namespace

std::chrono::milliseconds Deadline::remaining() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(end_ - std::chrono::steady_clock::now());
}

// With perCall at 500 ms and 200 ms left this gives 200 ms. Past the deadline remaining() is
// negative and the result is 0, which SessionBus::call() turns down without touching the bus.
std::chrono::milliseconds Deadline::forCall(std::chrono::milliseconds perCall) const {
  return std::max(0ms, std::min(perCall, remaining()));
}

SessionBus::SessionBus(std::string address) : address_(std::move(address)) {}

SessionBus::~SessionBus() {
  if (connection_) g_object_unref(connection_);
}

GDBusConnection* SessionBus::connection(std::chrono::milliseconds timeout) {
  std::lock_guard lock(mutex_);
  if (connection_ && g_dbus_connection_is_closed(connection_)) {
    g_object_unref(connection_);
    connection_ = nullptr;
  }
  if (!connection_) {
    std::string address = address_.empty() ? defaultAddress() : address_;
    if (address.empty() || timeout.count() <= 0) return nullptr;
    connection_ = connectWithin(address, timeout);
  }
  // The extra reference keeps the connection alive for a caller still using it when another thread
  // finds it closed and replaces it.
  return connection_ ? G_DBUS_CONNECTION(g_object_ref(connection_)) : nullptr;
}

VariantPtr SessionBus::call(const char* destination, const char* path, const char* interface, const char* method,
                            GVariant* parameters, const GVariantType* replyType, std::chrono::milliseconds timeout,
                            CallError* error) {
  auto fail = [&](std::string why, bool timedOut) {
    // GDBus would have consumed a floating variant, so a path that never reaches it must sink and
    // release it here. A variant that isn't floating stays the caller's.
    if (parameters && g_variant_is_floating(parameters)) g_variant_unref(g_variant_ref_sink(parameters));
    if (error) *error = {std::move(why), timedOut};
    return VariantPtr();
  };
  if (timeout.count() <= 0) return fail("no time left for " + std::string(method), true);
  GDBusConnection* bus = connection(timeout);
  if (!bus) return fail("the session bus cannot be reached", false);
  GError* callError = nullptr;
  // NO_AUTO_START makes a call to a service that isn't running fail instead of launching it.
  GVariant* reply = g_dbus_connection_call_sync(bus, destination, path, interface, method, parameters, replyType,
                                                G_DBUS_CALL_FLAGS_NO_AUTO_START, static_cast<int>(timeout.count()),
                                                nullptr, &callError);
  g_object_unref(bus);
  if (!reply) {
    CallError failure{callError ? callError->message : "no reply",
                      callError && g_error_matches(callError, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)};
    if (callError) g_error_free(callError);
    if (error) *error = std::move(failure);
    return VariantPtr();
  }
  return VariantPtr(reply);
}

} // namespace tunewright::linux_desktop
