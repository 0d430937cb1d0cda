/*
 * Checks the hand-off of work from worker threads to the test's own thread through
 * TQueueMainThread. Post queues a task without waiting; InvokeAndWait queues one and blocks the
 * worker until it has run. Tasks run only when the owning thread serves with WaitAndServe,
 * ServePending or ServeUntil, and an exception from a task returns to whoever asked. On any other
 * thread ServeUntil only waits, and Notify wakes it to test its condition again.
 */
#include "app/QueueMainThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace mediaconv::app {
namespace {

using namespace std::chrono_literals;

// Serves hand-offs until done() holds, with a generous bound so that a hang
// fails the test instead of stalling it.
template <class Done>
bool ServeUntil(TQueueMainThread& main, Done done) {
  // The 20 s bound turns a hang into a failed test.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // Short slices let done() be checked again after each pass.
    main.WaitAndServe(10ms);
  }
  return true;
}

TEST(QueueMainThread, InvokeAndWaitRunsOnTheMainThreadAndBlocksTheWorker) {
  TQueueMainThread main;
  const auto mainId = std::this_thread::get_id();
  std::atomic<bool> workerDone{false};
  std::thread::id ranOn;
  bool sawMainThread = false;
  int value = 0;
  int valueAfterReturn = -1;
  std::thread worker([&] {
    EXPECT_FALSE(main.IsMainThread());
    main.InvokeAndWait([&] {
      std::this_thread::sleep_for(50ms);  // a worker that did not wait would read 0
      ranOn = std::this_thread::get_id();
      sawMainThread = main.IsMainThread();
      value = 42;
    });
    // Reading value after the call proves the worker blocked until the task ran.
    valueAfterReturn = value;
    workerDone = true;
  });
  EXPECT_TRUE(ServeUntil(main, [&] { return workerDone.load(); }));
  worker.join();
  EXPECT_EQ(ranOn, mainId);
  EXPECT_TRUE(sawMainThread);
  EXPECT_EQ(valueAfterReturn, 42);
}

TEST(QueueMainThread, ExceptionOfTheHandlerReachesTheWorker) {
  TQueueMainThread main;
  std::atomic<bool> workerDone{false};
  std::string caught;
  std::thread worker([&] {
    try {
      main.InvokeAndWait([] { throw std::runtime_error("handler failed"); });
    } catch (const std::runtime_error& error) {
      caught = error.what();
    }
    workerDone = true;
  });
  // The task's exception goes to the worker, not out of the serving loop.
  EXPECT_NO_THROW(EXPECT_TRUE(ServeUntil(main, [&] { return workerDone.load(); })));
  worker.join();
  EXPECT_EQ(caught, "handler failed");
}

TEST(QueueMainThread, PostedWorkRunsInOrderOnlyWhenServed) {
  TQueueMainThread main;
  std::vector<int> order;
  std::thread worker([&] {
    for (int i = 0; i < 100; ++i) main.Post([&order, i] { order.push_back(i); });
  });
  worker.join();
  // Posts made off the owning thread never run by themselves.
  EXPECT_TRUE(order.empty());
  main.Post([&] {
    order.push_back(100);
    main.Post([&] { order.push_back(101); });  // queued while serving: runs on the next pass
  });
  // One pass runs only what was queued when it began, 101 tasks, and returns true because
  // something ran.
  EXPECT_TRUE(main.WaitAndServe(0ms));
  ASSERT_EQ(order.size(), 101u);
  for (int i = 0; i <= 100; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);
  main.ServePending();
  EXPECT_EQ(order.back(), 101);
  // With the queue empty, WaitAndServe returns false after its wait.
  EXPECT_FALSE(main.WaitAndServe(1ms));
}

TEST(QueueMainThread, InvokeAndWaitOnTheMainThreadRunsAtOnce) {
  TQueueMainThread main;
  bool ran = false;
  main.InvokeAndWait([&] { ran = true; });
  EXPECT_TRUE(ran);
}

TEST(QueueMainThread, ManyWorkersAreAllServed) {
  TQueueMainThread main;
  constexpr int kWorkers = 8;
  constexpr int kCalls = 50;
  // Not atomic: every increment runs in a task on the serving thread.
  int total = 0;  // touched only on the main thread
  std::atomic<int> finished{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w)
    workers.emplace_back([&] {
      for (int i = 0; i < kCalls; ++i) main.InvokeAndWait([&] { ++total; });
      ++finished;
    });
  EXPECT_TRUE(ServeUntil(main, [&] { return finished.load() == kWorkers; }));
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(total, kWorkers * kCalls);
}

}  // namespace
}  // namespace mediaconv::app

