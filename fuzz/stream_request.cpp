// Requests to the local server: the method, path and Host header come from any
// program on this machine (or a web page it runs). Only the loopback names with
// the port are ever answered 200, only GET /events opens a stream, and nothing
// but the feed's and the overlay's bytes is served.
#include "FuzzCheck.h"

#include "Services/Stream/StreamRoutes.h"

using namespace tunewright;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  static const auto feed = std::make_shared<StreamFeed>();
  static const StreamRoutes routes(9455, feed, "/nonexistent");
  const std::string_view text = fuzz::asText(data, size);
  StreamRequest request;
  const size_t first = text.find('\n');
  const size_t second = first == std::string_view::npos ? first : text.find('\n', first + 1);
  request.method = std::string(text.substr(0, first));
  if (first != std::string_view::npos) request.path = std::string(text.substr(first + 1, second - first - 1));
  if (second != std::string_view::npos) request.host = std::string(text.substr(second + 1));

  const StreamResponse response = routes.handle(request);
  std::string lower = request.host;
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  const bool allowed = lower == "127.0.0.1:9455" || lower == "localhost:9455";
  if (response.status == 200) {
    FUZZ_REQUIRE(allowed, "200 only for the loopback names with the port");
    FUZZ_REQUIRE(request.method == "GET" || request.method == "HEAD", "200 only for GET and HEAD");
    FUZZ_REQUIRE(request.path == "/now-playing.json" || request.path == "/events", "only the feed (no overlay here)");
  }
  if (!allowed) FUZZ_REQUIRE(response.status == 403, "any other Host is refused");
  if (response.eventStream)
    FUZZ_REQUIRE(request.method == "GET" && request.path == "/events", "a stream for GET /events");
  return 0;
}
