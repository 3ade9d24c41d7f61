// lsof's listing of VirtualDJ's listening sockets: portsFromLsof gives
// distinct ports in ascending order, at most one per line after the header.
#include "FuzzCheck.h"

#include "Platform/Linux/ListeningSockets.h"

#include <algorithm>

using namespace tunewright;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  const std::string_view output = fuzz::asText(data, size);
  const auto ports = linux_desktop::ListeningSockets::portsFromLsof(output);
  FUZZ_REQUIRE(std::adjacent_find(ports.begin(), ports.end(), [](int a, int b) { return a >= b; }) == ports.end(),
               "distinct ports in ascending order");
  FUZZ_REQUIRE(ports.empty() || ports.front() >= 0, "no negative port");
  const auto lines = static_cast<size_t>(std::count(output.begin(), output.end(), '\n')) + 1;
  FUZZ_REQUIRE(ports.size() < std::max<size_t>(lines, 1), "at most one port per line after the header");
  return 0;
}
