#pragma once

#include <httplib.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tunewright::testing {

/// A cpp-httplib server on 127.0.0.1 at a port of its own, serving on its own
/// thread from start() until the object goes, that keeps a copy of every
/// request it received. Add handlers before start().
class LoopbackHttpServer {
public:
  struct Received {
    std::string method;
    std::string path;
    httplib::Headers headers; ///< names compare without case
    std::string body;

    std::string header(const std::string& name) const;
    size_t headerCount(const std::string& name) const;
  };
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  LoopbackHttpServer();
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  /// Answers `method` `path` with a fixed status and body.
  void answer(const std::string& method, const std::string& path, int status, std::string body,
              std::string contentType = "application/json");
  /// Answers `method` `path` through `handler`.
  void handle(const std::string& method, const std::string& path, Handler handler);
  void start();

  int port() const { return port_; }
  /// "http://127.0.0.1:PORT" followed by `path`.
  std::string url(const std::string& path = "") const;
  std::vector<Received> received() const;

  /// For handlers that must hold an exchange open: blocks the calling handler
  /// until release() (or the end of the server), after telling waitForHeld().
  void holdUntilReleased();
  /// Waits until a handler is held; false after `limit`.
  bool waitForHeld(std::chrono::milliseconds limit = std::chrono::seconds(10));
  void release();

private:
  void record(const httplib::Request& request);

  httplib::Server server_;
  std::thread thread_;
  int port_ = -1;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Received> received_;
  int held_ = 0;
  bool released_ = false;
};

/// A loopback TCP port that accepts connections into its backlog and never
/// answers: exchanges with it end only by time-out or cancellation.
class SilentPort {
public:
  SilentPort();
  ~SilentPort();
  SilentPort(const SilentPort&) = delete;
  SilentPort& operator=(const SilentPort&) = delete;
  int port() const { return port_; }
  std::string url(const std::string& path = "") const;

private:
  int socket_ = -1;
  int port_ = -1;
};

/// A loopback port held by a socket that does not listen: connections to it are refused.
class RefusingPort {
public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  int port() const { return port_; }
  std::string url(const std::string& path = "") const;

private:
  int socket_ = -1;
  int port_ = -1;
};

/// A loopback port that takes exactly one HTTP request, keeps its bytes as they
/// came (header values are not trimmed, unlike a real server's view), and
/// answers with a fixed response.
class RawHttpCapture {
public:
  explicit RawHttpCapture(std::string response);
  ~RawHttpCapture();
  RawHttpCapture(const RawHttpCapture&) = delete;
  RawHttpCapture& operator=(const RawHttpCapture&) = delete;
  std::string url(const std::string& path = "") const;
  /// The request's bytes; waits for the exchange to end.
  std::string request();

private:
  int socket_ = -1;
  int port_ = -1;
  std::string response_;
  std::string request_;
  std::thread thread_;
};

/// A loopback port that was free a moment ago.
uint16_t freeLoopbackPort();

} // namespace tunewright::testing
