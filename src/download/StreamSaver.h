#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/MainThread.h"
#include "download/PageRemux.h"

namespace mediaconv::app {
class TPartFile;
}
#include "download/SoundFormat.h"

namespace mediaconv::engine {
class TFFmpeg;
class TFFEncoder;
}  // namespace mediaconv::engine

namespace mediaconv::download {

// Whether a link names a streaming playlist: its path (the query and
// fragment left out) ends in ".m3u8" (HLS) or ".mpd" (DASH), in any case.
bool IsPlaylistLink(const std::string& url);
// The playlist's file name without its extension ("clip" for
// ".../clip.m3u8?token=1"), or the name of its folder when the file has a
// name every server uses ("concert" for ".../concert/master.m3u8"); decoded
// from %xx; empty when the path has none.
std::string PlaylistName(const std::string& url);

// Progress of a save. The percent is of the playlist's duration; a playlist
// without one (live) shows only the media time, the bytes and the elapsed.
struct TStreamProgress {
  int Percent = -1;          // 0..99 while running; -1 without a duration
  double Seconds = 0;        // media time saved
  double TotalSeconds = -1;  // of the playlist; -1 when not known
  uint64_t Bytes = 0;        // written to the output
  double ElapsedSeconds = 0;
};

// Saves a network playlist as one MP4 through the engine: one task copies
// its streams (no re-encoding) into a file the caller owns. The input alone
// may use the network, and a read that gets nothing for the time-out fails.
// The encoder lives on a thread of the saver, which also reads the playlist
// before the copy starts, so the main thread never waits for the network.
// Called on the main thread; every event comes there, after Start returned.
class TStreamSaver {
 public:
  using TProgressEvent = std::function<void(const TStreamProgress&)>;
  // Exactly one per started save: completed, or cancelled, or failed with
  // the engine's reason. A live stream (one without a duration) stopped by
  // Cancel or by LiveLimitSeconds is completed: what was recorded is a
  // playable file; after Cancel it is cancelled too. The output is left to
  // the caller in every case.
  using TDoneEvent = std::function<void(bool completed, bool cancelled, const std::string& error)>;

  explicit TStreamSaver(app::TMainThread& mainThread);
  // Stops a save still running and waits for it, without events.
  ~TStreamSaver();
  TStreamSaver(const TStreamSaver&) = delete;
  TStreamSaver& operator=(const TStreamSaver&) = delete;

  TProgressEvent OnProgress;
  TDoneEvent OnDone;
  // Microseconds without data before a read of the network fails.
  int64_t Timeout = 15000000;
  // Media seconds of a live stream recorded before the save stops by itself;
  // 0 or less: until Cancel.
  double LiveLimitSeconds = 4 * 3600;

  // Starts saving url into outputPath, an existing file of the caller's
  // written in place. False with the reason when a save is running or the
  // media libraries cannot be loaded; no event follows then. A playlist that
  // cannot be read ends in OnDone.
  // headers: "Name: value" lines sent with every request of the playlist.
  bool Start(const std::string& url, const std::string& outputPath, std::string& error,
             const std::vector<std::string>& headers = {});
  // Joins a picture-only and a sound-only file of the disk into one file of
  // the container ("mp4", "matroska"), copying both streams; the same
  // events follow.
  bool StartJoin(const std::string& videoPath, const std::string& audioPath, const std::string& outputPath,
                 const std::string& container, std::string& error);
  // Copies every stream of a downloaded file, with what extras adds that its
  // container holds, into a new file of the same container (extension
  // ".mp4", ".webm" ...), which then takes the file's place; on any failure
  // the file stays as it was. The same events follow; Notes() then says
  // what could not be added. False with the reason, and no event, for a
  // container whose files are not rewritten.
  bool StartRemux(const std::string& path, const std::string& extension, const TRemuxExtras& extras,
                  std::string& error);
  // What the last remux could not add, one line each; set before its OnDone.
  const std::vector<std::string>& Notes() const { return notes_; }
  // Copies the sound alone of a file of the disk (its first sound stream,
  // never encoded) into a file of the container (a muxer: "ipod", "opus");
  // an empty container takes the one of the sound's codec. The same events
  // follow; a file without sound fails.
  bool StartSoundCopy(const std::string& inputPath, const std::string& outputPath,
                      const std::string& container, std::string& error);
  // The extension, with its dot, of the container the last sound copy
  // wrote; set when it completed.
  const std::string& SoundExtension() const { return soundExtension_; }
  // The task stops, a playlist still being opened too; OnDone follows with
  // cancelled.
  void Cancel();
  bool Running() const { return running_; }

 private:
  struct TOutcome {
    bool finished = false;
    bool failed = false;
    std::string message;
    std::vector<std::string> notes;
    std::string soundExtension;
  };
  struct TJob {
    std::vector<std::string> Inputs;
    std::string OutputPath;
    std::string Container = "mp4";
    bool Network = true;  // the inputs are network playlists
    int64_t Timeout = 0;
    std::string Headers;    // CR LF ended lines
    int64_t LiveLimit = 0;  // microseconds of a live stream; 0: none
    // A remux of Inputs[0] in place, in this container.
    const TRemuxContainer* Remux = nullptr;
    TRemuxExtras Extras{};
    bool SoundOnly = false;
  };
  bool StartJob(TJob job, std::string& error);
  // On the saver's thread: the encoder from set-up to its end.
  void Run(const TJob& job);
  // Adds the remux's task to encoder, writing into partPath; false with the
  // engine's reason. Notes what the plan leaves out.
  bool AddRemuxTask(engine::TFFEncoder& encoder, const TJob& job, const std::string& partPath,
                    TOutcome& outcome);
  // Puts the finished part in path's place, on the disk first.
  static bool ReplaceWithPart(app::TPartFile& part, const std::string& path, std::string& error);
  void StopTask();
  // The container of the sound of a file of the disk; throws without one.
  static TSoundContainer SoundContainerOf(const std::string& path);
  void Progress(const TStreamProgress& progress);
  void Finished(const TOutcome& outcome);

  app::TMainThread& mainThread_;
  std::thread worker_;
  std::atomic<bool> workerDone_{false};
  std::atomic<bool> cancelled_{false};
  // The running task, for a cancel from the main thread.
  std::mutex taskMutex_;
  engine::TFFmpeg* task_ = nullptr;
  bool running_ = false;
  bool network_ = false;
  // The playlist has no end, or the stream reported no duration: it is
  // live, and a stop keeps it. Set by the worker before the copy starts.
  std::atomic<bool> live_{false};
  bool limitReached_ = false;
  std::vector<std::string> notes_;
  std::string soundExtension_;
  // Media time saved and the playlist's duration (-1: none), as last reported.
  double savedSeconds_ = 0;
  double totalSeconds_ = -1;
  std::chrono::steady_clock::time_point start_{};
  // Posted calls check it, so none outlives the saver.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace mediaconv::download
