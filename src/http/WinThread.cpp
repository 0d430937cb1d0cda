#include "http/WinThread.h"

#include <unistd.h>

#include <thread>

#include "app/MainThread.h"

namespace mediaconv::http {

namespace {

thread_local TEventWinThread* currentThread = nullptr;

// Yields of a worker before it sleeps on its hand-off.
constexpr int kHandoffSpins = 200;

}  // namespace

TEventWinThread::TEventWinThread(TCustomWinThread& owner)
    : owner_(owner), shared_(owner.shared_), mainThread_(owner.mainThread_) {}

TEventWinThread::~TEventWinThread() {
  if (!thread_.joinable()) return;
  // The last owner is the worker itself, or the thread has let go of its
  // object and is at its very end.
  if (thread_.get_id() == std::this_thread::get_id())
    thread_.detach();
  else
    thread_.join();
}

void TEventWinThread::JoinIfDone() {
  // Never from inside this run's own hand-off: the worker waits for it.
  if (!thread_.joinable() || thread_.get_id() == std::this_thread::get_id() || currentThread == this) return;
  if (finished_ || reported_) thread_.join();
}

TEventWinThread* TEventWinThread::Current() { return currentThread; }

void TEventWinThread::Resume() {
  bool expected = false;
  if (started_.compare_exchange_strong(expected, true)) {
    suspended_ = false;
    // Only a stop asked before the resume skips the run; one asked after it
    // is the work's to see, so the run still reports how it ended.
    terminatedBeforeResume_ = terminated_.load();
    mainThread_ = owner_.MainThread();
    // The thread holds its object: an abandoned run ends on its own, and no
    // one ever joins a worker stuck in a blocking call.
    thread_ = std::thread([self = shared_from_this()] { self->Execute(); });
    return;
  }
  {
    std::scoped_lock lock(mutex_);
    suspended_ = false;
  }
  changed_.notify_all();
}

void TEventWinThread::Suspend() { suspended_ = true; }

void TEventWinThread::CheckSuspended() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !suspended_ || terminated_; });
}

void TEventWinThread::Terminate() {
  {
    std::scoped_lock lock(mutex_);
    terminated_ = true;
  }
  changed_.notify_all();
}

void TEventWinThread::Abandon() {
  {
    // Under the lock that a hand-off is posted under: once this returns, the
    // run touches the main thread no more, and the main thread may go.
    std::scoped_lock lock(mutex_);
    abandoned_ = true;
  }
  Terminate();
}

void TEventWinThread::RunHandler(const TThreadMethod& handler, std::exception_ptr& error, bool& raiseAgain) {
  // Checked on the main thread when the hand-off runs: a run abandoned or a
  // component being destroyed meanwhile gets nothing more.
  if (abandoned_ || shared_->destroying) return;
  TEventWinThread* const outer = currentThread;
  currentThread = this;
  try {
    handler();
  } catch (...) {
    error = std::current_exception();
    raiseAgain = !shared_->handleExceptions;
  }
  currentThread = outer;
}

void TEventWinThread::Synchronize(const TThreadMethod& handler) {
  if (abandoned_) return;
  std::exception_ptr error;
  bool raiseAgain = false;
  app::TMainThread* const main = mainThread_;
  if (!main || main->IsMainThread()) {
    RunHandler(handler, error, raiseAgain);
  } else if (!HandOff(*main, handler, error, raiseAgain)) {
    return;  // abandoned meanwhile
  }
  if (error && raiseAgain) std::rethrow_exception(error);
}

