#include "Services/AI/Prompt.h"

#include "Models/Text.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace tunewright::AIPrompt {
namespace {

// Fixed two decimals whatever the process locale (GTK sets one that writes commas).
std::string twoDecimals(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[400];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
  return std::string(buffer, result.ptr);
}

int64_t truncatedTowardZero(double value) {
  if (std::isnan(value)) return 0;
  constexpr double limit = 9223372036854775807.0;
  if (value >= limit) return std::numeric_limits<int64_t>::max();
  if (value <= -limit) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(value);
}

std::string libraryList(const std::vector<Recommendation>& choices, const std::string& count) {
  std::string list = "The DJ prefers tracks from their own library. Choose the recommendations from these library "
                     "tracks, which fit by key and tempo and are listed best first; copy artist and title exactly as "
                     "listed, and add other real songs only if fewer than " +
                     count + " of them suit the set:\n";
  int number = 0;
  for (const Recommendation& choice : choices) {
    list += std::to_string(++number) + ". " + choice.artist + " - " + choice.song + " (" + twoDecimals(choice.bpm) +
            " BPM, key " + (choice.key.empty() ? std::string("unknown") : choice.key);
    if (!choice.genre.empty()) list += ", " + choice.genre;
    list += ")\n";
  }
  return list + "\n";
}

} // namespace

std::string userPrompt(const TrackMetadata& current, std::string_view source, double bpmTolerance,
                       int64_t recommendationCount, const std::vector<Recommendation>& libraryChoices,
                       const PlatformTexts& texts) {
  const std::string count = std::to_string(recommendationCount);
  std::string prompt;
  prompt += "The currently playing track was verified through " + texts.promptVerification + ".\n\n";
  prompt += "Current track:\n";
  prompt += "- Song: " + current.song + "\n";
  prompt += "- Artist: " + (text::trimmed(current.artist).empty() ? std::string("unknown") : current.artist) + "\n";
  prompt += "- Album: " + current.album + "\n";
  prompt += "- BPM: " + twoDecimals(current.bpm) + "\n";
  prompt += "- Key: " + current.key + "\n";
  prompt += "- Genre: " + current.genre + "\n";
  prompt += "- Energy: " + std::to_string(current.energy) + "/100\n";
  prompt += "- Audio/source notes: " + current.other + "\n";
  prompt += "- Source application: ";
  prompt += source;
  prompt += "\n\n";
  prompt += "Recommend exactly " + count +
            " real songs for the next DJ mix. Never recommend the current track. Prioritize similar BPM (normally "
            "within +/- " +
            std::to_string(truncatedTowardZero(bpmTolerance)) +
            " BPM unless half/double time is appropriate), compatible Camelot key, related genre and mood, suitable "
            "energy progression, phrasing, and overall set flow. Do not invent facts about the current track when a "
            "field is empty or zero.\n\n";
  if (!libraryChoices.empty()) prompt += libraryList(libraryChoices, count);
  prompt += "Submit playbackDetected=true, playbackEvidence=\"" + texts.promptPlaybackEvidence +
            "\", the supplied current track, and exactly " + count +
            " ranked recommendations through the required tool.";
  return prompt;
}

} // namespace tunewright::AIPrompt
