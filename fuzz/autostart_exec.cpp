// The autostart entry's Exec value for any program path: a path is refused
// exactly when an entry cannot hold it, and an accepted one reads back as
// the same single argument under the Exec key's rules (string escapes, then
// quoting, then field codes), so no path can add an argument or a field code.
#include "FuzzCheck.h"

#include "Models/Text.h"
#include "Models/TunewrightError.h"
#include "Platform/Linux/AutostartEntry.h"

#include <optional>
#include <string>

using namespace tunewright;

namespace {

constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";

bool holdable(std::string_view path) {
  if (path.empty() || path.front() != '/' || !text::isValidUtf8(path)) return false;
  for (unsigned char c : path)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

/// The one argument an Exec value says, read as a desktop reads it; nothing when it is not one plain argument.
std::optional<std::string> readBack(std::string_view value) {
  std::string unescaped;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\') {
      unescaped += value[i];
      continue;
    }
    if (++i == value.size()) return std::nullopt;
    const char next = value[i];
    if (next == '\\')
      unescaped += '\\';
    else if (next == 's')
      unescaped += ' ';
    else
      return std::nullopt; // \n, \t and \r would be line breaks and tabs: never written
  }
  std::string argument;
  if (!unescaped.empty() && unescaped.front() == '"') {
    if (unescaped.size() < 2 || unescaped.back() != '"') return std::nullopt;
    const std::string_view inside = std::string_view(unescaped).substr(1, unescaped.size() - 2);
    for (size_t i = 0; i < inside.size(); ++i) {
      const char c = inside[i];
      if (c == '"' || c == '`' || c == '$') return std::nullopt; // must be escaped inside quotes
      if (c == '\\') {
        if (++i == inside.size()) return std::nullopt;
        if (std::string_view("\"`$\\").find(inside[i]) == std::string_view::npos) return std::nullopt;
        argument += inside[i];
        continue;
      }
      argument += c;
    }
  } else {
    if (unescaped.find_first_of(reserved) != std::string::npos) return std::nullopt;
    argument = unescaped;
  }
  std::string path;
  for (size_t i = 0; i < argument.size(); ++i) {
    if (argument[i] != '%') {
      path += argument[i];
      continue;
    }
    if (++i == argument.size() || argument[i] != '%') return std::nullopt; // a field code
    path += '%';
  }
  return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  const std::string path(fuzz::asText(data, size));
  if (path.find('\0') != std::string::npos) return 0; // no file name holds one
  std::string value;
  try {
    value = linux_desktop::AutostartEntry::execValue(path);
  } catch (const TunewrightError&) {
    FUZZ_REQUIRE(!path.empty() && !holdable(path), "only a path an entry cannot hold is refused");
    return 0;
  }
  if (path.empty()) {
    FUZZ_REQUIRE(value == "tunewright", "no path is the program on the PATH");
    return 0;
  }
  FUZZ_REQUIRE(holdable(path), "a path an entry cannot hold is refused");
  FUZZ_REQUIRE(readBack(value) == path, "the value reads back as the path, one argument");
  FUZZ_REQUIRE(linux_desktop::AutostartEntry::text(path).find("\nExec=" + value + "\n") != std::string::npos,
               "the entry holds the value on one line");
  return 0;
}
