// The download run's steps for pages that only yt-dlp can read.
#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "download/DirectLink.h"
#include "download/DownloadRun.h"
#include "download/SoundFormat.h"
#include "download/TitleText.h"

namespace mediaconv::download {
namespace {

// True when any byte is above space and is not DEL; bytes from 0x80 up count, so a UTF-8 title is
// visible, while one of only spaces, tabs or control bytes such as "\t " gives false and the
// caption falls back to an address.
bool HasVisibleCharacter(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte > 0x20 && byte != 0x7F;
  });
}

}  // namespace

// Clears what a resolved page left behind: the resolver, the name and extras of the remux step,
// and the headers that StartFormat or the HLS branch set, so the next link starts without them.
void TDownloadRun::ForgetResolvedPage() {
  resolver_.reset();
  keepName_.reset();
  kept_ = {};
  downloader_.AddHeaders.clear();
}

void TDownloadRun::ResolvePage() {
  const std::string& chosen = settings_->YtDlpProgram;
  // A bare name is looked up on PATH only: the current folder may be a
  // download folder, and must not supply the program.
  const bool bareName = !chosen.empty() && chosen.find('/') == std::string::npos;
  // With no PATH at all the search gets an empty text, so a bare name is then never found.
  const char* path = std::getenv("PATH");
  const std::string named = bareName ? FindProgramOnPath(chosen, path ? path : "") : chosen;
  // A name set in the settings is never replaced by the search of FindYtDlp: "yt-dlp" missing on
  // PATH fails as "not on PATH", and a path that is no executable file fails as "no program".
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
  // The resolver's output lines go to the log made valid UTF-8, and its answer comes back to
  // ResolverDone.
  resolver_ = std::make_unique<TYtDlpResolver>(
      mainThread_, [this](const std::string& line) { view_.AppendLog(ValidUtf8(line)); },
      [this](const TYtDlpAnswer& answer) { ResolverDone(answer); });
  // A link as given may be a page of several videos; a playlist's video is one.
  TYtDlpQuery query;
  // A row made from a playlist entry is read as one video, never as a playlist again.
  query.Playlist = !sources_[current_].Entry;
  // A negative setting takes the default limit; 0 is passed through as it is.
  query.PlaylistLimit =
      settings_->PlaylistLimit >= 0 ? static_cast<size_t>(settings_->PlaylistLimit) : kDefaultPlaylistLimit;
  resolver_->Start(program, link_.Link, resolverLimit_, query);
}

// Starts a row that TakePlaylist made. When the playlist already gave the entry's JSON, it is
// parsed here and handed to ResolverDone as a formats answer without running yt-dlp again;
// otherwise the entry's address is resolved.
void TDownloadRun::StartEntry() {
  const TRowSource& source = sources_[current_];
  if (source.Link.empty() && source.Answer.empty()) {
    LogFailure("video " + rows_[current_].Caption, "the playlist gives no http(s) address of it");
    return RowFails();
  }
  Accept(TLinkEvent::UnknownPage);
  if (source.Answer.empty()) return ResolvePage();
  TYtDlpAnswer answer;
  answer.Kind = TYtDlpAnswer::akFormats;
  answer.Info = ParseYtDlpJson(source.Answer);
  answer.Page = ParsePageInfo(source.Answer);
  answer.Playlist = ParseYtDlpPage(source.Answer, 0);
  ResolverDone(answer);
}

