#pragma once
// Scripted download runs, played through any view of a download run: the
// wizard's download page, the terminal view and the JSON view all see the
// same calls, so a change in how one of them shows a row, the panel or the
// summary shows up as a changed golden text.
//
// The calls are the ones a run makes for: a download in progress that ends
// stored ("success"), a quality that fails and the next one that is stored
// ("fallback"), and a page that fails ("failure"), each a run of its own.
#include <string>
#include <vector>

#include "download/DownloadRun.h"

namespace mediaconv::download::test {

inline const std::vector<std::string>& DownloadViewScenes() {
  static const std::vector<std::string> scenes = {"success", "fallback", "failure"};
  return scenes;
}

class TDownloadViewScript {
 public:
  // Plays one scene through the view; false for a scene it does not know.
  bool Play(const std::string& scene, TDownloadView& view) {
    view_ = &view;
    row_ = {};
    panel_ = {};
    if (scene == "success") {
      Begin("http://youtube.com/watch?v=tom");
      Analyzed("Tom & Jerry", "http://youtube.com/get_video?video_id=tom&t=1", "[Default Quality - HQ5]",
               "[HQ5]");
      Progress(40000, 100000, 2.0, 20000.0, 3.0);
      Stored(100000);
      End(1, 1, false, {"/downloads/Tom & Jerry.flv"});
    } else if (scene == "fallback") {
      Begin("http://youtube.com/watch?v=hq");
      Analyzed("High", "http://youtube.com/get_video?video_id=hq&t=2", "[HQ18]", "[HQ18]");
      Log("Download error: [HQ18] http://youtube.com/get_video?video_id=hq&t=2&fmt=18: HTTP 404");
      row_.Error = "[HQ18] http://youtube.com/get_video?video_id=hq&t=2&fmt=18: HTTP 404";
      Fallback("[HQ35]");
      Stored(2048);
      End(1, 1, false, {"/downloads/High.flv"});
    } else if (scene == "failure") {
      Begin("http://youtube.com/watch?v=gone");
      Log("Download error: page http://youtube.com/watch?v=gone: HTTP 404");
      row_.Error = "page http://youtube.com/watch?v=gone: HTTP 404";
      Status(TRowState::Failed);
      End(1, 0, false, {});
    } else {
      return false;
    }
    return true;
  }

 private:
  void Changed() { view_->DownloadRowChanged(0, row_); }
  void ShowPanel() { view_->StatusPanelChanged(panel_); }
  void Status(TRowState state) {
    row_.State = state;
    panel_.State = state;
    row_.Status = panel_.Status = RowStateText(state);
    Changed();
    ShowPanel();
  }
  void Log(const std::string& line) { view_->AppendLog(line); }

  void Begin(const std::string& link) {
    row_.Caption = link;
    view_->DownloadRowAdded(0, row_);
    panel_.CurrentFile = link;
    ShowPanel();
    Status(TRowState::Page);
    row_.Size = "0.01MB";
    row_.Speed = panel_.Speed = kNoValue;
    Changed();
    ShowPanel();
  }
  void Analyzed(const std::string& title, const std::string& url, const std::string& quality,
                const std::string& id) {
    row_.Caption = panel_.CurrentFile = title;
    row_.URL = url;
    Changed();
    Status(TRowState::Analyzed);
    panel_.Quality = quality;
    panel_.QualityId = id;
    ShowPanel();
  }
  // The current quality failed: the next is tried.
  void Fallback(const std::string& id) {
    panel_.TriedIds.push_back(panel_.QualityId);
    panel_.QualityId = id;
    panel_.Quality = FallbackText(panel_);
    panel_.BarPosition = 0;
    panel_.PercentText = kInitialProgress;
    panel_.Bytes = panel_.TotalBytes = 0;
    panel_.ElapsedSeconds = panel_.LeftSeconds = panel_.BytesPerSecond = -1;
    panel_.Percent = -1;
    panel_.Speed = panel_.Left = kNoValue;
    ShowPanel();
  }
  void Progress(uint64_t bytes, uint64_t size, double seconds, double rate, double left) {
    row_.State = TRowState::Downloading;
    panel_.State = row_.State;
    row_.Status = panel_.Status = kStatusDownloading;
    row_.Size = SizeText(size);
    row_.Speed = panel_.Speed = RateText(rate);
    const int percent = static_cast<int>(bytes * 100 / size);
    row_.Progress = panel_.PercentText = std::to_string(percent) + "%";
    panel_.BarPosition = percent;
    panel_.Elapsed = "00:00:02";
    panel_.Left = "00:00:03";
    panel_.Bytes = bytes;
    panel_.TotalBytes = size;
    panel_.ElapsedSeconds = seconds;
    panel_.BytesPerSecond = rate;
    panel_.LeftSeconds = left;
    panel_.Percent = percent;
    row_.Bytes = bytes;
    row_.TotalBytes = size;
    row_.BytesPerSecond = rate;
    row_.Percent = percent;
    Changed();
    ShowPanel();
  }
  void Stored(uint64_t size) {
    panel_.Bytes = panel_.TotalBytes = size;
    panel_.LeftSeconds = 0;
    panel_.Percent = 100;
    row_.Size = SizeText(size);
    row_.Progress = panel_.PercentText = "100%";
    panel_.BarPosition = 100;
    row_.Error.clear();
    Changed();
    ShowPanel();
    Status(TRowState::Finished);
  }
  void End(int total, int succeeded, bool cancelled, const std::vector<std::string>& files) {
    view_->DownloadListCleared();
    view_->StatusPanelChanged(TDownloadPanel{});
    TDownloadSummary summary;
    summary.TotalFiles = total;
    summary.SucceededCount = succeeded;
    summary.FailedCount = total - succeeded;
    summary.Cancelled = cancelled;
    summary.Files = files;
    view_->ShowDownloadSummary(summary);
  }

  TDownloadView* view_ = nullptr;
  TDownloadRow row_;
  TDownloadPanel panel_;
};

}  // namespace mediaconv::download::test
