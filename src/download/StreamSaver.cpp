/*
 * Runs the engine's stream-copy jobs on a worker thread and reports them on the main thread.
 * Start, StartJoin, StartRemux and StartSoundCopy each build a TJob for StartJob. StartJob refuses
 * while a save runs, loads the engine libraries, resets the per-save state and starts Run on the
 * worker. Run sets up one encoder task (checking a network playlist's tree first, or planning a
 * remux into a part file), runs it, and posts its TOutcome to Finished. Progress reports reach
 * Progress on the main thread. Cancel and the live limit stop the task through StopTask under
 * taskMutex_, and alive_ keeps a posted call from reaching a destroyed saver.
 */
#include "download/StreamSaver.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string_view>

#include "app/OutputFile.h"
#include "download/PlaylistCheck.h"
#include "download/SoundFormat.h"
#include "engine/loader/FFLoader.h"
#include "engine/prober/CustomDecoder.h"
#include "engine/prober/FFDecoder.h"
#include "engine/tasks/FFEncoder.h"
#include "http/HttpUrl.h"

namespace mediaconv::download {
namespace {

// The path of a URL: after "scheme://host", before "?" or "#".
std::string UrlPath(const std::string& url) {
  const size_t scheme = url.find("://");
  // Without "://" the whole text is taken as starting with the host.
  const size_t hostStart = scheme == std::string::npos ? 0 : scheme + 3;
  const size_t end = url.find_first_of("?#", hostStart);
  const std::string rest =
      url.substr(hostStart, end == std::string::npos ? std::string::npos : end - hostStart);
  const size_t slash = rest.find('/');
  // "host/a/b.m3u8" gives "/a/b.m3u8"; a bare host with no slash gives an empty path.
  return slash == std::string::npos ? std::string() : rest.substr(slash);
}

bool EndsWithNoCase(const std::string& text, const std::string& tail) {
  if (text.size() < tail.size()) return false;
  // Compares the last tail.size() bytes one by one after case folding, so ".M3U8" matches ".m3u8".
  return std::equal(
      tail.begin(), tail.end(), text.end() - static_cast<std::ptrdiff_t>(tail.size()), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
      });
}

}  // namespace

bool IsPlaylistLink(const std::string& url) {
  const std::string path = UrlPath(url);
  return EndsWithNoCase(path, ".m3u8") || EndsWithNoCase(path, ".mpd");
}

std::string PlaylistName(const std::string& url) {
  const std::string path = UrlPath(url);
  const size_t slash = path.rfind('/');
  // With no slash, rfind gives npos and npos + 1 wraps to 0, so the whole path is the name; an
  // empty path gives an empty name.
  std::string name = path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  // Only the last dot goes: "a.b.m3u8" gives "a.b".
  if (dot != std::string::npos) name.erase(dot);
  // Servers name most playlists alike ("master.m3u8", "index.m3u8"): the
  // folder they stand in tells one stream from another.
  static constexpr std::string_view kGenericNames[] = {"master", "index",     "playlist", "manifest",
                                                       "stream", "chunklist", "main",     "prog_index"};
  std::string lower = name;
  // The lowered copy is only for the lookup; the returned name keeps its case.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const bool generic =
      std::find(std::begin(kGenericNames), std::end(kGenericNames), lower) != std::end(kGenericNames);
  // slash > 0 leaves a file right under the root ("/master.m3u8") with its own name "master",
  // since it has no folder.
  if (generic && slash != std::string::npos && slash > 0) {
    const size_t parent = path.rfind('/', slash - 1);
    // For "/live/concert/master.m3u8", slash is 13 and parent is 5, so the folder is the 7
    // characters "concert".
    const std::string folder = path.substr(parent + 1, slash - parent - 1);
    if (!folder.empty()) name = folder;
  }
  // Decoding comes last, so the generic-name check sees the still-encoded text.
  return http::PercentDecode(name);
}

TStreamSaver::TStreamSaver(app::TMainThread& mainThread) : mainThread_(mainThread) {}

