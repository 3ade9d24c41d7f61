// The settings file as it stands on disk: a field the text lacks keeps its
// built-in value, a text the strict decoder reads gives the same record, and
// whatever is read survives its own JSON form.
#include "FuzzCheck.h"

#include "Models/AppConfig.h"
#include "Models/Json.h"
#include "Models/TunewrightError.h"
#include "Services/Settings/ConfigStore.h"

using namespace tunewright;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  const std::string_view text = fuzz::asText(data, size);
  AppConfig record;
  try {
    record = ConfigStore::decodeFileText(text);
  } catch (const JsonError&) {
    return 0;
  }
  try {
    FUZZ_REQUIRE(json::decodeAppConfig(json::parse(text)) == record, "a whole record reads the same either way");
  } catch (const JsonError&) {
    // A partial record: only the lenient reading takes it.
  }
  const AppConfig reread = json::decodeAppConfig(json::parse(ConfigStore::fileText(record)));
  FUZZ_REQUIRE(reread == record, "the record survives its file form");
  return 0;
}
