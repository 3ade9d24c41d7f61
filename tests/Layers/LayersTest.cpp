// The layers of src/ point downward: records, then the platform's interfaces
// and machinery, the bridge, the services, and on top the command line and
// the window shell. Read from the include lines, so a wrong one fails here;
// and the core names no platform's own words.
#include "support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tunewright::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The area of a path under src/: its first folder, a platform's backend
// counted apart ("Platform/Linux"), a file of the root as "root".
std::string areaOf(const std::string& path) {
  const auto slash = path.find('/');
  if (slash == std::string::npos) return "root";
  const std::string first = path.substr(0, slash);
  if (first == "Platform" || first == "App") {
    const auto next = path.find('/', slash + 1);
    if (next != std::string::npos) return path.substr(0, next);
  }
  return first;
}

// What each area may include. A backend's area is its own and what the
// interfaces may include; an app shell may include everything.
const std::map<std::string, std::set<std::string>>& allowed() {
  static const std::map<std::string, std::set<std::string>> areas = {
      {"Models", {"Models"}},
      {"Analyzer", {"Analyzer", "Models"}},
      {"Platform", {"Models", "Platform"}},
      {"Platform/Linux", {"Models", "Platform", "Platform/Linux"}},
      {"Platform/StandIn", {"Models", "Platform", "Platform/StandIn"}},
      {"Platform/Mac", {"Models", "Platform", "Platform/Mac"}},
      {"Bridge", {"Models", "Platform", "Bridge"}},
      {"Services", {"Models", "Platform", "Bridge", "Services", "root"}},
      {"CommandLine", {"Models", "Platform", "Bridge", "Services", "CommandLine", "root"}},
      {"root", {"Models", "Platform", "Services", "CommandLine", "root"}},
  };
  return areas;
}

// The target of a line `#include "TARGET"` (blanks allowed around the `#`).
bool quotedInclude(const std::string& line, std::string& target) {
  size_t at = line.find_first_not_of(" \t");
  if (at == std::string::npos || line[at] != '#') return false;
  at = line.find_first_not_of(" \t", at + 1);
  if (at == std::string::npos || line.compare(at, 7, "include") != 0) return false;
  at = line.find_first_not_of(" \t", at + 7);
  if (at == std::string::npos || line[at] != '"') return false;
  const size_t end = line.find('"', at + 1);
  if (end == std::string::npos) return false;
  target = line.substr(at + 1, end - at - 1);
  return true;
}

/// "FILE:LINE includes TARGET" for every include of `root`'s sources that
/// points up or sideways; files of an app shell (App/...) are not checked.
std::vector<std::string> layerViolations(const fs::path& root) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const auto extension = entry.path().extension();
    if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp" && extension != ".in")) continue;
    const std::string file = fs::relative(entry.path(), root).generic_string();
    const std::string area = areaOf(file);
    if (area.starts_with("App")) continue;
    const auto rule = allowed().find(area);
    std::ifstream in(entry.path());
    int number = 0;
    for (std::string line; std::getline(in, line);) {
      ++number;
      std::string target;
      if (!quotedInclude(line, target)) continue;
      // A name without a folder is beside the file (or generated at the root).
      if (target.find('/') == std::string::npos && !fs::exists(root / target))
        target = (fs::path(file).parent_path() / target).generic_string();
      if (rule == allowed().end() || !rule->second.contains(areaOf(target)))
        found.push_back(file + ":" + std::to_string(number) + " includes " + target);
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

TEST(LayersTest, EveryIncludeOfTheSourcesPointsDownward) {
  EXPECT_THAT(layerViolations(fs::path(TUNEWRIGHT_SOURCE_DIR) / "src"), IsEmpty());
}

TEST(LayersTest, AWrongDirectionIncludeIsFound) {
  TempDir src;
  writeFile(src / "Models/Record.h", "#include \"Models/Text.h\"\n");
  writeFile(src / "Services/Reader.cpp", "#include \"Services/Reader.h\"\n  #include \"CommandLine/CommandLine.h\"\n");
  writeFile(src / "Platform/Clock.h", "#include \"Services/Stream/StreamFeed.h\"\n#include <vector>\n");
  writeFile(src / "Platform/Queue.h", "#include \"Platform/Linux/GLibLoop.h\"\n");
  writeFile(src / "Platform/Linux/Loop.cpp", "#include \"Loop.h\"\n#include \"Bridge/WebBridge.h\"\n");
  writeFile(src / "App/Linux/Shell.cpp", "#include \"CommandLine/CommandLine.h\"\n");
  EXPECT_THAT(layerViolations(src.path()), ElementsAre("Platform/Clock.h:1 includes Services/Stream/StreamFeed.h",
                                                       "Platform/Linux/Loop.cpp:2 includes Bridge/WebBridge.h",
                                                       "Platform/Queue.h:1 includes Platform/Linux/GLibLoop.h",
                                                       "Services/Reader.cpp:2 includes CommandLine/CommandLine.h"));
}

// The backend's own names stay in the backend and the shell of its platform.
TEST(LayersTest, OnlyTheLinuxBackendAndItsShellNameIt) {
  const fs::path root = fs::path(TUNEWRIGHT_SOURCE_DIR) / "src";
  std::vector<std::string> naming;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const std::string file = fs::relative(entry.path(), root).generic_string();
    if (file.starts_with("Platform/Linux/") || file.starts_with("App/Linux/")) continue;
    const std::string text = readFile(entry.path());
    if (text.find("linux_desktop::") != std::string::npos) naming.push_back(file);
  }
  EXPECT_THAT(naming, IsEmpty());
}

