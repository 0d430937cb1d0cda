#include "download/DownloadRun.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string_view>

#include "app/FileNameHelpers.h"
#include "download/PageParser.h"
#include "download/VideoService.h"
#include "http/HttpUrl.h"

namespace mediaconv::download {

using http::TCustomWinHTTP;
using http::TStream;

namespace {

// A title of blanks and control characters would show as an empty row.
bool HasVisibleText(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte > 0x20 && byte != 0x7F;
  });
}

std::string WholeUnits(uint64_t value, uint64_t unit, const char* name) {
  return std::to_string((value + unit - 1) / unit) + name;
}

// The transfer's own text of a local write failure says what failed;
// without one the reason is still a local one.
std::string WriteErrorText(const std::string& error) {
  static constexpr std::string_view kLead = "could not be written";
  if (error.empty()) return std::string(kLead);
  if (error.starts_with(kLead)) return error;
  return std::string(kLead) + ": " + error;
}

// The page's text as the transfer holds it: no copy of a page held in memory.
std::string_view PageText(TStream* stream, std::string& copy) {
  if (const auto* memory = dynamic_cast<const http::TMemoryStream*>(stream))
    return memory->Size() == 0 ? std::string_view()
                               : std::string_view(reinterpret_cast<const char*>(memory->Memory()),
                                                  static_cast<size_t>(memory->Size()));
  if (stream) copy = stream->ToString();
  return copy;
}

// The whole seconds shown of a time left: rounded up, so that what remains
// never shows as none; 0 (nothing to show) when not known.
int64_t ShownSeconds(double left) { return left > 0 ? static_cast<int64_t>(std::ceil(left)) : 0; }

TDownloadRow ShownRow(const TDownloadRow& row) {
  TDownloadRow shown = row;
  for (std::string* text : {&shown.Caption, &shown.URL, &shown.Error})
    *text = http::WithoutCredentials(*text);
  return shown;
}

}  // namespace

std::string FallbackText(const TDownloadPanel& panel) {
  return panel.TriedIds.empty() ? panel.QualityId : panel.TriedIds.back() + kTryNextText + panel.QualityId;
}

void TCredentialFreeView::DownloadRowAdded(int index, const TDownloadRow& row) {
  view_.DownloadRowAdded(index, ShownRow(row));
}

void TCredentialFreeView::DownloadRowChanged(int index, const TDownloadRow& row) {
  view_.DownloadRowChanged(index, ShownRow(row));
}

void TCredentialFreeView::StatusPanelChanged(const TDownloadPanel& panel) {
  TDownloadPanel shown = panel;
  shown.CurrentFile = http::WithoutCredentials(panel.CurrentFile);
  view_.StatusPanelChanged(shown);
}

void TCredentialFreeView::AppendLog(const std::string& line) {
  view_.AppendLog(http::WithoutCredentials(line));
}

TDownloadRun::TDownloadRun(TDownloadView& view, app::TMainThread& mainThread)
    : view_(view), mainThread_(mainThread), saver_(mainThread), extras_(mainThread) {
  SetUpTransfer(pageFetcher_);
  SetUpTransfer(downloader_);
  SetUpTransfer(extras_.Transfer());
  pageFetcher_.Limits.TotalTimeout = kDefaultPageTimeoutMs;
  BindPageFetcher();
  BindDownloader();
  BindDirectLinks();
  BindSaver();
}

TDownloadRun::~TDownloadRun() {
  alive_.reset();
  // Closed mid-download, as when stopped: a later run continues it. The
  // view may be gone already: nothing is logged.
  if (Running()) {
    for (std::unique_ptr<TPartialDownload>* part : {&partial_, &link_.Joined.Video, &link_.Joined.Audio})
      if (*part) (*part)->Keep();
  }
  // The transfers stop when they go, without events.
  for (http::TWinHTTP* transfer : {&pageFetcher_, &downloader_}) {
    transfer->OnProgress = nullptr;
    transfer->OnDone = nullptr;
    transfer->OnHTTPError = nullptr;
    transfer->OnHostUnreachable = nullptr;
    transfer->OnConnLost = nullptr;
    transfer->OnOutputFileError = nullptr;
    transfer->OnAnyError = nullptr;
    transfer->OnAborted = nullptr;
    transfer->OnHeaderInfo = nullptr;
    transfer->OnDoneInterrupted = nullptr;
    transfer->OnEnded = nullptr;
  }
}

