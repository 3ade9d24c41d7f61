/*
 * Builds the script texts that settle the page's requests or raise events: ids, messages and event
 * names go in as quoted strings, while values and payloads go in as JSON text.
 */
#include "Bridge/BridgeScripts.h"

#include "Models/Json.h"

namespace tunewright::bridgeScript {

std::string quoted(std::string_view text) { return scriptSafe(json::write(json::Value(std::string(text)))); }

std::string scriptSafe(std::string_view json) {
  // JSON allows U+2028 and U+2029 raw inside strings; older script engines end a line there.
  std::string out;
  out.reserve(json.size());
  for (size_t i = 0; i < json.size(); ++i) {
    // In UTF-8 the separators are the bytes E2 80 A8 and E2 80 A9; the bound keeps a sequence cut
    // off at the end from being read past.
    bool separator = i + 2 < json.size() && json[i] == '\xE2' && json[i + 1] == '\x80' &&
                     (json[i + 2] == '\xA8' || json[i + 2] == '\xA9');
    if (!separator) {
      out += json[i];
      continue;
    }
    out += json[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
    // With the loop's own step this passes all three bytes.
    i += 2;
  }
  return out;
}

std::string resolve(std::string_view id, std::string_view valueJson) {
  return "window.__tunewrightResolve(" + quoted(id) + ", " + scriptSafe(valueJson) + ");";
}

std::string resolveNull(std::string_view id) { return "window.__tunewrightResolve(" + quoted(id) + ", null);"; }

std::string reject(std::string_view id, std::string_view message) {
  return "window.__tunewrightReject(" + quoted(id) + ", " + quoted(message) + ");";
}

std::string emit(std::string_view event, const std::optional<std::string>& payloadJson) {
  return "window.__tunewrightEmit(" + quoted(event) + ", " + (payloadJson ? scriptSafe(*payloadJson) : "null") + ");";
}

} // namespace tunewright::bridgeScript
