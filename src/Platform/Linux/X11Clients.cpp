/*
 * Takes one snapshot of the managed windows on an X display, over a connection opened and closed
 * within the call. The root window's client list comes first, then attributes and properties are
 * requested for each listed window and turned into Client records in the list's order. A missing
 * or oddly typed property only leaves its field empty, while a window whose attributes cannot be
 * fetched is dropped. Replies sit in owning pointers, so the early returns release them too.
 */
#include "Platform/Linux/X11Clients.h"

#include <glib.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace tunewright::linux_desktop::x11 {
namespace {

// xcb_connect returns an object even when it fails, so a failed one is disconnected as well before
// `c` becomes null; from then on a null `c` means there is no display.
struct Connection {
  xcb_connection_t* c = nullptr;
  explicit Connection(const char* display) {
    const char* name = display ? display : std::getenv("DISPLAY");
    if (!name || !*name) return;
    c = xcb_connect(name, nullptr);
    if (xcb_connection_has_error(c)) {
      xcb_disconnect(c);
      c = nullptr;
    }
  }
  ~Connection() {
    if (c) xcb_disconnect(c);
  }
};

// xcb replies are allocated with malloc and belong to the caller, hence `free` as the deleter.
template <class Reply> using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

template <class Reply> ReplyPtr<Reply> own(Reply* reply) { return ReplyPtr<Reply>(reply, &std::free); }

// The 0 lets the server create an atom for an unknown name, so NONE means that the request failed,
// not that nobody uses the name.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  auto reply = own(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr));
  return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The length counts 32-bit units: 1 << 16 allows 65536 * 4 = 262144 bytes, and a longer value is
// cut there.
xcb_get_property_cookie_t askProperty(xcb_connection_t* c, uint32_t window, xcb_atom_t property, xcb_atom_t type) {
  return xcb_get_property(c, 0, window, property, type, 0, 1u << 16);
}

// The bytes of a property reply of 8-bit format, or none.
std::optional<std::string> bytesOf(xcb_get_property_reply_t* reply) {
  if (!reply || reply->format != 8 || reply->type == XCB_ATOM_NONE) return std::nullopt;
  const char* data = static_cast<const char*>(xcb_get_property_value(reply));
  return std::string(data, static_cast<size_t>(xcb_get_property_value_length(reply)));
}

std::string validUtf8(const std::string& bytes) {
  gchar* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
  std::string out = valid;
  g_free(valid);
  return out;
}

struct Requests {
  xcb_get_window_attributes_cookie_t attributes;
  xcb_get_property_cookie_t pid, netName, wmName, wmClass;
};

} // namespace

std::vector<Client> topLevelClients(const char* display) {
  Connection connection(display);
  xcb_connection_t* c = connection.c;
  std::vector<Client> clients;
  if (!c) return clients;
  const xcb_setup_t* setup = xcb_get_setup(c);
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
  if (!screens.rem) return clients;
  const uint32_t root = screens.data->root;

  const xcb_atom_t clientList = atom(c, "_NET_CLIENT_LIST");
  const xcb_atom_t wmPid = atom(c, "_NET_WM_PID");
  const xcb_atom_t wmName = atom(c, "_NET_WM_NAME");
  const xcb_atom_t utf8 = atom(c, "UTF8_STRING");
  if (clientList == XCB_ATOM_NONE) return clients;

  auto list = own(xcb_get_property_reply(c, askProperty(c, root, clientList, XCB_ATOM_WINDOW), nullptr));
  if (!list || list->format != 32 || list->type != XCB_ATOM_WINDOW) return clients;
  const auto* windows = static_cast<const uint32_t*>(xcb_get_property_value(list.get()));
  // xcb packs format 32 items into 4 bytes each and gives the length in bytes: 12 bytes are 3
  // windows.
  const int count = xcb_get_property_value_length(list.get()) / 4;

  // Every request goes out first and the replies are collected afterwards: one
  // round trip for the whole list.
  std::vector<Requests> requests;
  requests.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    requests.push_back({xcb_get_window_attributes(c, windows[i]), askProperty(c, windows[i], wmPid, XCB_ATOM_CARDINAL),
                        askProperty(c, windows[i], wmName, utf8),
                        askProperty(c, windows[i], XCB_ATOM_WM_NAME, XCB_ATOM_ANY),
                        askProperty(c, windows[i], XCB_ATOM_WM_CLASS, XCB_ATOM_STRING)});
  }
  // All five replies are taken before the attributes are checked, since a reply skipped by
  // `continue` would stay queued in the connection until it closes.
  for (int i = 0; i < count; ++i) {
    const Requests& r = requests[static_cast<size_t>(i)];
    auto attributes = own(xcb_get_window_attributes_reply(c, r.attributes, nullptr));
    auto pid = own(xcb_get_property_reply(c, r.pid, nullptr));
    auto netName = own(xcb_get_property_reply(c, r.netName, nullptr));
    auto plainName = own(xcb_get_property_reply(c, r.wmName, nullptr));
    auto wmClass = own(xcb_get_property_reply(c, r.wmClass, nullptr));
    if (!attributes) continue; // the window went away while we asked

    Client client;
    client.window = windows[i];
    client.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    // 0 and values above 2147483647 leave the pid unset, so a pid that is set is positive.
    if (pid && pid->format == 32 && pid->type == XCB_ATOM_CARDINAL && xcb_get_property_value_length(pid.get()) >= 4) {
      uint32_t value = *static_cast<const uint32_t*>(xcb_get_property_value(pid.get()));
      if (value > 0 && value <= static_cast<uint32_t>(std::numeric_limits<int32_t>::max()))
        client.pid = static_cast<int32_t>(value);
    }
    if (auto name = bytesOf(netName.get()))
      client.name = validUtf8(*name);
    else if (auto plain = bytesOf(plainName.get()))
      client.name = validUtf8(*plain);
    // WM_CLASS holds two NUL-terminated strings. For "mixxx\0Mixxx\0" the first NUL is at 5, so
    // the instance is "mixxx"; the rest from 6 on is cut at its own NUL and gives "Mixxx". Without
    // a NUL the whole text is the instance and the class stays empty.
    if (auto classes = bytesOf(wmClass.get())) {
      std::string instance = classes->substr(0, classes->find('\0'));
      size_t second = classes->find('\0');
      std::string className = second == std::string::npos ? "" : classes->substr(second + 1);
      className = className.substr(0, className.find('\0'));
      client.instance = validUtf8(instance);
      client.className = validUtf8(className);
    }
    clients.push_back(std::move(client));
  }
  return clients;
}

} // namespace tunewright::linux_desktop::x11
