#include "engine/tasks/CustomEncoder.h"

#include <chrono>
#include <cmath>
#include <ctime>

#include "app/MainThread.h"
#include "app/ThreadPriority.h"
#include "engine/loader/FFLoader.h"
#include "engine/log/FFLogger.h"
#include "engine/transcoder/ConvertThread.h"
#include "engine/transcoder/TargetPresets.h"

namespace mediaconv::engine {

namespace {

// The target type of a record's Target, or nullptr for none.
const char* TargetType(int32_t target) {
  static const char* const kTypes[] = {"vcd", "svcd", "dvd"};
  return target >= kTargetVcd && target <= kTargetDvd ? kTypes[target - kTargetVcd] : nullptr;
}

// A target's audio bit rate is chosen for its own audio codec (448 kb/s for
// the DVD's AC-3). When the record names another audio codec, that rate may
// be one the codec refuses (MP2 stops at 384 kb/s), so the record's own rate
// applies instead.
bool RecordAudioCodecReplacesTargets(const TOutputOptions& record) {
  const char* type = TargetType(record.Target);
  if (!type || record.AudioCodec.empty()) return false;
  const TTargetPreset* preset = FindTargetPreset(type);
  return preset && preset->audioCodec && record.AudioCodec != preset->audioCodec;
}

std::string ErrorText(const TFFmpeg& task, const char* message) {
  if (message && *message) return message;
  return task.LastErrorText();
}

// The record's planned streams as the transcoder takes them. An encoded
// audio track keeps its own channels and rate unless the record or its text
// sets them.
std::vector<TStreamPlanEntry> PlanEntries(const TOutputOptions& record) {
  bool textSetsChannels = false, textSetsRate = false;
  for (const TOptionLine& line : SplitOptionText(record.ExtOptions)) {
    textSetsChannels = textSetsChannels || line.name == "ac";
    textSetsRate = textSetsRate || line.name == "ar";
  }
  static constexpr struct {
    TPlannedKind from;
    TPlannedStreamKind to;
  } kKinds[] = {{TPlannedKind::kVideo, TPlannedStreamKind::kVideo},
                {TPlannedKind::kAudio, TPlannedStreamKind::kAudio},
                {TPlannedKind::kSubtitle, TPlannedStreamKind::kSubtitle},
                {TPlannedKind::kCover, TPlannedStreamKind::kCover}};
  std::vector<TStreamPlanEntry> entries;
  for (const TPlannedOutputStream& planned : record.Streams) {
    TStreamPlanEntry entry;
    entry.inputStream = planned.InputStream;
    entry.inputFile = planned.InputFile;
    entry.language = planned.Language;
    entry.title = planned.Title;
    for (const auto& kind : kKinds)
      if (kind.from == planned.Kind) entry.kind = kind.to;
    entry.codec = planned.Codec;
    entry.ownChannels = record.AudioChannels <= 0 && !textSetsChannels;
    entry.ownSampleRate = record.AudioSampleRate <= 0 && !textSetsRate;
    entries.push_back(entry);
  }
  return entries;
}

TInputFields InputFields(const TInputOptions& options) {
  TInputFields fields;
  fields.formatName = options.FileFormat;
  fields.startTime = options.StartTime;
  fields.programId = options.ProgramID;
  fields.networkStream = options.NetworkStream;
  fields.networkTimeout = options.NetworkTimeout;
  fields.networkHeaders = options.NetworkHeaders;
  fields.networkInterrupt = options.NetworkInterrupt;
  return fields;
}

void LogHandlerError(const void* sender, const char* event, const char* what) {
  TFFLogger::DefaultLogger().Log(sender, llError, std::string(event) + ": " + what);
}

}  // namespace

int64_t DateTimeToUnixTime(double dateTime) {
  // Local wall-clock seconds as if they were UTC, then the zone (and summer
  // time) in force on that date.
  const time_t wallClock = time_t(std::llround((dateTime - 25569.0) * 86400.0));
  std::tm fields{};
  gmtime_r(&wallClock, &fields);
  fields.tm_isdst = -1;
  return int64_t(mktime(&fields));
}

TCustomEncoder::TCustomEncoder() : decoder_(std::make_unique<TFFDecoder>()) {}

TCustomEncoder::~TCustomEncoder() {
  // Events still on their way to the main thread, and those the waits below
  // serve, do nothing from here on.
  alive_.reset();
  OnAudioHook = nullptr;
  OnPreviewBitmap = nullptr;
  OnProgress = nullptr;
  OnTerminate = nullptr;
  OnVideoInputHook = nullptr;
  OnVideoOutputHook = nullptr;
  {
    std::scoped_lock lock(lock_);
    remainingToStart_ = 0;
  }
  // A worker waiting to hand a preview to the main thread is served while
  // its task stops.
  for (int i = 0; i < tasks_.Count(); ++i) tasks_[i].Stop(true);
  FreeTasks();
  decoder_.reset();
}

app::TMainThread* TCustomEncoder::MainThread() const {
  return mainThread_ ? mainThread_ : TFFLogger::DefaultLogger().MainThread();
}

bool TCustomEncoder::LibrariesLoaded() const {
  return TFFLoader::Instance().LibrariesLoaded(EngineLibraries);
}

bool TCustomEncoder::LoadLibraries(const std::string& folder) {
  TFFLoader& loader = TFFLoader::Instance();
  loader.SetLibraryPath(folder);
  if (loader.LoadLibraries(EngineLibraries)) return true;
  lastErrMsg_ = loader.LastErrorText();
  return false;
}

void TCustomEncoder::CheckWorking(const char* operation) const {
  if (working_) throw EEncoderError(std::string("Cannot ") + operation + " while working.");
}

void TCustomEncoder::CheckLibraries(const char* operation) const {
  // Without them the transcoder would call through unbound entry points.
  if (!LibrariesLoaded())
    throw EEncoderError(std::string("Cannot ") + operation + ": media libraries not loaded.");
}

void TCustomEncoder::PrepareTask(TFFmpeg& task) {
  task.Settings().verbose = taskLogVerbosity_;
  task.SetPreview(preview_);
  task.SetPreviewBitmap(previewBitmap_);
  if (app::TMainThread* main = MainThread()) task.SetMainThread(main);
  task.Hooks.previewBitmap = [this](TCustomFFmpeg& sender, const TBitmap& bitmap, int frameNumber,
                                    int64_t pts) {
    DoPreviewBitmap(static_cast<TFFmpeg&>(sender), bitmap, frameNumber, pts);
  };
}

void TCustomEncoder::InstallDispatchers(TFFmpeg& task) {
  task.OnProgress = [this](TCustomFFmpeg& sender, const TProgressValues& values) {
    DoProgress(static_cast<TFFmpeg&>(sender), values);
  };
  task.OnEnd = [this](TCustomFFmpeg& sender) { TaskEnded(static_cast<TFFmpeg&>(sender)); };
}

int TCustomEncoder::AddTask(const std::string& fileName, TInputOptions* options) {
  CheckWorking("AddTask");
  CheckLibraries("AddTask");
  std::unique_ptr<TFFmpeg> task;
  try {
    task = std::make_unique<TFFmpeg>(*this);
    PrepareTask(*task);
    if (options) {
      if (options->FileName.empty()) options->FileName = fileName;
      task->StoreInputOptions(0, *options);
      task->ApplyInputOptionText(fileName, options->ExtOptions, InputFields(*options));
    } else {
      task->ApplyInputOptionText(fileName, {}, TInputFields{});
    }
    if (task->InputFileCount() > 0) {
      task->AttachDecoder(0);
      InstallDispatchers(*task);
      return tasks_.Add(std::move(task));
    }
    lastErrMsg_ = task->LastErrorText();
  } catch (const std::exception& error) {
    lastErrMsg_ = task ? ErrorText(*task, error.what()) : error.what();
  }
  return -1;
}

bool TCustomEncoder::AddInputFile(int taskIndex, const std::string& fileName, TInputOptions* options) {
  CheckWorking("AddInputFile");
  CheckLibraries("AddInputFile");
  TFFmpeg& task = tasks_[taskIndex];
  const int slot = task.InputFileCount();
  if (slot >= kMaxFiles) {
    lastErrMsg_ = "max input files " + std::to_string(kMaxFiles) + " reached";
    return false;
  }
  try {
    if (options) {
      if (options->FileName.empty()) options->FileName = fileName;
      task.StoreInputOptions(slot, *options);
      task.ApplyInputOptionText(fileName, options->ExtOptions, InputFields(*options));
    } else {
      task.StoreInputOptions(slot, TInputOptions{});
      task.ApplyInputOptionText(fileName, {}, TInputFields{});
    }
    if (task.InputFileCount() > slot) {
      task.AttachDecoder(slot);
      return true;
    }
    lastErrMsg_ = task.LastErrorText();
  } catch (const std::exception& error) {
    lastErrMsg_ = ErrorText(task, error.what());
  }
  task.StoreInputOptions(slot, TInputOptions{});
  return false;
}

bool TCustomEncoder::SetOutputFile(int taskIndex, const std::string& fileName, TOutputOptions* options) {
  CheckWorking("SetOutputFile");
  CheckLibraries("SetOutputFile");
  TFFmpeg& task = tasks_[taskIndex];
  const int slot = task.OutputFileCount();
  if (slot >= kMaxFiles) {
    lastErrMsg_ = "max output files " + std::to_string(kMaxFiles) + " reached";
    return false;
  }
  try {
    if (!options) {
      task.StoreOutputOptions(slot, TOutputOptions{});
      task.ApplyOutputOptionText(fileName, false, {}, TOutputFields{});
    } else {
      if (options->FileName.empty()) options->FileName = fileName;
      task.StoreOutputOptions(slot, *options);
      const TOutputOptions& record = task.OutputOptions(slot);
      TOutputFields fields;
      fields.audioCodec = record.AudioCodec;
      fields.videoCodec = record.VideoCodec;
      fields.subtitleCodec = record.SubtitleCodec;
      fields.audioPreset = record.AudioPreset;
      fields.videoPreset = record.VideoPreset;
      fields.subtitlePreset = record.SubtitlePreset;
      fields.frameSize = record.FrameSize;
      fields.videoFilters = record.VideoFilters;
      fields.callersFile = record.CallersFile;
      fields.streams = PlanEntries(record);
      fields.keepFileTags = record.KeepFileTags;
      fields.chapters = record.Chapters;
      fields.beforeOptions = [&] { ApplyTarget(task, record); };
      fields.applyRecordFields = [&] {
        ApplyOutputRecord(task, record);
        InstallHooks(task, record);
      };
      task.ApplyOutputOptionText(fileName, record.Join, record.ExtOptions, fields);
    }
    if (task.OutputFileCount() > slot) return true;
    lastErrMsg_ = task.LastErrorText();
  } catch (const std::exception& error) {
    lastErrMsg_ = ErrorText(task, error.what());
  }
  // The output's streams added by the text may have failed after the file
  // was set up: the copy stays with an output that exists.
  if (task.OutputFileCount() <= slot) task.StoreOutputOptions(slot, TOutputOptions{});
  return false;
}

void TCustomEncoder::ApplyTarget(TFFmpeg& task, const TOutputOptions& record) {
  const char* type = TargetType(record.Target);
  if (!type) return;
  const char* norm = record.TargetNorm == kTargetNormPal    ? "pal"
                     : record.TargetNorm == kTargetNormNtsc ? "ntsc"
                                                            : "auto";
  task.ApplyTargetPreset(type, norm, record.TargetNormDefault == 1 ? "pal" : "ntsc");
}

void TCustomEncoder::ApplyOutputRecord(TFFmpeg& task, const TOutputOptions& r) {
  const auto apply = [&task](const char* name, const std::string& value) { task.ApplyOption(name, value); };
  const auto above0 = [&apply](const char* name, int value) {
    if (value > 0) apply(name, std::to_string(value));
  };
  const auto text = [&apply](const char* name, const std::string& value) {
    if (!value.empty()) apply(name, value);
  };
  const bool noTarget = r.Target == kTargetNone;

  task.SetFormatName(r.FileFormat);
  above0("packetsize", r.PacketSize);
  above0("muxrate", r.MuxRate);
  task.SetMuxMaxDelay(r.MuxDelay);
  task.SetMuxPreload(r.MuxPreload);
  if (r.DisableAudio) apply("an", "1");
  task.SetAudioVolume(r.AudioVolume);
  above0("ac", r.AudioChannels);
  above0("ar", r.AudioSampleRate);
  if (noTarget || RecordAudioCodecReplacesTargets(r)) above0("ab", r.AudioBitrate);
  above0("abt", r.AudioBitrateTolerance);
  apply("alang", r.AudioLanguage);
  task.SetAudioSyncMethod(r.AudioSync);
  text("atag", r.AudioTag);
  if (r.DisableVideo) apply("vn", "1");
  text("r", r.FrameRate);
  text("aspect", r.FrameAspectRatio);
  above0("g", r.GOPSize);
  if (noTarget) above0("vb", r.VideoBitrate);
  above0("maxrate", r.VideoMaxRate);
  above0("minrate", r.VideoMinRate);
  above0("bt", r.VideoBitrateTolerance);
  above0("bufsize", r.VideoBufSize);
  task.SetVideoSyncMethod(r.VideoSync);
  text("vtag", r.VideoTag);
  task.SetMaxFrameHeight(r.MaxFrameHeight);
  task.SetPictureRequired(r.PictureRequired);
  apply("vlang", r.VideoLanguage);
  if (r.DisableSubtitle) apply("sn", "1");
  apply("slang", r.SubtitleLanguage);
  apply("isync", r.InputSync ? "1" : "0");
  if (r.CopyTimestamps) apply("copyts", "1");
  task.SetStartTime(r.StartTime);
  task.SetRecordingTime(r.RecordingTime);
  ApplyMetadata(task, r.Metadata);
  ApplyTags(task, r);
}

void TCustomEncoder::ApplyMetadata(TFFmpeg& task, const TStreamInfo& metadata) {
  if (metadata.Timestamp == 0)
    task.Settings().recordingTimestamp = int64_t(std::time(nullptr));
  else if (metadata.Timestamp > 0)
    task.Settings().recordingTimestamp = DateTimeToUnixTime(metadata.Timestamp);
  if (metadata.Year > 0) task.AddMetadata("year", std::to_string(metadata.Year));
  if (metadata.Track > 0) task.AddMetadata("track", std::to_string(metadata.Track));
  const std::pair<const char*, const std::string*> texts[] = {
      {"title", &metadata.Title},     {"author", &metadata.Author}, {"copyright", &metadata.Copyright},
      {"comment", &metadata.Comment}, {"album", &metadata.Album},   {"genre", &metadata.Genre}};
  for (const auto& [key, value] : texts)
    if (!value->empty()) task.AddMetadata(key, *value);
}

void TCustomEncoder::ApplyTags(TFFmpeg& task, const TOutputOptions& record) {
  for (const auto& [key, value] : record.Tags)
    if (!key.empty()) task.AddMetadata(key, value);
}

void TCustomEncoder::InstallHooks(TFFmpeg& task, const TOutputOptions& record) {
  if (record.AudioHook)
    task.Hooks.audio = [this](TCustomFFmpeg& sender, int64_t pts, uint8_t* samples, int size, int sampleRate,
                              int channels, AVSampleFormat sampleFormat) {
      DoAudioHook(static_cast<TFFmpeg&>(sender), pts, samples, size, sampleRate, channels, sampleFormat);
    };
  if (record.VideoInputHook)
    task.Hooks.videoInput = [this](TCustomFFmpeg& sender, TVideoHookValues& values) {
      DoVideoHook(static_cast<TFFmpeg&>(sender), values, true);
    };
  if (record.VideoOutputHook)
    task.Hooks.videoOutput = [this](TCustomFFmpeg& sender, TVideoHookValues& values) {
      DoVideoHook(static_cast<TFFmpeg&>(sender), values, false);
    };
  task.SetHookBitsPerPixel(record.HookBitsPerPixel);
}

void TCustomEncoder::RemoveTask(int taskIndex) {
  CheckWorking("RemoveTask");
  tasks_.Delete(taskIndex);
}

void TCustomEncoder::StartTask(int threadCount) {
  CheckWorking("StartTask");
  std::vector<TFFmpeg*> cannotStart;
  {
    std::scoped_lock lock(lock_);
    finishedCount_ = 0;
    nextIndex_ = 0;
    remainingToStart_ = tasks_.Count();
    // An empty list has nothing to end: it sends no event, but is done.
    allDone_ = remainingToStart_ == 0;
    async_ = threadCount > 0;
    working_ = true;
    if (async_) {
      while (remainingToStart_ > 0) {
        if (TFFmpeg* task = TakeNextTask()) cannotStart.push_back(task);
        if (--threadCount == 0) break;
      }
    } else {
      syncThread_ = std::this_thread::get_id();
    }
  }
  if (async_) {
    for (TFFmpeg* task : cannotStart) task->Start(true);
    return;
  }
  for (;;) {
    TFFmpeg* task = nullptr;
    {
      std::scoped_lock next(lock_);
      if (remainingToStart_ <= 0) break;
      task = TakeNextTask();
    }
    task->Start(false);
    ServeOwnEvents();
  }
  // The list has ended once its final event has been delivered.
  WaitServing([this] { return allDone_.load(); });
  std::scoped_lock done(lock_);
  syncThread_ = {};
}

TFFmpeg* TCustomEncoder::TakeNextTask() {
  --remainingToStart_;
  TFFmpeg& task = tasks_[nextIndex_++];
  task.SetProgressInterval(int64_t(progressInterval_.load()) * 1000);
  // A task that cannot start ends inside Start, which takes the lock.
  if (!async_ || !task.HasFiles()) return &task;
  if (TConvertThread* thread = task.Start(true)) {
    thread->SetPriority(threadPriority_.load());
    thread->Resume();
  }
  return nullptr;
}

void TCustomEncoder::ServeOwnEvents() {
  app::TMainThread* main = MainThread();
  if (main && main->IsMainThread()) main->ServePending();
}

TTerminateInfo TCustomEncoder::EndOf(const TFFmpeg& task) const {
  TTerminateInfo info;
  info.TaskIndex = tasks_.IndexOf(&task);
  info.Finished = task.Completed();
  info.Exception = task.Failed();
  info.ExceptionMsg = task.ErrorMessage();
  info.OutputFileName = task.WrittenFiles().empty() ? std::string() : task.WrittenFiles().front();
  return info;
}

void TCustomEncoder::TaskEnded(TFFmpeg& task) {
  task.ReleaseDecoders();
  THereEvents here;
  TFFmpeg* next = nullptr;
  {
    std::scoped_lock lock(lock_);
    next = CountEnd(EndOf(task), here);
  }
  RunHere(here);
  if (next) next->Start(true);
}

TFFmpeg* TCustomEncoder::CountEnd(const TTerminateInfo& info, THereEvents& here) {
  HandOut(info, here);
  ++finishedCount_;
  if (remainingToStart_ > 0) return async_ ? TakeNextTask() : nullptr;
  if (finishedCount_ >= tasks_.Count()) {
    TTerminateInfo listEnd;
    listEnd.TaskIndex = -1;
    listEnd.Finished = true;
    HandOut(listEnd, here);
  }
  return nullptr;
}

void TCustomEncoder::HandOut(const TTerminateInfo& info, THereEvents& here) {
  std::function<void()> event = [this, info, async = async_.load(), alive = aliveToken_] {
    DeliverEnd(info, async, alive);
  };
  app::TMainThread* main = MainThread();
  if (!main) {
    here.push_back(std::move(event));
    return;
  }
  main->Post([alive = aliveToken_, event = std::move(event)] {
    if (!alive.expired()) event();
  });
}

void TCustomEncoder::RunHere(THereEvents& here) {
  for (std::function<void()>& event : here) event();
}

void TCustomEncoder::DeliverEnd(const TTerminateInfo& info, bool async, const std::weak_ptr<int>& alive) {
  const bool listEnd = info.TaskIndex < 0;
  // A run on workers is done as its end is handed out: the handler may clear
  // the list. A run on the caller's thread only once the handler has returned.
  if (listEnd && async) MarkListDone();
  // Read now: a handler that the owner removed meanwhile is not called.
  if (const auto handler = OnTerminate.Get()) CallTerminate(*handler, info);
  if (listEnd && !async && !alive.expired()) MarkListDone();
}

void TCustomEncoder::MarkListDone() {
  std::vector<std::function<void()>> callbacks;
  {
    std::scoped_lock lock(lock_);
    allDone_ = true;
    callbacks.swap(listDoneCallbacks_);
  }
  NotifyWaiters();
  HandOverListDone(std::move(callbacks));
}

void TCustomEncoder::WhenListDone(std::function<void()> fn) {
  {
    std::scoped_lock lock(lock_);
    // Asked before the list's end has been delivered: the list is done once
    // it has been.
    if (working_ && !allDone_) {
      listDoneCallbacks_.push_back(std::move(fn));
      return;
    }
  }
  std::vector<std::function<void()>> callbacks;
  callbacks.push_back(std::move(fn));
  HandOverListDone(std::move(callbacks));
}

void TCustomEncoder::HandOverListDone(std::vector<std::function<void()>> callbacks) {
  app::TMainThread* main = MainThread();
  for (std::function<void()>& fn : callbacks) {
    if (!main) {
      fn();
      continue;
    }
    main->Post([alive = aliveToken_, fn = std::move(fn)] {
      if (!alive.expired()) fn();
    });
  }
}

void TCustomEncoder::CallTerminate(const TTerminateEvent& handler, const TTerminateInfo& info) {
  // A throwing handler must not leave the list half ended.
  try {
    handler(*this, info);
  } catch (const std::exception& error) {
    LogHandlerError(this, "OnTerminate", error.what());
  } catch (...) {
    LogHandlerError(this, "OnTerminate", "unknown exception");
  }
}

void TCustomEncoder::Stop(bool wait) {
  std::vector<TFFmpeg*> started;
  THereEvents here;
  {
    std::scoped_lock lock(lock_);
    remainingToStart_ = 0;
    // A handler of a run on this very thread cannot wait for that run.
    if (syncThread_ == std::this_thread::get_id()) wait = false;
    if (!working_) return;
    // A task that was never started ends here, unfinished, as it would
    // have on its own; the last of them may end the list.
    for (; nextIndex_ < tasks_.Count(); ++nextIndex_) {
      tasks_[nextIndex_].ReleaseDecoders();
      CountEnd(EndOf(tasks_[nextIndex_]), here);
    }
    for (int i = 0; i < tasks_.Count(); ++i) started.push_back(&tasks_[i]);
  }
  RunHere(here);
  for (TFFmpeg* task : started) task->Stop(wait);
  // The ends are posted by now; with wait, the list is done on return.
  if (wait) WaitServing([this] { return allDone_.load(); });
}

void TCustomEncoder::ClearTasks() {
  {
    std::scoped_lock lock(lock_);
    if (working_ && !allDone_) throw EEncoderError("Cannot ClearTasks while working.");
  }
  FreeTasks();
  lastErrMsg_.clear();
  std::scoped_lock lock(lock_);
  finishedCount_ = 0;
  nextIndex_ = -1;
  remainingToStart_ = 0;
  allDone_ = false;
  async_ = false;
  working_ = false;
}

void TCustomEncoder::FreeTasks() {
  // Taken out under the lock, so that an end being reported meanwhile finds
  // the list whole or empty; freed outside it, as a task waits for its worker,
  // whose end takes the lock.
  std::vector<std::unique_ptr<TFFmpeg>> freed;
  {
    std::scoped_lock lock(lock_);
    freed = tasks_.TakeAll();
  }
  freed.clear();
}

void TCustomEncoder::ApplyPreview(bool preview) {
  preview_ = preview;
  std::scoped_lock lock(lock_);
  for (int i = 0; i < tasks_.Count(); ++i)
    if (!tasks_[i].Running() && !tasks_[i].Ended()) tasks_[i].SetPreview(preview);
}

void TCustomEncoder::ApplyPreviewBitmap(bool previewBitmap) {
  previewBitmap_ = previewBitmap;
  std::scoped_lock lock(lock_);
  for (int i = 0; i < tasks_.Count(); ++i)
    if (!tasks_[i].Running() && !tasks_[i].Ended()) tasks_[i].SetPreviewBitmap(previewBitmap);
}

bool TCustomEncoder::ToMainThread(const app::TMainThread* main) const {
  return triggerEventInMainThread_ && main && !main->IsMainThread();
}

int TCustomEncoder::IndexOf(const TFFmpeg& task) {
  std::scoped_lock lock(lock_);
  return tasks_.IndexOf(&task);
}

void TCustomEncoder::DoProgress(TFFmpeg& task, const TProgressValues& values) {
  if (!OnProgress) return;
  TProgressInfo info;
  info.TaskIndex = IndexOf(task);
  info.FileIndex = values.FileIndex;
  info.FrameNumber = values.FrameNumber;
  info.FPS = values.FPS;
  info.Quality = values.Quality;
  info.BitRate = values.BitRate;
  info.CurrentSize = values.CurrentSize;
  info.CurrentDuration = values.CurrentDuration;
  info.TotalDuration = values.TotalDuration;
  app::TMainThread* main = MainThread();
  if (!ToMainThread(main)) {
    CallProgress(info);
    return;
  }
  // Posted after the task's earlier events and before its end.
  main->Post([this, alive = aliveToken_, info] {
    if (!alive.expired()) CallProgress(info);
  });
}

void TCustomEncoder::CallProgress(TProgressInfo info) {
  // Read where it runs: a handler removed meanwhile (its owner is closing)
  // is not called.
  if (const auto handler = OnProgress.Get()) (*handler)(*this, &info);
}

void TCustomEncoder::DoPreviewBitmap(TFFmpeg& task, const TBitmap& bitmap, int frameNumber, int64_t pts) {
  if (!OnPreviewBitmap) return;
  TPreviewInfo info;
  info.TaskIndex = IndexOf(task);
  info.Bitmap = &bitmap;
  info.FrameNumber = frameNumber;
  info.PTS = pts;
  const auto call = [this, &info] {
    if (const auto handler = OnPreviewBitmap.Get()) (*handler)(*this, info);
  };
  app::TMainThread* main = MainThread();
  // The bitmap is the worker's: it waits until the handler is done with it.
  if (ToMainThread(main))
    main->InvokeAndWait(call);
  else
    call();
}

void TCustomEncoder::DoAudioHook(TFFmpeg& task, int64_t pts, uint8_t* samples, int size, int sampleRate,
                                 int channels, AVSampleFormat sampleFormat) {
  if (const auto handler = OnAudioHook.Get())
    (*handler)(*this, IndexOf(task), pts, samples, size, sampleRate, channels, sampleFormat);
}

void TCustomEncoder::DoVideoHook(TFFmpeg& task, TVideoHookValues& values, bool input) {
  const auto handler = (input ? OnVideoInputHook : OnVideoOutputHook).Get();
  if (!handler) {
    values.update = false;  // nothing changed the picture
    return;
  }
  THookInfo info;
  info.TaskIndex = IndexOf(task);
  info.Bitmap = values.bitmap;
  info.FrameNumber = values.frameNumber;
  info.PTS = values.pts;
  info.Update = true;
  info.StopHook = false;
  (*handler)(*this, &info);
  values.update = info.Update;
  values.stopHook = info.StopHook;
}

void TCustomEncoder::WaitServing(const std::function<bool()>& done) {
  if (app::TMainThread* main = MainThread()) {
    main->ServeUntil(done);
    return;
  }
  // No main thread anywhere: nothing to serve and no one to wake this.
  while (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void TCustomEncoder::NotifyWaiters() const {
  if (app::TMainThread* main = MainThread()) main->Notify();
}

}  // namespace mediaconv::engine
