// The download run's steps for pages that only yt-dlp can read.
#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "download/DirectLink.h"
#include "download/DownloadRun.h"
#include "download/TitleText.h"

namespace mediaconv::download {
namespace {

bool HasVisibleCharacter(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte > 0x20 && byte != 0x7F;
  });
}

}  // namespace

void TDownloadRun::ForgetResolvedPage() {
  resolver_.reset();
  fromYtDlp_ = false;
  pageFormats_ = {};
  page_ = {};
  extension_.clear();
  formatId_.clear();
  formatLabel_.clear();
  joined_ = {};
  pairing_ = false;
  downloader_.AddHeaders.clear();
}

void TDownloadRun::ResolvePage() {
  const std::string& chosen = settings_->YtDlpProgram;
  // A bare name is looked up on PATH only: the current folder may be a
  // download folder, and must not supply the program.
  const bool bareName = !chosen.empty() && chosen.find('/') == std::string::npos;
  const char* path = std::getenv("PATH");
  const std::string named = bareName ? FindProgramOnPath(chosen, path ? path : "") : chosen;
  if (!chosen.empty() && (named.empty() || !IsExecutableFile(named))) {
    LogFailure("page " + link_, std::string("the yt-dlp of the settings (YtDlpProgram) is ") +
                                    (bareName ? "not on PATH: " : "no program: ") + ValidUtf8(chosen));
    return RowFails();
  }
  const std::string program = chosen.empty() ? FindYtDlp() : named;
  if (program.empty()) {
    LogFailure("page " + link_, kNeedsYtDlpText);
    return RowFails();
  }
  resolver_ = std::make_unique<TYtDlpResolver>(
      mainThread_, [this](const std::string& line) { view_.AppendLog(ValidUtf8(line)); },
      [this](const TYtDlpAnswer& answer) { ResolverDone(answer); });
  resolver_->Start(program, link_, resolverLimit_);
}

void TDownloadRun::ResolverDone(const TYtDlpAnswer& answer) {
  if (finished_ || !CurrentRowValid()) return;
  if (cancelRequested_ || answer.Kind == TYtDlpAnswer::akCancelled) return Finish();
  if (answer.Kind == TYtDlpAnswer::akFailed) {
    LogFailure("page " + link_, ValidUtf8(answer.Error));
    return RowFails();
  }
  fromYtDlp_ = true;
  pageFormats_ = answer.Info;
  page_ = answer.Page;
  title_ = pageFormats_.Title;
  TDownloadRow& row = rows_[current_];
  row.Caption = HasVisibleCharacter(title_) ? title_ : link_;
  panel_.CurrentFile = row.Caption;
  prefer_ = settings_->PreferYouTubeQuality;
  ranking_ = RankingFromSettings(*settings_);
  // The ranked codes are the service's format ids; without any of them the
  // best format offered stands in for the service's own choice.
  attempt_ = 0;
  int index = -1;
  for (int attempt = 1; prefer_ && attempt <= kLastAttempt && index < 0; ++attempt)
    if ((index = RankedFormatIndex(pageFormats_, ranking_, attempt)) >= 0) attempt_ = attempt;
  const TBestOffer offer = index < 0 ? BestOffer(pageFormats_) : TBestOffer{};
  if (index < 0) index = offer.Single;
  if (index < 0 && offer.Pair.Video < 0 && offer.Playlist < 0) {
    view_.DownloadRowChanged(current_, row);
    LogFailure("page " + link_, "yt-dlp offers no format that is a file or an HLS stream over http(s)");
    return RowFails();
  }
  if (index < 0) {
    panel_.Quality = kNoValue;
    if (offer.Pair.Video >= 0) return StartPair(offer.Pair);
    const TYtDlpFormat& playlist = pageFormats_.Formats[offer.Playlist];
    downloader_.AddHeaders = playlist.Headers;
    return SaveStream(playlist.Url);
  }
  row.URL = pageFormats_.Formats[index].Url;
  view_.DownloadRowChanged(current_, row);
  ResetProgress();
  ShowStatus(kStatusAnalyzed);
  ShowPanel();
  StartFormat(index);
}

std::string TDownloadRun::QualityLabel() const {
  return fromYtDlp_ ? formatLabel_ : AttemptLabel(ranking_, attempt_);
}

void TDownloadRun::StartFormat(int index) {
  const TYtDlpFormat& format = pageFormats_.Formats.at(index);
  rows_[current_].URL = format.Url;
  // A format that names neither its extension nor its container is stored
  // under its address's extension, or as the ranked code's file.
  extension_ = FormatFileExtension(format);
  if (extension_.empty()) extension_ = MediaFileName("", format.Url, "").Extension;
  formatId_ = format.Id;
  formatLabel_ = FormatLabel(format);
  panel_.Quality = formatLabel_;
  downloader_.AddHeaders = format.Headers;
  StartDownload(format.Url);
}

void TDownloadRun::TryNextFormat() {
  for (int next = attempt_ + 1; attempt_ >= 1 && next <= kLastAttempt; ++next) {
    const int index = RankedFormatIndex(pageFormats_, ranking_, next);
    if (index < 0) continue;
    panel_.Quality = AttemptCode(ranking_, attempt_) + kTryNextText + AttemptCode(ranking_, next);
    attempt_ = next;
    ResetProgress();
    ShowPanel();
    return StartFormat(index);
  }
  RowFails();
}

void TDownloadRun::StartPair(const TFormatPair& pair) {
  pairing_ = true;
  joined_.Formats = pair;
  view_.DownloadRowChanged(current_, rows_[current_]);
  ResetProgress();
  ShowStatus(kStatusAnalyzed);
  ShowPanel();
  StartFormat(pair.Video);
}

bool TDownloadRun::PairPartDone() {
  if (!pairing_) return false;
  if (!joined_.Video) {
    joined_.Video = std::move(partial_);
    Post(&TDownloadRun::StartPairAudio);
  } else {
    joined_.Audio = std::move(partial_);
    Post(&TDownloadRun::JoinPair);
  }
  return true;
}

void TDownloadRun::StartPairAudio() {
  if (finished_ || !CurrentRowValid()) return;
  if (cancelRequested_) return Finish();
  ResetProgress();
  ShowPanel();
  StartFormat(joined_.Formats.Audio);
}

void TDownloadRun::JoinPair() {
  if (finished_ || !CurrentRowValid()) return;
  if (cancelRequested_) return Finish();
  pairing_ = false;
  const TYtDlpFormat& video = pageFormats_.Formats.at(joined_.Formats.Video);
  const TYtDlpFormat& audio = pageFormats_.Formats.at(joined_.Formats.Audio);
  const std::string container = JoinedContainer(video, audio);
  streamExtension_ = container == "mp4" ? ".mp4" : ".mkv";
  rows_[current_].URL = link_;
  ResetProgress();
  ShowPanel();
  if (!ClaimPartial()) {
    KeepPairParts("the join could not start");
    return RowFails();
  }
  rate_.Reset();
  std::string error;
  if (!saver_.StartJoin(joined_.Video->Path(), joined_.Audio->Path(), partial_->Path(), container, error)) {
    DropPartial();
    LogFailure("join " + link_, error);
    KeepPairParts("the join failed");
    return RowFails();
  }
}

}  // namespace mediaconv::download
