/*
 * Pins down how a settings record is written to JSON, read back and repaired. decodeAppConfig
 * builds an AppConfig and throws for some missing or mistyped keys while it falls back to defaults
 * for others; normalize then changes the record in place, migrating old versions and replacing
 * values out of range. Several tests take the full default record, erase or replace single keys,
 * and pass it through both steps in that order. The last test covers how the provider setting and
 * the model name together select a provider.
 */
#include "Models/AppConfig.h"
#include "Models/Json.h"
#include "Models/Provider.h"
#include "Models/TunewrightError.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <tuple>

namespace tunewright {
namespace {

// normalize works in place; taking the record by value leaves the caller's copy as it was, so one
// record can serve several checks.
AppConfig normalized(AppConfig config) {
  normalize(config);
  return config;
}

// The other fields keep their built-in values.
AppConfig withVersionAndSize(int64_t version, int64_t width, int64_t height) {
  AppConfig config;
  config.version = version;
  config.window.width = width;
  config.window.height = height;
  return config;
}

// Filled by position: first the three inputs, then the three results in the same order.
struct SizeCase {
  int64_t version, width, height;
  int64_t expectedVersion, expectedWidth, expectedHeight;
};

class NormalizeSizeTest : public ::testing::TestWithParam<SizeCase> {};

// Width and height are repaired independently, so one can be reset while the other is kept, as 300
// × 600 at version 8 becomes 461 × 600.
TEST_P(NormalizeSizeTest, MigratesAndRepairsTheWindowSize) {
  const auto& c = GetParam();
  auto result = normalized(withVersionAndSize(c.version, c.width, c.height));
  EXPECT_EQ(result.version, c.expectedVersion);
  EXPECT_EQ(result.window.width, c.expectedWidth);
  EXPECT_EQ(result.window.height, c.expectedHeight);
}

// Version 6 scales by 1.1: 461 gives 507.1, so 507, and 592 gives 651.2, so 651. Version 7 scales
// 592 by 11/9 to 723.6, so 724. After scaling, a side below 376 × 495 is raised to that minimum:
// 300 becomes 330, then 376. At version 8 nothing is scaled, and a side that is too small gets the
// reset value instead. Version 3 first falls back to 461 × 592 and is then scaled like version 6,
// which also gives 507 × 651.
INSTANTIATE_TEST_SUITE_P(Versions, NormalizeSizeTest,
                         ::testing::Values(SizeCase{6, 461, 592, 8, 507, 651},   // the built-in record
                                           SizeCase{7, 461, 592, 8, 563, 724},   // 11/9 for version 7
                                           SizeCase{6, 300, 400, 8, 376, 495},   // scaled, then raised to the minimums
                                           SizeCase{8, 300, 600, 8, 461, 600},   // reset uses 461, not 507
                                           SizeCase{3, 900, 900, 8, 507, 651},   // very old files forget their size
                                           SizeCase{12, 500, 500, 12, 500, 500}, // newer versions stay
                                           SizeCase{6, 5, 0, 8, 376, 495}, SizeCase{7, 10, 10, 8, 376, 495},
                                           // Absurd sizes cannot be scaled into 64 bits and get the reset values.
                                           SizeCase{6, INT64_MAX, INT64_MAX, 8, 461, 592},
                                           SizeCase{7, INT64_MIN, INT64_MAX, 8, 461, 592},
                                           SizeCase{8, INT64_MIN, INT64_MIN, 8, 461, 592},
                                           SizeCase{INT64_MIN, 461, 592, 8, 507, 651}));

TEST(NormalizeTest, HalvesRoundAwayFromZero) {
  // 415 × 1.1 = 456.5 exactly half way (in double precision 456.50000000000006).
  auto result = normalized(withVersionAndSize(6, 415, 545));
  // The expected sizes are 457 and 600, as std::lround takes a half away from zero; 545 × 1.1 is
  // 599.5.
  EXPECT_EQ(result.window.width, std::lround(415 * 1.1));
  EXPECT_EQ(result.window.height, std::lround(545 * 1.1));
}

TEST(NormalizeTest, OlderVersionsResetThemeAndAutoSuggest) {
  AppConfig five;
  // Version 5 loses its theme but keeps autoSuggestTracks; version 4 loses autoSuggestTracks as
  // well; version 8 keeps its theme.
  five.version = 5;
  five.theme = "dark";
  five.autoSuggestTracks = true;
  auto result = normalized(five);
  EXPECT_TRUE(result.autoSuggestTracks);
  EXPECT_EQ(result.theme, "light");

  AppConfig four = five;
  four.version = 4;
  EXPECT_FALSE(normalized(four).autoSuggestTracks);

  AppConfig eight = five;
  eight.version = 8;
  EXPECT_EQ(normalized(eight).theme, "dark");
}

TEST(NormalizeTest, RepairsOutOfRangeChoices) {
  struct Case {
    int64_t count;
    double tolerance;
    const char* theme;
    const char* model;
    int64_t expectedCount;
    double expectedTolerance;
    const char* expectedTheme;
    const char* expectedModel;
  };
  // A bad value is replaced by the default, not moved to the nearest bound: a tolerance of 31
  // becomes 10, not 30. The bounds 1.0 and 30.0 themselves are accepted. Theme names are compared
  // with case, so "Dark" falls back to "light". Only an empty model is replaced; a single blank
  // stays. NaN needs its own row because every ordered comparison with it is false, so a test for
  // "below 1 or above 30" would let it through.
  const Case cases[] = {
      {4, 0.5, "Dark", "", 10, 10.0, "light", "thinkingmachines/Inkling-Small"},
      {7, 31, "orange-light", " ", 7, 10.0, "orange-light", " "},
      {3, 1.0, "red", "gpt-5", 3, 1.0, "red", "gpt-5"},
      {10, 30.0, "", "m", 10, 30.0, "light", "m"},
      {-5, std::nan(""), "red-light", "m", 10, 10.0, "red-light", "m"},
  };
  for (const auto& c : cases) {
    AppConfig config;
    config.version = 8;
    config.recommendationCount = c.count;
    config.bpmTolerance = c.tolerance;
    config.theme = c.theme;
    config.aiModel = c.model;
    // Neither the blanks around a key nor a negative window position may be repaired.
    config.openaiApiKey = " kept ";
    config.window.x = -40;
    auto result = normalized(config);
    EXPECT_EQ(result.recommendationCount, c.expectedCount);
    EXPECT_EQ(result.bpmTolerance, c.expectedTolerance);
    EXPECT_EQ(result.theme, c.expectedTheme);
    EXPECT_EQ(result.aiModel, c.expectedModel);
    EXPECT_EQ(result.openaiApiKey, " kept ");
    EXPECT_EQ(result.window.x, -40);
  }
}

TEST(AppConfigJsonTest, RoundTripsAndRequiresAllThirteenKeysButTheLibraryChoice) {
  AppConfig config;
  config.tinkerApiKey = "t";
  config.window = {10, 20, 500, 600};
  auto written = json::toJson(config);
  // The whole text is compared, so the key order and the form 10.0 are fixed too. The record was
  // not normalized, hence version 6.
  EXPECT_EQ(json::write(written),
            R"({"version":6,"tinkerApiKey":"t","openaiApiKey":"","aiModel":"thinkingmachines/Inkling-Small",)"
            R"("recommendationCount":10,"bpmTolerance":10.0,"autoSuggestTracks":false,"theme":"light",)"
            R"("themeChosen":false,"window":{"x":10,"y":20,"width":500,"height":600},"preferLibrary":false,)"
            R"("stream":{"serverEnabled":false,"serverPort":9455,"textFileEnabled":false,"textFilePath":"",)"
            R"("textTemplate":"{artist} - {title}"},"notifications":{"trackChanged":false,"suggestionsReady":false},)"
            R"("aiProvider":"auto","compatibleBaseUrl":"","compatibleApiKey":"","compatibleTimeoutSeconds":120,)"
            R"("listenForTracks":false,"listenFolders":"","listenInput":"",)"
            R"("audioAnalysis":"auto"})");
  // The plain json type sorts its keys, unlike the ordered text above, so this also shows that
  // decoding does not depend on key order.
  nlohmann::json plain = written;
  EXPECT_EQ(json::decodeAppConfig(plain), config);

  // These nine keys and the four inside window are the thirteen whose absence makes decoding
  // throw.
  for (const char* key : {"version", "tinkerApiKey", "openaiApiKey", "aiModel", "recommendationCount", "bpmTolerance",
                          "autoSuggestTracks", "theme", "window"}) {
    auto missing = plain;
    missing.erase(key);
    EXPECT_THROW(json::decodeAppConfig(missing), JsonError) << key;
  }
  for (const char* key : {"x", "y", "width", "height"}) {
    auto missing = plain;
    missing["window"].erase(key);
    EXPECT_THROW(json::decodeAppConfig(missing), JsonError) << key;
  }
  auto wrongType = plain;
  // A number is not accepted where a boolean belongs, not even 1.
  wrongType["autoSuggestTracks"] = 1;
  EXPECT_THROW(json::decodeAppConfig(wrongType), JsonError);
  auto extra = plain;
  extra["unknown"] = {1, 2};
  EXPECT_NO_THROW(json::decodeAppConfig(extra));

  // Files and pages from before the library choice stay readable; a wrong type still fails.
  auto older = plain;
  older.erase("preferLibrary");
  EXPECT_EQ(json::decodeAppConfig(older), config);
  auto preferring = plain;
  preferring["preferLibrary"] = true;
  EXPECT_TRUE(json::decodeAppConfig(preferring).preferLibrary);
  preferring["preferLibrary"] = "yes";
  EXPECT_THROW(json::decodeAppConfig(preferring), JsonError);
}

// Notifications came later than the rest: whatever an older file or page has
// (or lacks) of them never makes the record unreadable.
TEST(AppConfigJsonTest, NotificationChoicesDecodeLeniently) {
  struct Case {
    const char* what;
    std::optional<nlohmann::json> notifications; ///< none: the key is missing
    NotificationSettings expected;
  };
  const Case cases[] = {
      {"missing, as in older files", std::nullopt, {false, false}},
      {"both on", nlohmann::json{{"trackChanged", true}, {"suggestionsReady", true}}, {true, true}},
      {"one of them", nlohmann::json{{"suggestionsReady", true}}, {false, true}},
      {"mistyped members keep their defaults",
       nlohmann::json{{"trackChanged", "yes"}, {"suggestionsReady", 1}},
       {false, false}},
      {"a mistyped member beside a good one",
       nlohmann::json{{"trackChanged", nullptr}, {"suggestionsReady", true}},
       {false, true}},
      {"not an object", nlohmann::json::array({true, true}), {false, false}},
      {"null", nlohmann::json(nullptr), {false, false}},
      {"unknown members ignored", nlohmann::json{{"trackChanged", true}, {"sound", "bell"}}, {true, false}},
  };
  // The default record already holds notifications, so each pass erases the key before putting in
  // its own value; otherwise the "missing" case would test the defaults as written.
  const nlohmann::json base = json::toJson(AppConfig{});
  for (const auto& c : cases) {
    nlohmann::json record = base;
    record.erase("notifications");
    if (c.notifications) record["notifications"] = *c.notifications;
    AppConfig decoded;
    // ASSERT rather than EXPECT, since after an exception decoded would hold only defaults and the
    // checks below would mean nothing.
    ASSERT_NO_THROW(decoded = json::decodeAppConfig(record)) << c.what;
    EXPECT_EQ(decoded.notifications, c.expected) << c.what;
    EXPECT_EQ(decoded.theme, "light") << c.what; // the rest as it was
  }
  // And back out as written, through normalization untouched.
  AppConfig on;
  on.notifications = {true, false};
  normalize(on);
  EXPECT_EQ(json::toJson(on)["notifications"],
            (nlohmann::ordered_json{{"trackChanged", true}, {"suggestionsReady", false}}));
}

// Whether the theme was picked: as stored, else (a record from before the
// field) picked unless it is the built-in "light".
TEST(AppConfigJsonTest, ThemeChosenAsStoredElseFromTheTheme) {
  struct Case {
    const char* theme;
    nlohmann::json chosen; ///< null: the key is not there
    bool expected;
  };
  // A stored boolean wins, even "dark" with false. A value of another type counts as absent and
  // the theme decides: "yes" beside "dark" gives true, 1 beside "light" gives false. Decoding does
  // not check the theme name, so "Dark" counts as picked at this stage.
  const Case cases[] = {
      {"light", nullptr, false}, {"dark", nullptr, true}, {"orange-light", nullptr, true},
      {"light", true, true},     {"dark", false, false},  {"dark", "yes", true},
      {"light", 1, false},       {"Dark", nullptr, true}, // not a theme: normalization takes it back, below
  };
  for (const auto& c : cases) {
    nlohmann::json record = json::toJson(AppConfig{});
    record["theme"] = c.theme;
    if (c.chosen.is_null())
      record.erase("themeChosen");
    else
      record["themeChosen"] = c.chosen;
    EXPECT_EQ(json::decodeAppConfig(record).themeChosen, c.expected) << c.theme << " " << c.chosen.dump();
  }
}

TEST(NormalizeTest, AThemeItResetsIsNoLongerAChoice) {
  struct Case {
    int64_t version;
    const char* theme;
    bool chosen;
    const char* expectedTheme;
    bool expectedChosen;
  };
  // The flag falls only together with a theme that is replaced: by an invalid name, or by version
  // 5, which loses even a valid "dark". A valid theme keeps its flag either way, so "light" can be
  // a real choice.
  const Case cases[] = {
      {8, "dark", true, "dark", true},     {8, "light", true, "light", true}, {8, "dark", false, "dark", false},
      {8, "Dark", true, "light", false},   {8, "", true, "light", false},     {5, "dark", true, "light", false},
      {6, "orange", true, "orange", true},
  };
  for (const auto& c : cases) {
    AppConfig config;
    config.version = c.version;
    config.theme = c.theme;
    config.themeChosen = c.chosen;
    const AppConfig result = normalized(config);
    EXPECT_EQ(result.theme, c.expectedTheme) << c.version << " " << c.theme;
    EXPECT_EQ(result.themeChosen, c.expectedChosen) << c.version << " " << c.theme;
  }
}

// The provider settings came last: an older file or page without them keeps
// the built-in choice; a choice or a time-out out of range is repaired.
TEST(AppConfigProviderTest, DecodesLenientlyAndNormalizesItsChoiceAndTimeout) {
  struct Case {
    const char* what;
    // Merged into the record key by key, so an empty object leaves all four provider keys out.
    nlohmann::json members;
    std::string provider;
    int64_t timeout;
    std::string baseUrl;
  };
  // The time-out may be 5 to 600 seconds, both included; 4 and 601 give the default 120 rather
  // than the nearest bound. Provider names are compared with case, so "Compatible" becomes "auto".
  // A wrong type does not throw here, unlike in the required keys.
  const Case cases[] = {
      {"missing, as in older files", nlohmann::json::object(), "auto", 120, ""},
      {"a local server",
       {{"aiProvider", "compatible"}, {"compatibleBaseUrl", "http://127.0.0.1:11434/v1"}},
       "compatible",
       120,
       "http://127.0.0.1:11434/v1"},
      {"each hosted one by name", {{"aiProvider", "tinker"}}, "tinker", 120, ""},
      {"an unknown name", {{"aiProvider", "Compatible"}}, "auto", 120, ""},
      {"a wrong type keeps the default", {{"aiProvider", 3}, {"compatibleTimeoutSeconds", "60"}}, "auto", 120, ""},
      {"the shortest and longest wait", {{"compatibleTimeoutSeconds", 5}}, "auto", 5, ""},
      {"the longest wait", {{"compatibleTimeoutSeconds", 600}}, "auto", 600, ""},
      {"too short", {{"compatibleTimeoutSeconds", 4}}, "auto", 120, ""},
      {"too long", {{"compatibleTimeoutSeconds", 601}}, "auto", 120, ""},
  };
  for (const auto& c : cases) {
    nlohmann::json record = json::toJson(AppConfig{});
    // toJson writes these keys with their defaults, so they are removed first; whatever a case
    // leaves out is then truly missing.
    for (const char* key : {"aiProvider", "compatibleBaseUrl", "compatibleApiKey", "compatibleTimeoutSeconds"})
      record.erase(key);
    for (const auto& [key, value] : c.members.items()) record[key] = value;
    AppConfig config = json::decodeAppConfig(record);
    normalize(config);
    EXPECT_EQ(config.aiProvider, c.provider) << c.what;
    EXPECT_EQ(config.compatibleTimeoutSeconds, c.timeout) << c.what;
    EXPECT_EQ(config.compatibleBaseUrl, c.baseUrl) << c.what;
  }
}

TEST(AppConfigTest, AudioAnalysisIsAutoUnlessItNamesAMode) {
  // A null means the key is left out of the record. Names are compared with case, so "Off" falls
  // back to "auto", and so does a value of the wrong type.
  const std::pair<nlohmann::json, const char*> cases[] = {
      {nullptr, "auto"}, {"always", "always"}, {"off", "off"}, {"Off", "auto"}, {3, "auto"}, {"", "auto"},
  };
  for (const auto& [value, mode] : cases) {
    nlohmann::json record = json::toJson(AppConfig{});
    record.erase("audioAnalysis");
    if (!value.is_null()) record["audioAnalysis"] = value;
    AppConfig config = json::decodeAppConfig(record);
    normalize(config);
    EXPECT_EQ(config.audioAnalysis, mode) << value.dump();
  }
  EXPECT_EQ(allowedValues("audioAnalysis"), "auto, always or off");
}

TEST(AppConfigTest, ListenInputIsASourceNameOrEmpty) {
  // A null again means no key. Colons, dots, hyphens inside the name and @ signs are accepted
  // unchanged. A blank, a line break, a leading hyphen, 513 characters or a wrong type each give
  // the empty string; a bad name is dropped whole, not cut or cleaned up.
  const std::pair<nlohmann::json, const char*> cases[] = {
      {nullptr, ""},
      {"alsa_input.usb-Focusrite_Scarlett_2i2_USB-00.analog-stereo",
       "alsa_input.usb-Focusrite_Scarlett_2i2_USB-00.analog-stereo"},
      {"bluez_input.00:1A:7D:DA:71:13.0", "bluez_input.00:1A:7D:DA:71:13.0"},
      {"@DEFAULT_SOURCE@", "@DEFAULT_SOURCE@"},
      {"two words", ""},
      {"-f", ""},
      {"line\nbreak", ""},
      {std::string(513, 'a'), ""},
      {3, ""},
  };
  for (const auto& [value, input] : cases) {
    nlohmann::json record = json::toJson(AppConfig{});
    record.erase("listenInput");
    if (!value.is_null()) record["listenInput"] = value;
    AppConfig config = json::decodeAppConfig(record);
    normalize(config);
    EXPECT_EQ(config.listenInput, input) << value.dump();
  }
}

TEST(ProviderChoiceTest, TheSettingNamesTheProviderAndAutoGoesByTheModel) {
  // A named setting wins over the model, so "tinker" with "gpt-5" stays tinker. With "auto" or an
  // empty setting the model decides after trimming and ignoring case: " GPT-5" goes to openAI, and
  // "llama3.2" to tinker.
  const std::tuple<const char*, const char*, Provider> cases[] = {
      {"auto", " GPT-5", Provider::openAI},          {"auto", "llama3.2", Provider::tinker},
      {"openai", "llama3.2", Provider::openAI},      {"tinker", "gpt-5", Provider::tinker},
      {"compatible", "gpt-5", Provider::compatible}, {"", "gpt-4o", Provider::openAI},
  };
  for (const auto& [setting, model, provider] : cases)
    EXPECT_EQ(providerFor(setting, model), provider) << setting << " " << model;
}

} // namespace
} // namespace tunewright
