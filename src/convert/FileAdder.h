#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/MainThread.h"
#include "convert/FileList.h"
#include "engine/prober/FFDecoder.h"

namespace mediaconv::convert {

// Adds files to a list without holding up the main thread: one worker with
// one prober opens the files in the order given and the rows are appended on
// the main thread as they come. Once every name is listed the failed window
// follows; the thumbnails of video files are decoded afterwards, those asked
// for (rows in view) first, so the list is complete long before its pictures.
// Everything but the worker runs on the main thread.
class TFileAdder {
 public:
  struct TProgress {
    bool Active = false;  // a batch is being listed
    int Done = 0;         // names handled in this batch
    int Total = 0;
  };
  using TProgressHandler = std::function<void(const TProgress&)>;

  TFileAdder(TFileList& list, app::TMainThread& mainThread);
  // Drops what is queued and waits for the file in hand (serving the main
  // thread meanwhile); nothing posted by the worker acts afterwards.
  ~TFileAdder();
  // The same ahead of the adder's end (its owner's logger may go first);
  // nothing is added afterwards.
  void Stop();
  TFileAdder(const TFileAdder&) = delete;
  TFileAdder& operator=(const TFileAdder&) = delete;

  void SetProgressHandler(TProgressHandler handler) { onProgress_ = std::move(handler); }
  // The box of the thumbnails decoded from now on, in device pixels.
  void SetThumbnailBox(TThumbnailBox box);

  // Queues names behind those still waiting; they join the running batch.
  void Add(const std::vector<std::string>& names);
  // Ends the batch: names not yet listed are dropped (and their failures not
  // shown). With thumbnails, also the pictures still to come.
  void Cancel(bool thumbnails);
  // A row in view wants its picture before the others.
  void WantThumbnail(uint64_t rowId);

  const TProgress& Progress() const { return progress_; }
  bool Adding() const { return progress_.Active; }
  // Thumbnails still to be decoded (for tests and benchmarks).
  bool ThumbnailsPending() const;
  // Serves the main thread until the batch is listed, or the deadline.
  bool WaitUntilListed(std::chrono::steady_clock::time_point deadline);
  bool WaitUntilIdle(std::chrono::steady_clock::time_point deadline);

 private:
  struct TThumbnailJob {
    uint64_t RowId = 0;
    std::string Name;
    int64_t Duration = -1;
  };
  // Shared with the hand-offs, which may run after the adder is gone.
  struct TLife {
    bool Alive = true;
  };

  void Work();
  bool TakeThumbnailJob(TThumbnailJob& job);
  void Listed(uint64_t generation, TProbedFile probed);
  void Report();

  TFileList& list_;
  app::TMainThread& mainThread_;
  std::shared_ptr<TLife> life_ = std::make_shared<TLife>();
  TProgressHandler onProgress_;
  TProgress progress_;  // main thread

  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::string> names_;
  std::deque<TThumbnailJob> thumbnails_;
  std::set<uint64_t> wanted_;
  int busyThumbnails_ = 0;   // being decoded or on their way to the list
  uint64_t generation_ = 0;  // a cancel makes what is on its way stale
  TThumbnailBox box_;
  bool stop_ = false;
  std::atomic<bool> finished_{false};

  engine::TFFDecoder prober_;  // the worker's only
  std::thread worker_;
};

}  // namespace mediaconv::convert
