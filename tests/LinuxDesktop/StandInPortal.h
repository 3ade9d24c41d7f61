#pragma once

#include <gio/gio.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace tunewright::testing {

/// The XDG desktop portal's Settings as far as the appearance goes, on a
/// private bus: owns org.freedesktop.portal.Desktop, answers ReadOne and Read
/// (Read's value wrapped in one more variant, as older portals do) for
/// org.freedesktop.appearance color-scheme, and sends SettingChanged. With
/// `readOne` false it plays a portal older than version 2, which has only
/// Read. Serves on a thread of its own; the name goes with the object.
class StandInPortal {
public:
  static constexpr const char* name = "org.freedesktop.portal.Desktop";
  static constexpr const char* path = "/org/freedesktop/portal/desktop";
  static constexpr const char* interface = "org.freedesktop.portal.Settings";

  StandInPortal(const std::string& address, uint32_t scheme, bool readOne = true) : scheme_(scheme), readOne_(readOne) {
    thread_ = std::thread([this, address] { serve(address); });
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return state_ != State::starting; });
    if (state_ == State::failed) {
      lock.unlock();
      thread_.join();
      throw std::runtime_error("the stand-in portal could not take its name");
    }
  }

  ~StandInPortal() {
    // Through the loop's own context, so a quit never comes before the loop runs.
    g_main_context_invoke(
        context_,
        [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

  StandInPortal(const StandInPortal&) = delete;
  StandInPortal& operator=(const StandInPortal&) = delete;

  /// A new scheme, told by SettingChanged like the desktop's own portal does.
  void setScheme(uint32_t scheme) {
    scheme_ = scheme;
    emit("org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(scheme));
  }

  /// A setting of another namespace or key changed (the reader must let it pass).
  void emit(const char* space, const char* key, GVariant* value) {
    g_dbus_connection_emit_signal(connection_, nullptr, path, interface, "SettingChanged",
                                  g_variant_new("(ssv)", space, key, value), nullptr);
  }

  /// How many reads it answered with a value.
  int answers() const { return answers_; }

private:
  enum class State { starting, serving, failed };

  void serve(const std::string& address) {
    g_main_context_push_thread_default(context_);
    const bool started = start(address);
    {
      std::lock_guard guard(mutex_);
      state_ = started ? State::serving : State::failed;
    }
    ready_.notify_all();
    if (started) g_main_loop_run(loop_);
    if (connection_) {
      if (object_) g_dbus_connection_unregister_object(connection_, object_);
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
    }
    g_main_context_pop_thread_default(context_);
  }

  bool start(const std::string& address) {
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    connection_ = g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, nullptr);
    if (!connection_) return false;
    g_dbus_connection_set_exit_on_close(connection_, FALSE);
    static const char* xml = R"(<node><interface name="org.freedesktop.portal.Settings">
        <method name="ReadOne"><arg type="s" direction="in"/><arg type="s" direction="in"/>
          <arg type="v" direction="out"/></method>
        <method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/>
          <arg type="v" direction="out"/></method>
        <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
      </interface></node>)";
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
    static const GDBusInterfaceVTable vtable = {&StandInPortal::call, nullptr, nullptr, {}};
    object_ =
        g_dbus_connection_register_object(connection_, path, node->interfaces[0], &vtable, this, nullptr, nullptr);
    g_dbus_node_info_unref(node);
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", name, 4u /* do not queue */), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000,
        nullptr, nullptr);
    if (!reply) return false;
    guint32 outcome = 0;
    g_variant_get(reply, "(u)", &outcome);
    g_variant_unref(reply);
    return object_ != 0 && outcome == 1; // the primary owner
  }

  static void call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                   GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    auto* portal = static_cast<StandInPortal*>(self);
    const bool readOne = g_strcmp0(method, "ReadOne") == 0;
    if (readOne && !portal->readOne_) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                                 "No such method ReadOne");
      return;
    }
    const gchar *space = nullptr, *key = nullptr;
    g_variant_get(parameters, "(&s&s)", &space, &key);
    if (g_strcmp0(space, "org.freedesktop.appearance") != 0 || g_strcmp0(key, "color-scheme") != 0) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound",
                                                 "Requested setting not found");
      return;
    }
    GVariant* value = g_variant_new_uint32(portal->scheme_);
    if (!readOne) value = g_variant_new_variant(value);
    ++portal->answers_;
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
  }

  std::atomic<uint32_t> scheme_;
  const bool readOne_;
  std::atomic<int> answers_{0};
  GMainContext* context_ = g_main_context_new();
  GMainLoop* loop_ = g_main_loop_new(context_, FALSE);
  GDBusConnection* connection_ = nullptr;
  guint object_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable ready_;
  State state_ = State::starting;
};

} // namespace tunewright::testing
