// The settings file and the page's settings: decoding is strict, and
// normalize leaves every field within its rules, keeps the keys and the
// origin, and changes nothing when applied again; the record survives its
// own JSON form.
#include "FuzzCheck.h"

#include "Models/AppConfig.h"
#include "Models/Json.h"
#include "Models/TunewrightError.h"

#include <algorithm>

using namespace tunewright;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  AppConfig config;
  try {
    config = json::decodeAppConfig(json::parse(fuzz::asText(data, size)));
  } catch (const JsonError&) {
    // A text the decoder refuses is a normal outcome. An exception of an unrelated type is not
    // caught here and ends the run as a finding.
    return 0;
  }
  // Taken before normalize changes config in place, since the checks below compare the record
  // before and after.
  const AppConfig decoded = config;
  normalize(config);

  // A stored version 3 must come out as 8 or more, while a stored 9 must stay 9.
  FUZZ_REQUIRE(config.version >= 8 && (decoded.version < 8 || config.version == decoded.version), "version 8 or kept");
  FUZZ_REQUIRE(!config.aiModel.empty(), "a model");
  FUZZ_REQUIRE(decoded.aiModel.empty() || config.aiModel == decoded.aiModel, "a model is kept as stored");
  const auto count = config.recommendationCount;
  FUZZ_REQUIRE(count == 3 || count == 5 || count == 7 || count == 10, "a count of 3, 5, 7 or 10");
  // NaN fails both comparisons, so a tolerance that is not a number breaks this check too.
  FUZZ_REQUIRE(config.bpmTolerance >= 1.0 && config.bpmTolerance <= 30.0, "a tolerance within 1 to 30");
  FUZZ_REQUIRE(std::find(AppConfig::themes.begin(), AppConfig::themes.end(), config.theme) != AppConfig::themes.end(),
               "a known theme");
  FUZZ_REQUIRE(config.window.width >= 376 && config.window.height >= 495, "a window not below 376 x 495");
  FUZZ_REQUIRE(config.window.x == decoded.window.x && config.window.y == decoded.window.y, "the origin is kept");
  FUZZ_REQUIRE(config.tinkerApiKey == decoded.tinkerApiKey && config.openaiApiKey == decoded.openaiApiKey,
               "the keys are kept");
  // This binds one way only: version 4 must end with the switch off, while version 5 may end with
  // either value.
  if (decoded.version <= 4) FUZZ_REQUIRE(!config.autoSuggestTracks, "auto-suggest off after an old version");
  // A theme that normalize replaced cannot still count as chosen. When the theme is unchanged, the
  // flag is not checked.
  if (config.theme != decoded.theme) FUZZ_REQUIRE(!config.themeChosen, "a theme taken back is no pick");
  FUZZ_REQUIRE(config.stream.serverPort >= 1024 && config.stream.serverPort <= 65535, "a server port in 1024-65535");
  FUZZ_REQUIRE(!config.stream.textTemplate.empty(), "a text template");
  FUZZ_REQUIRE(config.stream.textFilePath == decoded.stream.textFilePath, "the text file's path is kept");
  FUZZ_REQUIRE(config.notifications == decoded.notifications, "the notification choices are kept");

  AppConfig again = config;
  normalize(again);
  FUZZ_REQUIRE(again == config, "normalizing again changes nothing");

  // This stands outside the try block on purpose: the strict decoder must accept what the
  // project's own writer produces, so a JsonError here ends the run as a finding.
  const AppConfig reread = json::decodeAppConfig(json::parse(json::write(json::toJson(config))));
  FUZZ_REQUIRE(reread == config, "the record survives its JSON form");
  return 0;
}
