/*
 * Writes the shell scripts that tests run in place of real tools and reads back the traces they
 * leave. Everything lives under one temporary root: the ffmpeg script appends to devices.log
 * there, and devicesTried reads that log after the call.
 */
#include "StandInTools.h"

#include <sstream>

namespace fs = std::filesystem;

namespace tunewright::testing {
namespace {

fs::path createdFolder(const fs::path& folder) {
  fs::create_directories(folder);
  return folder;
}

} // namespace

// The folder is created before TMPDIR points to it. This relies on the header declaring root_,
// tmp_ and tmpdir_ in that order.
StandInTools::StandInTools() : tmp_(createdFolder(root_ / "tmp")), tmpdir_("TMPDIR", tmp_.c_str()) {}

fs::path StandInTools::script(const std::string& name, const std::string& body) const {
  fs::path file = root_ / "bin" / name;
  writeFile(file, "#!/bin/sh\n" + body + "\n");
  fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  return file;
}

fs::path StandInTools::plainFile(const std::string& name) const {
  fs::path file = root_ / "plain" / name;
  writeFile(file, "#!/bin/sh\nexit 0\n");
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  return file;
}

// The seventh argument is the device only while the service keeps its fixed argument order.
fs::path StandInTools::ffmpeg(const std::string& behaviour) const {
  return script("ffmpeg",
                "printf '%s\\n' \"$7\" >> " + quoted(root_ / "devices.log") + "\nfor out; do :; done\n" + behaviour);
}

std::vector<std::string> StandInTools::devicesTried() const {
  std::vector<std::string> devices;
  std::istringstream log(readFile(root_ / "devices.log"));
  for (std::string line; std::getline(log, line);) devices.push_back(line);
  return devices;
}

std::vector<std::string> StandInTools::workFoldersLeft() const {
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(tmp_)) {
    std::string name = entry.path().filename().string();
    if (name.rfind("tunewright-audio-", 0) == 0) left.push_back(name);
  }
  return left;
}

// A single quote closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string quoted(const fs::path& path) {
  std::string out = "'";
  for (char c : path.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

} // namespace tunewright::testing
