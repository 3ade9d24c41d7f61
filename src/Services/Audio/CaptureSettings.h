#pragma once

#include "Platform/AudioCapture.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

/// How capture records the computer's sound with ffmpeg: through the
/// platform's input (AudioCapture), the devices in the order they are tried,
/// and where ffmpeg is looked for.
namespace tunewright::CaptureSettings {

/// How long a recording lasts.
inline constexpr int captureSeconds = 15;

/// A capture device to try before the built-in ones.
inline constexpr const char* deviceOverrideVariable = "TUNEWRIGHT_AUDIO_DEVICE";

/// The override when given, then `chosen` (a source the user named) or, when
/// none is chosen, the platform's sources of what the computer plays; each
/// trimmed, empty ones dropped, duplicates kept.
std::vector<std::string> candidateDevices(const AudioCapture& capture, const std::optional<std::string>& deviceOverride,
                                          const std::string& chosen = {});

/// The same with the override read from the process environment.
std::vector<std::string> candidateDevicesFromEnvironment(const AudioCapture& capture, const std::string& chosen = {});

/// The real ffmpeg locations, in the order they are tried.
const std::vector<std::filesystem::path>& ffmpegLocations();

/// ffmpeg's arguments for recording 15 seconds of `device` as a two-channel
/// 44.1 kHz WAV at `outputPath`, overwriting it.
std::vector<std::string> ffmpegArguments(const AudioCapture& capture, const std::string& device,
                                         const std::filesystem::path& outputPath);

/// ffmpeg's arguments for recording `seconds` of `device` (0: until ended) as
/// signed 16-bit mono samples at `sampleRate` on its standard output, each
/// packet as it comes (for listening, which keeps no file).
std::vector<std::string> ffmpegRawArguments(const AudioCapture& capture, const std::string& device, int seconds,
                                            int sampleRate);

} // namespace tunewright::CaptureSettings
