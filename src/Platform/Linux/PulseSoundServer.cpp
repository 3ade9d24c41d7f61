/*
 * Tests for a sound server by connecting a short-lived client and turning its main loop by hand on
 * the calling thread. Each round checks the connection's state, the cancel token and the deadline
 * before it waits again, and everything created is released before returning.
 */
#include "Platform/Linux/PulseSoundServer.h"

#include <pulse/context.h>
#include <pulse/mainloop.h>

#include <algorithm>

namespace tunewright::linux_desktop {

bool PulseSoundServer::answers(std::chrono::milliseconds limit, CancellationToken stop) const {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + limit;
  pa_mainloop* loop = pa_mainloop_new();
  if (!loop) return false;
  bool ready = false;
  {
    // A cancel breaks the wait at once: the loop's own wakeup is safe from any thread.
    CancellationCallback wake(stop, [loop] { pa_mainloop_wakeup(loop); });
    if (pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "Tunewright")) {
      if (pa_context_connect(context, address_.empty() ? nullptr : address_.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) >=
          0) {
        for (;;) {
          const pa_context_state_t state = pa_context_get_state(context);
          if (state == PA_CONTEXT_READY) {
            ready = true;
            break;
          }
          // A failed or ended connection can no longer become ready, so waiting on would only use
          // up the time.
          if (!PA_CONTEXT_IS_GOOD(state) || stop.isCancelled()) break;
          // Taken anew each round. The wait below is capped at 1,000,000 microseconds, which fits
          // an int however long the limit is.
          const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
          if (left <= 0) break;
          // One wait at most until the deadline, then whatever arrived is handled.
          if (pa_mainloop_prepare(loop, static_cast<int>(std::min<long long>(left, 1'000'000))) < 0 ||
              pa_mainloop_poll(loop) < 0 || pa_mainloop_dispatch(loop) < 0)
            break;
        }
        pa_context_disconnect(context);
      }
      pa_context_unref(context);
    }
  }
  // The inner block has ended by now, so wake, which holds the loop's pointer, is gone before the
  // loop is freed.
  pa_mainloop_free(loop);
  return ready;
}

} // namespace tunewright::linux_desktop