// Words of one platform that the core must not know: the platform's backend
// says them for it. Each row is a word and why it belongs to a backend.
const std::vector<std::pair<std::string, std::string>>& platformWords() {
  static const std::vector<std::pair<std::string, std::string>> words = {
      {"\"/proc", "Linux's process table"},
      {"X-GNOME-Autostart", "the freedesktop autostart entry"},
      {"@DEFAULT_MONITOR@", "PulseAudio's name for the default output's monitor"},
      {"-f pulse", "ffmpeg's PulseAudio input"},
      {"\"pulse\"", "ffmpeg's PulseAudio input, as an argument of its own"},
      {"AXError", "the macOS accessibility API"},
      {"bundleIdentifier", "macOS application bundles"},
  };
  return words;
}

/// "FILE: WORD" for each platform word in the core under `root`: Services,
/// Models, Bridge and the interfaces directly in Platform/.
std::vector<std::string> platformWordsInTheCore(const fs::path& root) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const std::string file = fs::relative(entry.path(), root).generic_string();
    const std::string area = areaOf(file);
    const bool interface = area == "Platform" && entry.path().extension() == ".h";
    if (area != "Services" && area != "Models" && area != "Bridge" && !interface) continue;
    const std::string text = readFile(entry.path());
    for (const auto& [word, why] : platformWords())
      if (text.find(word) != std::string::npos) found.push_back(file + ": " + word + " (" + why + ")");
  }
  std::sort(found.begin(), found.end());
  return found;
}

TEST(LayersTest, TheCoreSaysNoWordOfAPlatform) {
  EXPECT_THAT(platformWordsInTheCore(fs::path(TUNEWRIGHT_SOURCE_DIR) / "src"), IsEmpty());
}

TEST(LayersTest, APlatformWordInTheCoreIsFound) {
  TempDir src;
  writeFile(src / "Services/Reader.cpp", "auto table = read(\"/proc\");\n");
  writeFile(src / "Platform/Processes.h", "// reads \"/proc/self\"\n");
  writeFile(src / "Platform/Resources.cpp",
            "read_symlink(\"/proc/self/exe\");\n"); // an implementation, not an interface
  writeFile(src / "Platform/Linux/Table.cpp", "read(\"/proc\");\n");
  writeFile(src / "CommandLine/Verb.cpp", "read(\"/proc\");\n");
  writeFile(src / "Platform/Workspace.h", "std::string bundleIdentifier;\n");
  writeFile(src / "Platform/Mac/MacWorkspace.h", "std::string bundleIdentifier;\n");
  EXPECT_THAT(platformWordsInTheCore(src.path()),
              ElementsAre("Platform/Processes.h: \"/proc (Linux's process table)",
                          "Platform/Workspace.h: bundleIdentifier (macOS application bundles)",
                          "Services/Reader.cpp: \"/proc (Linux's process table)"));
}

} // namespace
} // namespace tunewright::testing
