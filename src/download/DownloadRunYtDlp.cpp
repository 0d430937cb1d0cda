// The download run's steps for pages that only yt-dlp can read.
#include <algorithm>
#include <cctype>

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

// The stored file's extension from the format's: letters and digits only,
// so it cannot reach into the name's folder or hide the file.
std::string FormatExtension(const std::string& ext, const std::string& fallback) {
  if (ext.empty() || ext.size() > 10 || !std::all_of(ext.begin(), ext.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c));
      }))
    return fallback;
  return "." + ext;
}

}  // namespace

void TDownloadRun::ForgetResolvedPage() {
  resolver_.reset();
  fromYtDlp_ = false;
  pageFormats_ = {};
  extension_.clear();
  downloader_.AddHeaders.clear();
}

void TDownloadRun::ResolvePage() {
  const std::string program = FindYtDlp();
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
  if (index < 0) index = BestFormatIndex(pageFormats_);
  if (index < 0) {
    view_.DownloadRowChanged(current_, row);
    LogFailure("page " + link_, "yt-dlp offers no format that is one file over http(s)");
    return RowFails();
  }
  row.URL = pageFormats_.Formats[index].Url;
  view_.DownloadRowChanged(current_, row);
  ResetProgress();
  ShowStatus(kStatusAnalyzed);
  panel_.Quality = AttemptLabel(ranking_, attempt_);
  ShowPanel();
  StartFormat(index);
}

void TDownloadRun::StartFormat(int index) {
  const TYtDlpFormat& format = pageFormats_.Formats.at(index);
  rows_[current_].URL = format.Url;
  extension_ = FormatExtension(format.Ext, AttemptExtension(ranking_, attempt_));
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

}  // namespace mediaconv::download
