// The download run's remux step for pages that yt-dlp read: after the
// download (one file, a joined pair, an HLS save) the page's thumbnail and
// subtitles are fetched and the file is copied once more with them, the
// page's tags and its chapters, before it is stored. Nothing of it fails
// the link: what could not be added is logged.
#include <cstring>

#include "download/DownloadRun.h"
#include "download/TitleText.h"

namespace mediaconv::download {

bool TDownloadRun::KeepPage(const TMediaFileName& name) {
  // A direct link keeps the name and the title it has.
  if (!link_.FromYtDlp() || !partial_ || cancelRequested_) return false;
  if (!FindRemuxContainer(name.Extension)) {
    LogNotKept("the page's title, cover and subtitles are not added to " + ValidUtf8(name.Extension) +
               " files");
    return false;
  }
  keepName_ = name;
  extras_.Start(link_.Page, ChooseSubtitles(link_.Page, settings_->SubtitleLanguages), downloader_.AddHeaders,
                [this](TFetchedExtras& fetched) { PageExtrasFetched(fetched); });
  return true;
}

void TDownloadRun::PageExtrasFetched(TFetchedExtras& fetched) {
  for (const std::string& note : fetched.Notes) LogNotKept(note);
  kept_ = std::move(fetched);
  if (cancelRequested_ || !partial_ || !CurrentRowValid()) return EndKeep();
  ResetProgress();
  ShowPanel();
  rate_.Reset();
  std::string error;
  remuxing_ = true;
  if (!saver_.StartRemux(partial_->Path(), keepName_->Extension, kept_.Extras, error)) {
    remuxing_ = false;
    LogNotKept(error);
    EndKeep();
  }
}

void TDownloadRun::RemuxDone(bool completed, bool cancelled, const std::string& error) {
  remuxing_ = false;
  for (const std::string& note : saver_.Notes()) LogNotKept(note);
  if (completed && partial_) {
    int errorNumber = 0;
    if (!partial_->Reopen(errorNumber))
      LogNotKept(std::string("the rewritten file cannot be held: ") + std::strerror(errorNumber));
  } else if (!cancelled) {
    LogNotKept("the file stays as it was downloaded: " + error);
  }
  EndKeep();
}

void TDownloadRun::EndKeep() {
  if (!keepName_ || !Running() || link_.State != TLinkState::Remux || !partial_) return;
  kept_ = {};
  const TMediaFileName name = *keepName_;
  keepName_.reset();
  Store(name);
}

void TDownloadRun::LogNotKept(const std::string& note) {
  view_.AppendLog("Page " + ValidUtf8(link_.Link) + ": " + note);
}

}  // namespace mediaconv::download
