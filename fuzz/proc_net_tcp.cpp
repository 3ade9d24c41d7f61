// The kernel's TCP socket tables (/proc/net/tcp, tcp6): every listener read
// has a port in range, and there is at most one per line after the header.
#include "FuzzCheck.h"

#include "Platform/Linux/ListeningSockets.h"

#include <algorithm>

using namespace tunewright;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  const std::string_view table = fuzz::asText(data, size);
  const auto listeners = linux_desktop::ListeningSockets::listenersFromTable(table);
  for (const auto& listener : listeners) {
    FUZZ_REQUIRE(listener.port >= 0 && listener.port <= 65535, "port in range");
  }
  const auto lines = static_cast<size_t>(std::count(table.begin(), table.end(), '\n')) + 1;
  FUZZ_REQUIRE(listeners.size() < std::max<size_t>(lines, 1), "at most one listener per line after the header");
  return 0;
}
