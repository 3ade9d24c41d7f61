// A process's stat line as the kernel writes it, with a command name any
// program can choose: whatever the name holds (blanks, parentheses, digits),
// the start field read is the one the kernel wrote after it.
#include "FuzzCheck.h"

#include "Platform/Linux/ProcStartTime.h"

#include <string>

using namespace tunewright;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  const std::string_view input = fuzz::asText(data, size);
  (void)linux_desktop::ProcStartTime::startTicks(input);
  (void)linux_desktop::ProcStartTime::bootTime(input);

  // The kernel cuts a command name at 15 bytes and never puts a line feed in a stat line.
  std::string name(input.substr(0, 15));
  for (char& c : name) {
    if (c == '\n' || c == '\0') c = '?';
  }
  const std::string line =
      "31337 (" + name + ") S 1 31337 31337 0 -1 4194560 500 0 0 0 10 5 0 0 20 0 3 0 987654321 123456 789 0\n";
  FUZZ_REQUIRE(linux_desktop::ProcStartTime::startTicks(line) == 987654321u, "the start field after the name");
  return 0;
}