TStreamSaver::~TStreamSaver() {
  // Expiring alive_ first makes any Finished already posted do nothing, and the cleared callbacks
  // mean the destructor raises no event.
  alive_.reset();
  OnProgress = nullptr;
  OnDone = nullptr;
  if (!worker_.joinable()) return;
  cancelled_ = true;
  StopTask();
  // The worker may wait for the main thread to take a progress report.
  mainThread_.ServeUntil([this] { return workerDone_.load(); });
  worker_.join();
}

bool TStreamSaver::Start(const std::string& url, const std::string& outputPath, std::string& error,
                         const std::vector<std::string>& headers) {
  std::string lines;
  // Each header gets its CR LF: {"A: 1"} becomes "A: 1\r\n".
  for (const std::string& header : headers) lines += header + "\r\n";
  // Seconds to microseconds; a negative limit becomes 0, which means no limit. The default 4 hours
  // becomes 14,400,000,000.
  const auto limit = static_cast<int64_t>(std::max(0.0, LiveLimitSeconds) * 1e6);
  // A network job into an "mp4" container.
  return StartJob({{url}, outputPath, "mp4", true, Timeout, lines, limit}, error);
}

bool TStreamSaver::StartJoin(const std::string& videoPath, const std::string& audioPath,
                             const std::string& outputPath, const std::string& container,
                             std::string& error) {
  // Both inputs are files on disk: no network, no time-out, no headers, no live limit.
  return StartJob({{videoPath, audioPath}, outputPath, container, false, 0, {}, 0}, error);
}

bool TStreamSaver::StartRemux(const std::string& path, const std::string& extension,
                              const TRemuxExtras& extras, std::string& error) {
  const TRemuxContainer* container = FindRemuxContainer(extension);
  if (!container) {
    error = "files of type " + extension + " are not rewritten";
    return false;
  }
  // Input and output are the same path; Run writes into a part file and puts it in the path's
  // place only at the end.
  TJob job{{path}, path, container->Muxer, false, 0, {}, 0};
  job.Remux = container;
  job.Extras = extras;
  return StartJob(std::move(job), error);
}

bool TStreamSaver::StartSoundCopy(const std::string& inputPath, const std::string& outputPath,
                                  const std::string& container, std::string& error) {
  // The container may be empty; Run then takes it from the sound's codec.
  TJob job{{inputPath}, outputPath, container, false, 0, {}, 0};
  job.SoundOnly = true;
  return StartJob(std::move(job), error);
}

bool TStreamSaver::StartJob(TJob job, std::string& error) {
  if (running_) {
    error = "a save is running";
    return false;
  }
  auto& loader = engine::TFFLoader::Instance();
  // The libraries are loaded only when they are not loaded already; a failure gives the loader's
  // text and no thread.
  if (!loader.LibrariesLoaded(engine::EngineLibraries) && !loader.LoadLibraries(engine::EngineLibraries)) {
    error = loader.LastErrorText();
    return false;
  }
  if (worker_.joinable()) worker_.join();  // the last one has told its end already
  // All per-save state is reset before the thread starts, so Progress and Finished never see
  // values left from the last save.
  workerDone_ = false;
  cancelled_ = false;
  savedSeconds_ = 0;
  totalSeconds_ = -1;
  network_ = job.Network;
  live_ = false;
  limitReached_ = false;
  notes_.clear();
  soundExtension_.clear();
  running_ = true;
  start_ = std::chrono::steady_clock::now();
  // The job is moved into the lambda, and Run's reference points at that copy, which lives as long
  // as the thread.
  worker_ = std::thread([this, job = std::move(job)] { Run(job); });
  return true;
}

void TStreamSaver::Cancel() {
  // Without a save, nothing happens and no OnDone follows.
  if (!running_) return;
  cancelled_ = true;
  // cancelled_ is also the engine's network interrupt flag, so a read still opening the playlist
  // stops too.
  StopTask();
}

void TStreamSaver::StopTask() {
  std::scoped_lock lock(taskMutex_);
  // The lock keeps Run from clearing task_ and destroying the encoder between this check and the
  // Stop call.
  if (task_) task_->Stop(false);
}

