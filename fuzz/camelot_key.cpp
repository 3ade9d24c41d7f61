// CamelotKey::toCamelot on any text: the result is trimmed, either a Camelot
// code or the trimmed input, and converting it again changes nothing.
#include "FuzzCheck.h"

#include "Models/Text.h"
#include "Services/Audio/CamelotKey.h"

#include <re2/re2.h>

using namespace tunewright;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  static const RE2 camelotCode("(?:[1-9]|1[0-2])[AB]");
  const std::string_view input = fuzz::asText(data, size);
  const std::string result = CamelotKey::toCamelot(input);
  FUZZ_REQUIRE(result == text::trimmed(result), "the result is trimmed");
  const bool isCode = RE2::FullMatch(result, camelotCode);
  FUZZ_REQUIRE(isCode || result == text::trimmed(input), "a Camelot code or the trimmed input");
  FUZZ_REQUIRE(CamelotKey::toCamelot(result) == result, "converting the result again changes nothing");
  return 0;
}
