/*
 * A custom GSource runs queued work on a GLib main context. Posting puts work into the list and
 * wakes the context, which asks prepare and check whether something is due and has dispatch run
 * one item. Delayed work waits in the same list with a steady-clock deadline, from which the
 * poll's time-out is worked out.
 */
#include "Platform/Linux/GLibMainQueue.h"

#include <algorithm>
#include <limits>

namespace tunewright::linux_desktop {

// GLib allocates this struct by the size given to g_source_new and passes it around as a GSource,
// so base must stay the first field for the casts to hold.
struct GLibMainQueue::Source {
  GSource base;
  GLibMainQueue* queue;
};

GLibMainQueue::GLibMainQueue(GMainContext* context)
    : context_(g_main_context_ref(context ? context : g_main_context_default())) {
  static GSourceFuncs funcs{prepare, check, dispatch, nullptr, nullptr, nullptr};
  source_ = g_source_new(&funcs, sizeof(Source));
  reinterpret_cast<Source*>(source_)->queue = this;
  g_source_set_name(source_, "Tunewright main queue");
  g_source_set_priority(source_, G_PRIORITY_DEFAULT);
  g_source_attach(source_, context_);
}

GLibMainQueue::~GLibMainQueue() {
  g_source_destroy(source_);
  g_source_unref(source_);
  g_main_context_unref(context_);
}

void GLibMainQueue::post(Work work) {
  work_.post(std::move(work));
  g_main_context_wakeup(context_);
}

MainQueue::TimerId GLibMainQueue::postAfter(Duration delay, Work work) {
  const auto due = std::chrono::steady_clock::now() + std::max(delay, Duration::zero());
  TimerId id = work_.postAt(due, std::move(work));
  // The context may be asleep until a later deadline; waking it has the time-out worked out anew.
  g_main_context_wakeup(context_);
  return id;
}

void GLibMainQueue::cancel(TimerId id) { work_.cancel(id); }

bool GLibMainQueue::hasDueWork(gint* timeout) const {
  if (timeout) *timeout = -1;
  if (work_.hasReadyWork()) return true;
  auto deadline = work_.nextDeadline();
  if (!deadline) return false;
  // Rounded up: 0.4 ms left becomes a time-out of 1 ms. Rounded down it would be 0, and the work
  // would be reported as due before its deadline.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return true;
  if (timeout) *timeout = static_cast<gint>(std::min<int64_t>(left.count(), std::numeric_limits<gint>::max()));
  return false;
}

gboolean GLibMainQueue::prepare(GSource* source, gint* timeout) {
  return reinterpret_cast<Source*>(source)->queue->hasDueWork(timeout);
}

gboolean GLibMainQueue::check(GSource* source) { return reinterpret_cast<Source*>(source)->queue->hasDueWork(nullptr); }

gboolean GLibMainQueue::dispatch(GSource* source, GSourceFunc, gpointer) {
  // One item per dispatch: input and drawing get their turn between items.
  GLibMainQueue* queue = reinterpret_cast<Source*>(source)->queue;
  if (Work work = queue->work_.take(std::chrono::steady_clock::now())) work();
  return G_SOURCE_CONTINUE;
}

} // namespace tunewright::linux_desktop