// Turns a playlist answer into rows: it fails for a nested or empty playlist, logs the size and
// any limit reached, then posts StartCurrentLink so that the current row, now the first video,
// starts.
void TDownloadRun::TakePlaylist(const TYtDlpPage& page) {
  const std::string what = "page " + link_.Link;
  if (sources_[current_].Entry) {
    LogFailure(what, "a playlist within a playlist is not followed");
    return RowFails();
  }
  if (page.Entries.empty()) {
    LogFailure(what, "the playlist holds no video");
    return RowFails();
  }
  const size_t taken = page.Entries.size();
  view_.AppendLog("Download: " + link_.Link + ": a playlist of " + std::to_string(page.Total) + " videos" +
                  (page.Title.empty() ? std::string() : " (" + page.Title + ")"));
  if (page.LimitReached()) {
    // Asked for one past the limit: unless the list gives its own count,
    // or more than that one came, how many more there are is not known.
    const size_t leftOut = page.Total - taken;
    // Example: with 10 taken, EntryCount 11 and Total 11, known is false and "more" is logged,
    // though leftOut (1) is still added to the count; with Total 50, known is true and 40 are
    // logged.
    const bool known = page.Total > page.EntryCount || page.EntryCount > taken + 1;
    leftOutEntries_ += static_cast<int>(leftOut);
    view_.AppendLog("Download: " + link_.Link + ": the playlist limit of " + std::to_string(taken) +
                    " is reached; " + (known ? std::to_string(leftOut) : std::string("more")) +
                    " videos left out (the setting PlaylistLimit or --playlist-limit N; 0 takes all)");
  }
  for (size_t i = 0; i < taken; ++i) {
    const TYtDlpEntry& entry = page.Entries[i];
    // The last field marks the row as a playlist entry; the record key joins extractor and id,
    // with KindKey's suffix.
    TRowSource source{entry.Url, entry.Answer, KindKey(YtDlpRecordKey(entry.Extractor, entry.Id)), true};
    // The caption falls back from a visible title to the entry's address, then to the link
    // numbered from 1, as "link #3".
    const std::string caption = HasVisibleCharacter(entry.Title) ? entry.Title
                                : !entry.Url.empty()             ? entry.Url
                                                                 : link_.Link + " #" + std::to_string(i + 1);
    // The first entry takes over the playlist link's own row, so that link does not stay as a row
    // of its own.
    if (i != 0) {
      AddRow(caption, std::move(source));
      continue;
    }
    // The link's own row becomes the first video.
    sources_[current_] = std::move(source);
    rows_[current_].Caption = caption;
    view_.DownloadRowChanged(current_, rows_[current_]);
  }
  Post(&TDownloadRun::StartCurrentLink);
}

// The sound alone of a video is a download of its own: the video stored
// before does not make it skipped, nor the other way round.
std::string TDownloadRun::KindKey(const std::string& key) const {
  // A key K becomes "K sound" only in audio-only mode; an empty key stays empty, so it still means
  // no record.
  return key.empty() || !settings_->DownloadAudioOnly ? key : key + " sound";
}

// The record is loaded on every check. A load that fails is logged and the download goes on; a key
// found marks the row skipped, counts it, moves on, and returns true so the caller stops.
bool TDownloadRun::SkipStored(const std::string& key) {
  if (!record_ || key.empty() || !settings_->SkipDownloaded) return false;
  std::string error;
  if (!record_->Load(error)) {
    view_.AppendLog("Download: " + ValidUtf8(error));
    return false;
  }
  if (!record_->Contains(key)) return false;
  view_.AppendLog("Download: " + rows_[current_].Caption + ": already downloaded (named in " +
                  record_->Path() + "), skipped");
  Accept(TLinkEvent::Fail);
  ShowStatus(TRowState::Skipped);
  ++skippedCount_;
  Advance();
  return true;
}

void TDownloadRun::RecordStored() {
  if (!record_) return;
  const TRowSource& source = sources_[current_];
  // Without a key from the page, the link itself names the download in the record; a failing write
  // is only logged.
  const std::string key = source.RecordKey.empty() ? LinkRecordKey(link_.Link) : source.RecordKey;
  std::string error;
  if (!record_->Add(key, error)) view_.AppendLog("Download: " + ValidUtf8(error));
}

void TDownloadRun::SetRecordFile(const std::string& path) {
  record_ = path.empty() ? nullptr : std::make_unique<TDownloadRecord>(path);
}

