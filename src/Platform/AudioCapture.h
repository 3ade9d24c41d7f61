#pragma once

#include <string>
#include <vector>

namespace tunewright {

/// How ffmpeg records this platform's sound: the options that choose its
/// input device kind, and the sources that stand for "what the computer
/// plays" when the user names none. A plain record that the platform backend
/// supplies with its services (PlatformServices); empty: nothing records.
struct AudioCapture {
  /// ffmpeg's options before `-i SOURCE` (its input format, say).
  std::vector<std::string> inputOptions;
  /// The sources tried, in order, when none is named: the default output's monitor.
  std::vector<std::string> playedSources;

  /// ffmpeg's arguments that open `source` as its input: the input options, then `-i source`.
  std::vector<std::string> inputArguments(const std::string& source) const {
    std::vector<std::string> arguments = inputOptions;
    arguments.insert(arguments.end(), {"-i", source});
    return arguments;
  }
};

} // namespace tunewright
