// The process entry of `tunewright`: a verb runs the command line; no
// arguments start the window program (tunewright-window) installed with it. The verbs
// are linked without the window, so none of them loads GTK or WebKit.
#include "CommandLine/CommandLine.h"
#include "Platform/SecretEnvironment.h"
#include "Services/Audio/AudioAnalysisService.h"

#include <cstdio>
#include <string>
#include <vector>

#ifdef TUNEWRIGHT_DESKTOP
#include "Platform/PlatformServices.h"
#include "Platform/Resources.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>
#endif

int main(int argc, char** argv) {
  // Recordings left by a run that was killed hold a user's audio: gone at start.
  tunewright::AudioAnalysisService::removeStaleWorkFolders();
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (!arguments.empty()) {
    // A verb keeps the environment's keys to itself (`serve` and `watch` run for hours); the window
    // program started below takes them from the environment as it is and withholds them itself.
    tunewright::SecretEnvironment::withhold();
    return tunewright::cli::run(arguments);
  }
#ifdef TUNEWRIGHT_DESKTOP
  if (!tunewright::hasDisplay()) {
    std::fputs(tunewright::cli::noDisplay().c_str(), stderr);
    return 2;
  }
  // Beside this program in a build tree; installed, in its libexec folder.
  const auto folder = tunewright::Resources::currentExecutable().parent_path();
  std::string window = (folder / "tunewright-window").string();
  if (::access(window.c_str(), X_OK) != 0)
    window = (folder / TUNEWRIGHT_WINDOW_FOLDER / "tunewright-window").lexically_normal().string();
  char* windowArguments[] = {const_cast<char*>(window.c_str()), nullptr};
  ::execv(window.c_str(), windowArguments);
  std::fprintf(stderr, "tunewright: cannot start the window (%s): %s\n", window.c_str(), std::strerror(errno));
  return 1;
#else
  std::fputs(tunewright::cli::noDisplay().c_str(), stderr);
  return 2;
#endif
}
