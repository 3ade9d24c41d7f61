/*
 * Answers the local server's requests from the feed and from three overlay files held in memory.
 * handle checks the host first, then the method, then the path, and adds the common headers to
 * whichever answer results, refusals included. The disk is read only in the constructor, so a
 * changed overlay file shows up only with a new StreamRoutes object.
 */
#include "Services/Stream/StreamRoutes.h"

#include "Models/Text.h"

#include <fstream>
#include <sstream>

namespace tunewright {
namespace {

/// A file of the overlay, at most 1 MiB; empty when missing.
std::string readSmallFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::string bytes(1 << 20, '\0');
  // Reading a file shorter than the buffer ends in a failed stream state, which is expected here:
  // gcount still tells how many bytes came. A 300-byte file leaves 300 bytes, and a file above 1
  // MiB is cut at that size.
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

StreamResponse plain(int status, std::string text) {
  StreamResponse response;
  response.status = status;
  response.contentType = "text/plain; charset=utf-8";
  response.body = std::move(text) + "\n";
  return response;
}

StreamResponse file(const std::string& bytes, const char* type) {
  // An empty file counts as missing, since readSmallFile returns the same empty text for both.
  if (bytes.empty()) return plain(404, "The overlay is not installed");
  StreamResponse response;
  response.contentType = type;
  response.body = bytes;
  return response;
}

} // namespace

// A missing overlay does not stop construction: its own routes answer 404 while the others keep
// working.
StreamRoutes::StreamRoutes(uint16_t port, std::shared_ptr<const StreamFeed> feed,
                           const std::filesystem::path& overlayFolder)
    : port_(port), feed_(std::move(feed)), overlayHtml_(readSmallFile(overlayFolder / "overlay.html")),
      overlayScript_(readSmallFile(overlayFolder / "overlay.js")),
      overlayStyle_(readSmallFile(overlayFolder / "overlay.css")) {}

// Only the bytes Tunewright found and cached for the track on air; nothing of
// the request (its query is a version for caches to tell covers apart) names a file.
StreamResponse StreamRoutes::cover() const {
  // The shared pointer keeps these bytes alive while they are copied, even if the feed changes its
  // cover meanwhile.
  const auto cover = feed_->cover();
  if (!cover) return plain(404, "No cover for the track on air");
  StreamResponse response;
  response.contentType = cover->contentType;
  response.body = cover->bytes;
  return response;
}

bool StreamRoutes::isAllowedHost(const std::string& host) const {
  const std::string port = ":" + std::to_string(port_);
  const std::string lower = text::lowercased(host);
  // The port must be part of the host: with port 8080, "LOCALHOST:8080" passes, but "localhost"
  // and "localhost:8081" do not.
  return lower == "127.0.0.1" + port || lower == "localhost" + port;
}

bool StreamRoutes::isOverlayStream(const StreamRequest& request) {
  // The comparison is exact, so a request with any other fetchSite value, or none, is not taken
  // for the overlay's stream.
  return request.method == "GET" && request.path == "/events" && request.fetchSite == "same-origin";
}

StreamResponse StreamRoutes::handle(const StreamRequest& request) const {
  StreamResponse response;
  if (!isAllowedHost(request.host)) {
    response = plain(403, "This server answers only requests for 127.0.0.1:" + std::to_string(port_) +
                              " or localhost:" + std::to_string(port_));
  } else if (request.method != "GET" && request.method != "HEAD") {
    response = plain(405, "Only GET and HEAD");
    response.headers.emplace_back("Allow", "GET, HEAD");
  } else if (request.path == "/now-playing.json") {
    response.contentType = "application/json";
    response.body = feed_->nowPlayingJson();
  } else if (request.path == "/events") {
    response.contentType = "text/event-stream";
    response.body = feed_->greeting();
    // A HEAD request gets the same type and greeting but is not marked as a stream.
    response.eventStream = request.method == "GET";
  } else if (request.path == "/cover") {
    response = cover();
  } else if (request.path == "/overlay" || request.path == "/overlay/") {
    response = file(overlayHtml_, "text/html; charset=utf-8");
    // Has to follow the assignment above, which replaces the whole response with its headers. The
    // policy therefore also goes out with the 404 of a missing overlay.
    response.headers.emplace_back("Content-Security-Policy", overlayPolicy);
  } else if (request.path == "/overlay.js") {
    response = file(overlayScript_, "text/javascript; charset=utf-8");
  } else if (request.path == "/overlay.css") {
    response = file(overlayStyle_, "text/css; charset=utf-8");
  } else {
    response = plain(404, "Not found: try /overlay, /now-playing.json, /cover or /events");
  }
  // Added after the branches for the same reason. The track and cover change under fixed paths, so
  // a stored answer would soon show an old one.
  response.headers.emplace_back("Cache-Control", "no-store");
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
  response.headers.emplace_back("Referrer-Policy", "no-referrer");
  return response;
}

} // namespace tunewright
