/*
 * Analyses one audio file and prints its tempo, key and loudness as text or as one JSON object.
 * Failures and stop signals leave through the catch blocks with their own exit status; after that
 * the features are tidied once, and both output forms print the same values.
 */
#include "CommandLine/CommandLine.h"
#include "CommandLine/StopSignals.h"

#include "Models/Json.h"
#include "Models/Text.h"
#include "Platform/Cancellation.h"
#include "Platform/Task.h"
#include "Services/Audio/AudioAnalysisService.h"
#include "Services/Audio/CamelotKey.h"
#include "Services/Audio/TempoSense.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <iostream>

namespace tunewright::cli {
namespace {

std::string fixed(double value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

} // namespace

int analyze(const std::string& file, bool asJson, std::optional<double> start, std::optional<double> duration) {
  Features features;
  // Must be declared before `signals`, whose callback refers to it, so that it is destroyed after
  // it.
  CancellationSource stop;
  // Ctrl-C or SIGTERM end the decoder or the analyser at once; whatever of
  // them is still ending is killed when this process exits.
  StopSignals signals([&stop] { stop.cancel(); });
  try {
    features = AudioAnalysisService().analyzeFile(file, start, duration, stop.token());
  } catch (const CancelledError&) {
    // As the verb's help says, 128 and the signal's number: SIGINT, which is 2, gives 130.
    return stoppedBy + signals.received();
  } catch (...) {
    std::string message = describe(std::current_exception());
    // Names the file only when the message does not already do so.
    if (message.find(file) == std::string::npos) message = file + ": " + message;
    printError(message);
    // A reader of --json gets an object on standard output even on failure.
    if (asJson) std::cout << json::write({{"error", message}}) << std::endl;
    return failed;
  }
  const double bpm = TempoSense::forDj(features.bpm);
  const std::string tonic = text::trimmed(features.key), scale = text::trimmed(features.scale);
  const std::string name = text::trimmed(tonic + " " + scale);
  // Without a tonic, `name` would hold at most a scale, so the key is left empty.
  const std::string camelot = tonic.empty() ? std::string() : CamelotKey::toCamelot(name);
  const double loudness = std::isfinite(features.loudness) ? features.loudness : 0.0;
  // Keeps "not measured" apart from a real 0.0: the JSON has null for the first and a number for
  // the second.
  const bool measured = features.integratedLoudness && std::isfinite(*features.integratedLoudness);
  const double lufs = measured ? *features.integratedLoudness : 0.0;
  if (asJson) {
    json::Value out = {{"bpm", bpm},
                       {"key", camelot},
                       {"tonic", tonic},
                       {"scale", scale},
                       {"loudness", loudness},
                       {"lufs", nullptr},
                       {"analyzer", features.analyzer}};
    if (measured) out["lufs"] = lufs;
    std::cout << json::write(out) << std::endl;
    return succeeded;
  }
  std::cout << "BPM: " << (bpm > 0 ? fixed(bpm, 1) : std::string("none (no steady beat)")) << "\n"
            << "Key: "
            << (camelot.empty() ? std::string("none (no clear key)") : text::printable(camelot + " (" + name + ")"))
            << "\n"
            << "Loudness: " << (measured ? fixed(lufs, 1) + " LUFS" : std::string("not measured"))
            << " (average loudness " << fixed(loudness, 3) << ")\n"
            << "Analyzer: " << text::printable(features.analyzer) << std::endl;
  return succeeded;
}

} // namespace tunewright::cli
