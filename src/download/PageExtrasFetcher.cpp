/*
 * Downloads a page's thumbnail and subtitles into a new temporary folder, one file at a time
 * through a single HTTP transfer, on the main thread. Start queues the items (thumbnails first,
 * best first, then at most kMaxSubtitles subtitles), makes the folder and posts Next. Next starts
 * the current item's transfer, and the transfer's callbacks end in ItemDone or ItemFailed, which
 * advance the index and post Next again. When the queue runs out, Finish hands the result, with
 * its folder and notes, to the done callback. Each posted step holds a weak reference to alive_,
 * so a step that runs after destruction does nothing.
 */
#include "download/PageExtrasFetcher.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "download/TitleText.h"

namespace mediaconv::download {

std::shared_ptr<TExtrasFolder> TExtrasFolder::Create() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/mediaconv-extras-XXXXXX";
  // mkdtemp replaces the XXXXXX in place with a unique suffix and creates the directory with mode
  // 0700.
  if (!::mkdtemp(pattern.data())) return nullptr;
  // The constructor is private, so make_shared cannot reach it and the pointer is built from new.
  return std::shared_ptr<TExtrasFolder>(new TExtrasFolder(pattern));
}

TExtrasFolder::~TExtrasFolder() {
  std::error_code ignored;
  // The error code keeps the destructor from throwing; a folder that cannot be removed is left
  // behind.
  std::filesystem::remove_all(path_, ignored);
}

TPageExtrasFetcher::TPageExtrasFetcher(app::TMainThread& mainThread) : mainThread_(mainThread) {
  transfer_.SetMainThread(&mainThread_);
  Bind();
}

TPageExtrasFetcher::~TPageExtrasFetcher() {
  // Resetting alive_ first turns every posted Next into a no-op; clearing the callbacks keeps the
  // transfer from calling into this object while it is destroyed.
  alive_.reset();
  transfer_.OnDone = nullptr;
  transfer_.OnHTTPError = nullptr;
  transfer_.OnAnyError = nullptr;
  transfer_.OnAborted = nullptr;
}

void TPageExtrasFetcher::Bind() {
  using http::TCustomWinHTTP;
  using http::TStream;
  transfer_.OnDone = [this](TCustomWinHTTP&, const std::string&, uint64_t, TStream* stream) {
    ItemDone(stream);
  };
  // The status is only recorded here; OnAnyError reports it as "HTTP <code>" when it is set, and
  // otherwise the transfer's own error text.
  transfer_.OnHTTPError = [this](TCustomWinHTTP&, int code, TStream*) { httpStatus_ = code; };
  transfer_.OnAnyError = [this](TCustomWinHTTP& sender) {
    ItemFailed(httpStatus_ != 0 ? "HTTP " + std::to_string(httpStatus_) : sender.LastErrorText());
  };
  // An abort is not reported as a failure of the item.
  transfer_.OnAborted = [](TCustomWinHTTP&) {};
}

void TPageExtrasFetcher::Start(const TPageInfo& page, const std::vector<TPageSubtitle>& subtitles,
                               const std::vector<std::string>& headers, TDone done) {
  // A run in progress is stopped first, and its done callback is replaced below without being
  // called.
  Cancel();
  result_ = {};
  result_.Extras = PageExtras(page);
  done_ = std::move(done);
  items_.clear();
  for (const std::string& url : page.Thumbnails) items_.push_back({url, true, {}});
  for (const TPageSubtitle& subtitle : subtitles) {
    // The size minus the thumbnail count is the number of subtitles queued so far; with
    // kMaxSubtitles at 32, the 33rd and later ones get only a note.
    if (items_.size() - page.Thumbnails.size() >= kMaxSubtitles) {
      result_.Notes.push_back("subtitle " + subtitle.Language + " left out: at most " +
                              std::to_string(kMaxSubtitles) + " subtitles are kept");
      continue;
    }
    items_.push_back({subtitle.Url, false, subtitle});
  }
  next_ = 0;
  haveThumbnail_ = false;
  running_ = true;
  transfer_.AddHeaders = headers;
  // The folder is made only when there is something to fetch. When it cannot be made, every item
  // is dropped, so the run finishes with notes alone.
  if (!items_.empty()) {
    result_.Folder = TExtrasFolder::Create();
    if (!result_.Folder) {
      result_.Notes.push_back("cover and subtitles left out: no temporary folder can be made");
      items_.clear();
    }
  }
  // Posted even with no items, so done is always called after Start returns, never inside it.
  mainThread_.Post([this, alive = std::weak_ptr<int>(alive_)] {
    if (alive.lock()) Next();
  });
}