void TStreamSaver::Run(const TJob& job) {
  TOutcome outcome;
  try {
    engine::TFFEncoder encoder;
    encoder.SetMainThread(&mainThread_);
    encoder.SetProgressInterval(100);
    encoder.SetTriggerEventInMainThread(true);
    // On the main thread, while this one waits.
    encoder.OnProgress = [this](engine::TCustomEncoder&, engine::TProgressInfo* info) {
      // A cancel that came as the task started: its stop was reset by the start.
      if (cancelled_) StopTask();
      if (!info) return;
      TStreamProgress progress;
      // The engine reports microseconds: 2,500,000 becomes 2.5 seconds.
      progress.Seconds = static_cast<double>(info->CurrentDuration) / 1e6;
      // A negative size is reported as 0 bytes.
      progress.Bytes = info->CurrentSize > 0 ? static_cast<uint64_t>(info->CurrentSize) : 0;
      // A live recording's total is its limit, not the stream's duration.
      if (info->TotalDuration > 0 && !live_) {
        progress.TotalSeconds = static_cast<double>(info->TotalDuration) / 1e6;
        // 100 only once the file is complete: the trailer is still to come.
        const int64_t percent = info->CurrentDuration * 100 / info->TotalDuration;
        progress.Percent = static_cast<int>(std::clamp<int64_t>(percent, 0, 99));
      }
      Progress(progress);
    };
    // A run on this thread ends its task here.
    encoder.OnTerminate = [&outcome](engine::TCustomEncoder&, const engine::TTerminateInfo& info) {
      // An event with a negative TaskIndex is not about a task and leaves the outcome as it is.
      if (info.TaskIndex < 0) return;
      outcome.finished = info.Finished;
      outcome.failed = info.Exception;
      outcome.message = info.ExceptionMsg;
    };

    engine::TInputOptions input;
    input.NetworkStream = job.Network;
    input.NetworkTimeout = job.Timeout;
    input.NetworkHeaders = job.Headers;
    // Lets Cancel end a network read that is waiting for data.
    input.NetworkInterrupt = &cancelled_;
    engine::TOutputOptions output;
    output.FileFormat = job.Container;
    if (job.SoundOnly) {
      // Probes the file on disk; a file without sound throws, and the catch below turns that into
      // a failure.
      const TSoundContainer container = SoundContainerOf(job.Inputs.at(0));
      if (output.FileFormat.empty()) output.FileFormat = container.Muxer;
      outcome.soundExtension = container.Extension;
      output.DisableVideo = true;
    }
    // The output goes into the file the caller already made, written in place.
    output.CallersFile = true;
    output.VideoCodec = "copy";
    output.AudioCodec = "copy";
    output.DisableSubtitle = true;  // HLS subtitles are WebVTT, which MP4 does not take as they are
    if (job.Network) {
      const TPlaylistTree tree = CheckPlaylistTree(
          job.Inputs.at(0), {job.Headers, std::max<int64_t>(job.Timeout / 1000, 1), &cancelled_});
      // A tree that loops, nests too deep or names too many playlists fails the save with the
      // check's reason.
      if (!tree.Error.empty()) throw std::runtime_error(tree.Error);
      // Set before the task starts, so the progress handler on the main thread already knows
      // whether to show a percent.
      live_ = tree.Live;
      // The engine ends the recording there, writing the file's end.
      if (live_ && job.LiveLimit > 0) output.RecordingTime = job.LiveLimit;
    }
    // Written beside the download, and put in its place only when whole.
    std::unique_ptr<app::TPartFile> part;
    if (job.Remux) {
      int errorNumber = 0;
      // The part file is made beside the output, and errno's text is reported when it cannot be
      // made.
      part = app::TPartFile::Create(job.OutputPath, errorNumber);
      if (!part)
        throw std::runtime_error(std::string("the rewritten file cannot be made: ") +
                                 std::strerror(errorNumber));
    }
    bool ready = false;
    if (job.Remux) {
      ready = AddRemuxTask(encoder, job, part->Path(), outcome);
    } else {
      // With no map, the picture comes from the first input and the sound from the second.
      const int task = encoder.AddTask(job.Inputs.at(0), &input);
      ready = task >= 0;
      for (size_t i = 1; ready && i < job.Inputs.size(); ++i)
        ready = encoder.AddInputFile(task, job.Inputs[i], &input);
      ready = ready && encoder.SetOutputFile(task, job.OutputPath, &output);
    }
    if (!ready) {
      outcome.failed = true;
      // A reason already set by AddRemuxTask is kept over the engine's last message.
      if (outcome.message.empty()) outcome.message = encoder.LastErrMsg();
    } else if (!cancelled_) {
      {
        std::scoped_lock lock(taskMutex_);
        // task_ is published under the lock so that Cancel on the main thread can reach the
        // running task.
        task_ = &encoder.Tasks(0);
      }
      // A cancel may have come between the last check and the publishing above; StartTask runs the
      // task to its end on this thread.
      if (!cancelled_) encoder.StartTask(0);
      std::scoped_lock lock(taskMutex_);
      // Cleared before the encoder is destroyed at the end of the try block, so StopTask never
      // touches a task that is gone.
      task_ = nullptr;
    }
    // The part takes the download's place only after a finished, unfailed and uncancelled run;
    // otherwise the download file stays as it was.
    if (part && outcome.finished && !outcome.failed && !cancelled_) {
      std::string error;
      if (!ReplaceWithPart(*part, job.OutputPath, error)) {
        outcome.failed = true;
        outcome.message = error;
      }
    }
  } catch (const std::exception& error) {
    outcome.failed = true;
    outcome.message = error.what();
  }
  // The outcome is copied into the posted call. The weak pointer keeps the call from reaching
  // Finished once the saver is destroyed.
  mainThread_.Post([this, outcome, alive = std::weak_ptr<int>(alive_)] {
    if (alive.lock()) Finished(outcome);
  });
  // Set after the post, so the destructor's wait can only end once the last call is queued, where
  // the expired alive_ stops it.
  workerDone_ = true;
  mainThread_.Notify();
}

