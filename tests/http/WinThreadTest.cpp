/*
 * Tests TCustomWinThread, which runs its work on a fresh TEventWinThread object for each run.
 * Synchronize calls and the exception and terminate handlers are handed to a main thread modelled
 * by app::TQueueMainThread. The fixture binds the component to main_ in SetUp. Handed-off work
 * only runs while main_ is served, so tests pump it with ServeUntil or Serve whenever they wait.
 * The tests cover restarting, WaitThread and its timeout, exception routing, priority carry-over,
 * destruction, abandoning runs stuck in blocking calls, and suspension.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app/QueueMainThread.h"
#include "http/WinThread.h"

namespace mediaconv::http {
namespace {

using namespace std::chrono_literals;

class TWinThreadTest : public ::testing::Test {
 protected:
  // Binds hand-offs to main_ before any StartRun. The test thread plays the main thread.
  void SetUp() override { worker_->SetMainThread(&main_); }

  // Checks pred, then serves main_ for 1 ms slices until pred holds. Returns false once the
  // timeout has passed, so a hung run fails the assertion instead of blocking forever.
  bool ServeUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      main_.WaitAndServe(1ms);
    }
    return true;
  }
  // Serves for a fixed time so that any late handler gets its chance to run before a test asserts
  // that a count stayed unchanged.
  void Serve(std::chrono::milliseconds time) {
    const auto until = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < until) main_.WaitAndServe(1ms);
  }
  // Work that runs until its own thread object is told to stop.
  void LoopUntilTerminated() {
    // Only assigns the field. Tests that use this then call Apply, which passes the handler fields
    // on through SetHandlers.
    worker_->OnExecute = [this] {
      // The counters are atomics because the work touches them from the worker thread.
      ++started_;
      while (!TEventWinThread::Current()->Terminated()) std::this_thread::sleep_for(1ms);
      ++stopped_;
    };
  }
  // Re-submits the current OnExecute, OnException and OnTerminate fields through SetHandlers.
  void Apply() { worker_->SetHandlers(worker_->OnExecute, worker_->OnException, worker_->OnTerminate); }

  app::TQueueMainThread main_;
  // Held by unique_ptr so tests can destroy the component mid-run with reset().
  std::unique_ptr<TCustomWinThread> worker_ = std::make_unique<TCustomWinThread>();
  std::atomic<int> started_{0};
  std::atomic<int> stopped_{0};
  std::atomic<int> terminated_{0};
};

// Each StartRun must use a new thread object: the object seen by the second run differs from the
// one Thread() returned after the first.
TEST_F(TWinThreadTest, EachRunHasAFreshThreadObject) {
  std::vector<TEventWinThread*> objects;
  worker_->SetHandlers([&] { objects.push_back(TEventWinThread::Current()); }, nullptr,
                       [this] { ++terminated_; });
  ASSERT_TRUE(worker_->StartRun());
  ASSERT_TRUE(ServeUntil([&] { return terminated_ == 1; }));
  TEventWinThread* first = &worker_->Thread();
  ASSERT_TRUE(worker_->StartRun());
  ASSERT_TRUE(ServeUntil([&] { return terminated_ == 2; }));
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_EQ(objects[0], first);
  EXPECT_NE(objects[1], first);
  // The first run's object is still reachable after the second run and reports Finished.
  EXPECT_TRUE(ServeUntil([&] { return first->Finished(); }));
}

// A StartRun during a run ends that run (stopped_ reaches 1) before the second starts. Only the
// second run's terminate handler ever fires.
TEST_F(TWinThreadTest, StartRunWhileRunningEndsThatRunFirst) {
  LoopUntilTerminated();
  worker_->OnTerminate = [this] { ++terminated_; };
  Apply();
  ASSERT_TRUE(worker_->StartRun());
  ASSERT_TRUE(ServeUntil([&] { return started_ == 1; }));
  ASSERT_TRUE(worker_->StartRun());
  ASSERT_TRUE(ServeUntil([&] { return stopped_ == 1 && started_ == 2; }));
  worker_->RequestStop();
  ASSERT_TRUE(ServeUntil([&] { return terminated_ == 1; }));
  // Gives the abandoned first run time to fire its terminate handler, if it were going to.
  Serve(30ms);
  // The first run was abandoned: its terminate handler never ran.
  EXPECT_EQ(terminated_, 1);
  EXPECT_EQ(stopped_, 2);
}

// Without WaitThread, StartRun returns while the work still spins, so no terminate handler has run
// yet.
TEST_F(TWinThreadTest, WithoutWaitThreadStartRunReturnsBeforeTheWork) {
  std::atomic<bool> release{false};
  worker_->SetHandlers(
      [&] {
        while (!release) std::this_thread::sleep_for(1ms);
      },
      nullptr, [this] { ++terminated_; });
  ASSERT_TRUE(worker_->StartRun());
  EXPECT_EQ(terminated_, 0);
  release = true;
  ASSERT_TRUE(ServeUntil([&] { return terminated_ == 1; }));
}

// With WaitThread, StartRun blocks until the terminate handler has run. It serves the worker's
// Synchronize hand-offs while it waits, which is the only way the three syncs can run here.
TEST_F(TWinThreadTest, WaitThreadReturnsAfterTheTerminateHandlerWhileServingHandOffs) {
  std::vector<std::string> order;
  worker_->WaitThread = true;
  worker_->SetHandlers(
      [&] {
        for (int i = 0; i < 3; ++i) worker_->Synchronize([&] { order.push_back("sync"); });
      },
      nullptr, [&] { order.push_back("terminate"); });
  ASSERT_TRUE(worker_->StartRun());
  EXPECT_EQ(order, (std::vector<std::string>{"sync", "sync", "sync", "terminate"}));
}

TEST_F(TWinThreadTest, ExpiredWaitStopsTheRunUnlessTheHandlerSaysOtherwise) {
  LoopUntilTerminated();
  worker_->OnTerminate = [this] { ++terminated_; };
  Apply();
  worker_->WaitThread = true;
  // On expiry the handler is called once. Leaving terminate untouched stops the run, StartRun
  // returns false, and the terminate handler never runs.
  worker_->WaitTimeout = 50;
  int expired = 0;
  worker_->OnWaitTimeoutExpired = [&](TCustomWinThread&, bool&) { ++expired; };
  EXPECT_FALSE(worker_->StartRun());
  EXPECT_EQ(expired, 1);
  ASSERT_TRUE(ServeUntil([&] { return stopped_ == 1; }));
  Serve(20ms);
  EXPECT_EQ(terminated_, 0);

  // Setting terminate to false keeps the run alive, and StartRun reports success.
  worker_->OnWaitTimeoutExpired = [&](TCustomWinThread&, bool& terminate) { terminate = false; };
  EXPECT_TRUE(worker_->StartRun());
  EXPECT_FALSE(worker_->Thread().Finished());  // the run goes on
  worker_->RequestStop();
  ASSERT_TRUE(ServeUntil([&] { return terminated_ == 1; }));
}

// The first hand-off runs on the main thread. The second throws and is swallowed while
// HandleExceptions is true. With HandleExceptions false, the exception comes back out of
// Synchronize on the worker.
TEST_F(TWinThreadTest, SynchronizeRunsOnTheMainThreadAndHandlesExceptionsAsSet) {
  std::vector<bool> onMain;
  std::atomic<int> rethrown{0};
  worker_->SetHandlers(
      [&] {
        worker_->Synchronize([&] { onMain.push_back(main_.IsMainThread()); });
        worker_->Synchronize([] { throw std::runtime_error("dropped"); });
        worker_->HandleExceptions = false;
        try {
          worker_->Synchronize([] { throw std::runtime_error("raised again"); });
        } catch (const std::runtime_error&) {
          ++rethrown;
        }
        // Restored before the work returns, so later hand-offs of the run are handled again.
        worker_->HandleExceptions = true;
      },
      nullptr, [this] { ++terminated_; });
  ASSERT_TRUE(worker_->StartRun());
  ASSERT_TRUE(ServeUntil([&] { return terminated_ == 1; }));
  EXPECT_EQ(onMain, std::vector<bool>{true});
  EXPECT_EQ(rethrown, 1);
}

// An exception escaping the work calls OnException on the main thread, and then OnTerminate, in
// that order.
TEST_F(TWinThreadTest, ExceptionInTheWorkCallsOnExceptionThenTerminate) {
  std::vector<std::string> order;
  worker_->SetHandlers([] { throw std::runtime_error("work failed"); },
                       [&] { order.push_back(main_.IsMainThread() ? "exception on main" : "exception"); },
                       [&] { order.push_back("terminate"); });
  ASSERT_TRUE(worker_->StartRun());
  ASSERT_TRUE(ServeUntil([&] { return order.size() == 2; }));
  EXPECT_EQ(order, (std::vector<std::string>{"exception on main", "terminate"}));
}

// A priority set on the component before a run is applied to each new thread object and is still
// reported by the component afterwards.
TEST_F(TWinThreadTest, PrioritySurvivesTheReplacementOfTheThreadObject) {
  std::atomic<int> seen{-1};
  worker_->SetPriority(tpLowest);
  worker_->SetHandlers([&] { seen = TEventWinThread::Current()->Priority(); }, nullptr,
                       [this] { ++terminated_; });
  ASSERT_TRUE(worker_->StartRun());
  ASSERT_TRUE(ServeUntil([&] { return terminated_ == 1; }));
  EXPECT_EQ(seen, tpLowest);
  ASSERT_TRUE(worker_->StartRun());
  ASSERT_TRUE(ServeUntil([&] { return terminated_ == 2; }));
  EXPECT_EQ(seen, tpLowest);
  EXPECT_EQ(worker_->Priority(), tpLowest);
}

// Destroying the component mid-run returns within 1 s. The work still sees Terminated and
// finishes, but its later Synchronize and the terminate handler run nothing. The counters are
// shared_ptrs so the lambdas keep them alive after the fixture's worker is gone.
TEST_F(TWinThreadTest, DestroyingWhileRunningStopsTheRunWithoutHandlers) {
  auto handlers = std::make_shared<std::atomic<int>>(0);
  auto ended = std::make_shared<std::atomic<bool>>(false);
  worker_->SetHandlers(
      [this, handlers, ended] {
        ++started_;
        TEventWinThread* self = TEventWinThread::Current();
        while (!self->Terminated()) std::this_thread::sleep_for(1ms);
        self->Synchronize([handlers] { ++*handlers; });
        *ended = true;
      },
      nullptr, [handlers] { ++*handlers; });
  ASSERT_TRUE(worker_->StartRun());
  ASSERT_TRUE(ServeUntil([&] { return started_ == 1; }));
  const auto start = std::chrono::steady_clock::now();
  worker_.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  ASSERT_TRUE(ServeUntil([&] { return ended->load(); }));
  Serve(20ms);
  EXPECT_EQ(*handlers, 0);
}

// A worker stuck in a blocking call that never looks at Terminated (a slow
// name lookup, an open on a dead mount): it stays blocked up to 5 s unless
// the test releases it.
struct TStuckWork {
  // Guards release. blocked, returned and handlers are atomics because the test reads them without
  // the lock.
  std::mutex mutex;
  std::condition_variable changed;
  bool release = false;
  std::atomic<bool> blocked{false};
  std::atomic<bool> returned{false};
  std::atomic<int> handlers{0};

  // Sets blocked under the lock, then waits up to 5 s. The predicate makes spurious wakeups
  // re-check release.
  void Block() {
    std::unique_lock lock(mutex);
    blocked = true;
    changed.wait_for(lock, 5s, [this] { return release; });
  }
  // Sets release under the lock before notifying, so a waiter cannot miss the change between its
  // check and its wait.
  void Release() {
    {
      std::scoped_lock lock(mutex);
      release = true;
    }
    changed.notify_all();
  }
};

// Gives the stuck run handlers that only touch the shared state, which the
// worker keeps alive itself.
void SetStuckHandlers(TCustomWinThread& worker, const std::shared_ptr<TStuckWork>& stuck) {
  // The work blocks, then tries a hand-off and marks returned. The exception and terminate
  // handlers bump the same counter, so a zero count shows that none of the three ran.
  worker.SetHandlers(
      [stuck] {
        stuck->Block();
        TEventWinThread::Current()->Synchronize([stuck] { ++stuck->handlers; });
        stuck->returned = true;
      },
      [stuck] { ++stuck->handlers; }, [stuck] { ++stuck->handlers; });
}

// Three ways of stopping, one per pass. Each must return within 1 s without waiting for the
// blocked work and must leave it still blocked.
TEST_F(TWinThreadTest, AStuckWorkerIsNeverWaitedForAndReachesNothingAfterwards) {
  enum TStop { kDestroy, kStopNow, kShutdown };
  for (TStop stop : {kDestroy, kStopNow, kShutdown}) {
    SCOPED_TRACE(int(stop));
    // Only the first pass has a worker already; every pass ends with worker_.reset().
    if (!worker_) {
      worker_ = std::make_unique<TCustomWinThread>();
      worker_->SetMainThread(&main_);
    }
    auto stuck = std::make_shared<TStuckWork>();
    SetStuckHandlers(*worker_, stuck);
    ASSERT_TRUE(worker_->StartRun());
    ASSERT_TRUE(ServeUntil([&] { return stuck->blocked.load(); }));
    // A weak_ptr to the run's thread object, taken through shared_from_this. Its expiry later
    // shows the object was released once the run ended.
    const std::weak_ptr<TEventWinThread> run = worker_->Thread().shared_from_this();

    const auto start = std::chrono::steady_clock::now();
    if (stop == kDestroy) {
      worker_.reset();
    } else if (stop == kShutdown) {
      worker_->BeginDestroy();
      worker_->Shutdown();
    } else {
      // StopNow returns the run it abandoned.
      ASSERT_EQ(worker_->StopNow(), run.lock().get());
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_FALSE(stuck->returned);

    if (stop == kStopNow) {
      // The component starts a fresh run at once, beside the stuck one.
      std::atomic<int> fresh{0};
      worker_->SetHandlers([&] { ++fresh; }, nullptr, [&] { ++fresh; });
      ASSERT_TRUE(worker_->StartRun());
      ASSERT_TRUE(ServeUntil([&] { return fresh == 2; }));
      // The abandoned stuck run is still counted as pending while the fresh one has completed.
      EXPECT_EQ(worker_->PendingCount(), 1u);
    }
    stuck->Release();
    // The run ends on its own and its thread object goes with it (once
    // reaped, when the component is still there).
    ASSERT_TRUE(ServeUntil(
        [&] { return stuck->returned && (!worker_ || worker_->PendingCount() == 0) && run.expired(); }));
    Serve(20ms);
    EXPECT_EQ(stuck->handlers, 0);
    worker_.reset();
  }
}

TEST_F(TWinThreadTest, AWorkerLeftSleepingDoesNotHoldUpTheEnd) {
  // Not released: the worker still sleeps when the test (and maybe the
  // process) ends; it must not keep either from ending.
  worker_->SetHandlers([] { std::this_thread::sleep_for(5s); }, nullptr, [] { std::abort(); });
  ASSERT_TRUE(worker_->StartRun());
  const auto start = std::chrono::steady_clock::now();
  worker_->StopNow();
  worker_.reset();
  // Neither StopNow nor destruction waits for the 5 s sleep.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

TEST_F(TWinThreadTest, WaitForOnTheMainThreadServesTheWorkersHandOffs) {
  std::vector<bool> onMain;
  worker_->SetHandlers(
      [&] {
        for (int i = 0; i < 3; ++i)
          TEventWinThread::Current()->Synchronize([&] { onMain.push_back(main_.IsMainThread()); });
      },
      nullptr, [this] { ++terminated_; });
  ASSERT_TRUE(worker_->StartRun());
  TEventWinThread& run = worker_->Thread();
  // WaitFor called on the main thread serves the three hand-offs while waiting. Without that the
  // worker would never finish.
  EXPECT_EQ(run.WaitFor(), 0);
  EXPECT_TRUE(run.Finished());
  EXPECT_EQ(onMain, (std::vector<bool>{true, true, true}));
  EXPECT_EQ(terminated_, 1);
}

// No handlers need serving. WaitFor from another thread first times out after 20 ms (false), then
// blocks until the work is released.
TEST_F(TWinThreadTest, WaitForOffTheMainThreadIsAPlainWait) {
  std::atomic<bool> release{false};
  worker_->SetHandlers(
      [&] {
        while (!release) std::this_thread::sleep_for(1ms);
      },
      nullptr, nullptr);
  ASSERT_TRUE(worker_->StartRun());
  TEventWinThread& run = worker_->Thread();
  std::atomic<int> timedOut{-1};
  std::atomic<bool> ended{false};
  std::thread waiter([&] {
    timedOut = run.WaitFor(20ms, nullptr) ? 0 : 1;
    run.WaitFor();
    ended = true;
  });
  // The test thread serves main_ meanwhile; the waiter itself serves nothing.
  ASSERT_TRUE(ServeUntil([&] { return timedOut >= 0; }));
  EXPECT_EQ(timedOut, 1);
  EXPECT_FALSE(ended);
  release = true;
  waiter.join();
  EXPECT_TRUE(run.Finished());
}

// The worker queues a hand-off while main_ is not served, then the run is abandoned. Serving it
// afterwards must run neither it nor either handler.
TEST_F(TWinThreadTest, AHandOffPendingWhenTheRunIsAbandonedRunsNothing) {
  std::atomic<bool> handing{false};
  std::atomic<int> handlers{0};
  worker_->SetHandlers(
      [&] {
        handing = true;
        TEventWinThread::Current()->Synchronize([&] { ++handlers; });
      },
      [&] { ++handlers; }, [&] { ++handlers; });
  ASSERT_TRUE(worker_->StartRun());
  while (!handing) std::this_thread::yield();  // not serving: the hand-off stays queued
  // Gives the worker time to get from setting handing into Synchronize.
  std::this_thread::sleep_for(20ms);
  worker_->StopNow();
  worker_->WaitAbandoned();  // serves the queued hand-off, which runs nothing
  EXPECT_EQ(worker_->PendingCount(), 0u);
  Serve(20ms);
  EXPECT_EQ(handlers, 0);
}

// SetSuspended pauses the work at its next CheckSuspended, and clearing it lets the steps resume.
TEST_F(TWinThreadTest, SuspendedAtRunTimePausesTheWorkAtItsNextCheck) {
  std::atomic<int> steps{0};
  worker_->SetHandlers(
      [&] {
        TEventWinThread* self = TEventWinThread::Current();
        while (!self->Terminated()) {
          self->CheckSuspended();
          ++steps;
          std::this_thread::sleep_for(1ms);
        }
      },
      nullptr, [this] { ++terminated_; });
  ASSERT_TRUE(worker_->StartRun());
  ASSERT_TRUE(ServeUntil([&] { return steps > 3; }));
  worker_->SetSuspended(true);
  EXPECT_TRUE(worker_->Suspended());
  // Lets an iteration already past its check finish before the paused count is taken.
  Serve(10ms);
  const int paused = steps;
  Serve(30ms);
  // At most one step may slip through, from an iteration that was mid-sleep when suspension began.
  EXPECT_LE(steps - paused, 1);
  worker_->SetSuspended(false);
  ASSERT_TRUE(ServeUntil([&] { return steps > paused + 3; }));
  worker_->RequestStop();
  ASSERT_TRUE(ServeUntil([&] { return terminated_ == 1; }));
}

}  // namespace
}  // namespace mediaconv::http
