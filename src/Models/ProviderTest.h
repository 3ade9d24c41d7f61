#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace tunewright {

/// What the settings' test of an OpenAI-compatible server found.
struct ProviderTest {
  /// The server listed its models and the model answered.
  bool ok = false;
  /// The models the server lists, in its order (for the page's model list).
  std::vector<std::string> models;
  /// What came back, as the user reads it.
  std::string message;

  bool operator==(const ProviderTest&) const = default;
};

namespace json {
inline nlohmann::ordered_json toJson(const ProviderTest& test) {
  return {{"ok", test.ok}, {"models", test.models}, {"message", test.message}};
}
} // namespace json

} // namespace tunewright
