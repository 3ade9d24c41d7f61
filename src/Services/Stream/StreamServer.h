#pragma once

#include "Services/Stream/StreamFeed.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

namespace tunewright {

struct StreamServerOptions {
  /// 0 picks a free port (tests).
  uint16_t port = 9455;
  std::chrono::milliseconds keepAlive{15'000};
  /// Connections beyond this many are answered 503 and closed.
  size_t maxConnections = 32;
  /// Where overlay.html, overlay.js and overlay.css are.
  std::filesystem::path overlayFolder;
};

/// The local server, listening on 127.0.0.1 only while the object lives.
class StreamServer {
public:
  virtual ~StreamServer() = default;
  virtual uint16_t port() const = 0;
};

/// Starts a server over `feed`; throws TunewrightError with a message for the
/// user (a port in use says so).
using StreamServerFactory =
    std::function<std::unique_ptr<StreamServer>(std::shared_ptr<StreamFeed> feed, const StreamServerOptions& options)>;

/// This build's server (one definition per backend folder); empty without one.
StreamServerFactory makeStreamServerFactory();

} // namespace tunewright
