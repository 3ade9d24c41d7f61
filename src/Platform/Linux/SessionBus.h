#pragma once

#include <gio/gio.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

/// A private GDBus connection to the session bus, and calls on it that each
/// carry their own time-out. Private on purpose: the process-wide shared
/// connection ends the whole process when the bus goes away.
namespace tunewright::linux_desktop {

struct VariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

/// A point in time after which no more calls are made; each call waits the
/// shorter of its own time-out and what is left.
class Deadline {
public:
  explicit Deadline(std::chrono::milliseconds bound) : end_(std::chrono::steady_clock::now() + bound) {}
  bool passed() const { return remaining().count() <= 0; }
  std::chrono::milliseconds remaining() const;
  /// The time-out for one call: at most `perCall`, never past the deadline.
  std::chrono::milliseconds forCall(std::chrono::milliseconds perCall) const;

private:
  std::chrono::steady_clock::time_point end_;
};

/// Thread-safe; the connection is made on first use and again after it closed.
class SessionBus {
public:
  /// `address` empty: `DBUS_SESSION_BUS_ADDRESS`, else `$XDG_RUNTIME_DIR/bus` when
  /// that socket exists. No bus is ever started from here.
  explicit SessionBus(std::string address = {});
  ~SessionBus();
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  /// A new reference to the connection, or null when the bus cannot be reached
  /// within `timeout`. Release it with g_object_unref.
  GDBusConnection* connection(std::chrono::milliseconds timeout);

  struct CallError {
    std::string message;
    bool timedOut = false; ///< no answer in time, as opposed to an error answer
  };

  /// Calls a method (consuming a floating `parameters`); the reply tuple, or
  /// null when it failed, had the wrong reply type or took longer than
  /// `timeout` (`error` then says why).
  VariantPtr call(const char* destination, const char* path, const char* interface, const char* method,
                  GVariant* parameters, const GVariantType* replyType, std::chrono::milliseconds timeout,
                  CallError* error = nullptr);

private:
  std::string address_;
  std::mutex mutex_;
  GDBusConnection* connection_ = nullptr;
};

} // namespace tunewright::linux_desktop