void TDownloadRun::ResolverDone(const TYtDlpAnswer& answer) {
  // An answer that comes after the run, the row or the resolve state has moved on is dropped; a
  // cancel ends the whole run.
  if (!Running() || !CurrentRowValid() || link_.State != TLinkState::Resolve) return;
  if (cancelRequested_ || answer.Kind == TYtDlpAnswer::akCancelled) return Finish();
  if (answer.Kind == TYtDlpAnswer::akFailed) {
    LogFailure("page " + link_.Link, ValidUtf8(answer.Error));
    return RowFails();
  }
  // Playlists are taken before the record check, so only single videos are skipped by id.
  if (answer.Playlist.Playlist) return TakePlaylist(answer.Playlist);
  // A video stored before under another address is known by its id.
  if (const std::string key = KindKey(YtDlpRecordKey(answer.Playlist.Extractor, answer.Playlist.Id));
      !key.empty()) {
    // Kept in the row's source, so RecordStored later writes the id key, not the address.
    sources_[current_].RecordKey = key;
    if (SkipStored(key)) return;
  }
  if (!Accept(TLinkEvent::Resolved)) return;
  link_.Kind = TLinkRun::TKind::YtDlp;
  link_.PageFormats = answer.Info;
  link_.Page = answer.Page;
  link_.Title = link_.PageFormats.Title;
  TDownloadRow& row = rows_[current_];
  row.Caption = HasVisibleCharacter(link_.Title) ? link_.Title : link_.Link;
  panel_.CurrentFile = row.Caption;
  if (settings_->DownloadAudioOnly) return StartSound();
  prefer_ = settings_->PreferYouTubeQuality;
  ranking_ = RankingFromSettings(*settings_);
  // The ranked codes are the service's format ids; without any of them the
  // best format offered stands in for the service's own choice.
  attempt_ = 0;
  // Attempts are tried in rank order and the first that matches a format sets attempt_; when
  // prefer_ is off the loop does not run, attempt_ stays 0 and BestOffer decides.
  int index = -1;
  for (int attempt = 1; prefer_ && attempt <= kLastAttempt && index < 0; ++attempt)
    if ((index = RankedFormatIndex(link_.PageFormats, ranking_, attempt)) >= 0) attempt_ = attempt;
  const TBestOffer offer = index < 0 ? BestOffer(link_.PageFormats) : TBestOffer{};
  // The choice order is a single file, then a video and sound pair, then an HLS playlist.
  if (index < 0) index = offer.Single;
  if (index < 0 && offer.Pair.Video < 0 && offer.Playlist < 0) {
    view_.DownloadRowChanged(current_, row);
    LogFailure("page " + link_.Link, "yt-dlp offers no format that is a file or an HLS stream over http(s)");
    return RowFails();
  }
  if (index < 0) {
    panel_.Quality.clear();
    if (offer.Pair.Video >= 0) return StartPair(offer.Pair);
    const TYtDlpFormat& playlist = link_.PageFormats.Formats[offer.Playlist];
    // The HLS save does not pass through StartFormat, so its headers are set here.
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

void TDownloadRun::StartSound() {
  const TSoundChoice choice = ChooseSoundFormat(link_.PageFormats);
  TDownloadRow& row = rows_[current_];
  if (choice.Index < 0) {
    view_.DownloadRowChanged(current_, row);
    LogFailure("page " + link_.Link, "yt-dlp offers no format with sound that is a file over http(s)");
    return RowFails();
  }
  // One format is fetched: the ranking is of pictures.
  prefer_ = false;
  // attempt_ 0 keeps TryNextFormat from moving on to a ranked picture format, and makes
  // StartFormat show yt-dlp's own id.
  attempt_ = 0;
  link_.SoundCopy = choice.NeedsCopy;
  link_.SoundExtension = choice.Extension;
  if (!choice.SoundOnly)
    view_.AppendLog("Download: " + link_.Link + ": no sound-only format; the sound of " +
                    FormatLabel(link_.PageFormats.Formats[choice.Index]) + " is copied out");
  row.URL = link_.PageFormats.Formats[choice.Index].Url;
  view_.DownloadRowChanged(current_, row);
  ResetProgress();
  ShowStatus(TRowState::Analyzed);
  ShowPanel();
  StartFormat(choice.Index);
}

std::string TDownloadRun::QualityLabel() const {
  return link_.FromYtDlp() ? link_.FormatLabel : AttemptLabel(ranking_, attempt_);
}

void TDownloadRun::StartFormat(int index) {
  // at() throws on an index outside the formats, where [] would read past them.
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
  // Replaced for each format, so the sound half of a pair is fetched with its own headers.
  downloader_.AddHeaders = format.Headers;
  StartDownload(format.Url);
}

void TDownloadRun::TryNextFormat() {
  // Runs only while a ranked attempt is in use; attempts without a format are passed over.
  // Example: attempt_ 1, no format for 2, one for 3: code 1 goes to TriedIds and attempt_ becomes
  // 3. When none is left, or attempt_ is 0, the row fails.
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
  // The video is always fetched first; PairPartDone relies on that order.
  StartFormat(pair.Video);
}

// Returns false when no pair is being fetched, leaving the part to the caller. The first part done
// goes to Video and the second to Audio; moving partial_ out empties it for the next step.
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
  // Only an mp4 container gives .mp4; every other gives .mkv.
  link_.StreamExtension = container == "mp4" ? ".mp4" : ".mkv";
  // The joined file comes from two addresses, so the row shows the page link.
  rows_[current_].URL = link_.Link;
  ResetProgress();
  ShowPanel();
  // partial_ here becomes the output file of the join; on failure the two parts are kept through
  // KeepPairParts and the row fails.
  if (!ClaimPartial()) {
    KeepPairParts("the join could not start");
    return RowFails();
  }
  rate_.Reset();
  mediaRate_.Reset();
  std::string error;
  // On success nothing more is done here; the saver reports the end of the join later.
  if (!saver_.StartJoin(link_.Joined.Video->Path(), link_.Joined.Audio->Path(), partial_->Path(), container,
                        error)) {
    DropPartial();
    LogFailure("join " + link_.Link, error);
    KeepPairParts("the join failed");
    return RowFails();
  }
}

}  // namespace mediaconv::download
