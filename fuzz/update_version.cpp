// Version texts from the version server: compareVersions gives 0 for a
// version against itself, and the opposite sign when the two are swapped.
// Input: one version, a line feed, the other.
#include "FuzzCheck.h"

#include "Services/Update/UpdateService.h"

using namespace tunewright;

namespace {

int sign(int64_t value) { return (value > 0) - (value < 0); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  const std::string_view input = fuzz::asText(data, size);
  const size_t split = std::min(input.find('\n'), input.size());
  const std::string_view a = input.substr(0, split);
  const std::string_view b = input.substr(std::min(split + 1, input.size()));
  FUZZ_REQUIRE(UpdateService::compareVersions(a, a) == 0, "a version equals itself");
  FUZZ_REQUIRE(sign(UpdateService::compareVersions(a, b)) == -sign(UpdateService::compareVersions(b, a)),
               "swapping the two turns the sign");
  return 0;
}
