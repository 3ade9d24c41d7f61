/*
 * Checks the ordering, timer and threading rules of the two main queues. The manual queue runs
 * work only when a test drives it, and its clock moves by advance, so timer tests give exact times
 * without sleeping. The run-loop queue uses real delays and blocks in run until some callback or
 * thread calls stop.
 */
#include "Platform/ManualMainQueue.h"
#include "Platform/RunLoopMainQueue.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace tunewright {
namespace {

TEST(ManualMainQueue, RunsPostsInOrderAndNeverInsideTheCallThatPosts) {
  ManualMainQueue queue;
  std::vector<std::string> ran;
  queue.post([&] {
    ran.push_back("first");
    // This goes to the back of the queue, behind "second", which was posted before the queue began
    // to run.
    queue.post([&] { ran.push_back("posted by first"); });
  });
  queue.post([&] { ran.push_back("second"); });
  EXPECT_TRUE(ran.empty());
  // The count includes work posted while running: two posts from the test and one from inside the
  // first.
  EXPECT_EQ(queue.runUntilIdle(), 3u);
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "posted by first"}));
}

TEST(ManualMainQueue, FiresTimersAtTheirOwnDeadlinesInOrder) {
  ManualMainQueue queue;
  const auto start = queue.now();
  std::vector<std::pair<std::string, std::chrono::milliseconds>> fired;
  auto note = [&](std::string name) {
    // The name is captured by copy because it is a parameter of the outer lambda and is gone by
    // the time the timer fires.
    return [&, name] {
      fired.emplace_back(name, std::chrono::duration_cast<std::chrono::milliseconds>(queue.now() - start));
    };
  };
  queue.postAfter(300ms, note("late"));
  queue.postAfter(100ms, note("early A"));
  queue.postAfter(100ms, note("early B"));
  queue.postAfter(-5ms, note("negative"));

  // A negative delay is treated as zero, so that timer is due at once, while the 100 ms timers are
  // still 1 ms away.
  queue.advance(99ms);
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(fired[0].first, "negative");
  queue.advance(1000ms);
  using Fired = std::vector<std::pair<std::string, std::chrono::milliseconds>>;
  // Each callback sees the clock at its own deadline, not at the end of the advance: "late" reads
  // 300 ms although the clock ends at 1099 ms. Equal deadlines keep their posting order.
  EXPECT_EQ(fired, (Fired{{"negative", 0ms}, {"early A", 100ms}, {"early B", 100ms}, {"late", 300ms}}));
  EXPECT_EQ(queue.now() - start, 1099ms);
  EXPECT_EQ(queue.pendingTimers(), 0u);
}

TEST(ManualMainQueue, TimersPostedByTimersRunWithinTheSameAdvance) {
  ManualMainQueue queue;
  int ticks = 0;
  std::function<void()> tick = [&] {
    ++ticks;
    queue.postAfter(1500ms, tick);
  };
  queue.postAfter(1500ms, tick);
  // Ticks fall at 1500, 3000, 4500 and 6000 ms, and a deadline equal to the end of the advance
  // still fires. The next is due at 7500 ms, which is 1499 + 1 ms later.
  queue.advance(6000ms);
  EXPECT_EQ(ticks, 4);
  queue.advance(1499ms);
  EXPECT_EQ(ticks, 4);
  queue.advance(1ms);
  EXPECT_EQ(ticks, 5);
}

TEST(ManualMainQueue, CancelDropsOnlyTheNamedTimerAndIgnoresStaleIds) {
  ManualMainQueue queue;
  std::vector<int> ran;
  auto first = queue.postAfter(10ms, [&] { ran.push_back(1); });
  auto second = queue.postAfter(10ms, [&] { ran.push_back(2); });
  queue.cancel(first);
  queue.cancel(0);
  queue.cancel(9999);
  queue.advance(10ms);
  EXPECT_EQ(ran, std::vector<int>{2});
  queue.cancel(second); // already ran
  auto third = queue.postAfter(0ms, [&] { ran.push_back(3); });
  // A new timer must not reuse a spent id, or a late cancel of the old one would drop the new one.
  EXPECT_NE(third, second);
  EXPECT_NE(third, 0u);
  queue.cancel(third);
  queue.advance(1ms);
  EXPECT_EQ(ran, std::vector<int>{2});
}

TEST(ManualMainQueue, RunUntilTakesWorkPostedFromOtherThreads) {
  ManualMainQueue queue;
  std::vector<int> ran;
  std::thread poster([&] {
    for (int i = 0; i < 100; ++i) queue.post([&ran, i] { ran.push_back(i); });
  });
  // The callbacks run on this thread, so `ran` needs no lock; the other thread only posts.
  EXPECT_TRUE(queue.runUntil([&] { return ran.size() == 100; }));
  poster.join();
  for (int i = 0; i < 100; ++i) EXPECT_EQ(ran[i], i);
}

TEST(ManualMainQueue, RunUntilGivesUpAfterItsRealLimit) {
  ManualMainQueue queue;
  EXPECT_FALSE(queue.runUntil([] { return false; }, 1ms));
}

TEST(RunLoopMainQueue, RunsPostsAndTimersFromOtherThreadsUntilStopped) {
  RunLoopMainQueue queue;
  std::vector<std::string> ran;
  const auto mainThread = std::this_thread::get_id();
  bool allOnMainThread = true;
  auto note = [&](std::string name) {
    return [&, name] {
      allOnMainThread = allOnMainThread && std::this_thread::get_id() == mainThread;
      ran.push_back(name);
    };
  };
  std::thread other([&] {
    queue.post(note("posted"));
    queue.postAfter(20ms, note("second timer"));
    queue.postAfter(1ms, note("first timer"));
    auto dropped = queue.postAfter(5ms, note("cancelled"));
    queue.cancel(dropped);
    // Due after the 20 ms timer, so both kept timers have run before the loop ends.
    queue.postAfter(40ms, [&] { queue.stop(); });
  });
  queue.run();
  other.join();
  EXPECT_TRUE(allOnMainThread);
  EXPECT_EQ(ran, (std::vector<std::string>{"posted", "first timer", "second timer"}));
}

TEST(RunLoopMainQueue, AStopBeforeRunReturnsAtOnceAndRunCanStartAgain) {
  RunLoopMainQueue queue;
  queue.stop();
  // The earlier stop is remembered and used up by this run; otherwise the second run would return
  // before its post had run.
  queue.run();
  bool ran = false;
  queue.post([&] {
    ran = true;
    queue.stop();
  });
  queue.run();
  EXPECT_TRUE(ran);
}

} // namespace
} // namespace tunewright