TEST(QueueMainThread, PostedWorkThatThrowsKeepsTheRestQueued) {
  mediaconv::app::TQueueMainThread mainThread;
  std::vector<int> ran;
  mainThread.Post([] { throw std::runtime_error("boom"); });
  mainThread.Post([&ran] { ran.push_back(2); });
  // The throw ends the pass and leaves the next task queued, so the following call runs it.
  EXPECT_THROW(mainThread.ServePending(), std::runtime_error);
  EXPECT_TRUE(ran.empty());
  mainThread.ServePending();
  EXPECT_EQ(ran, std::vector<int>{2});
}

namespace mediaconv::app {
namespace {

TEST(QueueMainThreadServeUntil, ServesAWorkerWhoseHandOffTheConditionWaitsFor) {
  TQueueMainThread main;
  std::atomic<bool> handed{false};
  std::thread worker([&] { main.InvokeAndWait([&] { handed = true; }); });
  // The condition turns true only inside the task, so ServeUntil must serve while it waits.
  main.ServeUntil([&] { return handed.load(); });
  worker.join();
  EXPECT_TRUE(handed);
}

TEST(QueueMainThreadServeUntil, ServesNothingWhenTheConditionAlreadyHolds) {
  TQueueMainThread main;
  bool ran = false;
  main.Post([&] { ran = true; });
  // The condition is tested before anything is served, so an already true one runs nothing.
  main.ServeUntil([] { return true; });
  EXPECT_FALSE(ran);
  main.ServePending();
  EXPECT_TRUE(ran);
}

TEST(QueueMainThreadServeUntil, AnotherThreadWaitsWithoutServing) {
  TQueueMainThread main;
  std::atomic<bool> ready{false};
  bool ranOnWorker = false;
  main.Post([&] { ranOnWorker = std::this_thread::get_id() != std::thread::id(); });
  std::thread waiter([&] { main.ServeUntil([&] { return ready.load(); }); });
  ready = true;
  // Wakes the waiting thread to test ready again.
  main.Notify();
  waiter.join();
  EXPECT_FALSE(ranOnWorker);  // still queued for the main thread
}

}  // namespace
}  // namespace mediaconv::app

namespace mediaconv::app {
namespace {

using TClock = std::chrono::steady_clock;

TEST(QueueMainThreadServeUntilDeadline, GivesUpAtTheDeadlineAndServesMeanwhile) {
  TQueueMainThread main;
  std::atomic<bool> handed{false};
  std::thread worker([&] { main.InvokeAndWait([&] { handed = true; }); });
  const auto start = TClock::now();
  // With no deadline reached earlier, this returns false at 120 ms, and the worker's task is
  // served during the wait.
  EXPECT_FALSE(main.ServeUntil([] { return false; }, start + 120ms));
  const auto waited = TClock::now() - start;
  worker.join();  // served during the wait, or this would hang
  EXPECT_TRUE(handed);
  EXPECT_GE(waited, 120ms);
  EXPECT_LT(waited, 5s);
}

TEST(QueueMainThreadServeUntilDeadline, ReturnsTrueOnceANotifiedConditionHolds) {
  TQueueMainThread main;
  std::atomic<bool> ready{false};
  std::thread changer([&] {
    std::this_thread::sleep_for(20ms);
    ready = true;
    main.Notify();
  });
  const auto start = TClock::now();
  // The Notify at about 20 ms ends the wait long before the 20 s deadline.
  EXPECT_TRUE(main.ServeUntil([&] { return ready.load(); }, start + 20s));
  EXPECT_LT(TClock::now() - start, 10s);
  changer.join();
}

TEST(QueueMainThreadServeUntilDeadline, APassedDeadlineStillServesWhatIsQueuedOnce) {
  TQueueMainThread main;
  bool ran = false;
  main.Post([&] { ran = true; });
  // Even with the deadline past, one pass runs the queued task before the condition is tested, so
  // this returns true. The second call has nothing to serve and returns false.
  EXPECT_TRUE(main.ServeUntil([&] { return ran; }, TClock::now() - 1s));
  EXPECT_FALSE(main.ServeUntil([] { return false; }, TClock::now() - 1s));
}

TEST(QueueMainThreadServeUntilDeadline, AnotherThreadWaitsWithoutServingUntilTheDeadline) {
  TQueueMainThread main;
  bool ranOffMain = false;
  main.Post([&] { ranOffMain = true; });
  bool held = true;
  // Off the owning thread it only waits out the 30 ms, returns false and leaves the posted task
  // queued.
  std::thread waiter([&] { held = main.ServeUntil([] { return false; }, TClock::now() + 30ms); });
  waiter.join();
  EXPECT_FALSE(held);
  EXPECT_FALSE(ranOffMain);  // still queued for the main thread
}

}  // namespace
}  // namespace mediaconv::app
