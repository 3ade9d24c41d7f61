#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace tunewright::testing {

/// A loopback client reading GET /events on a thread of its own; it hangs
/// up at the first bytes that arrive after the object starts to go.
class SseClient {
public:
  explicit SseClient(uint16_t port, httplib::Headers headers = {}) {
    thread_ = std::thread([this, port, headers] {
      httplib::Client client("127.0.0.1", port);
      client.set_read_timeout(std::chrono::seconds(10));
      auto result = client.Get("/events", headers, [this](const char* data, size_t length) {
        std::lock_guard guard(mutex_);
        text_.append(data, length);
        changed_.notify_all();
        return !leaving_;
      });
      std::lock_guard guard(mutex_);
      status_ = result ? result->status : -1;
      done_ = true;
      changed_.notify_all();
    });
  }
  ~SseClient() {
    leaving_ = true;
    thread_.join();
  }
  SseClient(const SseClient&) = delete;
  SseClient& operator=(const SseClient&) = delete;

  /// Waits (at most `limit`) until the text received so far satisfies `done`.
  bool waitFor(const std::function<bool(const std::string&)>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return done(text_) || done_; }) && done(text_);
  }
  bool waitForText(const std::string& part) {
    return waitFor([&](const std::string& text) { return text.find(part) != std::string::npos; });
  }
  std::string text() {
    std::lock_guard guard(mutex_);
    return text_;
  }
  /// Once the exchange ended: its status (-1 without a response).
  int finalStatus() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(5), [&] { return done_; });
    return status_;
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string text_;
  bool done_ = false;
  int status_ = 0;
  std::atomic<bool> leaving_{false};
  std::thread thread_;
};

} // namespace tunewright::testing
