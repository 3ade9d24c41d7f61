// The local server: how long an event takes from the watcher's emit (the
// stream outputs, as the controller calls them) to a Server-Sent Events client
// on loopback, what 32 idle event streams cost the process in CPU time, and
// how long requests take when 40 clients ask at once, each on a new
// connection, with GLib's listen backlog (10) and with the server's (128).
#include "Bridge/EventSink.h"
#include "Platform/Linux/SoupStreamServer.h"
#include "Platform/ManualMainQueue.h"
#include "Services/Stream/StreamOutputs.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <netinet/in.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace tunewright;

/// A plain socket that asked for GET /events.
class RawEventStream {
public:
  // Blocks until the server has sent its first event, so a constructed object is a stream already
  // being served. Throws if connecting or sending fails, or if the stream ends early.
  explicit RawEventStream(uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) throw std::runtime_error("connect");
    const std::string request = "GET /events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    if (::send(fd_, request.data(), request.size(), 0) != static_cast<ssize_t>(request.size()))
      throw std::runtime_error("send");
    // Without this wait, an event emitted right after construction could race the subscription,
    // and its time would include the connection setup.
    readUntil("tunewright:track-stopped");
  }
  ~RawEventStream() { ::close(fd_); }
  RawEventStream(const RawEventStream&) = delete;
  RawEventStream& operator=(const RawEventStream&) = delete;

  // Searches everything received so far, so a part split across two reads is still found. It has
  // no time limit: if the text never comes and the stream stays open, it blocks.
  void readUntil(const std::string& part) {
    while (buffer_.find(part) == std::string::npos) {
      char chunk[4096];
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) throw std::runtime_error("the stream ended");
      buffer_.append(chunk, static_cast<size_t>(n));
    }
    // Drops the text through the match, so a later call can't match it again; bytes behind it stay
    // for that call.
    buffer_.erase(0, buffer_.find(part) + part.size());
  }

private:
  int fd_ = -1;
  // Received bytes that no call has matched yet.
  std::string buffer_;
};

StreamOutputs::Parts serverParts(std::chrono::milliseconds keepAlive) {
  StreamOutputs::Parts parts;
  parts.serverFactory = makeStreamServerFactory();
  parts.keepAlive = keepAlive;
  return parts;
}

