/*
 * Moves the listed secrets out of the environment into a process-wide map and answers later
 * lookups from either place. The map has no lock, so it must be filled before other threads read
 * it.
 */
#include "Platform/SecretEnvironment.h"

#include <algorithm>
#include <cstdlib>
#include <map>

namespace tunewright::SecretEnvironment {
namespace {

/// Written only by `withhold`, before any other thread exists; read-only after.
std::map<std::string, std::string, std::less<>>& withheld() {
  static std::map<std::string, std::string, std::less<>> values;
  return values;
}

} // namespace

bool isSecretEntry(std::string_view entry) {
  return std::any_of(names.begin(), names.end(), [&](std::string_view name) {
    // The '=' must follow the name directly: OPENAI_API_KEY_OLD=x does not match. The size test
    // keeps the index within the entry.
    return entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=';
  });
}

void withhold() {
  for (std::string_view name : names) {
    const std::string key(name);
    if (const char* value = std::getenv(key.c_str())) {
      // The value is copied before unsetenv, which may invalidate the pointer.
      if (*value) withheld()[key] = value;
      ::unsetenv(key.c_str());
    }
  }
}

std::string variable(std::string_view name) {
  const std::string key(name);
  if (const char* value = std::getenv(key.c_str()); value && *value) return value;
  const auto found = withheld().find(name);
  return found == withheld().end() ? std::string() : found->second;
}

} // namespace tunewright::SecretEnvironment