bool TStreamSaver::AddRemuxTask(engine::TFFEncoder& encoder, const TJob& job, const std::string& partPath,
                                TOutcome& outcome) {
  engine::TFFDecoder prober;
  // The download's layout is read before the plan is made, and the file is closed again before the
  // engine opens it.
  if (!prober.LoadFile(job.Inputs.at(0))) {
    outcome.message = "the download cannot be read: " + prober.LastError();
    return false;
  }
  engine::TMediaLayout layout;
  prober.GetMediaLayout(layout);
  prober.CloseFile();
  TRemuxExtras extras = job.Extras;
  // The cover's codec decides whether it is copied or made JPEG.
  if (!extras.CoverPath.empty()) {
    engine::TMediaLayout cover;
    // A cover is kept only when its first stream is a picture with a positive width and height;
    // otherwise it is dropped with a note and the remux goes on.
    if (prober.LoadFile(extras.CoverPath) && prober.GetMediaLayout(cover) && !cover.Streams.empty() &&
        cover.Streams.front().Kind == engine::TStreamKind::kVideo && cover.Streams.front().Width > 0 &&
        cover.Streams.front().Height > 0) {
      extras.CoverCodec = cover.Streams.front().Codec;
    } else {
      outcome.notes.push_back("cover left out: the picture cannot be read");
      extras.CoverPath.clear();
    }
    prober.CloseFile();
  }
  TRemuxPlan plan = PlanRemux(layout, job.Inputs.at(0), *job.Remux, extras);
  outcome.notes.insert(outcome.notes.end(), plan.Notes.begin(), plan.Notes.end());
  // With no stream to copy no task is added, and the download file stays untouched.
  if (plan.Output.Streams.empty()) {
    outcome.message = "the download has no stream to copy";
    return false;
  }
  engine::TInputOptions first;
  // The first input is opened with default options; each later input gets the format the plan
  // names for it.
  const int task = encoder.AddTask(plan.Inputs.front().Path, &first);
  bool ready = task >= 0;
  for (size_t i = 1; ready && i < plan.Inputs.size(); ++i) {
    engine::TInputOptions input;
    input.FileFormat = plan.Inputs[i].Format;
    ready = encoder.AddInputFile(task, plan.Inputs[i].Path, &input);
  }
  return ready && encoder.SetOutputFile(task, partPath, &plan.Output);
}

