#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "app/ThreadPriority.h"

namespace mediaconv::app {
class TMainThread;
}

namespace mediaconv::http {

using app::tpHigher;
using app::tpHighest;
using app::tpIdle;
using app::tpLower;
using app::tpLowest;
using app::tpNormal;
using app::tpTimeCritical;
using app::TThreadPriority;

class TCustomWinThread;

using TThreadMethod = std::function<void()>;
using TWinThreadWaitTimeoutExpired = std::function<void(TCustomWinThread& Sender, bool& TerminateThread)>;

// What a run reads of its component. Shared, so that a run left to finish
// after its component is gone reads nothing freed.
struct TWinThreadShared {
  std::atomic<bool> destroying{false};
  std::atomic<bool> handleExceptions{true};
};

// One run of a worker: made suspended, resumed once, never restarted. Made
// by make_shared: a started thread holds itself until its procedure returns,
// so an abandoned run is never waited for.
class TEventWinThread : public std::enable_shared_from_this<TEventWinThread> {
 public:
  explicit TEventWinThread(TCustomWinThread& owner);
  ~TEventWinThread();
  TEventWinThread(const TEventWinThread&) = delete;
  TEventWinThread& operator=(const TEventWinThread&) = delete;

  // The thread object whose procedure runs on the calling thread, or whose
  // hand-off the main thread is running; null elsewhere.
  static TEventWinThread* Current();

  void Resume();
  // A started thread pauses at its next CheckSuspended until resumed.
  void Suspend();
  // Worker: waits while the thread is suspended (and not terminated).
  void CheckSuspended();

  void Terminate();
  bool Terminated() const { return terminated_; }
  bool Suspended() const { return suspended_; }
  bool Running() const { return running_; }
  bool Started() const { return started_; }
  // The procedure has returned (or was never started and never will be).
  bool Finished() const { return finished_; }

  // After StopNow: nothing more of this run reaches the main thread, and the
  // run touches nothing of its owner.
  void Abandon();
  // Waits for the thread's exit once its run has reported its end (it only
  // has to return then), so that nothing of it outlives its owner; a run
  // still working is left alone.
  void JoinIfDone();
  bool Abandoned() const { return abandoned_; }

  // Runs handler on the main thread and waits for it; at once without a main
  // thread or on it. Nothing runs for an abandoned run or a component being
  // destroyed. An exception of the handler is raised again here unless the
  // owner handles exceptions.
  void Synchronize(const TThreadMethod& handler);

  // Waits for the end; on the main thread its hand-offs are served
  // meanwhile. Returns the return value.
  int WaitFor();
  // Waits at most timeout (none when zero) or until stopWaiting says so;
  // true when the thread has ended. stopWaiting is asked again after each
  // hand-off served.
  bool WaitFor(std::chrono::milliseconds timeout, const std::function<bool()>& stopWaiting);

  TThreadPriority Priority() const;
  void SetPriority(TThreadPriority priority);

  int ReturnValue() const { return returnValue_; }
  // Valid only while the run is not abandoned.
  TCustomWinThread& Owner() const { return owner_; }

  // What the owner gave this run (set before Resume, read by the worker).
  std::shared_ptr<void> Data;

  TThreadMethod OnExecute;
  TThreadMethod OnException;
  TThreadMethod OnTerminate;

 private:
  friend class TCustomWinThread;

  void Execute();
  void ApplyPriority();
  // On the thread that runs handlers: runs handler unless the run is
  // abandoned or the component is being destroyed.
  void RunHandler(const TThreadMethod& handler, std::exception_ptr& error, bool& raiseAgain);
  // Runs handler on the main thread and waits for it; false when the run was
  // abandoned first (the handler then does not run, or its end is not awaited).
  bool HandOff(app::TMainThread& main, const TThreadMethod& handler, std::exception_ptr& error,
               bool& raiseAgain);
  void Finish();