bool TEventWinThread::HandOff(app::TMainThread& main, const TThreadMethod& handler, std::exception_ptr& error,
                              bool& raiseAgain) {
  // Shared with the queued hand-off: an abandoned run stops waiting for it,
  // and the main thread may still run it (doing nothing) or drop it unrun.
  struct TCall {
    const TThreadMethod* handler;
    std::exception_ptr error;
    bool raiseAgain = false;
    bool running = false;
    std::atomic<bool> done{false};
  };
  auto call = std::make_shared<TCall>();
  call->handler = &handler;
  {
    std::scoped_lock lock(mutex_);
    if (abandoned_) return false;
    main.Post([self = shared_from_this(), call] {
      {
        std::scoped_lock lock(self->mutex_);
        call->running = !self->abandoned_;
      }
      if (call->running) self->RunHandler(*call->handler, call->error, call->raiseAgain);
      std::scoped_lock lock(self->mutex_);
      call->done = true;
      self->changed_.notify_all();
    });
  }
  // A main thread that serves at once answers within microseconds, far less
  // than a sleep and a wake-up cost.
  for (int spin = 0; spin < kHandoffSpins && !call->done.load(std::memory_order_acquire); ++spin)
    std::this_thread::yield();
  std::unique_lock lock(mutex_);
  // A handler already running is waited for: it may read this stack.
  changed_.wait(lock, [&] { return call->done || (abandoned_ && !call->running); });
  if (!call->done) return false;
  error = call->error;
  raiseAgain = call->raiseAgain;
  return true;
}

int TEventWinThread::WaitFor() {
  WaitFor(std::chrono::milliseconds(0), nullptr);
  return returnValue_;
}

bool TEventWinThread::WaitFor(std::chrono::milliseconds timeout, const std::function<bool()>& stopWaiting) {
  if (!started_) return finished_;
  using TClock = std::chrono::steady_clock;
  const bool limited = timeout.count() > 0;
  const TClock::time_point deadline = limited ? TClock::now() + timeout : TClock::time_point::max();
  const auto done = [this, &stopWaiting] { return finished_ || (stopWaiting && stopWaiting()); };
  app::TMainThread* const main = mainThread_;
  if (main && main->IsMainThread()) {
    {
      std::scoped_lock lock(mutex_);
      ++mainWaiters_;
    }
    try {
      main->ServeUntil(done, deadline);
    } catch (...) {
      std::scoped_lock lock(mutex_);
      --mainWaiters_;
      throw;
    }
    std::scoped_lock lock(mutex_);
    --mainWaiters_;
    return finished_;
  }
  std::unique_lock lock(mutex_);
  if (limited)
    changed_.wait_until(lock, deadline, done);
  else
    changed_.wait(lock, done);
  return finished_;
}

TThreadPriority TEventWinThread::Priority() const {
  if (!running_) return priority_;
  return app::ThreadPriorityOf(threadId_, priority_);
}

void TEventWinThread::SetPriority(TThreadPriority priority) {
  priority_ = priority;
  if (running_) ApplyPriority();
}

void TEventWinThread::ApplyPriority() { app::SetThreadPriority(threadId_, priority_); }

void TEventWinThread::Execute() {
  // Nothing here reads the owner: an abandoned run may outlive it.
  currentThread = this;
  threadId_ = int(gettid());
  if (terminatedBeforeResume_) {
    Finish();
    return;
  }
  running_ = true;
  if (priority_ != tpNormal) ApplyPriority();
  const bool handle = shared_->handleExceptions;
  if (OnExecute && !shared_->destroying && !abandoned_) {
    if (handle) {
      try {
        OnExecute();
      } catch (...) {
        if (OnException) {
          try {
            Synchronize(OnException);
          } catch (...) {
          }
        }
      }
    } else {
      OnExecute();
    }
  }
  if (OnTerminate) {
    // The terminate handler runs on the main thread; what it raises goes to
    // OnException there, as long as exceptions are handled.
    Synchronize([this] {
      reported_ = true;
      if (!shared_->handleExceptions) {
        OnTerminate();
        return;
      }
      try {
        OnTerminate();
      } catch (...) {
        if (OnException) {
          try {
            OnException();
          } catch (...) {
          }
        }
      }
    });
  }
  running_ = false;
  Finish();
}

void TEventWinThread::Finish() {
  std::scoped_lock lock(mutex_);
  finished_ = true;
  // Told under the lock: a waiting main thread is alive until it has
  // unregistered, which takes this lock.
  if (mainWaiters_ > 0) mainThread_->Notify();
  changed_.notify_all();
}

TCustomWinThread::TCustomWinThread() { thread_ = MakeThread(); }

