/*
 * Checks coroutine tasks, cancellable sleeps and background work against a main queue that the
 * test turns by hand. A task is spawned on the queue, nothing runs until the test drives the
 * queue, and the outcome then lands in a shared slot that the test reads. Time passes only through
 * `advance`, while the runner tests use real threads, so they wait with `runUntil` or a condition
 * variable instead of counting on one turn of the queue. Cancelling posts a resumption, so the
 * queue has to run once more before the outcome appears.
 */
#include "Platform/Task.h"
#include "Platform/BackgroundRunner.h"
#include "Platform/Cancellation.h"
#include "Platform/ManualMainQueue.h"
#include "Platform/Sleep.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

using namespace std::chrono_literals;

namespace tunewright {
namespace {

Task<int> answer(int value) { co_return value; }

Task<int> sumOfAnswers() {
  int a = co_await answer(20);
  int b = co_await answer(22);
  co_return a + b;
}

// The await comes first so that the throw happens after a resumption, not in the task's first
// stretch. The message is taken by value and so lives in the coroutine frame across that
// suspension.
Task<int> failing(std::string message) {
  co_await answer(0);
  throw std::runtime_error(message);
}

Task<void> passesFailureOn(std::string message) { co_await failing(std::move(message)); }

Task<std::string> catchesFromTwoLevelsDown() {
  try {
    co_await passesFailureOn("deep failure");
  } catch (const std::runtime_error& error) {
    co_return std::string("caught ") + error.what();
  }
  co_return "not caught";
}

/// Spawns `task` on `queue` and keeps its outcome for the test to look at.
template <typename T> std::shared_ptr<std::optional<Outcome<T>>> spawnKeeping(MainQueue& queue, Task<T> task) {
  // The completion callback holds its own share of the slot, so the slot outlives whichever side
  // lets go first. An empty optional means the task has not ended, which is different from ending
  // with an error.
  auto outcome = std::make_shared<std::optional<Outcome<T>>>();
  spawn<T>(queue, std::move(task), [outcome](Outcome<T> result) { outcome->emplace(std::move(result)); });
  return outcome;
}

// False while the task is still running, and false for a value, so a passing check proves both
// that it ended and how.
template <typename T> bool endedWith(const std::optional<Outcome<T>>& outcome, const std::string& message) {
  return outcome && !outcome->hasValue() && describe(outcome->error()) == message;
}

TEST(Task, AwaitsValuesAndPropagatesExceptionsThroughCoAwait) {
  ManualMainQueue queue;
  auto sum = spawnKeeping(queue, sumOfAnswers());
  auto caught = spawnKeeping(queue, catchesFromTwoLevelsDown());
  auto failed = spawnKeeping(queue, failing("boom"));
  EXPECT_FALSE(sum->has_value()); // spawn only posts
  queue.runUntilIdle();
  ASSERT_TRUE(sum->has_value());
  EXPECT_EQ((*sum)->value(), 42);
  ASSERT_TRUE(caught->has_value());
  EXPECT_EQ((*caught)->value(), "caught deep failure");
  EXPECT_TRUE(endedWith(*failed, "boom"));
  EXPECT_THROW((*failed)->value(), std::runtime_error);
}

// The flag is passed as a parameter, not captured: the closure is a temporary that is gone after
// the full expression, while the coroutine frame keeps its parameters. The task is then destroyed
// at the end of the block without having been started.
TEST(Task, ATaskThatIsNeverAwaitedNeverRuns) {
  bool ran = false;
  {
    auto task = [](bool& flag) -> Task<void> {
      flag = true;
      co_return;
    }(ran);
  }
  EXPECT_FALSE(ran);
}

// The loop has no exit of its own; it ends when the cancelled sleep throws out of `co_await`. The
// queue and the counter are held by reference, so they must outlive the task.
Task<int> watcherLoop(MainQueue& queue, CancellationToken token, int& polls) {
  while (true) {
    ++polls;
    co_await sleepFor(queue, 1500ms, token);
  }
}

// Polls fall at 0, 1500, 3000 and 4500 ms. The advances add up to 1499, 1500 and 4500 ms, giving
// 1, 2 and 4 polls. The last step covers two periods, so `advance` must also fire a timer that was
// set while it was running.
TEST(Sleep, SuspendsForItsDurationOnTheVirtualClockOnly) {
  ManualMainQueue queue;
  CancellationSource source;
  int polls = 0;
  auto outcome = spawnKeeping(queue, watcherLoop(queue, source.token(), polls));
  queue.runUntilIdle();
  EXPECT_EQ(polls, 1);
  queue.advance(1499ms);
  EXPECT_EQ(polls, 1);
  queue.advance(1ms);
  EXPECT_EQ(polls, 2);
  queue.advance(3000ms);
  EXPECT_EQ(polls, 4);

  source.cancel();
  EXPECT_FALSE(outcome->has_value()); // the resumption is posted, not run inside cancel()
  queue.runUntilIdle();
  EXPECT_TRUE(endedWith(*outcome, "cancelled"));
  // Cancelling must take the timer off the queue too, or it would still be pending after its task
  // has ended.
  EXPECT_EQ(queue.pendingTimers(), 0u);
  EXPECT_EQ(polls, 4);
}

TEST(Sleep, AnAlreadyCancelledTokenEndsTheSleepWithoutATimer) {
  ManualMainQueue queue;
  CancellationSource source;
  source.cancel();
  auto outcome = spawnKeeping(queue, sleepFor(queue, 10s, source.token()));
  queue.runUntilIdle();
  EXPECT_TRUE(endedWith(*outcome, "cancelled"));
  EXPECT_EQ(queue.pendingTimers(), 0u);
}

// The thread is joined before the queue runs, so the cancel has certainly been requested by then,
// and the outcome can only come from the queue driven here.
TEST(Sleep, CancellingFromAnotherThreadResumesOnTheQueue) {
  ManualMainQueue queue;
  CancellationSource source;
  auto outcome = spawnKeeping(queue, sleepFor(queue, 60s, source.token()));
  queue.runUntilIdle();
  std::thread([&] { source.cancel(); }).join();
  EXPECT_TRUE(queue.runUntil([&] { return outcome->has_value(); }));
  EXPECT_TRUE(endedWith(*outcome, "cancelled"));
}

// The work returns 7 on its own thread and the task multiplies it by 6 after resuming, hence 42.
// The thread ids are recorded on both sides of the `co_await` to show where each half ran.
TEST(BackgroundRunner, RunsWorkOffTheMainThreadAndResumesOnIt) {
  ManualMainQueue queue;
  BackgroundRunner runner(queue);
  const auto mainThread = std::this_thread::get_id();
  std::thread::id workThread;
  std::thread::id resumedOn;
  auto outcome =
      spawnKeeping(queue, [](BackgroundRunner& r, std::thread::id& work, std::thread::id& resumed) -> Task<int> {
        auto job = [&work] {
          work = std::this_thread::get_id();
          return 7;
        };
        int value = co_await r.run(job);
        resumed = std::this_thread::get_id();
        co_return value * 6;
      }(runner, workThread, resumedOn));
  ASSERT_TRUE(queue.runUntil([&] { return outcome->has_value(); }));
  EXPECT_EQ((*outcome)->value(), 42);
  EXPECT_NE(workThread, mainThread);
  EXPECT_EQ(resumedOn, mainThread);
}

TEST(BackgroundRunner, PassesTheWorksExceptionToTheAwaitingTask) {
  ManualMainQueue queue;
  BackgroundRunner runner(queue);
  auto outcome = spawnKeeping(queue, runner.run([]() -> void { throw std::invalid_argument("bad input"); }));
  ASSERT_TRUE(queue.runUntil([&] { return outcome->has_value(); }));
  EXPECT_TRUE(endedWith(*outcome, "bad input"));
}

/// Work that blocks until its token is cancelled, and tells when it started and ended.
struct BlockingWork {
  // Guards both flags; `changed` is signalled after each of them is set.
  std::mutex mutex;
  std::condition_variable_any changed;
  bool started = false;
  bool sawCancellation = false;