  TCustomWinThread& owner_;  // main thread only, and only until abandoned
  const std::shared_ptr<const TWinThreadShared> shared_;
  app::TMainThread* mainThread_ = nullptr;  // set before the start
  std::atomic<bool> terminated_{false};
  std::atomic<bool> suspended_{true};
  std::atomic<bool> running_{false};
  std::atomic<bool> started_{false};
  std::atomic<bool> finished_{false};
  std::atomic<bool> reported_{false};  // the terminate hand-off has run
  std::thread thread_;
  std::atomic<bool> abandoned_{false};
  bool terminatedBeforeResume_ = false;
  std::atomic<TThreadPriority> priority_{tpNormal};
  std::atomic<int> threadId_{0};
  int returnValue_ = 0;

  std::mutex mutex_;
  std::condition_variable changed_;  // the end, a resume, a stop
  // Waits of the main thread in WaitFor: they are told of the end. No other
  // access to the main thread follows an abandonment.
  int mainWaiters_ = 0;
};

// The worker of a component: a fresh TEventWinThread per run, started with
// StartRun, stopped by request or at once, with handlers marshalled to the
// main thread. All calls come from the owner's (main) thread. Nothing here
// waits for a run that was stopped at once, except WaitAbandoned.
class TCustomWinThread {
  // First: HandleExceptions below refers into it.
  std::shared_ptr<TWinThreadShared> shared_ = std::make_shared<TWinThreadShared>();

 public:
  TCustomWinThread();
  // Stops a run still going at once, without waiting for it; no handler runs
  // afterwards.
  ~TCustomWinThread();
  TCustomWinThread(const TCustomWinThread&) = delete;
  TCustomWinThread& operator=(const TCustomWinThread&) = delete;

  // The thread that runs Synchronize'd handlers; without one they run on the
  // worker. It must outlive the runs' hand-offs.
  void SetMainThread(app::TMainThread* mainThread);
  app::TMainThread* MainThread() const { return mainThread_; }

  // Starts one run on a fresh thread object (ending any run still going).
  // False only when WaitThread is set and the wait timed out with the run stopped.
  bool StartRun();
  // Asks the worker to stop; the work looks at Terminated.
  void RequestStop();
  // Ends the current run at once, cooperatively and without waiting: the old
  // thread object raises nothing more and is left to finish by itself; a
  // fresh one (suspended, same priority and handlers) takes its place.
  // Returns the abandoned thread object (held here until it has finished
  // and is reaped), or null when none ran.
  TEventWinThread* StopNow();
  void Synchronize(const TThreadMethod& handler);

  bool Running() const;
  bool Terminated() const;
  bool Suspended() const;
  void SetSuspended(bool suspended);
  TThreadPriority Priority() const;
  void SetPriority(TThreadPriority priority);

  // Marks the owner as being destroyed: nothing more runs on the main thread.
  void BeginDestroy() { shared_->destroying = true; }
  // Stops a run still going at once and lets go of every abandoned run
  // without waiting for it; the destructor does it too.
  void Shutdown();
  // Sets the three handlers of this and of the current thread object.
  void SetHandlers(TThreadMethod execute, TThreadMethod exception, TThreadMethod terminate);
  bool Destroying() const { return shared_->destroying; }
  // The current thread object.
  TEventWinThread& Thread() const { return *thread_; }
  // Waits until every abandoned worker has ended (serving the main thread):
  // this does wait, for as long as a worker stays blocked.
  void WaitAbandoned();
  // The abandoned thread objects still finishing.
  size_t PendingCount();

  std::atomic<bool>& HandleExceptions = shared_->handleExceptions;
  bool WaitThread = false;
  int WaitTimeout = 0;  // milliseconds, 0 = no limit

  TThreadMethod OnExecute;
  TThreadMethod OnException;
  TThreadMethod OnTerminate;
  TWinThreadWaitTimeoutExpired OnWaitTimeoutExpired;
  // Given to the fresh thread object of each StartRun.
  std::shared_ptr<void> RunData;
  // Called by StopNow for the run it abandons, before it is abandoned: the
  // owner closes what a blocked worker waits on.
  std::function<void(TEventWinThread&)> OnStopNow;

 private:
  friend class TEventWinThread;

  std::shared_ptr<TEventWinThread> MakeThread();
  void ReapFinished();

  app::TMainThread* mainThread_ = nullptr;
  std::shared_ptr<TEventWinThread> thread_;
  std::vector<std::shared_ptr<TEventWinThread>> abandoned_;
  TThreadPriority priority_ = tpNormal;
};

}  // namespace mediaconv::http
