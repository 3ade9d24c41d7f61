// An analysis written as text: parseAnalysisText fails with its one message
// or decodes, and validateAnalysis turns what it decoded into a valid answer
// or refuses it; validating twice changes nothing.
#include "AnalysisCheck.h"

#include "Services/AI/AnalysisValidation.h"
#include "Services/AI/ResponseParsing.h"

using namespace tunewright;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  Analysis decoded;
  try {
    decoded = parseAnalysisText(fuzz::asText(data, size));
  } catch (const TunewrightError& error) {
    FUZZ_REQUIRE(std::string(error.what()) == "no valid recommendation JSON object found", "the reader's message");
    return 0;
  }
  FUZZ_REQUIRE(!decoded.playbackDetected || !decoded.recommendations.empty(), "playback comes with recommendations");
  const auto count = static_cast<int64_t>(decoded.recommendations.size());
  for (int64_t expected : {count, count + 1, int64_t{1}}) {
    try {
      Analysis valid = validateAnalysis(decoded, expected);
      fuzz::requireValidated(valid, expected);
      FUZZ_REQUIRE(validateAnalysis(valid, expected) == valid, "validating again changes nothing");
    } catch (const TunewrightError&) {
    }
  }
  return 0;
}
