#include "Platform/Linux/X11WindowList.h"

#include "Platform/Linux/X11Clients.h"

namespace tunewright::linux_desktop {

X11WindowList::X11WindowList(std::string display) : display_(std::move(display)) {}

std::vector<WindowInfo> X11WindowList::onScreenWindows() {
  std::vector<WindowInfo> windows;
  // Every managed client, mapped or not: a minimised window or one on another
  // workspace still has its title.
  for (auto& client : x11::topLevelClients(display_.empty() ? nullptr : display_.c_str()))
    windows.push_back({client.pid, std::move(client.name)});
  return windows;
}

} // namespace tunewright::linux_desktop