void TDownloadRun::SetUpTransfer(http::TWinHTTP& transfer) {
  transfer.SetMainThread(&mainThread_);
  transfer.AcceptTypes = kAcceptTypes;
  transfer.Agent = kAgent;
  // Certificates are verified: a page or file from a host that cannot prove
  // who it is is not taken.
  transfer.InternetOptions = {http::ioKeepConnection};
  transfer.ShowGoOnlineMessage = true;
  transfer.Timeouts.ConnectTimeout = kConnectTimeoutMs;
  transfer.TransferBufferSize = kTransferBlockSize;
  // Ten updates a second are all a page or a terminal shows; a wait on the
  // main thread per block would cost a fast link half its speed.
  transfer.ProgressInterval = kProgressIntervalMs;
  transfer.Limits.LowSpeedLimit = kLowSpeedLimit;
  transfer.Limits.LowSpeedTime = kDefaultStallSeconds;
  // Redirects included: nothing but the web is ever asked.
  transfer.Limits.HttpOnly = true;
}

void TDownloadRun::SetStallTime(uint32_t seconds) {
  pageFetcher_.Limits.LowSpeedTime = seconds;
  downloader_.Limits.LowSpeedTime = seconds;
}

void TDownloadRun::SetPageTimeout(uint32_t milliseconds) { pageFetcher_.Limits.TotalTimeout = milliseconds; }

int TDownloadRun::ErrorStatus(const http::TTransferOutcome& outcome) {
  const int status = outcome.Status;
  return status == http::kHttpNoResponse || status == http::kHttpOk || status == http::kHttpPartialContent
             ? 0
             : status;
}

std::string TDownloadRun::FailureReason(const http::TTransferOutcome& outcome, bool page) const {
  const http::TWinHTTP& sender = page ? pageFetcher_ : downloader_;
  const std::string& error = outcome.Text;
  std::string cause = error;
  const int httpStatus = ErrorStatus(outcome);
  // An answer of 200 or 206 whose body did not come whole; sizes of the
  // whole file, when this attempt resumed it.
  const bool connLost = outcome.Status == http::kHttpOk || outcome.Status == http::kHttpPartialContent;
  const uint64_t resumed = page ? 0 : resumeFrom_;
  const uint64_t lostSize = outcome.DataSize != 0 ? outcome.DataSize + resumed : 0;
  const uint64_t lostRead = outcome.BytesRead + resumed;
  switch (outcome.Failure) {
    case http::tfTooLarge:
      if (page) return "the page is larger than " + WholeUnits(sender.Limits.MaxMemoryBody, 1u << 20, " MiB");
      break;
    case http::tfLocalWrite:
      return WriteErrorText(error);
    case http::tfHTTPStatus:
      // An answer of 2xx that could not be used says why, not "connection lost".
      if (httpStatus == 0) return error;
      break;
    case http::tfSchemeRefused:
    case http::tfTooManyRedirects:
      // "redirect to file: refused", "too many redirects": not the 3xx answer.
      return error;
    case http::tfTimedOut:
      cause = "timed out after " + WholeUnits(sender.Limits.TotalTimeout, 1000, " s");
      break;
    case http::tfStalled:
      // The connection is still there: the server stopped sending.
      if (!connLost) return error;
      return error + " after " + std::to_string(lostRead) +
             (lostSize != 0 ? " of " + std::to_string(lostSize) : std::string()) + " bytes";
    default:
      break;
  }
  if (httpStatus != 0) return "HTTP " + std::to_string(httpStatus);
  if (connLost) {
    std::string text =
        "connection lost after " + std::to_string(lostRead) + " of " + std::to_string(lostSize) + " bytes";
    return cause.empty() ? text : text + " (" + cause + ")";
  }
  return cause;
}

void TDownloadRun::BindPageFetcher() {
  pageFetcher_.OnProgress = [this](TCustomWinHTTP&, const std::string&, uint64_t dataSize, uint64_t bytesRead,
                                   int64_t, int64_t, uint8_t, float,
                                   TStream*) { PageProgress(dataSize, bytesRead); };
  pageFetcher_.OnEnded = [this](TCustomWinHTTP&, const http::TTransferOutcome& outcome) {
    PageEnded(outcome);
  };
}

void TDownloadRun::PageEnded(const http::TTransferOutcome& outcome) {
  switch (outcome.End) {
    case http::TTransferOutcome::teDone:
      return PageDone(outcome.Stream);
    case http::TTransferOutcome::teInterrupted:
      // The page's answer was the media file: the downloader fetches it.
      if (link_.State == TLinkState::Page && link_.Direct())
        Post(TLinkEvent::MediaAnswer, &TDownloadRun::StartDirectDownload);
      return;
    case http::TTransferOutcome::teFailed:
      if (link_.State != TLinkState::Page) return;
      LogFailure("page " + pageFetcher_.URL, FailureReason(outcome, true));
      return RowFails();
    case http::TTransferOutcome::teAborted:
      return Finish();
  }
}

