// A bare X11 top-level window for tests: its name bytes (given in hex, so
// invalid UTF-8 can be tested), WM_CLASS and _NET_WM_PID as asked. Prints
// "ready" once the window manager lists it, then waits until it is killed.
//   x11_test_window NAME_HEX INSTANCE CLASS [--no-pid]
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// Asks the server for the atom and waits for the reply. The 0 lets the server create a name it
// does not know yet; a failed request gives XCB_ATOM_NONE.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
  xcb_atom_t result = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  std::free(reply);
  return result;
}

// Reads digits in pairs, so "4d69" gives "Mi". A single digit left at the end is ignored, and
// std::stoi throws on a pair that does not start with a hex digit.
std::string fromHex(const char* hex) {
  std::string bytes;
  for (size_t i = 0; hex[i] && hex[i + 1]; i += 2)
    bytes += static_cast<char>(std::stoi(std::string(hex + i, 2), nullptr, 16));
  return bytes;
}

bool listed(xcb_connection_t* c, xcb_window_t root, xcb_atom_t clientList, xcb_window_t window) {
  xcb_get_property_reply_t* reply =
      xcb_get_property_reply(c, xcb_get_property(c, 0, root, clientList, XCB_ATOM_WINDOW, 0, 4096), nullptr);
  bool found = false;
  // A property that does not exist comes back with format 0, so the window counts as not listed.
  // The value's length is in bytes, hence the division by 4 for 32-bit window ids.
  if (reply && reply->format == 32) {
    auto* windows = static_cast<xcb_window_t*>(xcb_get_property_value(reply));
    for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i) found = found || windows[i] == window;
  }
  std::free(reply);
  return found;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  bool withPid = !(argc > 4 && std::strcmp(argv[4], "--no-pid") == 0);
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) return 1;
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  xcb_window_t window = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 10, 10, 400, 300, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, 0, nullptr);
  std::string name = fromHex(argv[1]);
  // WM_CLASS holds two strings that each end in a zero byte. "mixxx" and "Mixxx" make 12 bytes,
  // and size() counts the zeros inside the string.
  std::string classes = std::string(argv[2]) + '\0' + argv[3] + '\0';
  // The properties are set before the window is mapped, so the window manager finds them when it
  // takes the window in.
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom(c, "_NET_WM_NAME"), atom(c, "UTF8_STRING"), 8, name.size(),
                      name.data());
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, classes.size(),
                      classes.data());
  if (withPid) {
    uint32_t pid = static_cast<uint32_t>(getpid());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
  }
  xcb_map_window(c, window);
  xcb_flush(c);
  xcb_atom_t clientList = atom(c, "_NET_CLIENT_LIST");
  // Waits up to 500 times 10 ms, about five seconds plus the round trips. The ready line follows
  // in either case, and tests that need the listing poll for it themselves.
  for (int i = 0; i < 500 && !listed(c, screen->root, clientList, window); ++i) usleep(10000);
  std::printf("ready %u\n", window);
  // Output to a pipe is buffered and this process does not exit by itself, so without the flush
  // the reader would not get the line.
  std::fflush(stdout);
  while (true) pause();
}
