#pragma once

#include "Platform/StreamServer.h"
#include "Services/Stream/StreamFeed.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tunewright {

/// The local server's whole behaviour apart from sockets: GET (or HEAD)
/// /now-playing.json, /events, /cover (the track's cover, 404 without one)
/// and /overlay with its script and style, nothing else. Requests whose Host is not 127.0.0.1:PORT or localhost:PORT
/// are refused (a page of another site that renamed itself to this address must not read it). Every answer carries
/// no-store, nosniff and no-referrer; the overlay carries a content security policy that allows only its own files and
/// its own event stream. Thread-safe (reads only).
class StreamRoutes {
public:
  /// The overlay's files are read once, from `overlayFolder`
  /// (overlay.html, overlay.js, overlay.css).
  StreamRoutes(uint16_t port, std::shared_ptr<const StreamFeed> feed, const std::filesystem::path& overlayFolder);

  StreamResponse handle(const StreamRequest& request) const;

  bool isAllowedHost(const std::string& host) const;

  /// The overlay's own event stream: GET /events from a page of this server
  /// (a browser says "same-origin"; a page of another origin cannot claim it).
  static bool isOverlayStream(const StreamRequest& request);

  static constexpr const char* overlayPolicy =
      "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; img-src 'self'; "
      "font-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

private:
  StreamResponse cover() const;

  uint16_t port_;
  std::shared_ptr<const StreamFeed> feed_;
  std::string overlayHtml_;
  std::string overlayScript_;
  std::string overlayStyle_;
};

} // namespace tunewright
