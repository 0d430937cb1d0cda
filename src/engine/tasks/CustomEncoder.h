#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/prober/FFDecoder.h"
#include "engine/tasks/EncoderEvents.h"
#include "engine/tasks/FFmpegList.h"
#include "engine/tasks/TaskRecords.h"

namespace mediaconv::app {
class TMainThread;
}

namespace mediaconv::engine {

// A date-time in days since 30 December 1899, local time, as seconds since
// 1970 UTC (rounded to whole seconds).
int64_t DateTimeToUnixTime(double dateTime);

// Raised for misuse only: editing the task list while it works, or adding to
// it without the media libraries.
class EEncoderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The component through which the system transcodes: an ordered list of
// tasks, each a transcoder with up to 20 inputs and 20 outputs, run on worker
// threads (a given number at a time) or one after another on the caller's
// thread, reporting progress and the end of each task and of the whole list.
// All operations are called from the owner's thread.
//
// Events are values. A task's end, the list's end and progress are copied
// into a closure and posted to the main thread (app::TMainThread::Post) behind
// alive_, so none runs once the encoder is gone; the handlers run there, in
// the order the events happened, and the list's end comes after every task's
// because it is posted after them. No thread waits for the main thread except
// a preview bitmap's, which the handler reads from the worker's own frame.
// Hooks run on the worker with a record of their own.
//
// One lock, lock_: the list's course (next task, the count of ended tasks,
// the working and done flags, the list-done callbacks). Ends are posted under
// it, so the queue's order is the order of the ends. A task's worker is
// started under it, so Stop never meets one half started; a task that cannot
// start ends inside Start, so it is started once the lock is let go. No
// handler runs under it and nothing waits under it. Beside it there is only
// the main thread's queue: Post takes the queue's lock under lock_, and
// nothing is locked while that one is held.
class TCustomEncoder {
 public:
  static constexpr int kMaxFiles = TFFmpeg::kMaxFiles;

  TCustomEncoder();
  virtual ~TCustomEncoder();
  TCustomEncoder(const TCustomEncoder&) = delete;
  TCustomEncoder& operator=(const TCustomEncoder&) = delete;

  bool LibrariesLoaded() const;
  // Loads the engine's libraries, looking in folder first; on failure the
  // loader's reason is in LastErrMsg.
  bool LoadLibraries(const std::string& folder);

  // Adds a task with its first input; -1 with LastErrMsg on failure. A given
  // record with an empty FileName gets fileName.
  int AddTask(const std::string& fileName, TInputOptions* options = nullptr);
  bool AddInputFile(int taskIndex, const std::string& fileName, TInputOptions* options = nullptr);
  bool SetOutputFile(int taskIndex, const std::string& fileName, TOutputOptions* options = nullptr);
  void RemoveTask(int taskIndex);
  // threadCount above 0: at most that many tasks run at once on workers, and
  // each task's end starts the next; 0 or less: every task runs on the
  // calling thread and this returns when the list has ended.
  void StartTask(int threadCount);
  // No further task starts; every task's end is handed out (a task never
  // started ends here), then the final event follows. With wait, this
  // returns once the final event has been delivered, serving the main
  // thread meanwhile.
  void Stop(bool wait);
  // Frees every task. Refused while the list works and the final event has
  // not been sent.
  void ClearTasks();
  // Runs fn on the main thread once ClearTasks is allowed: posted at once
  // when the list is not working or has ended, else right after the final
  // event has been handed out. Posted calls do nothing once the encoder is gone.
  void WhenListDone(std::function<void()> fn);

  int TasksCount() const { return tasks_.Count(); }
  TFFmpeg& Tasks(int index) const { return tasks_[index]; }
  const std::string& LastErrMsg() const { return lastErrMsg_; }
  // The prober for files before they are added.
  TFFDecoder& Decoder() { return *decoder_; }

  // The thread that runs OnTerminate, and OnProgress and OnPreviewBitmap
  // with TriggerEventInMainThread, and that a waiting Stop keeps serving; the
  // logger's main thread when none is given. Without any, events run on the
  // thread they happen on.
  void SetMainThread(app::TMainThread* mainThread) { mainThread_ = mainThread; }
  app::TMainThread* MainThread() const;

 protected:
  // Property values, published by TFFEncoder.
  bool preview_ = false;
  bool previewBitmap_ = false;
  std::atomic<int> progressInterval_{500};  // milliseconds
  std::atomic<TThreadPriority> threadPriority_{tpNormal};
  std::atomic<bool> triggerEventInMainThread_{true};

