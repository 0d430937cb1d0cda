#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "app/MainThread.h"
#include "download/PageInfo.h"
#include "download/YtDlpFormats.h"
#include "download/YtDlpPlaylist.h"

namespace mediaconv::download {

inline constexpr const char* kYtDlpProgram = "yt-dlp";
// Why a page that only yt-dlp can read fails without it.
inline constexpr const char* kNeedsYtDlpText =
    "this page needs yt-dlp: install it (apt install yt-dlp) or put a newer one on PATH";

// The first executable file of that name in the folders of path (a
// PATH-like list); empty when there is none. Empty entries (the current
// folder) are skipped: a download folder must not supply the program.
std::string FindProgramOnPath(const std::string& name, const std::string& path);
// yt-dlp on the process's PATH.
std::string FindYtDlp();
// Whether path names an executable file.
bool IsExecutableFile(const std::string& path);

// What yt-dlp is asked of a link: its one video ("--no-playlist"), or
// every video of its page or playlist, listed flat ("--flat-playlist"), up
// to one past the limit (0: all), so that a reached limit shows.
struct TYtDlpQuery {
  bool Playlist = false;
  size_t PlaylistLimit = 0;
};

// What yt-dlp said of a page.
struct TYtDlpAnswer {
  enum TKind { akFormats, akFailed, akCancelled };
  TKind Kind = akFailed;
  TYtDlpInfo Info;      // akFormats
  TPageInfo Page;       // akFormats: what a download keeps of the page
  TYtDlpPage Playlist;  // akFormats: one video, or the entries of a playlist
  std::string Error;    // akFailed: why
};

// Asks yt-dlp for a page's formats ("-J") in a child process
// run by a worker thread, so the main thread never waits for it. Its error
// lines and the answer are handed to the main thread. A child that takes
// longer than the time limit, or is cancelled, is killed with its group.
class TYtDlpResolver {
 public:
  using TLogLine = std::function<void(const std::string&)>;
  using TDone = std::function<void(const TYtDlpAnswer&)>;

  // More than this on standard output is no answer of a single page.
  static constexpr size_t kMaxAnswerBytes = kMaxYtDlpAnswerBytes;
  static constexpr size_t kMaxLogLineBytes = 4096;
  // yt-dlp's message lines logged of one run; the rest are counted.
  static constexpr size_t kMaxLogBytes = 256u << 10;

  TYtDlpResolver(app::TMainThread& mainThread, TLogLine log, TDone done);
  // Kills a child still running and waits for the worker; no event after.
  ~TYtDlpResolver();
  TYtDlpResolver(const TYtDlpResolver&) = delete;
  TYtDlpResolver& operator=(const TYtDlpResolver&) = delete;

  void Start(const std::string& program, const std::string& link, std::chrono::milliseconds limit,
             const TYtDlpQuery& query = {});
  // The answer then comes as akCancelled.
  void Cancel();

 private:
  struct TShared;
  void Run(std::string program, std::string link, std::chrono::milliseconds limit, TYtDlpQuery query);

  app::TMainThread& mainThread_;
  std::shared_ptr<TShared> shared_;
  std::thread worker_;
};

}  // namespace mediaconv::download
