#include "Services/Fingerprint/Fingerprinter.h"

#include "Models/TunewrightError.h"

#include <chromaprint.h>

#include <climits>
#include <memory>

namespace tunewright::Fingerprinter {
namespace {

struct ContextDeleter {
  void operator()(ChromaprintContext* context) const { chromaprint_free(context); }
};

} // namespace

std::vector<uint32_t> frames(std::span<const int16_t> mono, int sampleRate) {
  std::unique_ptr<ChromaprintContext, ContextDeleter> context(chromaprint_new(CHROMAPRINT_ALGORITHM_DEFAULT));
  if (!context || !chromaprint_start(context.get(), sampleRate, 1))
    throw TunewrightError("the fingerprinter refused the audio");
  // Fed in slices: Chromaprint takes an int count.
  constexpr size_t slice = size_t(1) << 20;
  for (size_t at = 0; at < mono.size(); at += slice) {
    const size_t count = std::min(slice, mono.size() - at);
    if (!chromaprint_feed(context.get(), mono.data() + at, int(count)))
      throw TunewrightError("the fingerprinter refused the audio");
  }
  if (!chromaprint_finish(context.get())) throw TunewrightError("the fingerprinter refused the audio");
  uint32_t* raw = nullptr;
  int size = 0;
  if (!chromaprint_get_raw_fingerprint(context.get(), &raw, &size) || size <= 0) {
    chromaprint_dealloc(raw);
    return {};
  }
  std::vector<uint32_t> out(raw, raw + size);
  chromaprint_dealloc(raw);
  return out;
}

} // namespace tunewright::Fingerprinter
