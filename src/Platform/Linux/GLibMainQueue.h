#pragma once

#include "Platform/MainQueue.h"
#include "Platform/WorkList.h"

#include <glib.h>

namespace tunewright::linux_desktop {

/// The main queue on a GLib main context (the default one: GTK's main loop).
/// Work is kept in one list and run by one GLib source, one item per dispatch
/// at default priority, so window events interleave with queued work and the
/// ordering rules of MainQueue hold exactly. Posting is thread-safe and wakes
/// the context. Create and destroy it on the thread that runs the context;
/// work still queued at destruction is dropped unrun.
class GLibMainQueue final : public MainQueue {
public:
  /// `context` null: the default main context.
  explicit GLibMainQueue(GMainContext* context = nullptr);
  ~GLibMainQueue() override;
  GLibMainQueue(const GLibMainQueue&) = delete;
  GLibMainQueue& operator=(const GLibMainQueue&) = delete;

  void post(Work work) override;
  TimerId postAfter(Duration delay, Work work) override;
  void cancel(TimerId id) override;

private:
  struct Source;
  static gboolean prepare(GSource* source, gint* timeout);
  static gboolean check(GSource* source);
  static gboolean dispatch(GSource* source, GSourceFunc, gpointer);
  bool hasDueWork(gint* timeout) const;

  GMainContext* context_;
  WorkList work_;
  GSource* source_ = nullptr;
};

} // namespace tunewright::linux_desktop