void BM_EventToEventStreamClient(benchmark::State& state) {
  ManualMainQueue queue;
  StreamOutputs outputs(queue, serverParts(std::chrono::milliseconds(15'000)));
  // Port 0 lets the system pick a free port; the clients read the real one back through
  // serverPort().
  outputs.startServer(0);
  RawEventStream client(*outputs.serverPort());
  int sequence = 0;
  double worst = 0;
  for (auto _ : state) {
    const std::string song = "\"Track " + std::to_string(++sequence) + "\""; // quoted: 1 never matches 10
    const auto start = std::chrono::steady_clock::now();
    // Nothing runs `queue` in this loop, so the event has to reach the socket without it, or the
    // read below would never return.
    outputs.emit(AppEvents::trackChanged, "{\"song\":" + song + "}");
    client.readUntil(song);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    worst = std::max(worst, seconds);
    state.SetIterationTime(seconds);
  }
  state.counters["worst_ms"] = worst * 1000;
}
BENCHMARK(BM_EventToEventStreamClient)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

/// Process CPU time over a wall-clock window with 32 event streams open and
/// nothing happening but the keep-alives (the interval is the argument, in ms).
void BM_IdleEventStreams(benchmark::State& state) {
  const auto keepAlive = std::chrono::milliseconds(state.range(0));
  ManualMainQueue queue;
  StreamOutputs outputs(queue, serverParts(keepAlive));
  outputs.startServer(0);
  std::vector<std::unique_ptr<RawEventStream>> clients;
  // Each constructor waits for its first event, so all 32 streams are established before the
  // window starts. None is read afterwards, so no client work is counted.
  for (int i = 0; i < 32; ++i) clients.push_back(std::make_unique<RawEventStream>(*outputs.serverPort()));
  // Long enough for at least one keep-alive interval: 15000 ms gives a window of 16000 ms, while
  // 1000 ms gives the minimum of 3000 ms.
  const auto window = std::max(std::chrono::milliseconds(3000), keepAlive + std::chrono::milliseconds(1000));
  double share = 0;
  for (auto _ : state) {
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(window);
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    // User plus system time in seconds. RUSAGE_SELF covers all threads of the process, so work on
    // a server thread is counted too.
    auto cpu = [](const rusage& r) {
      return r.ru_utime.tv_sec + r.ru_stime.tv_sec + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
    };
    // Measured rather than taken from `window`, because a sleep may last longer than asked.
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // 0.03 s of CPU time over 3 s of wall time gives 1; several busy threads could exceed 100.
    share = (cpu(after) - cpu(before)) / wall * 100;
  }
  state.counters["cpu_percent_of_a_core"] = share;
}
BENCHMARK(BM_IdleEventStreams)->Arg(15'000)->Arg(1'000)->Iterations(1)->Unit(benchmark::kMillisecond);

// One request on a connection of its own, read to the server's close; its seconds, or -1.
double askOnce(uint16_t port) {
  const auto start = std::chrono::steady_clock::now();
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool answered = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const std::string request =
        "GET /now-playing.json HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char chunk[4096];
    // Ends when recv returns 0 or an error, so the time runs to the end of the connection, not
    // just to the last byte of the body.
    for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;) answer.append(chunk, static_cast<size_t>(n));
    // True only if the answer starts with this status; any other status counts as a failure.
    answered = answer.rfind("HTTP/1.1 200", 0) == 0;
  }
  ::close(fd);
  return answered ? std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() : -1;
}

void BM_FortyClientsAtOnce(benchmark::State& state) {
  StreamServerOptions options;
  options.port = 0;
  // Fewer than the 40 clients, so the load can reach this limit as well as the backlog.
  options.maxConnections = 32;
  options.listenBacklog = static_cast<size_t>(state.range(0));
  linux_desktop::SoupStreamServer server(feedSite(std::make_shared<StreamFeed>(), options.overlayFolder), options);
  constexpr int clients = 40, requests = 50;
  std::vector<double> latencies;
  int failed = 0;
  for (auto _ : state) {
    // One vector per thread, sized before the threads start, so they can append without a lock;
    // only the failure count is shared and therefore atomic.
    std::vector<std::vector<double>> each(clients);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
      // `c` is copied because the loop changes it while threads run; the references stay valid
      // because the threads are joined within this iteration.
      threads.emplace_back([&, c] {
        // A client sends its requests one after another, so at most 40 are under way at once and
        // an iteration makes 2000.
        for (int r = 0; r < requests; ++r) {
          const double seconds = askOnce(server.port());
          if (seconds < 0)
            ++failures;
          else
            each[static_cast<size_t>(c)].push_back(seconds);
        }
      });
    }
    for (auto& thread : threads) thread.join();
    for (auto& one : each) latencies.insert(latencies.end(), one.begin(), one.end());
    failed += failures;
  }
  std::sort(latencies.begin(), latencies.end());
  // With no samples, size() - 1 would wrap around and back() would have no element.
  if (latencies.empty()) return;
  // Rounds the index down: with 6000 sorted samples, 0.5 picks index 2999 and 0.99 picks 5939.
  // Failed requests are not among the samples.
  auto at = [&](double share) {
    return latencies[static_cast<size_t>(share * static_cast<double>(latencies.size() - 1))] * 1000;
  };
  state.counters["median_ms"] = at(0.5);
  state.counters["p99_ms"] = at(0.99);
  state.counters["worst_ms"] = latencies.back() * 1000;
  state.counters["not_answered_200"] = failed;
}
BENCHMARK(BM_FortyClientsAtOnce)->Arg(10)->Arg(128)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
