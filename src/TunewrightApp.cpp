#include "BuildConfig.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* usage = "Usage: tunewright [--version | --help]\n";

} // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("Tunewright %s (%s)\n", TUNEWRIGHT_VERSION, TUNEWRIGHT_BUILD_DATE);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(usage, stdout);
    return 0;
  }
  std::fputs(usage, stderr);
  return 2;
}