void TDownloadRun::BindDownloader() {
  downloader_.OnProgress = [this](TCustomWinHTTP&, const std::string&, uint64_t dataSize, uint64_t bytesRead,
                                  int64_t elapsed, int64_t, uint8_t percent, float,
                                  TStream*) { DownloadProgress(dataSize, bytesRead, elapsed, percent); };
  downloader_.OnEnded = [this](TCustomWinHTTP&, const http::TTransferOutcome& outcome) {
    switch (outcome.End) {
      case http::TTransferOutcome::teDone:
        return DownloadDone();
      case http::TTransferOutcome::teFailed:
        return DownloadError(outcome);
      case http::TTransferOutcome::teAborted:
        return Finish();
      case http::TTransferOutcome::teInterrupted:
        return;
    }
  };
}

void TDownloadRun::DownloadError(const http::TTransferOutcome& outcome) {
  if (link_.State != TLinkState::Download) return;
  if (RetryDownload(outcome)) return;
  const bool local = outcome.Failure == http::tfLocalWrite;
  // A full disk leaves the bytes already written valid: a later run
  // continues from them once there is room.
  if (local) {
    if (partial_) KeepPartial("could not be written");
    KeepPairParts("could not be written");
  }
  DropPartial();
  LogFailure(DownloadWhat(), FailureReason(outcome, false));
  // Another quality cannot help a full disk or a folder that cannot be written.
  DownloadFailed(local);
}

bool TDownloadRun::Live(const TTicket& ticket) {
  if (state_ != TRunState::Running || ticket.Run != runId_ || ticket.Row != current_) return false;
  if (!cancelRequested_) return true;
  Finish();
  return false;
}

void TDownloadRun::Post(void (TDownloadRun::*step)()) {
  mainThread_.Post([this, step, ticket = Ticket(), alive = std::weak_ptr<int>(alive_)] {
    if (alive.lock() && Live(ticket)) (this->*step)();
  });
}

void TDownloadRun::Post(TLinkEvent event, void (TDownloadRun::*step)()) {
  mainThread_.Post([this, event, step, ticket = Ticket(), alive = std::weak_ptr<int>(alive_)] {
    if (alive.lock() && Live(ticket) && Accept(event)) (this->*step)();
  });
}

bool TDownloadRun::Accept(TLinkEvent event) {
  const std::optional<TLinkState> next = NextLinkState(link_.State, event);
  if (!next) return false;
  link_.State = *next;
  return true;
}

int TDownloadRun::AddRow(const std::string& link) { return AddRow(link, {link, {}, {}, false}); }

int TDownloadRun::AddRow(const std::string& caption, TRowSource source) {
  TDownloadRow row;
  row.Caption = caption;
  rows_.push_back(row);
  sources_.push_back(std::move(source));
  const int index = static_cast<int>(rows_.size()) - 1;
  totalFiles_ = index + 1;
  view_.DownloadRowAdded(index, row);
  return index;
}

void TDownloadRun::Start(TLinkList& links, const app::AppSettings& settings) {
  Start(links.Links(), settings);
  links_ = &links;
}

void TDownloadRun::Start(const std::vector<std::string>& links, const app::AppSettings& settings) {
  links_ = nullptr;
  settings_ = &settings;
  rows_.clear();
  sources_.clear();
  skippedCount_ = 0;
  leftOutEntries_ = 0;
  files_.clear();
  summary_ = {};
  panel_ = {};
  cleanedFolders_.clear();
  state_ = TRunState::Running;
  ++runId_;
  cancelRequested_ = false;
  link_ = {};
  totalFiles_ = 0;
  for (const std::string& link : links) AddRow(link);
  current_ = 0;
  succeededCount_ = 0;
  if (!rows_.empty()) RemoveStalePartials(Folder());
  // Without a link no step would ever finish the run.
  Post(rows_.empty() ? &TDownloadRun::Finish : &TDownloadRun::StartCurrentLink);
}

void TDownloadRun::Cancel() {
  if (!Running()) return;
  cancelRequested_ = true;
  pageFetcher_.AbortTransfer(false, false);
  downloader_.AbortTransfer(false, false);
  CancelRetryWait();
  if (resolver_) resolver_->Cancel();
  saver_.Cancel();
  // A complete download is stored as it is; the run then ends.
  if (extras_.Running()) {
    extras_.Cancel();
    mainThread_.Post([this, alive = std::weak_ptr<int>(alive_)] {
      if (alive.lock()) EndKeep();
    });
  }
}

void TDownloadRun::StartCurrentLink() {
  if (!CurrentRowValid()) return;
  ForgetResolvedPage();
  link_ = {};
  link_.Row = current_;
  const TRowSource& source = sources_[current_];
  link_.Link = source.Link;
  panel_.QualityId.clear();
  panel_.TriedIds.clear();
  panel_.CurrentFile = link_.Link;
  ShowPanel();
  if (SkipStored(source.RecordKey.empty() ? LinkRecordKey(link_.Link) : source.RecordKey)) return;
  if (source.Entry) return StartEntry();
  if (!IsWebLink(link_.Link)) {
    LogFailure("page " + link_.Link, kOnlyHttpText);
    return RowFails();
  }
  if (!http::NamesHost(link_.Link)) {
    LogFailure("page " + link_.Link, http::kNoHostText);
    return RowFails();
  }
  if (IsPlaylistLink(link_.Link)) {
    Accept(TLinkEvent::StreamLink);
    link_.Title = PlaylistName(link_.Link);
    return SaveStream(link_.Link);
  }
  if (StartDirectIfMediaLink()) return;
  pageFetcher_.URL = link_.Link;
  transferStart_ = std::chrono::steady_clock::now();
  rate_.Reset();
  pageFetcher_.StartTransfer();
}