void TPageExtrasFetcher::Cancel() {
  if (!running_) return;
  running_ = false;
  transfer_.AbortTransfer();
}

void TPageExtrasFetcher::Next() {
  if (!running_) return;
  // A thumbnail that came ends the tries of the others.
  while (next_ < items_.size() && items_[next_].Thumbnail && haveThumbnail_) ++next_;
  if (next_ >= items_.size()) return Finish();
  const TItem& item = items_[next_];
  // Reset so that a status left by an earlier item is not reported for this one.
  httpStatus_ = 0;
  transfer_.URL = item.Url;
  // Per-item caps: 16 MiB for a thumbnail, 8 MiB for a subtitle, 30 seconds in all.
  transfer_.Limits.MaxMemoryBody = item.Thumbnail ? kMaxThumbnailBytes : kMaxSubtitleBytes;
  transfer_.Limits.TotalTimeout = kItemTimeoutMs;
  transfer_.Limits.HttpOnly = true;
  // A transfer that will not start counts as a failed item, so the run goes on with the next one.
  if (!transfer_.StartTransfer()) ItemFailed("the transfer is busy");
}

void TPageExtrasFetcher::ItemDone(http::TStream* stream) {
  // Drops a completion that comes after Cancel or after the queue has run out.
  if (!running_ || next_ >= items_.size()) return;
  const TItem& item = items_[next_];
  const std::string body = stream ? stream->ToString() : std::string();
  if (body.empty()) return ItemFailed("the answer is empty");
  // Subtitle files are named by their queue index, so two subtitles of one language do not
  // overwrite each other: e.g. "subtitle-3.vtt".
  const std::string name =
      item.Thumbnail ? "thumbnail" : "subtitle-" + std::to_string(next_) + "." + item.Subtitle.Extension;
  const std::string path = result_.Folder->Path() + "/" + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(body.data(), static_cast<std::streamsize>(body.size()));
  out.close();
  // Checked after close, so a failed write and a failed flush both count.
  if (!out) return ItemFailed("it cannot be written to " + result_.Folder->Path());
  if (item.Thumbnail) {
    result_.Extras.CoverPath = path;
    haveThumbnail_ = true;
  } else {
    result_.Extras.Subtitles.push_back(
        {path, item.Subtitle.Extension, item.Subtitle.Language, item.Subtitle.Name});
  }
  // The next step is posted rather than called, so the transfer's callback returns before the next
  // transfer starts.
  ++next_;
  mainThread_.Post([this, alive = std::weak_ptr<int>(alive_)] {
    if (alive.lock()) Next();
  });
}

void TPageExtrasFetcher::ItemFailed(const std::string& reason) {
  if (!running_ || next_ >= items_.size()) return;
  const TItem& item = items_[next_];
  result_.Notes.push_back(
      (item.Thumbnail ? std::string("thumbnail ") : "subtitle " + item.Subtitle.Language + " ") +
      ValidUtf8(item.Url) + ": " + reason);
  ++next_;
  mainThread_.Post([this, alive = std::weak_ptr<int>(alive_)] {
    if (alive.lock()) Next();
  });
}

void TPageExtrasFetcher::Finish() {
  // done_ and result_ are moved out before the callback runs, so a callback that calls Start again
  // does not have its new state overwritten.
  running_ = false;
  TDone done = std::move(done_);
  done_ = nullptr;
  // The caller holds the folder from here: it goes when the caller lets go.
  TFetchedExtras result = std::move(result_);
  result_ = {};
  if (done) done(result);
}

}  // namespace mediaconv::download
