#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/AppSettings.h"
#include "app/MainThread.h"
#include "download/DelayedStep.h"
#include "download/DirectLink.h"
#include "download/DownloadRecord.h"
#include "download/DownloadStore.h"
#include "download/DownloadTexts.h"
#include "download/LinkList.h"
#include "download/LinkState.h"
#include "download/PageExtrasFetcher.h"
#include "download/PageInfo.h"
#include "download/QualityTable.h"
#include "download/StreamSaver.h"
#include "download/TransferRate.h"
#include "download/YtDlpResolver.h"
#include "http/WinHTTP.h"

namespace mediaconv::download {

// The agent and accepted types both transfers send.
inline constexpr const char* kAgent = "[Vostrel]";
inline constexpr const char* kAcceptTypes = "*/*";
// Why a link that is not http(s) is not fetched.
inline constexpr const char* kOnlyHttpText = "only http and https links are downloaded";

// One row of the download list: values, which each view words itself.
struct TDownloadRow {
  std::string Caption;  // the link, then the video's title
  std::string URL;      // the media address once the page is parsed
  std::string Error;    // why the link (or its last attempt) failed
  TRowState State = TRowState::Waiting;
  // As the row last had them: the size known last (the page's, then the
  // file's, else what came so far; 0 before any), the speed of the last
  // progress (none before the first, below 0 while not known) and the
  // percent reached (0 before any).
  uint64_t Size = 0;
  std::optional<double> BytesPerSecond;
  int Percent = 0;
};

// The group "Status" of the download page, as values.
struct TDownloadPanel {
  std::string CurrentFile;  // empty before a link starts
  std::string Quality;      // the label of what is fetched; empty when none
  // Of the current transfer; below 0 (and TotalBytes 0) when not known.
  uint64_t Bytes = 0;       // received by the current transfer
  uint64_t TotalBytes = 0;  // announced by the server
  double ElapsedSeconds = -1;
  double LeftSeconds = -1;
  double BytesPerSecond = -1;
  int Percent = -1;  // 100 only once the file is stored
  // The whole seconds shown: kept from the last report that gave them, so a
  // figure stays until the next replaces it; below 0 while none.
  int64_t ShownElapsed = -1;
  int64_t ShownLeft = -1;
  // Of the current row; none once the run has ended.
  std::optional<TRowState> State;
  // The quality being fetched (a ranked code, or yt-dlp's format id) and
  // those of the link that failed before it, in order.
  std::string QualityId;
  std::vector<std::string> TriedIds;
};

// The texts of a row's columns and of the panel, as every view shows them.
struct TDownloadRowTexts {
  std::string Caption, Status, Size, Speed, Progress, URL;
};
TDownloadRowTexts RowTexts(const TDownloadRow& row);
struct TDownloadPanelTexts {
  std::string CurrentFile, Status, Speed, Elapsed, Left, Quality, Percent;
  int BarPosition = 0;  // 0..100
};
TDownloadPanelTexts PanelTexts(const TDownloadPanel& panel);

// "[HQ18] failed, try next: [HQ35]": the panel's quality text right after a
// fallback.
std::string FallbackText(const TDownloadPanel& panel);

struct TDownloadSummary {
  int TotalFiles = 0;
  int SucceededCount = 0;
  int FailedCount = 0;   // TotalFiles - SucceededCount - SkippedCount
  int SkippedCount = 0;  // already downloaded
  // Videos of pages or playlists past the playlist limit, not taken.
  int LeftOutEntries = 0;
  bool Cancelled = false;
  std::vector<std::string> Files;  // full paths of the stored downloads, in order
};

// What the download and summary pages show; called on the main thread.
class TDownloadView {
 public:
  virtual ~TDownloadView() = default;
  virtual void DownloadRowAdded(int index, const TDownloadRow& row) = 0;
  virtual void DownloadRowChanged(int index, const TDownloadRow& row) = 0;
  virtual void StatusPanelChanged(const TDownloadPanel& panel) = 0;
  virtual void DownloadListCleared() = 0;
  virtual void ShowDownloadSummary(const TDownloadSummary& summary) = 0;
  // Why an attempt or a page failed, for the log.
  virtual void AppendLog(const std::string& /*line*/) {}
};

// One download run: each link's page is fetched and parsed, its media file
// downloaded (falling back over the ranked qualities when high quality is
// preferred) into a hidden partial file in the download folder, and stored
// under the video's title; the summary ends the run. A link whose answer is
// the media file itself is downloaded as it is and stored under its own
// name. A download that loses its connection or gets a 5xx answer is tried
// again a few times, resumed where the server allows it.
//
// Everything happens on the main thread: the transfers deliver their events
// there, and each next step (next link, next quality) is posted, so that it
// starts after the event that led to it has returned.
// Passes everything on with the credentials taken out of the addresses in
// it: a link's or a format's user name and password are never shown or
// logged.
class TCredentialFreeView : public TDownloadView {
 public:
  explicit TCredentialFreeView(TDownloadView& view) : view_(view) {}
  void DownloadRowAdded(int index, const TDownloadRow& row) override;
  void DownloadRowChanged(int index, const TDownloadRow& row) override;
  void StatusPanelChanged(const TDownloadPanel& panel) override;
  void DownloadListCleared() override { view_.DownloadListCleared(); }
  void ShowDownloadSummary(const TDownloadSummary& summary) override { view_.ShowDownloadSummary(summary); }
  void AppendLog(const std::string& line) override;