void TDownloadRun::PageDone(TStream* stream) {
  if (!CurrentRowValid()) return;
  std::string copy;
  const std::string_view page = PageText(stream, copy);
  const bool videoPage = page.find("video_id=") != std::string_view::npos;
  if (!Accept(videoPage ? TLinkEvent::VideoPage : TLinkEvent::UnknownPage)) return;
  if (!videoPage) return ResolvePage();
  TDownloadRow& row = rows_[current_];
  // Shown and stored as decoded: list captions here show "&" as it is. A
  // page without a title keeps its link as the caption.
  link_.Title = ExtractPageTitle(page, pageFetcher_.ContentType());
  row.Caption = HasVisibleText(link_.Title) ? link_.Title : link_.Link;
  row.URL = ExtractVideoAddress(page);
  view_.DownloadRowChanged(current_, row);
  panel_.CurrentFile = row.Caption;
  ResetProgress();
  ShowStatus(TRowState::Analyzed);
  prefer_ = settings_->PreferYouTubeQuality;
  ranking_ = RankingFromSettings(*settings_);
  attempt_ = prefer_ ? 1 : 0;
  panel_.Quality = AttemptLabel(ranking_, attempt_);
  panel_.QualityId = AttemptCode(ranking_, attempt_);
  ShowPanel();
  StartDownload(row.URL + AttemptParameter(ranking_, attempt_));
}

void TDownloadRun::SaveStream(const std::string& url) {
  TDownloadRow& row = rows_[current_];
  row.Caption = HasVisibleText(link_.Title) ? link_.Title : link_.Link;
  row.URL = url;
  view_.DownloadRowChanged(current_, row);
  panel_.CurrentFile = row.Caption;
  panel_.Quality.clear();
  ResetProgress();
  ShowPanel();
  if (!ClaimPartial()) return RowFails();
  rate_.Reset();
  mediaRate_.Reset();
  ShowStatus(TRowState::Downloading);
  link_.StreamExtension = ".mp4";
  std::string error;
  saver_.LiveLimitSeconds = std::max(0, settings_->LiveRecordLimit);
  if (!saver_.Start(url, partial_->Path(), error, downloader_.AddHeaders)) {
    DropPartial();
    LogFailure("stream " + url, error);
    return RowFails();
  }
}

void TDownloadRun::BindSaver() {
  saver_.OnProgress = [this](const TStreamProgress& progress) { StreamProgress(progress); };
  saver_.OnDone = [this](bool completed, bool cancelled, const std::string& error) {
    if (remuxing_) return RemuxDone(completed, cancelled, error);
    StreamDone(completed, cancelled, error);
  };
}

void TDownloadRun::StreamProgress(const TStreamProgress& progress) {
  TStatusUpdate update;
  update.Status = TRowState::Downloading;
  update.Size = progress.Bytes;
  rate_.Update(static_cast<double>(progress.Bytes), progress.ElapsedSeconds);
  // A stream that has not begun gives no speed to start the smoothing from.
  if (progress.Seconds > 0) mediaRate_.Update(progress.Seconds, progress.ElapsedSeconds);
  update.BytesPerSecond = rate_.PerSecond();
  update.Elapsed = static_cast<int64_t>(progress.ElapsedSeconds);
  const double left = progress.Percent > 0 && progress.Seconds > 0
                          ? mediaRate_.SecondsLeft(progress.Seconds, progress.TotalSeconds)
                          : -1;
  if (progress.Percent > 0) update.Percent = progress.Percent;
  update.Left = ShownSeconds(left);
  panel_.Bytes = progress.Bytes;
  panel_.TotalBytes = 0;
  panel_.ElapsedSeconds = progress.ElapsedSeconds;
  panel_.BytesPerSecond = rate_.PerSecond();
  panel_.LeftSeconds = update.Left > 0 ? left : -1;
  panel_.Percent = progress.Percent;
  UpdateStatus(update);
}

