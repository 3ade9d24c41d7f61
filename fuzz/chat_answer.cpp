// A Chat Completions answer from an OpenAI-compatible server:
// parseChatCompletionsResponse fails with the project's errors or gives a
// validated analysis.
#include "AnalysisCheck.h"

#include "Services/AI/ResponseParsing.h"

using namespace tunewright;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  const std::string_view answer = fuzz::asText(data, size);
  fuzz::runReader([&](int64_t count) { return parseChatCompletionsResponse(answer, count); });
  return 0;
}
