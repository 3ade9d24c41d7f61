// A model's text around its analysis: whatever prose, thoughts or fence words
// come before and after, parseAnalysisContent finds the same analysis in a
// fenced block (and behind a closed reasoning part), or fails with its one
// message for the text alone.
#include "AnalysisCheck.h"

#include "Services/AI/ResponseParsing.h"

using namespace tunewright;

namespace {

const std::string_view notFound = "no valid recommendation JSON object found";

// The fuzz bytes as prose that cannot open or close a fence or a reasoning part.
std::string prose(std::string_view bytes) {
  std::string text;
  for (char c : bytes)
    if (c != '`' && c != '<' && c != '>') text += c;
  return text;
}

Analysis sample() {
  Analysis analysis;
  analysis.playbackDetected = true;
  analysis.playbackEvidence = "the deck is playing";
  analysis.currentTrack = {"Strobe", "deadmau5", "", 128, "8A", "House", 70, "", 90};
  analysis.recommendations.push_back({"Opus", "Eric Prydz", "", 126, "8A", "House", 72, 95, "Same key.", {}});
  return analysis;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  const std::string_view bytes = fuzz::asText(data, size);
  try {
    (void)parseAnalysisContent(bytes);
  } catch (const TunewrightError& error) {
    FUZZ_REQUIRE(error.what() == notFound, error.what());
  }

  const size_t half = bytes.size() / 2;
  const std::string before = prose(bytes.substr(0, half));
  const std::string after = prose(bytes.substr(half));
  const Analysis expected = sample();
  const std::string object = json::write(json::toJson(expected));
  const std::string word = before.substr(0, before.find_first_of(" \n\r"));
  for (const std::string& text : {before + "\n```" + word + "\n" + object + "\n```" + after,
                                  "<think>" + before + "</think>\n```json\n" + object + "\n```" + after,
                                  "<think>" + before + "```json{}```</think>" + object}) {
    Analysis found;
    try {
      found = parseAnalysisContent(text);
    } catch (const TunewrightError& error) {
      FUZZ_REQUIRE(false, "the fenced analysis is found");
    }
    FUZZ_REQUIRE(found == expected, "the fenced analysis itself");
  }
  return 0;
}
