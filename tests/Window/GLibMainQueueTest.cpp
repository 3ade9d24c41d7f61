/*
 * Checks that a task queue built on a GLib context runs work on the loop, in order, and drops what
 * is left when it is destroyed. Each test gets a fresh context and turns its loop by hand from the
 * test thread, so posted callbacks run during iterateUntil or drainReady and can write to the
 * test's locals. Delayed, cancelled and cross-thread posts go through the same loop.
 */
#include "Platform/Linux/GLibMainQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace tunewright::linux_desktop {
namespace {

/// A private GLib context driven by the test thread, as GTK drives the default one.
class GLibMainQueueTest : public ::testing::Test {
protected:
  GLibMainQueueTest() : context_(g_main_context_new()) { g_main_context_push_thread_default(context_); }
  ~GLibMainQueueTest() override {
    // The queue was built on this context, so it is destroyed before the context is released. Left
    // to member destruction, it would go after this body, when the reference is already given up.
    queue_.reset();
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  /// Iterates the real loop (blocking between events) until `done` or a generous bound.
  bool iterateUntil(const std::function<bool()>& done) {
    const auto giveUp = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > giveUp) return false;
      g_main_context_iteration(context_, TRUE);
    }
    return true;
  }
  void drainReady() {
    while (g_main_context_iteration(context_, FALSE)) {
    }
  }

  GMainContext* context_;
  // Must stay declared after context_, because members are initialised in declaration order and
  // this initializer reads it.
  std::unique_ptr<GLibMainQueue> queue_ = std::make_unique<GLibMainQueue>(context_);
};

TEST_F(GLibMainQueueTest, RunsPostsInOrderOnTheLoopAndNeverInsideThePostingCall) {
  std::vector<std::string> ran;
  queue_->post([&] {
    ran.push_back("first");
    queue_->post([&] { ran.push_back("posted by first"); });
  });
  queue_->post([&] { ran.push_back("second"); });
  EXPECT_TRUE(ran.empty());
  // "second" was already queued when "first" ran and posted its own callback, so the nested one
  // comes last.
  ASSERT_TRUE(iterateUntil([&] { return ran.size() == 3; }));
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "posted by first"}));
}

TEST_F(GLibMainQueueTest, DelayedWorkRunsByDeadlineThenPostingOrderAndCancelledWorkNever) {
  std::vector<std::string> ran;
  auto note = [&](std::string name) { return [&ran, name] { ran.push_back(name); }; };
  queue_->postAfter(60ms, note("late"));
  queue_->postAfter(20ms, note("early A"));
  const auto dropped = queue_->postAfter(20ms, note("cancelled"));
  queue_->postAfter(20ms, note("early B"));
  queue_->postAfter(-5ms, note("negative"));
  queue_->cancel(dropped);
  queue_->cancel(987654); // unknown ids are ignored

  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(iterateUntil([&] { return ran.size() == 4; }));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 60ms);
  EXPECT_EQ(ran, (std::vector<std::string>{"negative", "early A", "early B", "late"}));
  // The cancelled callback's 20 ms deadline passed long before "late" ran at 60 ms, so one more
  // drain would expose it as a fifth entry.
  drainReady();
  EXPECT_EQ(ran.size(), 4u);
}

TEST_F(GLibMainQueueTest, PostsFromOtherThreadsWakeTheBlockedLoopAndRunOnIt) {
  const auto loopThread = std::this_thread::get_id();
  std::atomic<int> ranOnLoop{0};
  std::vector<std::thread> posters;
  for (int i = 0; i < 4; ++i)
    posters.emplace_back([&] {
      std::this_thread::sleep_for(10ms); // the loop is already waiting with nothing to do
      for (int n = 0; n < 25; ++n)
        queue_->post([&] {
          // The sum 4 threads x 25 posts = 100 is reached only if every callback runs on the loop
          // thread.
          if (std::this_thread::get_id() == loopThread) ++ranOnLoop;
        });
    });
  const bool done = iterateUntil([&] { return ranOnLoop == 100; });
  // Joined before any check, because destroying a joinable std::thread ends the process.
  for (auto& poster : posters) poster.join();
  EXPECT_TRUE(done);
}

TEST_F(GLibMainQueueTest, WorkLeftAtDestructionIsDroppedAndTheLoopStaysUsable) {
  bool ran = false;
  queue_->post([&] { ran = true; });
  queue_->postAfter(1ms, [&] { ran = true; });
  queue_.reset();
  // Sleeps past the 1 ms delay, so a timer that outlived the queue would be due in the drain.
  std::this_thread::sleep_for(2ms);
  drainReady();
  EXPECT_FALSE(ran);
}

} // namespace
} // namespace tunewright::linux_desktop