 private:
  TDownloadView& view_;
};

// One link of a run, from its page to its stored file: where it is and
// what its page gave. A new link starts from a fresh one.
struct TLinkRun {
  // What the link turned out to be: a page (of the service, or a streaming
  // playlist), the media file itself, or a page that yt-dlp read.
  enum class TKind { Page, Direct, YtDlp };
  // The pair being fetched and the parts it has so far; Video is set from
  // the pair's first part until its join has ended.
  struct TJoinedPair {
    TFormatPair Formats;
    std::unique_ptr<TPartialDownload> Video;
    std::unique_ptr<TPartialDownload> Audio;
  };

  int Row = -1;
  TLinkState State = TLinkState::Page;
  TKind Kind = TKind::Page;
  std::string Link;   // as given
  std::string Title;  // of its page, as it names the file
  // A direct link's answer, which names the file.
  std::string DirectType;
  std::string DirectDisposition;
  // What yt-dlp offered and which format is fetched.
  TYtDlpInfo PageFormats;
  std::string Extension;
  std::string FormatId;
  std::string FormatLabel;  // "[137 - 1080p]"
  TJoinedPair Joined;
  std::string StreamExtension = ".mp4";
  // What the page gave besides its formats: what its file keeps.
  TPageInfo Page;
  // The sound alone is kept: the file stored is named by its codec, and
  // when the format has a picture (or another container) its sound is
  // copied out of the download first.
  std::string SoundExtension;
  bool SoundCopy = false;
  std::unique_ptr<TPartialDownload> SoundSource;  // while the copy runs

  bool Direct() const { return Kind == TKind::Direct; }
  bool FromYtDlp() const { return Kind == TKind::YtDlp; }
  bool Pairing() const { return Joined.Formats.Video >= 0; }
};

class TDownloadRun {
 public:
  TDownloadRun(TDownloadView& view, app::TMainThread& mainThread);
  ~TDownloadRun();
  TDownloadRun(const TDownloadRun&) = delete;
  TDownloadRun& operator=(const TDownloadRun&) = delete;

  // Starts a run over the links of the list, which is emptied when the run
  // ends. The download folder ("OutputURLDir"), the prefer flag and the
  // ranking are read from the settings as each link starts.
  void Start(TLinkList& links, const app::AppSettings& settings);
  // The same over links that come from elsewhere; nothing is emptied.
  void Start(const std::vector<std::string>& links, const app::AppSettings& settings);
  // Aborts the transfer that is running; the run then finishes, counting
  // the links not yet stored as failed. Between two steps the next step
  // finishes the run instead of starting.
  void Cancel();