void TDownloadRun::StreamDone(bool completed, bool cancelled, const std::string& error) {
  if (link_.SoundSource) return SoundCopyDone(completed, cancelled, error);
  const bool join = link_.Joined.Video != nullptr;
  // A join that was stopped or could not be made leaves its parts for a
  // later run rather than losing both downloads. A live recording that was
  // cancelled is kept: it ends no other way.
  if ((cancelled && !completed) || !CurrentRowValid() || !partial_) {
    KeepPairParts("stopped");
    DropPartial();
    return Finish();
  }
  const std::string what = (join ? "join " : "stream ") + rows_[current_].URL;
  if (!completed || partial_->Size() == 0) {
    DropPartial();
    LogFailure(what, completed ? "nothing was saved" : error);
    KeepPairParts("the join failed");
    return RowFails();
  }
  link_.Joined = {};
  if (!Accept(TLinkEvent::FileComplete)) return;
  Remux({link_.Title, link_.StreamExtension});
}

bool TDownloadRun::ClaimPartial(const std::string& key) {
  const std::string folder = Folder();
  RemoveStalePartials(folder);
  int errorNumber = 0;
  partial_ = key.empty() ? TPartialDownload::Create(folder, errorNumber)
                         : TPartialDownload::Open(folder, key, errorNumber);
  if (!partial_) LogFailure("folder " + folder, WriteErrorText(std::strerror(errorNumber)));
  return partial_ != nullptr;
}

void TDownloadRun::StartDownload(const std::string& url) {
  ResetRetries();
  if (!ClaimPartial(PartKey())) return RowFails();
  downloader_.URL = url;
  // What an earlier run of this link kept is asked for from where it ends.
  validator_ = partial_->Validator();
  if (const uint64_t kept = partial_->Size(); kept != 0)
    view_.AppendLog("Download: " + DownloadWhat() + ": resuming after " + std::to_string(kept) + " bytes");
  StartAttempt();
}

std::string TDownloadRun::PartKey() const {
  const std::string step = link_.Direct()      ? "file"
                           : link_.FromYtDlp() ? "format " + link_.FormatId
                                               : AttemptCode(ranking_, attempt_);
  return link_.Link + "\n" + step;
}

void TDownloadRun::DownloadProgress(uint64_t dataSize, uint64_t bytesRead, int64_t elapsed, int percent) {
  if (!link_.Direct()) panel_.Quality = QualityLabel();
  TStatusUpdate update;
  update.Status = TRowState::Downloading;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - transferStart_).count();
  // The speed is this attempt's; sizes count what an earlier one stored.
  rate_.Update(static_cast<double>(bytesRead), seconds);
  if (resumeFrom_ != 0) {
    bytesRead += resumeFrom_;
    if (dataSize != 0) {
      dataSize += resumeFrom_;
      percent = static_cast<int>(bytesRead * 100 / dataSize);
    }
  }
  update.Size = dataSize != 0 ? dataSize : bytesRead;
  // 100% means stored: the last block in is not yet the file under its name.
  update.Percent = std::min(percent, 99);
  update.Elapsed = elapsed;
  update.BytesPerSecond = rate_.PerSecond();
  panel_.Bytes = bytesRead;
  panel_.TotalBytes = dataSize;
  panel_.ElapsedSeconds = seconds;
  panel_.BytesPerSecond = rate_.PerSecond();
  panel_.LeftSeconds = rate_.SecondsLeft(static_cast<double>(bytesRead), static_cast<double>(dataSize));
  // Not known: shown as no value, not as a guess.
  if (panel_.LeftSeconds < 0) panel_.ShownLeft = -1;
  update.Left = ShownSeconds(panel_.LeftSeconds);
  panel_.Percent = dataSize == 0 ? -1 : static_cast<int>(std::min<uint64_t>(bytesRead * 100 / dataSize, 99));
  UpdateStatus(update);
}

void TDownloadRun::PageProgress(uint64_t dataSize, uint64_t bytesRead) {
  TStatusUpdate update;
  update.Status = TRowState::Page;
  // A page sent without its length shows what came so far.
  update.Size = dataSize != 0 ? dataSize : bytesRead;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - transferStart_).count();
  rate_.Update(static_cast<double>(bytesRead), seconds);
  update.BytesPerSecond = rate_.PerSecond();
  panel_.Bytes = bytesRead;
  panel_.TotalBytes = dataSize;
  panel_.BytesPerSecond = rate_.PerSecond();
  UpdateStatus(update);
}

void TDownloadRun::DownloadDone() {
  if (!CurrentRowValid() || !partial_) return DropPartial();
  const uint64_t size = partial_->Size();
  if (size == 0) {
    // An empty answer is no video: this quality is not there.
    DropPartial();
    LogFailure(DownloadWhat(), "the answer is empty");
    return DownloadFailed(false);
  }
  if (PairPartDone()) return;
  if (!Accept(TLinkEvent::FileComplete)) return;
  Remux(StoredName());
}

