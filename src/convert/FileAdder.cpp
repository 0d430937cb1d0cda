/*
 * Adds files from a single worker thread, with names and thumbnail jobs queued under `lock_` and
 * results posted to the main thread. Each post checks the shared `life_` flag, and a probed row
 * also checks the generation it was probed in, so a `Stop` or `Cancel` turns it into nothing. The
 * worker probes every queued name before it takes any thumbnail job. `progress_` changes only on
 * the main thread and reaches the handler through `Report`. `Stop` must run before the list or
 * main thread go; the destructor calls it, and a second call returns at once because the worker is
 * no longer joinable.
 */
#include "convert/FileAdder.h"

#include <algorithm>

namespace mediaconv::convert {

TFileAdder::TFileAdder(TFileList& list, app::TMainThread& mainThread)
    : list_(list), mainThread_(mainThread), worker_([this] { Work(); }) {}

TFileAdder::~TFileAdder() { Stop(); }

void TFileAdder::Stop() {
  if (!worker_.joinable()) return;
  {
    std::scoped_lock hold(lock_);
    stop_ = true;
    names_.clear();
    thumbnails_.clear();
  }
  wake_.notify_all();
  // Cleared after the queues so posts already on their way do nothing; `progress_` is reset
  // without a `Report`.
  life_->Alive = false;
  progress_ = {};
  // The prober may hand a log line to the main thread while it opens a file.
  mainThread_.ServeUntil([this] { return finished_.load(); });
  // Joined only once `finished_` is seen, which the worker sets as its last act before `Notify`.
  worker_.join();
}

void TFileAdder::SetThumbnailBox(TThumbnailBox box) {
  std::scoped_lock hold(lock_);
  box_ = box;
}

// The first names of a batch reset the counters and start a fresh failed list; names added while a
// batch runs only raise `Total`. After `Stop` nothing is queued.
void TFileAdder::Add(const std::vector<std::string>& names) {
  if (names.empty() || !life_->Alive) return;
  if (!progress_.Active) {
    progress_ = {true, 0, 0};
    list_.BeginFailedList();
  }
  progress_.Total += static_cast<int>(names.size());
  {
    std::scoped_lock hold(lock_);
    names_.insert(names_.end(), names.begin(), names.end());
  }
  wake_.notify_all();
  Report();
}

// Raising `generation_` makes `Listed` drop rows whose probe was already under way, and stops
// `Work` queuing thumbnails for them. A thumbnail already decoded still reaches its row if that
// row exists.
void TFileAdder::Cancel(bool thumbnails) {
  {
    std::scoped_lock hold(lock_);
    ++generation_;
    names_.clear();
    if (thumbnails) {
      thumbnails_.clear();
      wanted_.clear();
    }
  }
  if (!progress_.Active) return;
  progress_ = {};
  Report();
}

void TFileAdder::WantThumbnail(uint64_t rowId) {
  std::scoped_lock hold(lock_);
  // Only the latest few: a view asks again for what it still shows.
  if (wanted_.size() > 64) wanted_.clear();
  wanted_.insert(rowId);
}

bool TFileAdder::ThumbnailsPending() const {
  std::scoped_lock hold(lock_);
  // `busyThumbnails_` keeps this true until a taken job's picture has reached the list on the main
  // thread.
  return !thumbnails_.empty() || busyThumbnails_ > 0;
}

bool TFileAdder::WaitUntilListed(std::chrono::steady_clock::time_point deadline) {
  // `progress_` changes only in main-thread posts, so the wait must serve the main thread or it
  // could never end.
  return mainThread_.ServeUntil([this] { return !progress_.Active; }, deadline);
}

bool TFileAdder::WaitUntilIdle(std::chrono::steady_clock::time_point deadline) {
  return mainThread_.ServeUntil([this] { return !progress_.Active && !ThumbnailsPending(); }, deadline);
}

void TFileAdder::Report() {
  if (onProgress_) onProgress_(progress_);
}

// Called with `lock_` held. It takes the oldest job whose row is wanted, otherwise the oldest job,
// and counts it busy until its post runs.
bool TFileAdder::TakeThumbnailJob(TThumbnailJob& job) {
  if (thumbnails_.empty()) return false;
  auto wanted = std::find_if(thumbnails_.begin(), thumbnails_.end(),
                             [this](const TThumbnailJob& j) { return wanted_.count(j.RowId) != 0; });
  if (wanted == thumbnails_.end()) wanted = thumbnails_.begin();
  job = std::move(*wanted);
  thumbnails_.erase(wanted);
  wanted_.erase(job.RowId);
  ++busyThumbnails_;
  return true;
}

void TFileAdder::Work() {
  std::unique_lock hold(lock_);
  while (true) {
    // All names are handled before any thumbnail: each name ends with `continue`, so a job is
    // taken only once `names_` is empty.
    wake_.wait(hold, [this] { return stop_ || !names_.empty() || !thumbnails_.empty(); });
    if (stop_) break;
    // Read before the lock is dropped, so a `Cancel` during the probe shows up as a different
    // generation.
    const uint64_t generation = generation_;
    const TThumbnailBox box = box_;
    if (!names_.empty()) {
      const std::string name = std::move(names_.front());
      names_.pop_front();
      hold.unlock();
      TProbedFile probed = ProbeFile(prober_, name, false);
      hold.lock();
      if (probed.Opened) {
        // The id is given here so the thumbnail job and the listed row share it. `ProbeFile`
        // without thumbnails leaves the picture empty except for audio-only files, which alone
        // need no job.
        probed.Row.Id = NewRowId();
        if (!probed.Row.Thumbnail && generation == generation_)
          thumbnails_.push_back({probed.Row.Id, name, probed.Row.Facts.Duration});
      }
      mainThread_.Post([this, life = life_, generation, probed = std::move(probed)]() mutable {
        if (life->Alive) Listed(generation, std::move(probed));
      });
      continue;
    }
    TThumbnailJob job;
    if (!TakeThumbnailJob(job)) continue;
    hold.unlock();
    auto thumbnail = DecodeThumbnail(prober_, job.Name, job.Duration, box);
    hold.lock();
    mainThread_.Post([this, life = life_, id = job.RowId, thumbnail = std::move(thumbnail)]() mutable {
      if (!life->Alive) return;
      list_.SetThumbnail(id, std::move(thumbnail));
      // Decremented only after the list holds the picture, so `ThumbnailsPending` stays true until
      // then.
      std::scoped_lock done(lock_);
      --busyThumbnails_;
    });
  }
  hold.unlock();
  // Set after unlocking, then `Notify` wakes the `ServeUntil` in `Stop` to check it again.
  finished_ = true;
  mainThread_.Notify();
}

void TFileAdder::Listed(uint64_t generation, TProbedFile probed) {
  {
    std::scoped_lock hold(lock_);
    // A stale result is neither listed nor counted; `Cancel` has already reset the batch's
    // progress.
    if (generation != generation_) return;
  }
  if (probed.Opened)
    list_.AppendProbed(std::move(probed.Row));
  else
    list_.AddFailure(probed.Error);
  ++progress_.Done;
  if (progress_.Done < progress_.Total) {
    Report();
    return;
  }
  // The last name of a batch resets the progress and shows the batch's failures once.
  progress_ = {};
  Report();
  list_.ShowFailedList();
}

}  // namespace mediaconv::convert
