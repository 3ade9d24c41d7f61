#include "Platform/SecretEnvironment.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <unistd.h>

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
  // The block the process was started with stays readable (/proc/PID/environ)
  // whatever unsetenv does: each secret's value is wiped in it too. The first
  // of repeated entries is the one getenv reads.
  for (char** entry = environ; entry && *entry; ++entry) {
    if (!isSecretEntry(*entry)) continue;
    char* value = std::strchr(*entry, '=') + 1;
    const std::string name(*entry, static_cast<size_t>(value - 1 - *entry));
    if (*value && !withheld().count(name)) withheld()[name] = value;
    std::memset(value, 0, std::strlen(value));
  }
  for (std::string_view name : names) ::unsetenv(std::string(name).c_str());
}

std::string variable(std::string_view name) {
  const std::string key(name);
  if (const char* value = std::getenv(key.c_str()); value && *value) return value;
  const auto found = withheld().find(name);
  return found == withheld().end() ? std::string() : found->second;
}

} // namespace tunewright::SecretEnvironment
