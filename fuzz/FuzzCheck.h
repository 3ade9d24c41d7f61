#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

/// A property every input must keep. A broken one is reported on stderr and
/// aborts, so libFuzzer records the input as a finding like any crash.
#define FUZZ_REQUIRE(condition, what)                                                                                  \
  do {                                                                                                                 \
    if (!(condition)) ::tunewright::fuzz::fail(__FILE__, __LINE__, #condition, what);                                  \
  } while (false)

namespace tunewright::fuzz {

[[noreturn]] inline void fail(const char* file, int line, const char* condition, std::string_view what) {
  std::fprintf(stderr, "%s:%d: property broken: %.*s (%s)\n", file, line, static_cast<int>(what.size()), what.data(),
               condition);
  std::abort();
}

/// The fuzz input as bytes of text.
inline std::string_view asText(const unsigned char* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

} // namespace tunewright::fuzz
