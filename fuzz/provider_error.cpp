// A provider's error answer: providerErrorMessage gives one line of plain text
// (no control characters, bounded) or nothing, and never throws.
#include "FuzzCheck.h"

#include "Models/Text.h"
#include "Services/AI/ResponseParsing.h"

using namespace tunewright;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  const std::string message = providerErrorMessage(std::string_view(reinterpret_cast<const char*>(data), size));
  FUZZ_REQUIRE(message.size() <= 310, message);
  FUZZ_REQUIRE(text::printable(message) == message, message);
  FUZZ_REQUIRE(text::trimmed(message) == message, message);
  return 0;
}