  // The predicate is constantly false, so notifications cannot end this wait; only a stop request
  // on the token does. That overload taking a stop token exists on `condition_variable_any`, not
  // on the plain condition variable. The wait releases the mutex, which lets `waitUntil` read the
  // flags meanwhile.
  int operator()(CancellationToken token) {
    std::unique_lock lock(mutex);
    started = true;
    changed.notify_all();
    changed.wait(lock, token.stopToken(), [] { return false; });
    sawCancellation = token.isCancelled();
    changed.notify_all();
    return 1;
  }
  // Waits without a time limit for the flag that the member pointer selects.
  void waitUntil(bool BlockingWork::*flag) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return this->*flag; });
  }
};

TEST(BackgroundRunner, CancellingResumesAtOnceAndCancelsTheWorksToken) {
  ManualMainQueue queue;
  BackgroundRunner runner(queue);
  BlockingWork work;
  CancellationSource source;
  auto outcome = spawnKeeping(queue, runner.run([&work](CancellationToken t) { return work(t); }, source.token()));
  queue.runUntilIdle();
  work.waitUntil(&BlockingWork::started);
  source.cancel();
  ASSERT_TRUE(queue.runUntil([&] { return outcome->has_value(); }));
  EXPECT_TRUE(endedWith(*outcome, "cancelled"));
  // The task ends without waiting for the work, so the worker may still be inside `work`, which it
  // holds by reference. This wait keeps the test from leaving before the worker has seen its token
  // cancelled.
  work.waitUntil(&BlockingWork::sawCancellation);
}