void TDownloadRun::Remux(const TMediaFileName& name) {
  if (!link_.SoundCopy) return KeepOrStore(name);
  // The sound is copied out of the download into a file of its own.
  link_.SoundSource = std::move(partial_);
  if (!ClaimPartial()) {
    link_.SoundSource.reset();
    return RowFails();
  }
  std::string error;
  if (!saver_.StartSoundCopy(link_.SoundSource->Path(), partial_->Path(), {}, error)) {
    DropPartial();
    link_.SoundSource.reset();
    LogFailure("sound of " + rows_[current_].URL, error);
    return RowFails();
  }
}

void TDownloadRun::SoundCopyDone(bool completed, bool cancelled, const std::string& error) {
  link_.SoundSource.reset();
  if (cancelled || !CurrentRowValid() || !partial_) {
    DropPartial();
    return Finish();
  }
  if (!completed || partial_->Size() == 0) {
    DropPartial();
    LogFailure("sound of " + rows_[current_].URL, completed ? "nothing was saved" : error);
    return RowFails();
  }
  KeepOrStore({link_.Title, saver_.SoundExtension()});
}

// The page's tags, cover and subtitles are added when it has any to give.
void TDownloadRun::KeepOrStore(const TMediaFileName& name) {
  if (KeepPage(name)) return;
  Store(name);
}

void TDownloadRun::Store(const TMediaFileName& name) {
  const uint64_t size = partial_->Size();
  std::string error;
  const std::string path = partial_->Store(name.Stem, name.Extension, error);
  partial_.reset();
  if (path.empty()) {
    LogFailure("file " + rows_[current_].Caption, WriteErrorText(error));
    return RowFails();
  }
  Accept(TLinkEvent::Stored);
  RecordStored();
  files_.push_back(path);
  rows_[current_].Error.clear();
  // A file's row is captioned with the name it got.
  if (link_.Direct()) rows_[current_].Caption = panel_.CurrentFile = path.substr(path.rfind('/') + 1);
  ShowStored(size);
  ShowStatus(TRowState::Finished);
  ++succeededCount_;
  Advance();
}

void TDownloadRun::DownloadFailed(bool local) {
  if (prefer_ && !local)
    Post(TLinkEvent::NextQuality, &TDownloadRun::TryNextQuality);
  else
    RowFails();
}

void TDownloadRun::TryNextQuality() {
  if (link_.FromYtDlp()) return TryNextFormat();
  const int previous = attempt_;
  const int next = previous + 1;
  if (next > kLastAttempt) return RowFails();
  attempt_ = next;
  panel_.TriedIds.push_back(AttemptCode(ranking_, previous));
  panel_.QualityId = AttemptCode(ranking_, next);
  panel_.Quality = FallbackText(panel_);
  ResetProgress();
  ShowPanel();
  StartDownload(rows_[current_].URL + AttemptParameter(ranking_, next));
}

void TDownloadRun::RowFails() {
  // A link fails once: a second report of the same end moves nothing.
  if (!Accept(TLinkEvent::Fail)) return;
  ShowStatus(TRowState::Failed);
  Advance();
}

void TDownloadRun::Advance() {
  ++current_;
  if (current_ >= static_cast<int>(rows_.size()))
    Finish();
  else
    Post(&TDownloadRun::StartCurrentLink);
}

void TDownloadRun::Finish() {
  if (state_ != TRunState::Running) return;
  state_ = TRunState::Finished;
  Accept(TLinkEvent::Cancel);
  retryWait_.Cancel();
  // A stopped download is continued by a later run of the same link.
  if (cancelRequested_ && partial_) KeepPartial("stopped");
  // The finished picture of a pair stopped in its sound is kept as well.
  if (cancelRequested_) KeepPairParts("stopped");
  link_.Joined = {};
  DropPartial();
  if (links_) links_->Clear();
  rows_.clear();
  view_.DownloadListCleared();
  panel_ = {};
  ShowPanel();
  summary_.TotalFiles = totalFiles_;
  summary_.SucceededCount = succeededCount_;
  summary_.SkippedCount = skippedCount_;
  summary_.FailedCount = totalFiles_ - succeededCount_ - skippedCount_;
  summary_.LeftOutEntries = leftOutEntries_;
  summary_.Cancelled = cancelRequested_;
  summary_.Files = files_;
  view_.ShowDownloadSummary(summary_);
}

void TDownloadRun::UpdateStatus(const TStatusUpdate& update) {
  if (!CurrentRowValid()) return;
  TDownloadRow& row = rows_[current_];
  if (update.Status) {
    row.State = *update.Status;
    panel_.State = row.State;
  }
  if (update.Size != 0) row.Size = update.Size;
  if (update.BytesPerSecond) row.BytesPerSecond = update.BytesPerSecond;
  if (update.Percent != 0) row.Percent = update.Percent;
  if (update.Elapsed != 0) panel_.ShownElapsed = update.Elapsed;
  if (update.Left != 0) panel_.ShownLeft = update.Left;
  view_.DownloadRowChanged(current_, row);
  ShowPanel();
}