bool TStreamSaver::ReplaceWithPart(app::TPartFile& part, const std::string& path, std::string& error) {
  // O_NOFOLLOW makes the open fail when the part's path is a symbolic link.
  const int fd = ::open(part.Path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  // The part's data is flushed to disk before the rename, so the download is only replaced by
  // content that is already stored.
  const bool synced = fd >= 0 && ::fsync(fd) == 0;
  if (fd >= 0) ::close(fd);
  // If any step fails, the part keeps its own name and the download keeps its place.
  if (!synced || std::rename(part.Path().c_str(), path.c_str()) != 0) {
    error = std::string("the rewritten file cannot take the download's place: ") + std::strerror(errno);
    return false;
  }
  return true;
}

TSoundContainer TStreamSaver::SoundContainerOf(const std::string& path) {
  engine::TCustomDecoder decoder;
  engine::TAudioStreamInfo sound;
  if (!decoder.LoadFile(path)) throw std::runtime_error(decoder.LastError());
  if (decoder.AudioStreamCount() == 0 || !decoder.GetAudioStreamInfo(-1, sound))
    throw std::runtime_error("the download has no sound");
  // The codec name the engine gives ("aac") picks the container ({".m4a", "ipod"}); a codec not in
  // the table gets Matroska.
  return SoundContainer(sound.CodecName);
}

void TStreamSaver::Progress(const TStreamProgress& reported) {
  // A report that arrives after Finished is dropped.
  if (!running_) return;
  savedSeconds_ = reported.Seconds;
  totalSeconds_ = reported.TotalSeconds;
  // A stream the check did not see as live (DASH) shows it by having no
  // duration; its limit is then watched here.
  if (network_ && reported.TotalSeconds <= 0) live_ = true;
  // With a limit of 14,400 s, the first report at or past it stops the task; limitReached_ makes
  // that stop happen only once.
  if (live_ && !limitReached_ && LiveLimitSeconds > 0 && reported.Seconds >= LiveLimitSeconds) {
    limitReached_ = true;
    StopTask();
  }
  // A report after a cancel still updates savedSeconds_, which Finished checks to decide whether a
  // live recording is kept.
  if (cancelled_) return;  // the last report of a stopped save counts, but is not shown
  TStreamProgress progress = reported;
  // Wall-clock time since StartJob.
  progress.ElapsedSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  if (OnProgress) OnProgress(progress);
}

void TStreamSaver::Finished(const TOutcome& outcome) {
  if (!running_) return;
  // The worker posted this call as its last work, so the join returns quickly.
  if (worker_.joinable()) worker_.join();
  running_ = false;
  const bool cancelled = cancelled_;
  // The engine's stop wrote the file's end: a live recording ends no other way.
  const bool liveKept = live_ && (limitReached_ || cancelled) && !outcome.failed && savedSeconds_ > 0;
  bool completed = liveKept || (outcome.finished && !outcome.failed && !cancelled);
  std::string error;
  // A cancelled save gets no error text.
  if (!completed && !cancelled)
    error = !outcome.message.empty() ? outcome.message : std::string("the stream could not be saved");
  // A segment the server never sent is skipped by the playlist's reader:
  // a save short of the playlist's duration is no copy of it.
  if (completed && !live_ && totalSeconds_ > 0 &&
      savedSeconds_ < totalSeconds_ - std::max(1.0, totalSeconds_ / 100)) {
    completed = false;
    char text[96];
    std::snprintf(text, sizeof text, "the stream ended after %.1f of %.1f s", savedSeconds_, totalSeconds_);
    error = text;
  }
  // The notes are set even for a failed save, and before OnDone runs.
  notes_ = outcome.notes;
  // The extension is only kept after a completed save, so a failed copy leaves it empty.
  if (completed) soundExtension_ = outcome.soundExtension;
  if (OnDone) OnDone(completed, cancelled, error);
}

}  // namespace mediaconv::download
