#include "support/LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace tunewright::testing {
namespace {

// Binds a TCP socket to 127.0.0.1 at a free port; returns the socket and its port.
std::pair<int, int> bindLoopback() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    throw std::runtime_error("bind failed");
  }
  // bind() leaves port 0 in the address; the port the kernel chose has to be read back.
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return {fd, ntohs(address.sin_port)};
}

std::string loopbackUrl(int port, const std::string& path) { return "http://127.0.0.1:" + std::to_string(port) + path; }

} // namespace

// Closes the socket again, so nothing reserves the number: another process can take it before the
// caller does.
uint16_t freeLoopbackPort() {
  const auto [fd, port] = bindLoopback();
  ::close(fd);
  return static_cast<uint16_t>(port);
}

std::string LoopbackHttpServer::Received::header(const std::string& name) const {
  // An absent header and an empty one both give ""; headerCount() tells them apart and shows
  // repeated headers.
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

size_t LoopbackHttpServer::Received::headerCount(const std::string& name) const { return headers.count(name); }

LoopbackHttpServer::LoopbackHttpServer() {
  // One request per connection, so no idle keep-alive connection holds a worker.
  server_.set_keep_alive_max_count(1);
  server_.set_payload_max_length(size_t{256} << 20);
}

LoopbackHttpServer::~LoopbackHttpServer() {
  // Comes first: a handler still blocked in holdUntilReleased() would keep the join below waiting
  // forever.
  release();
  // Without start() there is no thread to end. Otherwise wait for the serving loop, since a stop()
  // issued before it runs has no effect and join() would hang.
  if (!thread_.joinable()) return;
  while (!server_.is_running()) std::this_thread::yield();
  server_.stop();
  thread_.join();
}

void LoopbackHttpServer::record(const httplib::Request& request) {
  std::lock_guard lock(mutex_);
  received_.push_back({request.method, request.path, request.headers, request.body});
}

void LoopbackHttpServer::answer(const std::string& method, const std::string& path, int status, std::string body,
                                std::string contentType) {
  handle(method, path,
         [status, body = std::move(body), contentType = std::move(contentType)](const httplib::Request&,
                                                                                httplib::Response& response) {
           response.status = status;
           response.set_content(body, contentType.c_str());
         });
}

void LoopbackHttpServer::handle(const std::string& method, const std::string& path, Handler handler) {
  auto recorded = [this, handler = std::move(handler)](const httplib::Request& request, httplib::Response& response) {
    // Recorded before the handler runs, so a test can see a request whose handler is still held.
    record(request);
    handler(request, response);
  };
  if (method == "GET")
    server_.Get(path, recorded);
  else if (method == "POST")
    server_.Post(path, recorded);
  else if (method == "PUT")
    server_.Put(path, recorded);
  else
    throw std::invalid_argument("unsupported method " + method);
}

void LoopbackHttpServer::start() {
  // Binding happens on the caller's thread, so port_ and url() are valid once start() returns.
  port_ = server_.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("could not bind a loopback port");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
}

std::string LoopbackHttpServer::url(const std::string& path) const { return loopbackUrl(port_, path); }

std::vector<LoopbackHttpServer::Received> LoopbackHttpServer::received() const {
  // Returns a copy made under the lock, so the caller can walk it while requests still arrive.
  std::lock_guard lock(mutex_);
  return received_;
}

void LoopbackHttpServer::holdUntilReleased() {
  std::unique_lock lock(mutex_);
  // held_ is not counted down again: waitForHeld() stays true after the first held handler.
  ++held_;
  changed_.notify_all();
  changed_.wait(lock, [this] { return released_; });
}

bool LoopbackHttpServer::waitForHeld(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [this] { return held_ > 0; });
}

void LoopbackHttpServer::release() {
  std::lock_guard lock(mutex_);
  // Stays set, so handlers that call holdUntilReleased() later pass straight through.
  released_ = true;
  changed_.notify_all();
}

SilentPort::SilentPort() {
  std::tie(socket_, port_) = bindLoopback();
  // The kernel completes handshakes for the backlog by itself, so clients connect although nothing
  // calls accept().
  if (::listen(socket_, 16) != 0) throw std::runtime_error("listen failed");
}

SilentPort::~SilentPort() { ::close(socket_); }

std::string SilentPort::url(const std::string& path) const { return loopbackUrl(port_, path); }

// Without listen() connects are refused, while the bound socket keeps the port from being taken by
// others.
RefusingPort::RefusingPort() { std::tie(socket_, port_) = bindLoopback(); }

RefusingPort::~RefusingPort() { ::close(socket_); }

std::string RefusingPort::url(const std::string& path) const { return loopbackUrl(port_, path); }

RawHttpCapture::RawHttpCapture(std::string response) : response_(std::move(response)) {
  std::tie(socket_, port_) = bindLoopback();
  if (::listen(socket_, 1) != 0) throw std::runtime_error("listen failed");
  thread_ = std::thread([this] {
    int connection = ::accept(socket_, nullptr, nullptr);
    if (connection < 0) return;
    std::string bytes;
    char buffer[4096];
    auto complete = [&] {
      auto end = bytes.find("\r\n\r\n");
      if (end == std::string::npos) return false;
      auto length = bytes.find("Content-Length: ");
      // Reads the digits after the 16 characters of "Content-Length: "; a match beyond the header
      // end belongs to the body and counts as no length. With the blank line found at 100 and a
      // length of 5, the request is complete at 100 + 4 + 5 = 109 bytes.
      size_t body = length == std::string::npos || length > end ? 0 : std::stoul(bytes.substr(length + 16));
      return bytes.size() >= end + 4 + body;
    };
    while (!complete()) {
      ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
      // A client that closes early still has its partial bytes kept.
      if (got <= 0) break;
      bytes.append(buffer, static_cast<size_t>(got));
    }
    request_ = bytes;
    ::send(connection, response_.data(), response_.size(), MSG_NOSIGNAL);
    ::close(connection);
  });
}

// The shutdown wakes a thread still blocked in accept(), so the join can finish; the socket is
// closed after that, when the thread no longer uses it.
RawHttpCapture::~RawHttpCapture() {
  ::shutdown(socket_, SHUT_RDWR);
  if (thread_.joinable()) thread_.join();
  ::close(socket_);
}

std::string RawHttpCapture::url(const std::string& path) const { return loopbackUrl(port_, path); }

std::string RawHttpCapture::request() {
  // The join makes request_ readable without a lock. It waits without limit if no client connects;
  // later calls return the same bytes.
  if (thread_.joinable()) thread_.join();
  return request_;
}

} // namespace tunewright::testing
