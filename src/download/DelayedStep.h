#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "app/MainThread.h"

namespace mediaconv::download {

// A step posted to the main thread after a wait that the main thread does
// not spend: a thread of its own waits, then posts it. Cancel drops the step
// whether or not it was posted yet. Start and Cancel on the main thread.
class TDelayedStep {
 public:
  explicit TDelayedStep(app::TMainThread& mainThread) : mainThread_(mainThread) {}
  ~TDelayedStep() { Cancel(); }
  TDelayedStep(const TDelayedStep&) = delete;
  TDelayedStep& operator=(const TDelayedStep&) = delete;

  // Replaces a step still waiting.
  void Start(std::chrono::milliseconds delay, std::function<void()> step);
  void Cancel();
  // A step started and neither run nor cancelled.
  bool Pending() const { return live_ && *live_; }

 private:
  app::TMainThread& mainThread_;
  std::thread waiter_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  // Of the step started last; only the main thread reads or writes it.
  std::shared_ptr<bool> live_;
};

}  // namespace mediaconv::download