void TDownloadRun::ShowStatus(TRowState status) {
  TStatusUpdate update;
  update.Status = status;
  UpdateStatus(update);
}

void TDownloadRun::ShowStored(uint64_t size) {
  panel_.Bytes = panel_.TotalBytes = size;
  panel_.LeftSeconds = 0;
  panel_.Percent = 100;
  TStatusUpdate update;
  update.Size = size;
  update.Percent = 100;
  UpdateStatus(update);
}

void TDownloadRun::ResetProgress() {
  panel_.Bytes = panel_.TotalBytes = 0;
  panel_.ElapsedSeconds = panel_.LeftSeconds = panel_.BytesPerSecond = -1;
  panel_.Percent = -1;
  panel_.ShownLeft = -1;
}

void TDownloadRun::LogFailure(const std::string& what, const std::string& reason) {
  if (CurrentRowValid()) rows_[current_].Error = what + (reason.empty() ? std::string() : ": " + reason);
  view_.AppendLog("Download error: " + what + (reason.empty() ? std::string() : ": " + reason));
}

void TDownloadRun::DropPartial() { partial_.reset(); }

void TDownloadRun::KeepPartial(const std::string& why) {
  const uint64_t size = partial_->Size();
  const bool findable = partial_->Keyed();
  partial_->Keep();
  if (size == 0 || partial_->Validator().empty()) return;
  // A part under a name of its own (another run held the link's) is one no
  // later run finds: it goes, and the log says so.
  view_.AppendLog("Download: " + DownloadWhat() + ": " + why + "; " + std::to_string(size) +
                  (findable ? " bytes kept for the next run of the link"
                            : " bytes not kept: another run of the link holds its part"));
}

void TDownloadRun::KeepPairParts(const std::string& why) {
  uint64_t kept = 0;
  for (std::unique_ptr<TPartialDownload>* part : {&link_.Joined.Video, &link_.Joined.Audio}) {
    if (!*part) continue;
    const uint64_t size = (*part)->Size();
    (*part)->Keep();
    if ((*part)->Keyed() && !(*part)->Validator().empty()) kept += size;
  }
  link_.Joined = {};
  if (kept != 0)
    view_.AppendLog("Download: " + link_.Link + ": " + why + "; the finished parts of the pair (" +
                    std::to_string(kept) + " bytes) are kept for the next run of the link");
}

std::string TDownloadRun::Folder() const { return app::WithTrailingSeparator(settings_->OutputURLDir); }

void TDownloadRun::RemoveStalePartials(const std::string& folder) {
  if (cleanedFolders_.insert(folder).second) TPartialDownload::RemoveStale(folder);
}

// Direct media links.

void TDownloadRun::BindDirectLinks() {
  pageFetcher_.OnHeaderInfo = [this](TCustomWinHTTP&, const http::TWinHTTPHeaderInfo& info,
                                     bool& continueDownload) { PageHeaders(info, continueDownload); };
  downloader_.OnHeaderInfo = [this](TCustomWinHTTP&, const http::TWinHTTPHeaderInfo& info, bool&) {
    DownloadHeaders(info);
  };
}

bool TDownloadRun::StartDirectIfMediaLink() {
  if (!HasMediaExtension(link_.Link)) return false;
  link_.Kind = TLinkRun::TKind::Direct;
  Accept(TLinkEvent::MediaAnswer);
  StartDirectDownload();
  return true;
}

void TDownloadRun::PageHeaders(const http::TWinHTTPHeaderInfo& info, bool& continueDownload) {
  if (info.ErrorCode != http::kHttpOk && info.ErrorCode != http::kHttpPartialContent) return;
  const std::string disposition = HeaderValue(info.RawHeadersCRLF, "Content-Disposition");
  if (!IsMediaAnswer(info.ContentType, link_.Link, DispositionFileName(disposition))) return;
  // A media file is never held as a page: the downloader streams it to disk
  // once the page fetch has ended.
  link_.Kind = TLinkRun::TKind::Direct;
  link_.DirectType = info.ContentType;
  link_.DirectDisposition = disposition;
  continueDownload = false;
}

void TDownloadRun::StartDirectDownload() {
  // One file: no qualities to fall back over.
  prefer_ = false;
  attempt_ = 0;
  panel_.Quality.clear();
  ResetProgress();
  ShowPanel();
  StartDownload(link_.Link);
}

