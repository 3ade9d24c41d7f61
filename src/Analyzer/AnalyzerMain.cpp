// tunewright-analyzer IN.wav OUT.json: tempo, key and loudness of a recording,
// written where Essentia's music extractor would write them. Exit 0 on
// success, 1 for input it cannot analyse or an output it cannot write, 2 for
// a wrong call; the reason goes to standard error, in words for the user.
#include "Analyzer/Analysis.h"
#include "Analyzer/AnalyzerError.h"
#include "Analyzer/FeaturesJson.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <string>

namespace {

int fail(const std::string& message) {
  std::fprintf(stderr, "tunewright-analyzer: %s\n", message.c_str());
  return 1;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("Usage: tunewright-analyzer IN.wav OUT.json\n", stderr);
    return 2;
  }
  const std::string input = argv[1], output = argv[2];
  try {
    std::ifstream wav(input, std::ios::binary);
    if (!wav) return fail("cannot open " + input + ": " + std::strerror(errno));
    const auto analysis = tunewright::analyzer::analyse(wav);
    const std::string json = tunewright::analyzer::featuresJson(analysis);

    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    if (!out) return fail("cannot write " + output + ": " + std::strerror(errno));
    out << json;
    out.close();
    if (!out) return fail("cannot write " + output);
  } catch (const tunewright::analyzer::AnalyzerError& error) {
    return fail(error.what());
  } catch (const std::exception& error) {
    return fail(std::string("analysis failed: ") + error.what());
  }
  return 0;
}
