#pragma once

#include "Platform/BackgroundRunner.h"
#include "Platform/Cancellation.h"
#include "Platform/MainQueue.h"
#include "Platform/Task.h"

#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tunewright {

/// One HTTP exchange to make. Only http and https URLs are fetched; redirects
/// are not followed (a 3xx is returned as it is); nothing is stored between
/// exchanges (no cookies, no cache, no connection reuse). A proxy named by the
/// environment (https_proxy, ...) is used except for loopback hosts.
struct HttpRequest {
  std::string method = "GET"; ///< "GET", "POST", or any other verb
  std::string url;
  /// Sent as given, in order; a name or value with a line break is refused.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  /// Bounds connecting, and each silence of the peer (counted in whole seconds).
  std::chrono::milliseconds requestTimeout{60'000};
  /// Bounds the whole exchange; zero leaves only requestTimeout.
  std::chrono::milliseconds totalTimeout{0};
  /// A longer response body fails the exchange.
  size_t maxResponseBytes = size_t{64} << 20;
};

/// Any answer that arrived, whatever its status.
struct HttpResponse {
  long status = 0;
  std::string body;
};

/// An exchange that produced no answer. The message is libcurl's own.
class HttpError : public std::runtime_error {
public:
  enum class Kind {
    transport,  ///< no connection, TLS failure, reset, ...
    timeout,    ///< a time-out of the request passed
    tooLarge,   ///< the body passed maxResponseBytes
    badRequest, ///< the request itself cannot be sent (a header with a line break)
  };

  HttpError(Kind kind, std::string message, int curlCode = 0)
      : std::runtime_error(std::move(message)), kind_(kind), curlCode_(curlCode) {}

  Kind kind() const noexcept { return kind_; }
  int curlCode() const noexcept { return curlCode_; }
  /// The peer could not be reached or did not answer in time.
  bool isTransport() const noexcept { return kind_ == Kind::transport || kind_ == Kind::timeout; }

private:
  Kind kind_;
  int curlCode_;
};

/// HTTP over libcurl. send() runs the exchange on a background thread and
/// resumes the awaiting task on the main queue; sendBlocking() is the same
/// exchange for code already off the main thread. Both raise HttpError for an
/// exchange without an answer and CancelledError when the token is cancelled
/// (which aborts the exchange in flight at once).
class HttpClient {
public:
  /// `queue` must outlive the client; the client must outlive the tasks awaiting it.
  explicit HttpClient(MainQueue& queue) : runner_(queue) {}

  Task<HttpResponse> send(HttpRequest request, CancellationToken token = {});

  static HttpResponse sendBlocking(const HttpRequest& request, CancellationToken token = {});

private:
  BackgroundRunner runner_;
};

} // namespace tunewright
