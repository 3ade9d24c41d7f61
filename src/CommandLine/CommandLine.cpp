#include "CommandLine/CommandLine.h"

#include "BuildConfig.h"

#include <cstdio>

namespace tunewright::cli {

const char* const usage = "Usage: tunewright COMMAND\n"
                          "\n"
                          "Commands:\n"
                          "  now-playing [--json]  detect the playing track once\n"
                          "  watch                 watch for track changes and print every event as a JSON line\n"
                          "  suggest [--json]      recommend the next tracks for the playing track\n"
                          "  --version             print the version and build date\n"
                          "  --help                print this help\n";

namespace {

int wrongCall() {
  std::fputs(usage, stderr);
  return 2;
}

/// Whether the arguments after the verb are nothing, or exactly "--json".
bool jsonFlag(const std::vector<std::string>& arguments, bool& asJson) {
  if (arguments.size() == 1) return true;
  if (arguments.size() == 2 && arguments[1] == "--json") {
    asJson = true;
    return true;
  }
  return false;
}

} // namespace

int run(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return wrongCall();
  const std::string& verb = arguments[0];
  if (arguments.size() == 1 && verb == "--version") {
    std::printf("Tunewright %s (%s)\n", TUNEWRIGHT_VERSION, TUNEWRIGHT_BUILD_DATE);
    return 0;
  }
  if (arguments.size() == 1 && verb == "--help") {
    std::fputs(usage, stdout);
    return 0;
  }
  bool asJson = false;
  if (verb == "now-playing" && jsonFlag(arguments, asJson)) return nowPlaying(asJson);
  if (verb == "suggest" && jsonFlag(arguments, asJson)) return suggest(asJson);
  if (verb == "watch" && arguments.size() == 1) return watch();
  return wrongCall();
}

} // namespace tunewright::cli