TCustomWinThread::~TCustomWinThread() { Shutdown(); }

void TCustomWinThread::SetMainThread(app::TMainThread* mainThread) {
  mainThread_ = mainThread;
  if (!thread_->Started()) thread_->mainThread_ = mainThread;
}

void TCustomWinThread::Shutdown() {
  shared_->destroying = true;
  thread_->JoinIfDone();
  if (thread_->Started() && !thread_->Finished()) StopNow();
  // The abandoned runs were told to stop and what they wait on was closed;
  // each holds itself until its procedure returns and reaches nothing of ours.
  for (const std::shared_ptr<TEventWinThread>& thread : abandoned_) thread->JoinIfDone();
  abandoned_.clear();
}

void TCustomWinThread::SetHandlers(TThreadMethod execute, TThreadMethod exception, TThreadMethod terminate) {
  OnExecute = std::move(execute);
  OnException = std::move(exception);
  OnTerminate = std::move(terminate);
  if (thread_->Started()) return;
  thread_->OnExecute = OnExecute;
  thread_->OnException = OnException;
  thread_->OnTerminate = OnTerminate;
}

std::shared_ptr<TEventWinThread> TCustomWinThread::MakeThread() {
  auto thread = std::make_shared<TEventWinThread>(*this);
  thread->SetPriority(priority_);
  thread->OnExecute = OnExecute;
  thread->OnException = OnException;
  thread->OnTerminate = OnTerminate;
  return thread;
}

void TCustomWinThread::ReapFinished() {
  std::erase_if(abandoned_,
                [](const std::shared_ptr<TEventWinThread>& thread) { return thread->Finished(); });
}

void TCustomWinThread::WaitAbandoned() {
  // A copy: a handler served meanwhile may start a run and reap the list.
  const std::vector<std::shared_ptr<TEventWinThread>> pending = abandoned_;
  for (const std::shared_ptr<TEventWinThread>& thread : pending) thread->WaitFor();
  ReapFinished();
}

size_t TCustomWinThread::PendingCount() {
  ReapFinished();
  return abandoned_.size();
}

bool TCustomWinThread::StartRun() {
  ReapFinished();
  if (thread_->Started()) StopNow();
  thread_->Data = RunData;
  thread_->Resume();
  if (!WaitThread) return true;
  // Held here: a handler served during the wait may replace the current one.
  const std::shared_ptr<TEventWinThread> thread = thread_;
  const bool ended = thread->WaitFor(std::chrono::milliseconds(WaitTimeout), [this] { return Destroying(); });
  if (ended || Destroying() || WaitTimeout <= 0) return true;
  bool terminateThread = true;
  if (OnWaitTimeoutExpired) OnWaitTimeoutExpired(*this, terminateThread);
  if (terminateThread) StopNow();
  return !terminateThread;
}

void TCustomWinThread::RequestStop() { thread_->Terminate(); }

TEventWinThread* TCustomWinThread::StopNow() {
  std::shared_ptr<TEventWinThread> old = std::move(thread_);
  thread_ = MakeThread();
  if (!old->Started()) return nullptr;
  if (!old->Finished() && OnStopNow) OnStopNow(*old);
  old->Abandon();
  abandoned_.push_back(std::move(old));
  return abandoned_.back().get();
}

void TCustomWinThread::Synchronize(const TThreadMethod& handler) {
  if (Destroying()) return;
  TEventWinThread* current = TEventWinThread::Current();
  (current ? *current : *thread_).Synchronize(handler);
}

bool TCustomWinThread::Running() const { return thread_->Running(); }
bool TCustomWinThread::Terminated() const { return thread_->Terminated(); }
bool TCustomWinThread::Suspended() const { return thread_->Suspended(); }

void TCustomWinThread::SetSuspended(bool suspended) {
  if (suspended)
    thread_->Suspend();
  else
    thread_->Resume();
}

TThreadPriority TCustomWinThread::Priority() const { return thread_->Priority(); }

void TCustomWinThread::SetPriority(TThreadPriority priority) {
  priority_ = priority;
  thread_->SetPriority(priority);
}

}  // namespace mediaconv::http
