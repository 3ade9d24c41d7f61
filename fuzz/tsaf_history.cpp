// djay's history blob: parseHistoryItem and the field readers on any bytes.
// A decoded item has a trimmed title and artist, a duration in (0, 86400], a
// positive finite start and a title id of 32 lowercase hexadecimal digits or
// none; the hexadecimal text of the blob decodes back to the blob.
#include "FuzzCheck.h"

#include "Models/Text.h"
#include "Services/NowPlaying/DjayDetector.h"

#include <cmath>

using namespace tunewright;

namespace {

bool isTitleID(const std::string& id) {
  if (id.size() != 32) return false;
  for (char c : id)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::string hexOf(std::string_view bytes, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  const std::string_view blob = fuzz::asText(data, size);

  if (auto item = DjayDetector::parseHistoryItem(blob)) {
    FUZZ_REQUIRE(!item->title.empty() && item->title == text::trimmed(item->title), "title trimmed, not empty");
    FUZZ_REQUIRE(!item->artist.empty() && item->artist == text::trimmed(item->artist), "artist trimmed, not empty");
    FUZZ_REQUIRE(std::isfinite(item->duration) && item->duration > 0 && item->duration <= 86400,
                 "duration within (0, 86400]");
    const double started = item->started.time_since_epoch().count();
    FUZZ_REQUIRE(std::isfinite(started) && started >= DjayDetector::referenceDateOffset, "start not before 2001-01-01");
    FUZZ_REQUIRE(item->titleID.empty() || isTitleID(item->titleID), "title id empty or 32 lowercase hex digits");
  }

  const double duration = DjayDetector::tsafFloat(blob, "duration");
  FUZZ_REQUIRE(duration >= 0 && duration <= 86400, "a duration within [0, 86400]");
  const double start = DjayDetector::tsafFloat(blob, "startTime");
  FUZZ_REQUIRE(std::isfinite(start) && start >= 0, "a start finite and not negative");
  const std::string title = DjayDetector::tsafString(blob, "title");
  FUZZ_REQUIRE(title == text::trimmed(title), "a text field is trimmed");
  const std::string id = DjayDetector::tsafTitleID(blob);
  FUZZ_REQUIRE(id.empty() || isTitleID(id), "title id empty or 32 lowercase hex digits");

  const auto length = static_cast<std::ptrdiff_t>(blob.size());
  for (std::ptrdiff_t offset :
       {std::ptrdiff_t(-1), length - 9, length - 8, length - 7, length - 4, length - 3, length}) {
    const double d = DjayDetector::readFloat64(blob, offset);
    const double f = DjayDetector::readFloat32(blob, offset);
    if (offset < 0 || offset + 8 > length) FUZZ_REQUIRE(d == 0, "an out-of-bounds double reads 0");
    if (offset < 0 || offset + 4 > length) FUZZ_REQUIRE(f == 0, "an out-of-bounds single reads 0");
  }

  // The database hands the blob over as hexadecimal text, in either case.
  for (bool upper : {false, true}) {
    auto decoded = DjayDetector::dataFromHexString(hexOf(blob, upper));
    FUZZ_REQUIRE(blob.empty() ? !decoded : decoded && *decoded == blob, "hexadecimal text decodes to the blob");
  }
  (void)DjayDetector::dataFromHexString(blob);
  return 0;
}
