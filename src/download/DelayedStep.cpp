/*
 * A waiter thread sleeps until the delay ends or Cancel sets stop_, then posts the step; the
 * shared live flag drops a step already posted.
 */
#include "download/DelayedStep.h"

namespace mediaconv::download {

void TDelayedStep::Start(std::chrono::milliseconds delay, std::function<void()> step) {
  // Cancel joins the earlier waiter; assigning to a still joinable waiter_ would terminate the
  // program.
  Cancel();
  live_ = std::make_shared<bool>(true);
  {
    std::scoped_lock lock(mutex_);
    stop_ = false;
  }
  auto posted = [live = live_, step = std::move(step)] {
    // Checked and cleared on the main thread, so a cancelled step never runs and a posted one runs
    // once.
    if (!*live) return;
    *live = false;
    step();
  };
  waiter_ = std::thread([this, delay, posted = std::move(posted)]() mutable {
    std::unique_lock lock(mutex_);
    if (wake_.wait_for(lock, delay, [this] { return stop_; })) return;
    lock.unlock();
    mainThread_.Post(std::move(posted));
  });
}

void TDelayedStep::Cancel() {
  if (live_) *live_ = false;
  {
    std::scoped_lock lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (waiter_.joinable()) waiter_.join();
}

}  // namespace mediaconv::download
