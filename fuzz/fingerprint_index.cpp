// The fingerprint index file on any bytes: it is refused with TunewrightError,
// or it holds no more frames than the bytes could, saves back to the very same
// bytes, and a search with its own frames stays inside its tracks.
#include "FuzzCheck.h"

#include "Models/TunewrightError.h"
#include "Services/Fingerprint/FingerprintIndexFile.h"

using namespace tunewright;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  try {
    const FingerprintIndex index = FingerprintIndexFile::parse(bytes);
    size_t frames = 0;
    for (size_t track = 0; track < index.size(); ++track) frames += index.kept(track).size();
    FUZZ_REQUIRE(frames * sizeof(uint32_t) <= size, "no more frames than the bytes hold");
    FUZZ_REQUIRE(FingerprintIndexFile::serialize(index) == bytes, "saved back as read");
    if (index.size() > 0) {
      const auto query = index.kept(0);
      for (const IndexMatch& match : index.search(query, 1.0))
        FUZZ_REQUIRE(match.track < index.size() && match.compared <= int(query.size()), "matches inside the index");
    }
  } catch (const TunewrightError&) {
  }
  return 0;
}
