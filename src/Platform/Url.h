#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tunewright {

/// The parts of an absolute URL that decide where a request goes.
struct UrlParts {
  std::string scheme; ///< lower-case, e.g. "https"
  std::string host;   ///< as libcurl normalises it; an IPv6 address keeps its brackets
};

/// Parses an absolute URL with libcurl's parser; nothing when it does not parse,
/// has no host, or uses a scheme this libcurl does not know.
std::optional<UrlParts> parseUrl(std::string_view url);

/// Whether `host` names this machine's loopback interface: an IPv4 address in
/// 127.0.0.0/8, the IPv6 address ::1 (bracketed or not), or "localhost" in any case.
bool isLoopbackHost(std::string_view host);

} // namespace tunewright