// No token is passed in, so the runner's end cancels the work's token but not the task, which
// still receives the value 1. The flag is read without the mutex right after the block, which
// relies on the runner waiting for its work before it is gone.
TEST(BackgroundRunner, GoingAwayCancelsTheWorkStillRunning) {
  ManualMainQueue queue;
  BlockingWork work;
  std::shared_ptr<std::optional<Outcome<int>>> outcome;
  {
    BackgroundRunner runner(queue);
    outcome = spawnKeeping(queue, runner.run([&work](CancellationToken t) { return work(t); }));
    queue.runUntilIdle();
    work.waitUntil(&BlockingWork::started);
  }
  EXPECT_TRUE(work.sawCancellation);
  ASSERT_TRUE(queue.runUntil([&] { return outcome->has_value(); }));
  EXPECT_EQ((*outcome)->value(), 1); // the work returned normally after seeing the cancellation
}

TEST(BackgroundRunner, ACancelWinsOverAValueAlreadyOnItsWay) {
  ManualMainQueue queue;
  BackgroundRunner runner(queue);
  CancellationSource source;
  std::atomic<bool> go = false, returned = false;
  auto outcome = spawnKeeping(queue, runner.run(
                                         [&go, &returned] {
                                           // Held until the call has started, so the queue run
                                           // that starts it cannot also hand its value on.
                                           while (!go) std::this_thread::yield();
                                           // Set just before the return, so it shows only that the
                                           // work ran. The loop below therefore also waits until
                                           // the queue has something ready, which is the
                                           // resumption carrying the 5.
                                           returned = true;
                                           return 5;
                                         },
                                         source.token()));
  queue.runUntilIdle();
  go = true;
  // The value settled and its resumption waits on the queue; the cancel comes before it runs.
  while (!returned || !queue.hasReadyWork()) std::this_thread::yield();
  source.cancel();
  queue.runUntilIdle();
  EXPECT_TRUE(endedWith(*outcome, "cancelled"));
}

TEST(BackgroundRunner, ACancelledTokenStartsNoWork) {
  ManualMainQueue queue;
  BackgroundRunner runner(queue);
  CancellationSource source;
  source.cancel();
  bool ran = false;
  auto outcome = spawnKeeping(queue, runner.run([&ran] { ran = true; }, source.token()));
  queue.runUntilIdle();
  EXPECT_TRUE(endedWith(*outcome, "cancelled"));
  EXPECT_FALSE(ran);
}

} // namespace
} // namespace tunewright
