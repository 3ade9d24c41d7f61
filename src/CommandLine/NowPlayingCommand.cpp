/*
 * Detects the current track once and prints it, either as labelled lines or as a JSON object. The
 * detector is built from the standard sources for this process's environment and needs neither the
 * settings store nor a run loop. A failure is reported on standard error and, in JSON mode, also
 * as an error object on standard output, so a script reading that stream still gets JSON.
 */
#include "CommandLine/CommandLine.h"

#include "Models/Json.h"
#include "Models/Text.h"
#include "Platform/PlatformServices.h"
#include "Platform/Task.h"
#include "Services/NowPlaying/DetectionEnvironment.h"
#include "Services/NowPlaying/NowPlayingDetector.h"

#include <cmath>
#include <exception>
#include <iostream>

namespace tunewright::cli {
namespace {

json::Value trackJson(const NowPlayingTrack& track) {
  // JSON has no NaN or infinity, so a tempo that is not finite is written as 0.0 and "bpm" stays a
  // number.
  return {{"title", track.title},
          {"artist", track.artist},
          {"album", track.album},
          {"genre", track.genre},
          {"bpm", std::isfinite(track.bpm) ? track.bpm : 0.0},
          {"key", track.key},
          {"source", track.source},
          {"detection", track.detection}};
}

void printTrack(const NowPlayingTrack& track) {
  std::cout << "Title: " << text::printable(track.title) << "\n"
            << "Artist: " << text::printable(track.artist) << "\n"
            << "Album: " << text::printable(track.album) << "\n"
            << "Genre: " << text::printable(track.genre) << "\n"
            << "BPM: " << text::bpmText(track.bpm) << "\n"
            << "Key: " << text::printable(track.key) << "\n"
            << "Source: " << text::printable(track.source) << "\n"
            << "Detection: " << text::printable(track.detection) << std::endl;
}

} // namespace

int nowPlaying(bool asJson) {
  // Declared outside the try block so that the handler covers detection alone, not the printing
  // below.
  NowPlayingTrack track;
  try {
    NowPlayingDetector detector(standardSources(DetectionEnvironment::ofThisProcess(makePlatformServices())));
    track = detector.current();
  } catch (...) {
    const std::string message = describe(std::current_exception());
    printError(message);
    if (asJson) std::cout << json::write({{"error", message}}) << std::endl;
    return failed;
  }
  if (asJson) {
    std::cout << json::write(trackJson(track)) << std::endl;
  } else {
    printTrack(track);
  }
  return 0;
}

} // namespace tunewright::cli
