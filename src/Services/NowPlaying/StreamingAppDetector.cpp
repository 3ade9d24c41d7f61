#include "Services/NowPlaying/StreamingAppDetector.h"

#include "Models/Text.h"
#include "Platform/SystemLog.h"
#include "Services/NowPlaying/DetectionEnvironment.h"
#include "Services/NowPlaying/NowPlayingError.h"
#include "Services/NowPlaying/ProcessUtils.h"
#include "Services/NowPlaying/TextScan.h"

namespace tunewright::StreamingAppDetector {
namespace {

const std::string permissionLabel = "the media player";

// At most three pieces, empty ones dropped; the third keeps any further
// separators, as a split with two splits at most does.
std::vector<std::string> threePieces(std::string_view output) {
  constexpr char separator = '\x1E';
  std::vector<std::string> pieces;
  size_t start = 0;
  while (pieces.size() < 2) {
    size_t end = output.find(separator, start);
    if (end == std::string_view::npos) break;
    if (end > start) pieces.emplace_back(output.substr(start, end - start));
    start = end + 1;
  }
  if (start < output.size()) pieces.emplace_back(output.substr(start));
  return pieces;
}

} // namespace

std::optional<NowPlayingTrack> current(const DetectionEnvironment& environment, const StreamingQuery& query) {
  // Never address a player that is not open: that would start it.
  if (!ProcessUtils::isRunning(query.processNames, environment.pgrep)) return std::nullopt;
  std::string output =
      runPlayerScript(environment.playerScripting.get(), PlayerScript::track, query.appName, permissionLabel);
  if (output.empty() || output == "STATE:paused") return std::nullopt;

  std::vector<std::string> pieces = threePieces(output);
  for (auto& piece : pieces) piece = text::trimmed(piece);
  if (pieces.size() != 3 || pieces[0].empty() || pieces[1].empty()) return std::nullopt;

  NowPlayingTrack track;
  track.title = pieces[0];
  track.artist = pieces[1];
  track.album = pieces[2];
  track.source = query.source;
  track.detection = query.detection;
  return track;
}

bool isPaused(const DetectionEnvironment& environment, const std::string& appName) {
  try {
    return runPlayerScript(environment.playerScripting.get(), PlayerScript::pause, appName, permissionLabel) == "yes";
  } catch (...) {
    return false;
  }
}

std::string runPlayerScript(PlayerScripting* scripting, PlayerScript script, const std::string& appName,
                            const std::string& label) {
  if (!scripting) return {};
  PlayerScriptAnswer answer = scripting->run(script, appName);
  // Undecodable output counts as empty.
  std::string output = text::isValidUtf8(answer.output) ? text::trimmed(answer.output) : std::string();
  std::string error = text::isValidUtf8(answer.errorText) ? text::trimmed(answer.errorText) : std::string();
  if (answer.exitStatus == 0) return output;
  if (text::contains(error, "Not authorized") || text::contains(error, "(-1743)"))
    throw NowPlayingError::automationDenied(label.empty() ? permissionLabel : label);
  if (!error.empty()) SystemLog::line("Tunewright AppleScript error: " + error);
  return {};
}

} // namespace tunewright::StreamingAppDetector
