/*
 * Runs a thread that sleeps in poll on two descriptors, the X connection and a stop pipe, and
 * reports title changes through a callback. The root window is watched for changes of the client
 * list, and each change rebuilds the set of matching windows, which are then watched for their
 * names. The set and the connection belong to the thread alone; the destructor reaches it only
 * through the pipe. The callback runs on that thread, so it must not destroy the object, whose
 * destructor joins it.
 */
#include "Platform/Linux/X11TitleWatch.h"

#include "Models/Text.h"

#include <xcb/xcb.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <set>
#include <unistd.h>
#include <vector>

namespace tunewright::linux_desktop {
namespace {

template <class Reply> using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;
template <class Reply> ReplyPtr<Reply> own(Reply* reply) { return ReplyPtr<Reply>(reply, &std::free); }

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  auto reply = own(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr));
  return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

struct Connection {
  xcb_connection_t* c = nullptr;
  explicit Connection(const char* display) {
    c = xcb_connect(display, nullptr);
    if (xcb_connection_has_error(c)) {
      xcb_disconnect(c);
      c = nullptr;
    }
  }
  ~Connection() {
    if (c) xcb_disconnect(c);
  }
};

void watchProperties(xcb_connection_t* c, xcb_window_t window) {
  const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &mask);
}

// The clients whose WM_CLASS says Mixxx, each now watched for its name.
std::set<xcb_window_t> watchMixxxWindows(xcb_connection_t* c, xcb_window_t root, xcb_atom_t clientList) {
  std::set<xcb_window_t> mixxx;
  auto list =
      own(xcb_get_property_reply(c, xcb_get_property(c, 0, root, clientList, XCB_ATOM_WINDOW, 0, 16384), nullptr));
  if (!list || list->format != 32) return mixxx;
  const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(list.get()));
  const int count = xcb_get_property_value_length(list.get()) / 4;
  // The requests all go out before the first reply is awaited, which saves a round trip per
  // window. 256 units allow at most 1024 bytes of WM_CLASS.
  std::vector<xcb_get_property_cookie_t> cookies;
  for (int i = 0; i < count; ++i)
    cookies.push_back(xcb_get_property(c, 0, windows[i], XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256));
  for (int i = 0; i < count; ++i) {
    auto wmClass = own(xcb_get_property_reply(c, cookies[static_cast<size_t>(i)], nullptr));
    if (!wmClass || wmClass->format != 8) continue;
    std::string classes(static_cast<const char*>(xcb_get_property_value(wmClass.get())),
                        static_cast<size_t>(xcb_get_property_value_length(wmClass.get())));
    const std::string instance = classes.substr(0, classes.find('\0'));
    const size_t second = classes.find('\0');
    std::string className = second == std::string::npos ? "" : classes.substr(second + 1);
    className = className.substr(0, className.find('\0'));
    if (!X11TitleWatch::isMixxx(instance, className)) continue;
    // If the window has vanished by now, the server's error arrives as an event of type 0, which
    // run() frees and ignores.
    watchProperties(c, windows[i]);
    mixxx.insert(windows[i]);
  }
  // xcb only buffers the mask changes; without the flush run() could go to sleep in poll before
  // the server has seen them.
  xcb_flush(c);
  return mixxx;
}

} // namespace

// The dotted id must match exactly, the plain name in any letter case: the instance "MIXXX"
// passes, "Org.Mixxx.Mixxx" does not.
bool X11TitleWatch::isMixxx(const std::string& instance, const std::string& className) {
  return instance == "org.mixxx.mixxx" || text::lowercased(instance) == "mixxx" ||
         text::lowercased(className) == "mixxx";
}

X11TitleWatch::X11TitleWatch(std::string display, std::function<void()> onChange)
    : display_(std::move(display)), onChange_(std::move(onChange)) {
  // The pipe must exist before the thread starts, as run() polls its read end. If it cannot be
  // made, no thread starts and the destructor finds nothing to stop.
  if (::pipe2(stopPipe_, O_CLOEXEC) != 0) return;
  thread_ = std::thread([this] { run(); });
}

// The order matters: wake the thread, wait for it, then close the descriptors it was polling. If
// run() has already returned, the byte just stays in the pipe.
X11TitleWatch::~X11TitleWatch() {
  if (stopPipe_[1] >= 0) {
    const char byte = 'q';
    [[maybe_unused]] auto written = ::write(stopPipe_[1], &byte, 1);
  }
  if (thread_.joinable()) thread_.join();
  for (int fd : stopPipe_)
    if (fd >= 0) ::close(fd);
}

void X11TitleWatch::run() {
  Connection connection(display_.empty() ? nullptr : display_.c_str());
  xcb_connection_t* c = connection.c;
  if (!c) return;
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const xcb_atom_t clientList = atom(c, "_NET_CLIENT_LIST");
  const xcb_atom_t netName = atom(c, "_NET_WM_NAME");
  if (clientList == XCB_ATOM_NONE) return;
  // The root is watched before the list is read, so a change between the two still brings an
  // event.
  watchProperties(c, root);
  std::set<xcb_window_t> mixxx = watchMixxxWindows(c, root, clientList);

  pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
  for (;;) {
    bool changed = false;
    // Events are drained before poll, because waiting for a reply can move them from the socket
    // into xcb's own queue, where poll does not see them. Several changes in one drain make a
    // single callback.
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
      if ((event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY) {
        const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (notify->window == root && notify->atom == clientList) {
          mixxx = watchMixxxWindows(c, root, clientList);
          changed = true;
        } else if (mixxx.count(notify->window) && (notify->atom == netName || notify->atom == XCB_ATOM_WM_NAME)) {
          changed = true;
        }
      }
      std::free(event);
    }
    // A broken connection also ends the drain with null; without this check poll would keep
    // returning at once and the loop would spin.
    if (xcb_connection_has_error(c)) return;
    if (changed && onChange_) onChange_();
    fds[0].revents = fds[1].revents = 0;
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[1].revents) return;
  }
}

} // namespace tunewright::linux_desktop