  bool Running() const { return state_ == TRunState::Running; }
  bool Finished() const { return state_ == TRunState::Finished; }
  // The link being worked on (the last one once the run has ended).
  const TLinkRun& CurrentLink() const { return link_; }
  bool Cancelled() const { return cancelRequested_; }
  int TotalFiles() const { return totalFiles_; }
  int SucceededCount() const { return succeededCount_; }
  int CurrentIndex() const { return current_; }
  int Attempt() const { return attempt_; }
  const std::vector<TDownloadRow>& Rows() const { return rows_; }
  const TDownloadPanel& Panel() const { return panel_; }
  const std::vector<std::string>& DownloadedFiles() const { return files_; }
  const TDownloadSummary& Summary() const { return summary_; }

  // A transfer that receives less than kLowSpeedLimit bytes a second for
  // the stall time fails, so a server that stops answering (or trickles)
  // cannot hold the run forever; a connection not made in kConnectTimeoutMs
  // fails too, and a page that takes longer than its time-out as a whole.
  static constexpr uint32_t kLowSpeedLimit = 1024;
  static constexpr uint32_t kDefaultStallSeconds = 60;
  static constexpr uint32_t kConnectTimeoutMs = 30000;
  static constexpr uint32_t kDefaultPageTimeoutMs = 120000;
  // Blocks of the transfers: a media file of hundreds of megabytes comes in
  // a few thousand steps, not a few hundred thousand.
  static constexpr int kTransferBlockSize = 65536;
  static constexpr uint32_t kProgressIntervalMs = 100;
  void SetStallTime(uint32_t seconds);
  void SetPageTimeout(uint32_t milliseconds);
  // How long yt-dlp may take over a page before it is killed.
  static constexpr std::chrono::milliseconds kDefaultResolverTimeout{60000};
  void SetResolverTimeout(std::chrono::milliseconds limit) { resolverLimit_ = limit; }
  // Tries after the first of a download that lost its connection or got a
  // 5xx answer, waiting kRetryDelayMs, then twice and four times that.
  static constexpr int kRetries = 3;
  static constexpr uint32_t kRetryDelayMs = 1000;
  void SetRetryDelay(uint32_t milliseconds) { retryDelayMs_ = milliseconds; }
  // The record of stored links (in the settings folder): what it names is
  // skipped when the settings' SkipDownloaded is on, and each stored link
  // is added. Empty: no record.
  void SetRecordFile(const std::string& path);

  // The two transfers, for a front end that must see their settings.
  const http::TWinHTTP& PageFetcher() const { return pageFetcher_; }
  const http::TWinHTTP& Downloader() const { return downloader_; }

 private:
  // Optional pieces of a status update: a size, speed, percent or time is
  // taken when given and not zero.
  struct TStatusUpdate {
    std::optional<TRowState> Status;
    uint64_t Size = 0;
    std::optional<double> BytesPerSecond;
    int Percent = 0;
    int64_t Elapsed = 0;
    int64_t Left = 0;
  };

  void SetUpTransfer(http::TWinHTTP& transfer);
  // The status of an answer that is not the file: 0 for 200, 206 or none.
  static int ErrorStatus(const http::TTransferOutcome& outcome);
  std::string FailureReason(const http::TTransferOutcome& outcome, bool page) const;
  void BindPageFetcher();
  void PageEnded(const http::TTransferOutcome& outcome);
  void BindDownloader();

