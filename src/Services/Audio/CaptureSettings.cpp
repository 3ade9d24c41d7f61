/*
 * Turns capture settings into the ordered list of devices to try and into the ffmpeg command lines
 * that record one of them. Callers get the devices first, then build arguments for each; nothing
 * here starts a process. The only state is the fixed list of ffmpeg locations.
 */
#include "Services/Audio/CaptureSettings.h"

#include "Models/Text.h"

#include <cstdlib>

namespace tunewright::CaptureSettings {

std::vector<std::string> candidateDevices(const AudioCapture& capture, const std::optional<std::string>& deviceOverride,
                                          const std::string& chosen) {
  std::vector<std::string> devices;
  auto add = [&](std::string_view device) {
    std::string trimmed = text::trimmed(device);
    if (!trimmed.empty()) devices.push_back(std::move(trimmed));
  };
  if (deviceOverride) add(*deviceOverride);
  // A chosen source replaces the platform's sources but not the override: override "a", chosen "b"
  // gives a, b; with a blank choice and sources c, d it gives a, c, d.
  if (!text::trimmed(chosen).empty()) {
    add(chosen);
    return devices;
  }
  for (const auto& device : capture.playedSources) add(device);
  return devices;
}

std::vector<std::string> candidateDevicesFromEnvironment(const AudioCapture& capture, const std::string& chosen) {
  const char* value = std::getenv(deviceOverrideVariable);
  return candidateDevices(capture, value ? std::optional<std::string>(value) : std::nullopt, chosen);
}

const std::vector<std::filesystem::path>& ffmpegLocations() {
  // Built once on first use, so the returned reference stays valid between calls.
  static const std::vector<std::filesystem::path> locations = {"/usr/local/bin/ffmpeg", "/usr/bin/ffmpeg"};
  return locations;
}

std::vector<std::string> ffmpegArguments(const AudioCapture& capture, const std::string& device,
                                         const std::filesystem::path& outputPath) {
  std::vector<std::string> arguments = {"-hide_banner", "-loglevel", "error"};
  const auto input = capture.inputArguments(device);
  // ffmpeg applies options by position: the input's must precede the length, channels and rate,
  // which belong to the output.
  arguments.insert(arguments.end(), input.begin(), input.end());
  arguments.insert(arguments.end(),
                   {"-t", std::to_string(captureSeconds), "-ac", "2", "-ar", "44100", "-y", outputPath.string()});
  return arguments;
}

std::vector<std::string> ffmpegRawArguments(const AudioCapture& capture, const std::string& device, int seconds,
                                            int sampleRate) {
  std::vector<std::string> arguments = {"-hide_banner", "-loglevel", "error"};
  const auto input = capture.inputArguments(device);
  arguments.insert(arguments.end(), input.begin(), input.end());
  // Zero or a negative length leaves out "-t", so ffmpeg records until it is ended.
  if (seconds > 0) arguments.insert(arguments.end(), {"-t", std::to_string(seconds)});
  // Each packet is written as it comes: a listener reads the samples while they are recorded.
  arguments.insert(arguments.end(),
                   {"-ac", "1", "-ar", std::to_string(sampleRate), "-flush_packets", "1", "-f", "s16le", "pipe:1"});
  return arguments;
}

} // namespace tunewright::CaptureSettings
