/*
 * Turns SIGINT and SIGTERM into one call of a function on an ordinary thread, by way of a pipe
 * whose reading end that thread waits on.
 */
#include "CommandLine/StopSignals.h"

#include <cerrno>
#include <csignal>
#include <system_error>
#include <unistd.h>

namespace tunewright::cli {
namespace {

// A signal handler gets no object, so the pipe's end has to be reachable from a global.
int writeEnd = -1;

// Only a write: nothing else is safe in a signal handler.
void onSignal(int number) {
  const auto byte = static_cast<unsigned char>(number);
  [[maybe_unused]] auto written = ::write(writeEnd, &byte, 1);
}

} // namespace

StopSignals::StopSignals(std::function<void()> onStop) {
  if (::pipe(pipe_) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  // Set before the handlers are installed, so that an early signal finds the pipe.
  writeEnd = pipe_[1];
  listener_ = std::thread([this, onStop = std::move(onStop)] {
    unsigned char byte = 0;
    // A read interrupted by a signal is tried again.
    while (::read(pipe_[0], &byte, 1) < 0 && errno == EINTR) {
    }
    // 0 is the destructor's word: no signal came.
    if (byte == 0) return;
    // Stored before the call, so onStop can already ask received().
    received_ = byte;
    onStop();
  });
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

StopSignals::~StopSignals() {
  // The handlers go first, then the thread, then the pipe both of them use. If a signal already
  // ended the thread, the zero byte stays unread and join returns.
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  const unsigned char byte = 0;
  [[maybe_unused]] auto written = ::write(pipe_[1], &byte, 1);
  listener_.join();
  writeEnd = -1;
  ::close(pipe_[0]);
  ::close(pipe_[1]);
}

} // namespace tunewright::cli