  // Posted steps. Each is taken once, when it runs: only while the run and
  // the link it was posted for are the live ones (a cancelled run finishes
  // instead), and a link's step only when its event still belongs to the
  // link's state.
  struct TTicket {
    uint64_t Run = 0;
    int Row = 0;
  };
  TTicket Ticket() const { return {runId_, current_}; }
  bool Live(const TTicket& ticket);
  // A step of the run (next link, end of the run).
  void Post(void (TDownloadRun::*step)());
  // A step of the current link, taken as the given event.
  void Post(TLinkEvent event, void (TDownloadRun::*step)());
  // Moves the current link on by the event; false, and nothing changes,
  // when the event does not belong to its state.
  bool Accept(TLinkEvent event);
  // Where a row's link comes from: the link as given, or a video of a
  // page's playlist (its page, or the answer yt-dlp gave of it already).
  struct TRowSource {
    std::string Link;
    std::string Answer;
    std::string RecordKey;  // once known
    bool Entry = false;
  };
  // Appends a row for a link; it is fetched in its turn.
  int AddRow(const std::string& link);
  int AddRow(const std::string& caption, TRowSource source);
  // A video of a playlist: resolved without its page.
  void StartEntry();
  // A page that yt-dlp answered with a playlist: each video becomes a row,
  // the first in the link's own, up to the playlist limit.
  void TakePlaylist(const TYtDlpPage& page);
  // True, with the row ended as skipped, when the record names the key.
  std::string KindKey(const std::string& key) const;
  bool SkipStored(const std::string& key);
  void RecordStored();

  // Posted steps: WM_USER+4 and WM_USER+5.
  void StartCurrentLink();
  void TryNextQuality();

  void PageDone(http::TStream* stream);
  // A streaming playlist (HLS, DASH) is saved as one MP4 by the engine,
  // without a page, under title_.
  void SaveStream(const std::string& url);
  void BindSaver();
  void StreamProgress(const TStreamProgress& progress);
  void StreamDone(bool completed, bool cancelled, const std::string& error);
  // The hidden file of the next download in the folder; false, logged, when
  // it cannot be made.
  // With a key, the one a later run of the link finds again.
  bool ClaimPartial(const std::string& key = {});
  // Names the link and what of it the downloader fetches.
  std::string PartKey() const;
  void StartDownload(const std::string& url);
  void DownloadProgress(uint64_t dataSize, uint64_t bytesRead, int64_t elapsed, int percent);
  void PageProgress(uint64_t dataSize, uint64_t bytesRead);
  // The label of what is fetched: the ranked code, or yt-dlp's format.
  std::string QualityLabel() const;
  void DownloadDone();
  void DownloadError(const http::TTransferOutcome& outcome);
  // The file of the link is complete: the remux step adds what its page
  // gives, and it is stored under its name.
  void Remux(const TMediaFileName& name);
  // The remux of a page that yt-dlp read (DownloadRunKeep.cpp): its
  // thumbnail and subtitles are fetched, then the file is copied once more
  // with them and the page's tags and chapters. True when that step
  // started; the store follows it, whatever came of it.
  bool KeepPage(const TMediaFileName& name);
  void PageExtrasFetched(TFetchedExtras& fetched);
  void RemuxDone(bool completed, bool cancelled, const std::string& error);
  void EndKeep();
  void LogNotKept(const std::string& note);
  void KeepOrStore(const TMediaFileName& name);
  void Store(const TMediaFileName& name);
  // A page's formats when the sound alone is asked for.
  void StartSound();
  void SoundCopyDone(bool completed, bool cancelled, const std::string& error);
  void DownloadFailed(bool local);
  void RowFails();
  void Advance();

  // Pages without the service's address are asked of yt-dlp.
  void ResolvePage();
  void ResolverDone(const TYtDlpAnswer& answer);
  void StartFormat(int index);
  void TryNextFormat();
  // A page that gives its best picture apart from its sound: both are
  // downloaded, then joined by the engine into one file.
  void StartPair(const TFormatPair& pair);
  void StartPairAudio();  // posted
  // True when the finished part was one of a pair (kept for the join).
  bool PairPartDone();
  void JoinPair();  // posted
  void ForgetResolvedPage();
  void Finish();

