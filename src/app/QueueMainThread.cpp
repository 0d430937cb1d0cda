#include "app/QueueMainThread.h"

#include <exception>

namespace mediaconv::app {

namespace {
// A condition whose changer has no way to call Notify (a library's own
// thread, a lock released) is still seen this soon.
constexpr std::chrono::milliseconds kNotifyLessWake(50);
// Yields of a worker before it sleeps on its hand-off.
constexpr int kHandoffSpins = 200;
}  // namespace

TQueueMainThread::TQueueMainThread() : mainId_(std::this_thread::get_id()) {}

bool TQueueMainThread::IsMainThread() const { return std::this_thread::get_id() == mainId_; }

void TQueueMainThread::InvokeAndWait(std::function<void()> fn) {
  if (IsMainThread()) {
    fn();
    return;
  }
  // The call lives on the worker's stack, which stays until it has run: the
  // queued entry is one pointer and needs no allocation of its own.
  struct TCall {
    explicit TCall(std::function<void()>& call) : fn(call) {}
    std::function<void()>& fn;
    std::exception_ptr error;
    std::mutex mutex;
    std::condition_variable ran;
    std::atomic<bool> done{false};
  } call(fn);
  Post([&call] {
    try {
      call.fn();
    } catch (...) {
      call.error = std::current_exception();
    }
    // Under the lock: the worker frees the call as soon as it sees done.
    std::scoped_lock lock(call.mutex);
    call.done.store(true, std::memory_order_release);
    call.ran.notify_one();
  });
  // A main thread that serves at once answers within microseconds, far less
  // than a sleep and a wake-up cost.
  for (int spin = 0; spin < kHandoffSpins && !call.done.load(std::memory_order_acquire); ++spin)
    std::this_thread::yield();
  {
    std::unique_lock lock(call.mutex);
    call.ran.wait(lock, [&call] { return call.done.load(std::memory_order_relaxed); });
  }
  if (call.error) std::rethrow_exception(call.error);  // on the worker
}

void TQueueMainThread::Post(std::function<void()> fn) {
  // All under the lock: once the call can run, the poster touches nothing
  // here any more, and the main thread may end and free this object.
  std::scoped_lock lock(mutex_);
  queue_.push_back(std::move(fn));
  ++queuedCount_;
  Wake();
  queued_.notify_all();
}

void TQueueMainThread::ServePending() {
  std::deque<std::function<void()>> batch;
  {
    std::scoped_lock lock(mutex_);
    batch.swap(queue_);
    queuedCount_ = 0;
  }
  while (!batch.empty()) {
    std::function<void()> fn = std::move(batch.front());
    batch.pop_front();
    try {
      fn();
    } catch (...) {
      // Keep what was not run yet: a worker waiting in InvokeAndWait may be among it.
      std::scoped_lock lock(mutex_);
      queue_.insert(queue_.begin(), std::make_move_iterator(batch.begin()),
                    std::make_move_iterator(batch.end()));
      queuedCount_ = int(queue_.size());
      throw;
    }
  }
}

void TQueueMainThread::ServeUntil(const std::function<bool()>& done) {
  ServeUntil(done, std::chrono::steady_clock::time_point::max());
}

bool TQueueMainThread::ServeUntil(const std::function<bool()>& done,
                                  std::chrono::steady_clock::time_point deadline) {
  const bool main = IsMainThread();
  for (;;) {
    uint64_t seen;
    {
      std::scoped_lock lock(mutex_);
      seen = notifications_;
    }
    // A Notify from here on wakes the wait below, so none is missed. Nothing
    // is served once the condition holds: a hand-off queued for later (a
    // list's done callback) must not run inside the wait.
    if (done()) return true;
    if (main) ServePending();
    if (done()) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    const auto wake = deadline - now < kNotifyLessWake ? deadline : now + kNotifyLessWake;
    std::unique_lock lock(mutex_);
    queued_.wait_until(lock, wake, [&] { return notifications_ != seen || (main && !queue_.empty()); });
  }
}

void TQueueMainThread::Notify() {
  std::scoped_lock lock(mutex_);
  ++notifications_;
  queued_.notify_all();
}

bool TQueueMainThread::WaitAndServe(std::chrono::milliseconds timeout) {
  // A worker that hands off block after block sends the next one within
  // microseconds: a short spin answers it without a sleep and a wake-up.
  const auto spinUntil = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
  while (queuedCount_.load(std::memory_order_acquire) == 0 && std::chrono::steady_clock::now() < spinUntil)
    std::this_thread::yield();
  {
    std::unique_lock lock(mutex_);
    if (!queued_.wait_for(lock, timeout, [this] { return !queue_.empty(); })) return false;
  }
  ServePending();
  return true;
}

}  // namespace mediaconv::app