void TDownloadRun::DownloadHeaders(const http::TWinHTTPHeaderInfo& info) {
  responded_ = true;
  resumeFrom_ = info.ErrorCode == http::kHttpPartialContent ? downloader_.Range.StartRange : 0;
  // An answer that begins the file: a 200, or a 206 from byte 0 (the run
  // checked that it holds all of the file).
  if (info.ErrorCode == http::kHttpOk || (info.ErrorCode == http::kHttpPartialContent && resumeFrom_ == 0)) {
    // If-Range needs a strong validator; a weak ETag would never match.
    const std::string lastModified = HeaderValue(info.RawHeadersCRLF, "Last-Modified");
    validator_ = !info.ETag.empty() && !info.ETag.starts_with("W/") ? info.ETag : lastModified;
    if (partial_) partial_->Restart(validator_);
  }
  if (!link_.Direct() || !CurrentRowValid() || (info.ErrorCode != http::kHttpOk && resumeFrom_ == 0)) return;
  link_.DirectType = info.ContentType;
  const std::string disposition = HeaderValue(info.RawHeadersCRLF, "Content-Disposition");
  if (!disposition.empty()) link_.DirectDisposition = disposition;
  const TMediaFileName name = StoredName();
  rows_[current_].Caption = panel_.CurrentFile = name.Stem + name.Extension;
  view_.DownloadRowChanged(current_, rows_[current_]);
  ShowPanel();
}

TMediaFileName TDownloadRun::StoredName() const {
  if (link_.FromYtDlp())
    return {link_.Title, link_.SoundExtension.empty() ? link_.Extension : link_.SoundExtension};
  if (!link_.Direct()) return {link_.Title, AttemptExtension(ranking_, attempt_)};
  return MediaFileName(link_.DirectDisposition, link_.Link, link_.DirectType);
}

std::string TDownloadRun::DownloadWhat() const {
  if (link_.Direct()) return "file " + downloader_.URL;
  // A yt-dlp format that no ranked code chose is named by its own label.
  const bool ownLabel = link_.FromYtDlp() && attempt_ == 0;
  return (ownLabel ? link_.FormatLabel : AttemptCode(ranking_, attempt_)) + " " + downloader_.URL;
}

// Retries.

void TDownloadRun::ResetRetries() {
  retry_ = 0;
  responded_ = false;
  validator_.clear();
  resumeFrom_ = 0;
  downloader_.Range = {};
  std::erase_if(downloader_.AddHeaders,
                [](const std::string& line) { return line.starts_with("If-Range:"); });
}

bool TDownloadRun::Retryable(const http::TTransferOutcome& outcome) const {
  const int httpStatus = ErrorStatus(outcome);
  switch (outcome.Failure) {
    case http::tfConnLost:
    case http::tfStalled:
      return true;
    case http::tfHostUnreachable:
      // Gone after it answered: the connection dropped, the host is there.
      return responded_;
    case http::tfHTTPStatus:
      // A kept part the file no longer reaches past: the whole file again.
      if (httpStatus == http::kHttpRangeNotSatisfiable) return downloader_.Range.StartRange != 0;
      return httpStatus >= 500 && httpStatus < 600;
    default:
      return false;
  }
}

bool TDownloadRun::RetryDownload(const http::TTransferOutcome& outcome) {
  if (cancelRequested_ || !Running() || !partial_ || retry_ >= kRetries || !Retryable(outcome)) return false;
  ++retry_;
  if (ErrorStatus(outcome) == http::kHttpRangeNotSatisfiable) {
    validator_.clear();
    partial_->SetValidator(validator_);
  }
  const uint32_t delay = retryDelayMs_ << (retry_ - 1);
  const std::string wait =
      delay % 1000 == 0 ? std::to_string(delay / 1000) + " s" : std::to_string(delay) + " ms";
  // Waiting before the log line: a cancel it leads to ends the wait.
  retryWait_.Start(std::chrono::milliseconds(delay),
                   [this, ticket = Ticket(), alive = std::weak_ptr<int>(alive_)] {
                     if (alive.lock() && Live(ticket) && Accept(TLinkEvent::Retry)) RetryStep();
                   });
  view_.AppendLog("Download error: " + DownloadWhat() + ": retry " + std::to_string(retry_) + " of " +
                  std::to_string(kRetries) + " in " + wait + ": " + FailureReason(outcome, false));
  return true;
}

void TDownloadRun::RetryStep() {
  if (!partial_) return Finish();
  StartAttempt();
}

void TDownloadRun::StartAttempt() {
  resumeFrom_ = 0;
  std::erase_if(downloader_.AddHeaders,
                [](const std::string& line) { return line.starts_with("If-Range:"); });
  const uint64_t received = partial_->Size();
  // Without a validator a range could splice two versions of the file.
  if (received != 0 && !validator_.empty()) {
    downloader_.Range = {received, 0, true};
    downloader_.AddHeaders.push_back("If-Range: " + validator_);
  } else {
    downloader_.Range = {};
  }
  downloader_.OutputFileName = partial_->Path();
  transferStart_ = std::chrono::steady_clock::now();
  rate_.Reset();
  downloader_.StartTransfer();
}

void TDownloadRun::CancelRetryWait() {
  if (!retryWait_.Pending()) return;
  // Nothing runs: the run ends here, not after the wait.
  retryWait_.Cancel();
  Post(&TDownloadRun::Finish);
}

}  // namespace mediaconv::download