  // Links whose answer is the media file.
  void BindDirectLinks();
  // True when the link goes to the downloader without a page.
  bool StartDirectIfMediaLink();
  void PageHeaders(const http::TWinHTTPHeaderInfo& info, bool& continueDownload);
  void StartDirectDownload();  // posted: WM_USER+6
  void DownloadHeaders(const http::TWinHTTPHeaderInfo& info);
  TMediaFileName StoredName() const;
  std::string DownloadWhat() const;

  // Retries of a download step.
  void ResetRetries();
  bool Retryable(const http::TTransferOutcome& outcome) const;
  // True when another attempt is waited for.
  bool RetryDownload(const http::TTransferOutcome& outcome);
  void RetryStep();
  void StartAttempt();
  void CancelRetryWait();

  bool CurrentRowValid() const { return current_ >= 0 && current_ < static_cast<int>(rows_.size()); }
  void UpdateStatus(const TStatusUpdate& update);
  void ShowStatus(TRowState status);
  void ResetProgress();
  void ShowStored(uint64_t size);
  void ShowPanel() { view_.StatusPanelChanged(panel_); }
  void LogFailure(const std::string& what, const std::string& reason);
  void DropPartial();
  // Leaves the part for a later run of the link and logs what came of it.
  void KeepPartial(const std::string& why);
  // The same for the parts of a pair, both.
  void KeepPairParts(const std::string& why);
  std::string Folder() const;
  // Removes the partial files that killed runs left in the folder, once a run.
  void RemoveStalePartials(const std::string& folder);

  TCredentialFreeView view_;
  app::TMainThread& mainThread_;
  // The hidden file of the download in progress; declared before the
  // transfers, so it is removed only after they have stopped.
  std::unique_ptr<TPartialDownload> partial_;
  http::TWinHTTP pageFetcher_;
  http::TWinHTTP downloader_;
  // Declared after the partial file, so it stops writing before the file goes.
  TStreamSaver saver_;
  TPageExtrasFetcher extras_;
  // The remux step: the files it adds (held until the copy ended), the
  // name the file is stored under, and whether the engine's copy runs.
  TFetchedExtras kept_;
  std::optional<TMediaFileName> keepName_;
  bool remuxing_ = false;

  TLinkList* links_ = nullptr;
  const app::AppSettings* settings_ = nullptr;
  std::vector<TDownloadRow> rows_;
  std::vector<TRowSource> sources_;  // one a row
  std::unique_ptr<TDownloadRecord> record_;
  int skippedCount_ = 0;
  int leftOutEntries_ = 0;
  TDownloadPanel panel_;
  TDownloadSummary summary_;
  std::vector<std::string> files_;
  int totalFiles_ = 0;
  int current_ = 0;
  int succeededCount_ = 0;
  int attempt_ = 0;
  bool prefer_ = false;
  TRanking ranking_ = kDefaultRanking;
  TLinkRun link_;
  std::chrono::steady_clock::time_point transferStart_{};
  // Of the running attempt: bytes, and the media seconds of a stream saved.
  TTransferRate rate_;
  TTransferRate mediaRate_{0};
  std::set<std::string> cleanedFolders_;
  std::unique_ptr<TYtDlpResolver> resolver_;
  std::chrono::milliseconds resolverLimit_ = kDefaultResolverTimeout;
  enum class TRunState { Idle, Running, Finished };
  TRunState state_ = TRunState::Idle;
  // Counts the runs, so that a step of an earlier one is never taken.
  uint64_t runId_ = 0;
  bool cancelRequested_ = false;
  // The current download step's tries: the retries made, whether any answer
  // came, the validator of the answer that began the file (for If-Range) and
  // where the running attempt continues it.
  int retry_ = 0;
  bool responded_ = false;
  std::string validator_;
  uint64_t resumeFrom_ = 0;
  uint32_t retryDelayMs_ = kRetryDelayMs;
  TDelayedStep retryWait_{mainThread_};
  // Posted steps check it, so none outlives the run.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace mediaconv::download
