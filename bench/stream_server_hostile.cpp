// The local server under a hostile neighbour: 40 connections that never send
// a request and 20 event streams that never read are held (a closed idle
// connection is opened again) while a 200 kB title changes four times a
// second. Every two seconds an overlay connects; the worst time until its
// first event and the process's largest resident size are reported.
#include "Bridge/EventSink.h"
#include "Platform/ManualMainQueue.h"
#include "Services/Stream/StreamOutputs.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace tunewright;
using Clock = std::chrono::steady_clock;

/// A loopback connection that sends `request` (maybe nothing) and reads only when asked.
class Connection {
public:
  Connection(uint16_t port, const std::string& request, int receiveBuffer = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (receiveBuffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) throw std::runtime_error("connect");
    if (!request.empty()) ::send(fd_, request.data(), request.size(), MSG_NOSIGNAL);
  }
  ~Connection() { ::close(fd_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  /// For a connection that was sent nothing: whether the server closed it.
  bool closedByServer() {
    pollfd entry{fd_, POLLIN, 0};
    if (::poll(&entry, 1, 0) <= 0) return false;
    char byte;
    return ::recv(fd_, &byte, 1, MSG_DONTWAIT) <= 0;
  }
  /// Waits at most `limit` for `part`; false if it did not come.
  bool readUntil(const std::string& part, std::chrono::milliseconds limit) {
    std::string text;
    const auto end = Clock::now() + limit;
    while (text.find(part) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      pollfd entry{fd_, POLLIN, 0};
      if (left <= 0 || ::poll(&entry, 1, static_cast<int>(left)) <= 0) return false;
      char chunk[4096];
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      text.append(chunk, static_cast<size_t>(n));
    }
    return true;
  }

private:
  int fd_ = -1;
};

double residentMegabytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024;
  return 0;
}

void BM_HostileNeighbour(benchmark::State& state) {
  const auto hold = std::chrono::seconds(state.range(0));
  ManualMainQueue queue;
  StreamOutputs::Parts parts;
  parts.serverFactory = makeStreamServerFactory();
  StreamOutputs outputs(queue, std::move(parts));
  outputs.startServer(0);
  const uint16_t port = *outputs.serverPort();
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  const std::string events = "GET /events HTTP/1.1\r\n" + host + "\r\n";
  const std::string overlay = "GET /events HTTP/1.1\r\n" + host + "Sec-Fetch-Site: same-origin\r\n\r\n";
  const std::string title(200 * 1024, 'x');

  double worstConnect = 0;
  double largestResident = 0;
  int overlays = 0;
  int missed = 0;
  int reopened = 0;
  for (auto _ : state) {
    std::vector<std::unique_ptr<Connection>> stuck;
    std::vector<std::unique_ptr<Connection>> idle;
    for (int i = 0; i < 20; ++i) stuck.push_back(std::make_unique<Connection>(port, events, 4096));
    for (int i = 0; i < 40; ++i) {
      idle.push_back(std::make_unique<Connection>(port, ""));
      std::this_thread::sleep_for(std::chrono::milliseconds(2)); // within the listen backlog
    }
    const auto start = Clock::now();
    auto nextOverlay = start + std::chrono::seconds(1);
    for (int change = 0; Clock::now() - start < hold; ++change) {
      outputs.emit(AppEvents::trackChanged,
                   R"({"song":")" + title + R"(","artist":"Artist )" + std::to_string(change) + R"("})");
      for (auto& connection : idle) {
        if (!connection->closedByServer()) continue;
        connection = std::make_unique<Connection>(port, "");
        ++reopened;
      }
      if (Clock::now() >= nextOverlay) {
        nextOverlay += std::chrono::seconds(2);
        const auto asked = Clock::now();
        Connection client(port, overlay);
        const bool answered = client.readUntil("event: tunewright:track-changed", std::chrono::seconds(5));
        ++overlays;
        if (!answered) ++missed;
        worstConnect = std::max(worstConnect, std::chrono::duration<double>(Clock::now() - asked).count());
      }
      largestResident = std::max(largestResident, residentMegabytes());
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
  }
  state.counters["overlay_worst_connect_ms"] = worstConnect * 1000;
  state.counters["overlays"] = overlays;
  state.counters["overlays_refused"] = missed;
  state.counters["idle_reopened"] = reopened;
  state.counters["largest_rss_mb"] = largestResident;
}
BENCHMARK(BM_HostileNeighbour)->Arg(60)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
