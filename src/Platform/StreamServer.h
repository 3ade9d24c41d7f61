#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tunewright {

struct StreamServerOptions {
  /// 0 picks a free port (tests).
  uint16_t port = 9455;
  std::chrono::milliseconds keepAlive{15'000};
  /// Requests answered at once, open event streams included; a request past
  /// this many is answered 503 and its connection closed.
  size_t maxConnections = 32;
  /// Event streams of the overlay beyond maxConnections, so that streams and
  /// requests of others never shut the overlay out.
  size_t overlayReserve = 4;
  /// Connections waiting for their request head; a new one past this many
  /// closes the one that has waited longest.
  size_t maxWaiting = 32;
  /// Time for a request head (and between requests on a kept connection).
  std::chrono::milliseconds headTimeout{10'000};
  /// An event stream whose client stays more than maxQueuedBytes behind for
  /// longer than stallTimeout is dropped (at its next frame), so a client
  /// that never reads cannot grow the server.
  size_t maxQueuedBytes = 1 << 20;
  std::chrono::milliseconds stallTimeout{2'000};
  /// Connections the system holds for the server before it accepts them.
  size_t listenBacklog = 128;
  /// Where overlay.html, overlay.js and overlay.css are (for the site).
  std::filesystem::path overlayFolder;
};

/// One request as the socket layer read it.
struct StreamRequest {
  std::string method;
  std::string path; ///< without the query
  /// The Host header as sent; empty when absent. Several are joined with
  /// ", " (as HTTP joins repeated headers), which no allowed name matches.
  std::string host;
  std::string fetchSite; ///< Sec-Fetch-Site, which a browser sets and no page can change
};

/// What to answer. `eventStream`: keep the response open as text/event-stream,
/// `body` being the first frames, and send every later frame of the site.
struct StreamResponse {
  int status = 200;
  std::string contentType;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  bool eventStream = false;
};

/// A comment line that keeps idle event streams (and the proxies between) open.
inline constexpr std::string_view streamKeepAlive = ": keep-alive\n\n";

/// What the local server serves, apart from sockets: the answer to each
/// request and the frames that follow on open event streams. Thread-safe.
class StreamSite {
public:
  using Listener = std::function<void(const std::string& frame)>;

  virtual ~StreamSite() = default;
  virtual StreamResponse handle(const StreamRequest& request) const = 0;
  /// The overlay's own event stream, which may use the overlay's reserve.
  virtual bool isOverlayStream(const StreamRequest& request) const = 0;
  /// Every later frame for the open event streams; once removeListener
  /// returns, the listener is no longer running.
  virtual int addListener(Listener listener) = 0;
  virtual void removeListener(int id) = 0;
};

/// The local server, listening on 127.0.0.1 only while the object lives.
class StreamServer {
public:
  virtual ~StreamServer() = default;
  virtual uint16_t port() const = 0;
};

/// The site of a server listening on `port` (known once it is bound).
using StreamSiteForPort = std::function<std::shared_ptr<StreamSite>(uint16_t port)>;

/// Starts a server for the site; throws TunewrightError with a message for
/// the user (a port in use says so).
using SiteServerFactory =
    std::function<std::unique_ptr<StreamServer>(StreamSiteForPort site, const StreamServerOptions& options)>;

/// This platform's server (one definition per backend folder); empty without one.
SiteServerFactory makeSiteServerFactory();

} // namespace tunewright
