#pragma once

#include <optional>
#include <string>
#include <string_view>

/// The JavaScript texts the native side evaluates in the page. Every JSON text
/// placed into them also has U+2028 and U+2029 written as escapes, so a value
/// stays one valid script whatever it holds.
namespace tunewright::bridgeScript {

/// `text` as a JSON string literal (invalid UTF-8 becomes U+FFFD).
std::string quoted(std::string_view text);

/// A JSON text with the two line separators escaped; everything else unchanged.
std::string scriptSafe(std::string_view json);

/// window.__tunewrightResolve(<id>, <valueJson>);
std::string resolve(std::string_view id, std::string_view valueJson);
/// window.__tunewrightResolve(<id>, null);
std::string resolveNull(std::string_view id);
/// window.__tunewrightReject(<id>, <message>);
std::string reject(std::string_view id, std::string_view message);
/// window.__tunewrightEmit(<event>, <payloadJson or null>);
std::string emit(std::string_view event, const std::optional<std::string>& payloadJson);

} // namespace tunewright::bridgeScript
