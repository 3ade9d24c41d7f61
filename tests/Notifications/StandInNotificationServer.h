#pragma once

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tunewright::testing {

/// A notification server on a private bus: owns org.freedesktop.Notifications
/// there, records every Notify and answers each with a fresh id (as a server
/// does once the message it would replace has gone). Runs on a thread of its own.
class StandInNotificationServer {
public:
  struct Call {
    std::string appName;
    uint32_t replacesId = 0;
    std::string appIcon;
    std::string summary;
    std::string body;
    std::vector<std::string> actions;
    std::map<std::string, std::string> textHints; ///< the hints that are strings
    int32_t expireTimeout = 0;
    uint32_t answeredId = 0; ///< 0 while held or when refused
  };

  /// Connects to the bus at `address` and owns the name before it returns.
  explicit StandInNotificationServer(const std::string& address);
  ~StandInNotificationServer();
  StandInNotificationServer(const StandInNotificationServer&) = delete;
  StandInNotificationServer& operator=(const StandInNotificationServer&) = delete;

  /// Replies wait until released (held), or go out at once.
  void holdReplies();
  void releaseReplies();
  /// The next `count` calls get an error reply instead of an id.
  void refuseNext(int count);

  std::vector<Call> calls() const;
  /// Waits at most `timeout` until `count` calls arrived; whether they did.
  bool waitForCalls(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  /// The same until `count` calls have been answered with an id.
  bool waitForAnswers(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

private:
  static void onMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
  void notify(GVariant* parameters, GDBusMethodInvocation* invocation);
  void answer(size_t index, GDBusMethodInvocation* invocation);
  void run(const std::string& address);

  GMainContext* context_ = g_main_context_new();
  GMainLoop* loop_ = g_main_loop_new(context_, FALSE);
  GDBusConnection* connection_ = nullptr; ///< server thread only
  guint registration_ = 0;
  std::thread thread_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Call> calls_;
  bool holding_ = false;
  int refusals_ = 0;
  std::vector<std::pair<size_t, GDBusMethodInvocation*>> held_; ///< server thread only
  uint32_t nextId_ = 0;
  bool ready_ = false;
  std::string failure_;
};

} // namespace tunewright::testing
