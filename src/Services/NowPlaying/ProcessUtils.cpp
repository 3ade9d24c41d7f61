/*
 * Runs pgrep once for each name it tries and turns the exit status or the printed lines into an
 * answer. Names pass through normalize first, so an application's display name can be asked for
 * directly.
 */
#include "Services/NowPlaying/ProcessUtils.h"

#include "Models/Text.h"
#include "Platform/ChildProcess.h"
#include "Services/NowPlaying/TextScan.h"

#include <system_error>

namespace tunewright::ProcessUtils {
namespace {

std::vector<std::string> pgrepArguments(std::string_view name) { return {"-xi", normalize(name)}; }

} // namespace

std::string normalize(std::string_view name) {
  std::string normalized = text::lowercased(text::trimmed(name));
  // Trimming and lower-casing come first, so " Spotify.APP " loses its suffix too and becomes
  // "spotify".
  if (text::endsWith(normalized, ".app")) normalized.resize(normalized.size() - 4);
  return normalized;
}

bool isRunning(const std::vector<std::string>& names, const std::filesystem::path& pgrep) {
  for (const auto& name : names) {
    try {
      if (ChildProcess::run(pgrep, pgrepArguments(name)).exitStatus == 0) return true;
    } catch (const std::system_error&) {
      // Cannot start: this name counts as not running.
    }
  }
  return false;
}

std::vector<int32_t> processIDs(std::string_view name, const std::filesystem::path& pgrep) {
  std::string output;
  try {
    // The exit status is not consulted: without a match there are no lines to parse, and the list
    // stays empty.
    output = ChildProcess::run(pgrep, pgrepArguments(name)).standardOutput;
  } catch (const std::system_error&) {
    return {};
  }
  // Invalid UTF-8 discards the whole output, whereas a line that is not a number is skipped on its
  // own.
  if (!text::isValidUtf8(output)) return {};
  std::vector<int32_t> ids;
  for (const auto& line : scan::split(output, "\n", scan::Empty::drop)) {
    if (auto id = scan::parseInt32(text::trimmed(line))) ids.push_back(*id);
  }
  return ids;
}

} // namespace tunewright::ProcessUtils
