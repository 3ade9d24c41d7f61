/*
 * Turns mono samples into Chromaprint's raw 32-bit frames. The library is opened on the first
 * call, and the outcome, found or not, is kept for the process, so a failed load is reported again
 * without another try. Each call then creates, starts, feeds, finishes and reads a context of its
 * own, in that order.
 */
#include "Services/Fingerprint/Fingerprinter.h"

#include "Models/TunewrightError.h"

#include <chromaprint.h>
#include <dlfcn.h>

#include <climits>
#include <memory>
#include <optional>

namespace tunewright::Fingerprinter {
namespace {

/// Chromaprint, loaded with the first fingerprint rather than linked: it links
/// libavcodec, whose loading would add about 15 ms to every start of the
/// command line, fingerprinting or not.
struct Chromaprint {
  // decltype takes the signatures from the header without using the functions, so nothing has to
  // be linked.
  decltype(&chromaprint_new) create = nullptr;
  decltype(&chromaprint_free) destroy = nullptr;
  decltype(&chromaprint_start) start = nullptr;
  decltype(&chromaprint_feed) feed = nullptr;
  decltype(&chromaprint_finish) finish = nullptr;
  decltype(&chromaprint_get_raw_fingerprint) rawFingerprint = nullptr;
  decltype(&chromaprint_dealloc) dealloc = nullptr;
};

// The compiler cannot check that name belongs to function; a mixed-up pair would be called with
// the wrong signature.
template <typename Function> bool bind(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

const Chromaprint& chromaprint() {
  static const std::optional<Chromaprint> loaded = []() -> std::optional<Chromaprint> {
    // Kept loaded for the life of the process, as a linked library would be.
    void* library = dlopen(TUNEWRIGHT_CHROMAPRINT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!library) return std::nullopt;
    Chromaprint c;
    // All seven or none: a library lacking one of them counts as not installed.
    if (!bind(library, "chromaprint_new", c.create) || !bind(library, "chromaprint_free", c.destroy) ||
        !bind(library, "chromaprint_start", c.start) || !bind(library, "chromaprint_feed", c.feed) ||
        !bind(library, "chromaprint_finish", c.finish) ||
        !bind(library, "chromaprint_get_raw_fingerprint", c.rawFingerprint) ||
        !bind(library, "chromaprint_dealloc", c.dealloc))
      return std::nullopt;
    return c;
  }();
  if (!loaded) throw TunewrightError("the fingerprinter is not installed (" TUNEWRIGHT_CHROMAPRINT_LIBRARY ")");
  return *loaded;
}

} // namespace

std::vector<uint32_t> frames(std::span<const int16_t> mono, int sampleRate) {
  const Chromaprint& c = chromaprint();
  // Owns the context, so the throws below release it too.
  std::unique_ptr<ChromaprintContext, decltype(c.destroy)> context(c.create(CHROMAPRINT_ALGORITHM_DEFAULT), c.destroy);
  if (!context || !c.start(context.get(), sampleRate, 1)) throw TunewrightError("the fingerprinter refused the audio");
  // Fed in slices: Chromaprint takes an int count.
  constexpr size_t slice = size_t(1) << 20;
  for (size_t at = 0; at < mono.size(); at += slice) {
    // 2500000 samples go in as 1048576, 1048576 and 402848, each of which fits an int.
    const size_t count = std::min(slice, mono.size() - at);
    if (!c.feed(context.get(), mono.data() + at, int(count)))
      throw TunewrightError("the fingerprinter refused the audio");
  }
  if (!c.finish(context.get())) throw TunewrightError("the fingerprinter refused the audio");
  uint32_t* raw = nullptr;
  int size = 0;
  if (!c.rawFingerprint(context.get(), &raw, &size) || size <= 0) {
    c.dealloc(raw);
    return {};
  }
  // Copied because the array is Chromaprint's allocation and must go back through its own dealloc.
  std::vector<uint32_t> out(raw, raw + size);
  c.dealloc(raw);
  return out;
}

} // namespace tunewright::Fingerprinter
