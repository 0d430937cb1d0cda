#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/MainThread.h"
#include "download/PageInfo.h"
#include "download/PageRemux.h"
#include "http/WinHTTP.h"

namespace mediaconv::download {

// A private folder of fetched files, removed with what it holds when the
// last owner lets go.
class TExtrasFolder {
 public:
  // Under $TMPDIR (else /tmp); null when none can be made.
  static std::shared_ptr<TExtrasFolder> Create();
  ~TExtrasFolder();
  TExtrasFolder(const TExtrasFolder&) = delete;
  TExtrasFolder& operator=(const TExtrasFolder&) = delete;
  const std::string& Path() const { return path_; }

 private:
  explicit TExtrasFolder(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

// What came of a page's extras: the page's tags and chapters, the files that
// came, the folder that holds them, and a line for each that did not.
struct TFetchedExtras {
  TRemuxExtras Extras;
  std::shared_ptr<TExtrasFolder> Folder;
  std::vector<std::string> Notes;  // "thumbnail https://...: HTTP 404"
};

// Fetches the files a download keeps beside its media: the page's best
// thumbnail that comes (the next is tried when one fails) and the chosen
// subtitles, one after another by a transfer of its own, each bounded in
// size and time. A file that does not come is a line of the notes, never a
// failure. Called on the main thread; Done comes there, after Start
// returned, exactly once per Start unless cancelled or destroyed.
class TPageExtrasFetcher {
 public:
  using TDone = std::function<void(TFetchedExtras&)>;
  static constexpr uint64_t kMaxThumbnailBytes = 16u << 20;
  static constexpr uint64_t kMaxSubtitleBytes = 8u << 20;
  static constexpr uint32_t kItemTimeoutMs = 30000;
  static constexpr size_t kMaxSubtitles = 32;

  explicit TPageExtrasFetcher(app::TMainThread& mainThread);
  // A transfer still running stops without events.
  ~TPageExtrasFetcher();
  TPageExtrasFetcher(const TPageExtrasFetcher&) = delete;
  TPageExtrasFetcher& operator=(const TPageExtrasFetcher&) = delete;

  // The transfer, for the caller to set up as its own (agent, proxy, time-outs).
  http::TWinHTTP& Transfer() { return transfer_; }
  // headers: "Name: value" lines sent with every request (yt-dlp's).
  void Start(const TPageInfo& page, const std::vector<TPageSubtitle>& subtitles,
             const std::vector<std::string>& headers, TDone done);
  // The running transfer stops; no Done follows.
  void Cancel();
  bool Running() const { return running_; }

 private:
  struct TItem {
    std::string Url;
    bool Thumbnail = false;
    TPageSubtitle Subtitle;
  };
  void Bind();
  void Next();  // posted
  void ItemDone(http::TStream* stream);
  void ItemFailed(const std::string& reason);
  void Finish();

  app::TMainThread& mainThread_;
  http::TWinHTTP transfer_;
  std::vector<TItem> items_;
  size_t next_ = 0;
  bool running_ = false;
  bool haveThumbnail_ = false;
  int httpStatus_ = 0;
  TFetchedExtras result_;
  TDone done_;
  // Posted calls check it, so none outlives the fetcher.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace mediaconv::download
