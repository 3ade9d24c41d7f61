#include "Services/NowPlaying/RunningPrograms.h"

#include <utility>

namespace tunewright {

std::vector<std::string> runningPrograms(ProcessTable& processes) {
  // The process names the readers ask for, and those of the Windows builds run under Wine.
  static const std::vector<std::pair<std::string, std::vector<std::string>>> known = {
      {"Mixxx", {"mixxx"}},
      {"rekordbox", {"rekordbox", "rekordbox.exe"}},
      {"djay Pro", {"djay", "djay Pro", "djayapp"}},
      {"Spotify", {"spotify"}},
      {"VirtualDJ", {"virtualdj", "VirtualDJ.exe"}},
      {"Serato DJ", {"Serato DJ Pro", "Serato DJ Lite", "Serato DJ Pro.exe"}},
  };
  std::vector<std::string> running;
  for (const auto& [name, processNames] : known)
    if (processes.isRunning(processNames)) running.push_back(name);
  return running;
}

} // namespace tunewright
