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
    LogFailure("page " + link_.Link, std::string("the yt-dlp of the settings (YtDlpProgram) is ") +
                                         (bareName ? "not on PATH: " : "no program: ") + ValidUtf8(chosen));
    return RowFails();
  }
  const std::string program = chosen.empty() ? FindYtDlp() : named;
  if (program.empty()) {
    LogFailure("page " + link_.Link, kNeedsYtDlpText);
    return RowFails();
  }
  resolver_ = std::make_unique<TYtDlpResolver>(
      mainThread_, [this](const std::string& line) { view_.AppendLog(ValidUtf8(line)); },
      [this](const TYtDlpAnswer& answer) { ResolverDone(answer); });
  resolver_->Start(program, link_.Link, resolverLimit_);
}

void TDownloadRun::ResolverDone(const TYtDlpAnswer& answer) {
  if (!Running() || !CurrentRowValid() || link_.State != TLinkState::Resolve) return;
  if (cancelRequested_ || answer.Kind == TYtDlpAnswer::akCancelled) return Finish();
  if (answer.Kind == TYtDlpAnswer::akFailed) {
    LogFailure("page " + link_.Link, ValidUtf8(answer.Error));
    return RowFails();
  }
  if (!Accept(TLinkEvent::Resolved)) return;
  link_.Kind = TLinkRun::TKind::YtDlp;
  link_.PageFormats = answer.Info;
  link_.Title = link_.PageFormats.Title;
  TDownloadRow& row = rows_[current_];
  row.Caption = HasVisibleCharacter(link_.Title) ? link_.Title : link_.Link;
  panel_.CurrentFile = row.Caption;
  prefer_ = settings_->PreferYouTubeQuality;
  ranking_ = RankingFromSettings(*settings_);
  // The ranked codes are the service's format ids; without any of them the
  // best format offered stands in for the service's own choice.
  attempt_ = 0;
  int index = -1;
  for (int attempt = 1; prefer_ && attempt <= kLastAttempt && index < 0; ++attempt)
    if ((index = RankedFormatIndex(link_.PageFormats, ranking_, attempt)) >= 0) attempt_ = attempt;
  const TBestOffer offer = index < 0 ? BestOffer(link_.PageFormats) : TBestOffer{};
  if (index < 0) index = offer.Single;
  if (index < 0 && offer.Pair.Video < 0 && offer.Playlist < 0) {
    view_.DownloadRowChanged(current_, row);
    LogFailure("page " + link_.Link, "yt-dlp offers no format that is a file or an HLS stream over http(s)");
    return RowFails();
  }
  if (index < 0) {
    panel_.Quality = kNoValue;
    if (offer.Pair.Video >= 0) return StartPair(offer.Pair);
    const TYtDlpFormat& playlist = link_.PageFormats.Formats[offer.Playlist];
    downloader_.AddHeaders = playlist.Headers;
    return SaveStream(playlist.Url);
  }
  row.URL = link_.PageFormats.Formats[index].Url;
  view_.DownloadRowChanged(current_, row);
  ResetProgress();
  ShowStatus(TRowState::Analyzed);
  ShowPanel();
  StartFormat(index);
}

std::string TDownloadRun::QualityLabel() const {
  return link_.FromYtDlp() ? link_.FormatLabel : AttemptLabel(ranking_, attempt_);
}

void TDownloadRun::StartFormat(int index) {
  const TYtDlpFormat& format = link_.PageFormats.Formats.at(index);
  rows_[current_].URL = format.Url;
  // A format that names neither its extension nor its container is stored
  // under its address's extension, or as the ranked code's file.
  link_.Extension = FormatFileExtension(format);
  if (link_.Extension.empty()) link_.Extension = MediaFileName("", format.Url, "").Extension;
  link_.FormatId = format.Id;
  link_.FormatLabel = FormatLabel(format);
  panel_.Quality = link_.FormatLabel;
  // A ranked code names the quality, else yt-dlp's own id does.
  panel_.QualityId = attempt_ >= 1 ? AttemptCode(ranking_, attempt_) : format.Id;
  downloader_.AddHeaders = format.Headers;
  StartDownload(format.Url);
}

void TDownloadRun::TryNextFormat() {
  for (int next = attempt_ + 1; attempt_ >= 1 && next <= kLastAttempt; ++next) {
    const int index = RankedFormatIndex(link_.PageFormats, ranking_, next);
    if (index < 0) continue;
    panel_.TriedIds.push_back(AttemptCode(ranking_, attempt_));
    panel_.QualityId = AttemptCode(ranking_, next);
    panel_.Quality = FallbackText(panel_);
    attempt_ = next;
    ResetProgress();
    ShowPanel();
    return StartFormat(index);
  }
  RowFails();
}

void TDownloadRun::StartPair(const TFormatPair& pair) {
  link_.Joined.Formats = pair;
  view_.DownloadRowChanged(current_, rows_[current_]);
  ResetProgress();
  ShowStatus(TRowState::Analyzed);
  ShowPanel();
  StartFormat(pair.Video);
}

bool TDownloadRun::PairPartDone() {
  if (!link_.Pairing() || link_.State != TLinkState::Download) return false;
  if (!link_.Joined.Video) {
    link_.Joined.Video = std::move(partial_);
    Post(TLinkEvent::SecondPart, &TDownloadRun::StartPairAudio);
  } else {
    link_.Joined.Audio = std::move(partial_);
    Post(TLinkEvent::JoinPair, &TDownloadRun::JoinPair);
  }
  return true;
}

void TDownloadRun::StartPairAudio() {
  ResetProgress();
  ShowPanel();
  StartFormat(link_.Joined.Formats.Audio);
}

void TDownloadRun::JoinPair() {
  const TYtDlpFormat& video = link_.PageFormats.Formats.at(link_.Joined.Formats.Video);
  const TYtDlpFormat& audio = link_.PageFormats.Formats.at(link_.Joined.Formats.Audio);
  const std::string container = JoinedContainer(video, audio);
  link_.StreamExtension = container == "mp4" ? ".mp4" : ".mkv";
  rows_[current_].URL = link_.Link;
  ResetProgress();
  ShowPanel();
  if (!ClaimPartial()) {
    KeepPairParts("the join could not start");
    return RowFails();
  }
  rate_.Reset();
  std::string error;
  if (!saver_.StartJoin(link_.Joined.Video->Path(), link_.Joined.Audio->Path(), partial_->Path(), container,
                        error)) {
    DropPartial();
    LogFailure("join " + link_.Link, error);
    KeepPairParts("the join failed");
    return RowFails();
  }
}

}  // namespace mediaconv::download