  void ApplyPreview(bool preview);
  void ApplyPreviewBitmap(bool previewBitmap);

  TEventSlot<TAudioHookEvent> OnAudioHook;
  TEventSlot<TPreviewBitmapEvent> OnPreviewBitmap;
  TEventSlot<TProgressEvent> OnProgress;
  TEventSlot<TTerminateEvent> OnTerminate;
  TEventSlot<TVideoHookEvent> OnVideoInputHook;
  TEventSlot<TVideoHookEvent> OnVideoOutputHook;

 private:
  // Events that had no main thread to go to, run by the caller once it has
  // let go of the lock.
  using THereEvents = std::vector<std::function<void()>>;

  void CheckWorking(const char* operation) const;
  void CheckLibraries(const char* operation) const;
  void FreeTasks();
  void PrepareTask(TFFmpeg& task);
  void InstallDispatchers(TFFmpeg& task);
  void ApplyTarget(TFFmpeg& task, const TOutputOptions& record);
  void ApplyOutputRecord(TFFmpeg& task, const TOutputOptions& record);
  void ApplyMetadata(TFFmpeg& task, const TStreamInfo& metadata);
  // The record's own file tags, over the input's.
  void ApplyTags(TFFmpeg& task, const TOutputOptions& record);
  void InstallHooks(TFFmpeg& task, const TOutputOptions& record);

  // Under lock_: takes the next task. In a run on workers it is started here
  // unless it cannot start: then it is returned, for the caller to start once
  // it has let go of the lock (it ends at once). A run on the caller's thread
  // gets every task back.
  TFFmpeg* TakeNextTask();
  void TaskEnded(TFFmpeg& task);
  // Under lock_: the task's end is handed out and counted; the list's end
  // follows the last one. Returns a next task to start outside the lock.
  TFFmpeg* CountEnd(const TTerminateInfo& info, THereEvents& here);
  TTerminateInfo EndOf(const TFFmpeg& task) const;
  // Under lock_: posts the end to the main thread (or keeps it for here).
  void HandOut(const TTerminateInfo& info, THereEvents& here);
  // On the main thread: the handler, and for the list's end the list-done
  // callbacks. alive tells whether the handler destroyed the encoder.
  void DeliverEnd(const TTerminateInfo& info, bool async, const std::weak_ptr<int>& alive);
  void MarkListDone();
  void HandOverListDone(std::vector<std::function<void()>> callbacks);
  void CallTerminate(const TTerminateEvent& handler, const TTerminateInfo& info);
  static void RunHere(THereEvents& here);
  // A run on the main thread hands the ends of its tasks there too: it
  // serves them between two tasks.
  void ServeOwnEvents();

  int IndexOf(const TFFmpeg& task);
  void DoProgress(TFFmpeg& task, const TProgressValues& values);
  void CallProgress(TProgressInfo info);
  void DoPreviewBitmap(TFFmpeg& task, const TBitmap& bitmap, int frameNumber, int64_t pts);
  void DoAudioHook(TFFmpeg& task, int64_t pts, uint8_t* samples, int size, int sampleRate, int channels,
                   AVSampleFormat sampleFormat);
  void DoVideoHook(TFFmpeg& task, TVideoHookValues& values, bool input);
  // True when an event of a worker goes to the main thread.
  bool ToMainThread(const app::TMainThread* main) const;

  // Waits for done; a main thread serves its hand-offs meanwhile.
  void WaitServing(const std::function<bool()>& done);
  // Wakes WaitServing to ask its condition again.
  void NotifyWaiters() const;

  TFFmpegList tasks_;
  std::unique_ptr<TFFDecoder> decoder_;
  // Reset first when the encoder goes: every posted event checks the token,
  // so none touches a gone encoder.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  const std::weak_ptr<int> aliveToken_ = alive_;
  std::string lastErrMsg_;
  app::TMainThread* mainThread_ = nullptr;
  const int taskLogVerbosity_ = 1;

  std::mutex lock_;
  // Covered by lock_. finishedCount_ is the run's one count: tasks whose end
  // has been handed out.
  int finishedCount_ = 0;
  int nextIndex_ = -1;
  int remainingToStart_ = 0;
  std::atomic<bool> working_{false};
  std::atomic<bool> async_{false};
  // Set as the list's end is delivered (a run on workers: before its handler
  // runs; a run on the caller's thread: once it has returned).
  std::atomic<bool> allDone_{false};
  std::vector<std::function<void()>> listDoneCallbacks_;
  // The thread of a synchronous run while it runs.
  std::thread::id syncThread_;
};

}  // namespace mediaconv::engine
