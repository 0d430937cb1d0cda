/*
 * Turns media files into file-list rows. `ProbeFile` opens a file with a prober, reads its facts,
 * formats the display cells and gives audio-only files a drawn picture; video pictures are decoded
 * at once or later by `DecodeThumbnail`. `TFileList` keeps the rows, the selection and the load
 * errors of the latest add, and brackets each change with observer calls so a view can follow. The
 * file also provides helpers that gather stream facts for the copy decision, filter dropped files
 * by extension, and work out the add dialog's next folder.
 */
#include "convert/FileList.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <string_view>

#include <sys/stat.h>

#include "app/TimeText.h"
#include "engine/loader/Av.h"
#include "engine/prober/FFDecoder.h"
#include "engine/prober/ParameterSetSizes.h"
#include "profiles/StreamPlan.h"

namespace mediaconv::convert {
namespace {

// Extensions taken from a drop: the add dialog's, ".mpeg" included.
constexpr std::array<std::string_view, 42> kDropExtensions = {
    ".mp3", ".aac", ".wav",  ".wma", ".cda", ".flac", ".m4a", ".mid", ".mka", ".mp2", ".mpa",
    ".mpc", ".ape", ".ofr",  ".ogg", ".ra",  ".wv",   ".tta", ".ac3", ".dts", ".avi", ".avm",
    ".asf", ".wmv", ".avs",  ".flv", ".mkv", ".mov",  ".3gp", ".mp4", ".mpg", ".dat", ".ogm",
    ".vob", ".rm",  ".rmvb", ".ts",  ".tp",  ".ifo",  ".nsv", ".swf", ".mpeg"};

std::string Format(const char* format, auto... values) {
  // Output longer than 95 characters is cut off by `snprintf`.
  char text[96];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

// Seeks to the middle of the file; a 10,000,000 µs duration seeks to 5,000,000. When no frame is
// decoded the bitmap is returned empty, never null.
std::shared_ptr<const engine::TBitmap> ThumbnailOfOpenFile(engine::TFFDecoder& prober, int64_t duration,
                                                           TThumbnailBox box) {
  auto bitmap = std::make_shared<engine::TBitmap>();
  // An unknown duration (-1) halves to a seek to the start; a failed seek
  // decodes from where the file stands.
  prober.Seek(0, duration / 2);
  if (prober.DecodeNextFrame(prober.FirstVideoStream()))
    prober.CopyFrameToBitmap(*bitmap, box.Width, box.Height);
  return bitmap;
}

}  // namespace

uint64_t NewRowId() {
  // Starts at 1 so that 0 can mean "no id yet", which `AppendRow` tests. It is atomic because both
  // the adder's worker and the main thread draw ids.
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1);
}

TFileStamp StampOf(const std::string& fileName) {
  struct stat status {};
  // A failed `stat` gives an all-default stamp.
  if (::stat(fileName.c_str(), &status) != 0) return {};
  const auto nanoseconds = [](const timespec& time) {
    // For example, 2 s and 500 ns give 2000000500.
    return int64_t(time.tv_sec) * 1000000000 + time.tv_nsec;
  };
  return {static_cast<int64_t>(status.st_size), nanoseconds(status.st_mtim), nanoseconds(status.st_ctim),
          static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
}

// On a failed open only `Error` is set and `Opened` stays false. A video file gets a picture only
// when `thumbnail` is true and otherwise keeps a null one for a later decode. The file is closed
// before returning, so the prober is free for the next name.
TProbedFile ProbeFile(engine::TFFDecoder& prober, const std::string& name, bool thumbnail,
                      TThumbnailBox box) {
  TProbedFile probed;
  // Taken before the open: a change while it is open then shows as a change.
  const TFileStamp stamp = StampOf(name);
  if (!prober.LoadFile(name)) {
    probed.Error = prober.LastError();
    return probed;
  }
  probed.Opened = true;
  TFileListRow& row = probed.Row;
  row.Stamp = stamp;
  row.Facts = ReadFileFacts(prober);
  row.AudioOnly = prober.FirstVideoStream() < 0;
  if (row.AudioOnly)
    row.Thumbnail = std::make_shared<engine::TBitmap>(AudioPicture());
  else if (thumbnail)
    row.Thumbnail = ThumbnailOfOpenFile(prober, row.Facts.Duration, box);
  // The cells show the name as it was given.
  row.Facts.FileName = name;
  // Built with the full name; `AppendProbed` later replaces the short-name cell with a
  // width-fitted one.
  row.Cells = FileListCells(row.Facts, name);
  prober.CloseFile();
  return probed;
}

std::shared_ptr<const engine::TBitmap> DecodeThumbnail(engine::TFFDecoder& prober, const std::string& name,
                                                       int64_t duration, TThumbnailBox box) {
  // A failed open still yields a non-null, empty bitmap, so the row's picture is set either way.
  if (!prober.LoadFile(name)) return std::make_shared<engine::TBitmap>();
  auto bitmap = ThumbnailOfOpenFile(prober, duration, box);
  prober.CloseFile();
  return bitmap;
}

namespace {

std::string PixelFormatName(int32_t format) {
  // Without the libraries loaded there is no name to give.
  const char* name =
      format >= 0 && av::av_get_pix_fmt_name ? av::av_get_pix_fmt_name(AVPixelFormat(format)) : nullptr;
  return name ? name : "";
}

// The streams as the choice of what to copy reads them, from what the
// caller has read of them already (null: the file has no such stream).
profiles::TCopyInputFacts CopyFacts(const engine::TVideoStreamInfo* video,
                                    const engine::TAudioStreamInfo* audio,
                                    const engine::TFileStreamInfo& file, bool fileKnown) {
  // `DurationUs` is -1 when the file information could not be read; `Container` and `FileSize` are
  // copied from whatever `file` holds.
  profiles::TCopyInputFacts streams;
  if (audio)
    streams.Audio = profiles::TCopyStreamFacts{.Codec = audio->CodecName,
                                               .Profile = audio->Profile,
                                               .Level = audio->Level,
                                               .Tag = audio->Tag,
                                               .BitRate = audio->BitRate,
                                               .SampleRate = audio->SampleRate,
                                               .Channels = audio->Channels};
  if (video)
    streams.Video = profiles::TCopyStreamFacts{.Codec = video->CodecName,
                                               .Profile = video->Profile,
                                               .Level = video->Level,
                                               .Tag = video->Tag,
                                               .Width = video->Width,
                                               .Height = video->Height,
                                               .AspectRatio = video->AspectRatio,
                                               .PixelFormat = PixelFormatName(video->PixelFormat),
                                               .FrameRateNum = video->FrameRateNum,
                                               .FrameRateDen = video->FrameRateDen,
                                               .BitRate = video->BitRate,
                                               .LeadingFramesDiscarded = video->LeadingFramesDiscarded};
  streams.DurationUs = fileKnown ? file.Duration : -1;
  streams.Container = file.FormatName;
  streams.FileSize = file.FileSize;
  return streams;
}

}  // namespace

// The first decision uses no declared sizes. Only when it would copy the video of an H.264, HEVC
// or MPEG-2 stream are the sizes declared in the file read, and the decision is then made again
// with them. `streams` is taken by value, so the caller's facts are untouched.
profiles::TCopyDecision DecideFileCopy(const std::string& fileName, profiles::TCopyInputFacts streams,
                                       const engine::TOutputOptions& output, bool allowCopy) {
  // Codecs whose parameter sets may come again in-band with another size.
  static constexpr std::string_view kInBandCodecs[] = {"h264", "hevc", "mpeg2video"};
  profiles::TCopyDecision decision = profiles::DecideStreamCopy(streams, output, allowCopy);
  if (!decision.Video.Copy || std::find(std::begin(kInBandCodecs), std::end(kInBandCodecs),
                                        streams.Video->Codec) == std::end(kInBandCodecs))
    return decision;
  for (const engine::TPictureSize& size : engine::DeclaredPictureSizes(fileName))
    streams.Video->DeclaredSizes.emplace_back(size.Width, size.Height);
  return profiles::DecideStreamCopy(streams, output, allowCopy);
}

profiles::TCopyInputFacts ReadCopyFacts(engine::TFFDecoder& input) {
  engine::TVideoStreamInfo video;
  engine::TAudioStreamInfo audio;
  engine::TFileStreamInfo file;
  // A stream whose information cannot be read is treated as absent.
  const bool hasVideo = input.GetVideoStreamInfo(-1, video);
  const bool hasAudio = input.GetAudioStreamInfo(-1, audio);
  const bool fileKnown = input.GetFileStreamInfo(file);
  return CopyFacts(hasVideo ? &video : nullptr, hasAudio ? &audio : nullptr, file, fileKnown);
}

engine::TMediaLayout ReadMediaLayout(engine::TFFDecoder& input) {
  engine::TMediaLayout layout;
  // A file the prober cannot describe is planned as before: nothing by plan.
  if (!input.GetMediaLayout(layout)) return {};
  return layout;
}

// Duration and bit rate keep the defaults of `TFileFacts` when the file information is unknown.
// The video and audio fields are copied even without such a stream and then hold the defaults of
// their info structs. `HasVideo` and `HasAudio` need both a stream and its information.
TFileFacts ReadFileFacts(engine::TFFDecoder& prober) {
  TFileFacts facts;
  facts.FileName = prober.GetFileName();
  facts.FileSize = prober.FileSize();
  engine::TFileStreamInfo file;
  const bool fileKnown = prober.GetFileStreamInfo(file);
  if (fileKnown) {
    facts.Duration = file.Duration;
    facts.BitRate = file.BitRate;
  }
  engine::TVideoStreamInfo video;
  facts.HasVideo = prober.FirstVideoStream() >= 0 && prober.GetVideoStreamInfo(-1, video);
  facts.VideoCodec = video.Codec;
  facts.VideoBitRate = video.BitRate;
  facts.Width = video.Width;
  facts.Height = video.Height;
  facts.AspectRatio = video.AspectRatio;
  facts.FrameRateNum = video.FrameRateNum;
  facts.FrameRateDen = video.FrameRateDen;
  engine::TAudioStreamInfo audio;
  facts.HasAudio = prober.FirstAudioStream() >= 0 && prober.GetAudioStreamInfo(-1, audio);
  facts.AudioCodec = audio.Codec;
  facts.AudioBitRate = audio.BitRate;
  facts.Channels = audio.Channels;
  facts.SampleRate = audio.SampleRate;
  // From what was read above: the streams are not asked about twice.
  facts.Streams =
      CopyFacts(facts.HasVideo ? &video : nullptr, facts.HasAudio ? &audio : nullptr, file, fileKnown);
  facts.Layout = ReadMediaLayout(prober);
  return facts;
}

std::string DurationText(int64_t duration) {
  // Only -1 reads as not present; any other value is formatted as a time.
  return duration == -1 ? "Duration is not preseted" : app::MicrosecondsText(duration);
}

std::string BitRateText(int32_t bitRate) {
  // Integer division: 128000 gives "128 Kbps", and 999 gives "0 Kbps".
  return bitRate < 1 ? "Bit rate is not preseted" : Format("%d Kbps", bitRate / 1000);
}

std::string FrameRateValueText(int32_t num, int32_t den) {
  // Without a video stream both are -1; their quotient would read as 1 frame/s.
  const double rate = num > 0 && den > 0 ? static_cast<double>(num) / den : 0.0;
  // For example, 30000/1001 gives "29.97".
  return Format("%.2f", rate);
}

// Fifteen significant digits: 16/9 reads "1.77777777777778".
std::string AspectRatioText(double aspectRatio) { return Format("%.15g", aspectRatio); }

namespace {

// "2 (eng, deu)"; a track without a language reads "und" beside those that
// have one, and the list is left out when none has.
std::string CountAndLanguages(const engine::TMediaLayout& layout, engine::TStreamKind kind, bool counted) {
  int count = 0;
  bool anyLanguage = false;
  for (const engine::TStreamEntry& stream : layout.Streams)
    if (stream.Kind == kind) {
      ++count;
      anyLanguage = anyLanguage || profiles::LanguageKnown(stream.Language);
    }
  // No track of the kind gives an empty text, which makes `TracksText` leave that part out.
  if (count == 0) return {};
  std::string text = std::to_string(count);
  // Audio reads "2 tracks"; subtitles are `counted` false and read just "2".
  if (counted) text += count == 1 ? " track" : " tracks";
  if (!anyLanguage) return text;
  std::string languages;
  // Reached only when at least one language is known: eng, none, deu read "3 tracks (eng, und,
  // deu)".
  for (const engine::TStreamEntry& stream : layout.Streams)
    if (stream.Kind == kind)
      languages += (languages.empty() ? "" : ", ") +
                   (profiles::LanguageKnown(stream.Language) ? stream.Language : "und");
  return text + " (" + languages + ")";
}

}  // namespace

// Joins the non-empty parts with a middle dot, e.g. "Audio: 2 tracks (eng, deu) · Subtitles: 1"; a
// file without either kind gives "".
std::string TracksText(const engine::TMediaLayout& layout) {
  struct TPart {
    const char* Label;
    engine::TStreamKind Kind;
    bool Counted;  // "2 tracks" rather than "2"
  };
  static constexpr TPart kParts[] = {{"Audio: ", engine::TStreamKind::kAudio, true},
                                     {"Subtitles: ", engine::TStreamKind::kSubtitle, false}};
  std::string text;
  for (const TPart& part : kParts) {
    const std::string count = CountAndLanguages(layout, part.Kind, part.Counted);
    if (count.empty()) continue;
    text += (text.empty() ? "" : " \u00b7 ") + std::string(part.Label) + count;
  }
  return text;
}

std::array<std::string, kFileListColumnCount> FileListCells(const TFileFacts& f,
                                                            const std::string& fileMinName) {
  std::array<std::string, kFileListColumnCount> cells;
  cells[fcFileMinName] = fileMinName;
  cells[fcDuration] = "Duration: " + DurationText(f.Duration);
  // A file with video shows the video bit rate and size in these two columns; otherwise they hold
  // the audio bit rate and codec.
  if (f.HasVideo) {
    cells[fcBitrate] = "Bit rate: " + BitRateText(f.VideoBitRate);
    cells[fcDimension] = "Dimension: " + Format("%d x %d", f.Width, f.Height);
  } else {
    cells[fcBitrate] = "Audio Bit rate: " + BitRateText(f.AudioBitRate);
    cells[fcDimension] = "Audio Encoder: " + f.AudioCodec;
  }
  cells[fcFileFullName] = f.FileName;
  cells[fcFileSize] = "File size: " + std::to_string(f.FileSize);
  cells[fcVideoEncoder] = "Video encoder: " + f.VideoCodec;
  cells[fcAudioChannels] = "Channels: " + std::to_string(f.Channels);
  cells[fcAudioSampleRate] = "Sample rate: " + std::to_string(f.SampleRate) + " Hz";
  cells[fcAudioBitrate] = "Bit rate: " + BitRateText(f.AudioBitRate);
  cells[fcAudioEncoder] = "Audio encoder: " + f.AudioCodec;
  cells[fcFrameRate] = "Frame rate: " + FrameRateValueText(f.FrameRateNum, f.FrameRateDen);
  // An unknown or negative duration is written as "0".
  cells[fcRealDuration] = std::to_string(f.Duration > 0 ? f.Duration : 0);
  cells[fcWidth] = std::to_string(f.Width);
  cells[fcHeight] = std::to_string(f.Height);
  cells[fcAspectRatio] = AspectRatioText(f.AspectRatio);
  cells[fcTracks] = TracksText(f.Layout);
  return cells;
}

// Shortens `/a/b/c/name` step by step to `/.../b/c/name`, then `/.../c/name`, then `.../name`, and
// finally the bare name, returning the first that fits `maxWidth`. A relative path gets no leading
// slash. A path without a slash, or a name that still does not fit, is returned as it is.
std::string FileMinName(const std::string& path, int maxWidth,
                        const std::function<int(const std::string&)>& textWidth) {
  if (textWidth(path) <= maxWidth) return path;
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return path;
  const std::string name = path.substr(slash + 1);
  const std::string root = path[0] == '/' ? "/" : "";
  // Drop the leading folders one at a time: /.../c/d/name, /.../d/name, ...
  size_t cut = root.size();
  while (true) {
    const size_t next = path.find('/', cut);
    if (next == std::string::npos || next >= slash) break;
    cut = next + 1;
    const std::string candidate = root + ".../" + path.substr(cut);
    if (textWidth(candidate) <= maxWidth) return candidate;
  }
  const std::string bare = ".../" + name;
  return textWidth(bare) <= maxWidth ? bare : name;
}

const engine::TBitmap& AudioPicture() {
  // Built once, on the first call; later calls return the same bitmap.
  static const engine::TBitmap picture = [] {
    engine::TBitmap bitmap;
    bitmap.Width = 118;
    bitmap.Height = 78;
    bitmap.BitsPerPixel = 24;
    // Rows are padded to 4 bytes: 118 × 3 = 354 bytes become a stride of 356.
    bitmap.Stride = (bitmap.Width * 3 + 3) / 4 * 4;
    bitmap.Bits.assign(static_cast<size_t>(bitmap.Stride) * bitmap.Height, 0);
    // A dark panel with a row of level bars, drawn rather than stored.
    for (int y = 0; y < bitmap.Height; ++y) {
      for (int x = 0; x < bitmap.Width; ++x) {
        uint8_t* pixel = &bitmap.Bits[static_cast<size_t>(y) * bitmap.Stride + x * 3];
        // The ten bars cover x from 9 to 108, each lit 7 pixels out of 10. Their heights run 14,
        // 36, 58, … pixels above row 70, e.g. bar 1: (37 % 5) × 11 + 14 = 36.
        const int bar = (x - 9) / 10;
        const int level = 14 + ((bar * 37) % 5) * 11;
        const bool lit = x >= 9 && x < 109 && (x - 9) % 10 < 7 && y > 70 - level && y < 70;
        pixel[0] = lit ? 230 : 60;
        pixel[1] = lit ? 170 : 40;
        pixel[2] = lit ? 60 : 30;
      }
    }
    return bitmap;
  }();
  return picture;
}

// A row with an empty picture and default facts; its id is 0, so `AppendRow` assigns one.
TFileListRow UnprobedRow(const std::string& fileName) {
  TFileListRow row;
  row.Facts.FileName = fileName;
  row.Thumbnail = std::make_shared<engine::TBitmap>();
  row.Cells = FileListCells(row.Facts, fileName);
  return row;
}

// Probes on the calling thread with the list's own prober. `failed_` holds only this call's
// errors, and an empty `names` returns the previous ones unchanged. The failed window is shown
// once, after all rows are in.
const std::vector<std::string>& TFileList::AddFiles(const std::vector<std::string>& names, bool thumbnails) {
  if (names.empty()) return failed_;
  failed_.clear();
  observer_->AddBegun();
  for (const std::string& name : names) AddFile(name, thumbnails);
  observer_->AddEnded();
  if (!failed_.empty()) view_.ShowFailedFiles(failed_);
  return failed_;
}

bool TFileList::AddFile(const std::string& name, bool thumbnails) {
  TProbedFile probed = ProbeFile(prober_, name, thumbnails);
  if (!probed.Opened) {
    AddFailure(probed.Error);
    return false;
  }
  // A video probed without a thumbnail gets an empty bitmap, so every row added here has a
  // picture.
  if (!probed.Row.Thumbnail) probed.Row.Thumbnail = std::make_shared<engine::TBitmap>();
  AppendProbed(std::move(probed.Row));
  return true;
}

std::string TFileList::MinName(const std::string& name) {
  return FileMinName(name, kFileMinNameWidth,
                     [this](const std::string& text) { return view_.TextWidth(text); });
}

void TFileList::AppendProbed(TFileListRow row) {
  // The short name depends on the view's text width, so it is worked out here rather than in
  // `ProbeFile`.
  row.Cells[fcFileMinName] = MinName(row.Facts.FileName);
  AppendRow(std::move(row));
}

void TFileList::AddFailure(const std::string& error) {
  view_.AppendLog("File load error: " + error);
  // Each error is both logged and kept for the failed window.
  failed_.push_back(error);
}

void TFileList::ShowFailedList() {
  if (!failed_.empty()) view_.ShowFailedFiles(failed_);
}

// Returns -1 once the row is gone, so `SetThumbnail` drops a picture that arrives after its row
// was deleted or cleared.
int TFileList::IndexOf(uint64_t id) const {
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].Id == id) return static_cast<int>(i);
  return -1;
}

bool TFileList::SetThumbnail(uint64_t id, std::shared_ptr<const engine::TBitmap> thumbnail) {
  const int index = IndexOf(id);
  if (index < 0) return false;
  rows_[static_cast<size_t>(index)].Thumbnail = std::move(thumbnail);
  observer_->RowChanged(index);
  return true;
}

void TFileList::AppendRow(TFileListRow row) {
  // Rows from `UnprobedRow` or the synchronous add arrive with id 0.
  if (row.Id == 0) row.Id = NewRowId();
  const int index = Count();
  observer_->RowsAboutToBeInserted(index, index);
  rows_.push_back(std::move(row));
  observer_->RowsInserted(index, index);
}

// An index out of range clears the selection.
void TFileList::Select(int index) { SetSelected(index >= 0 && index < Count() ? index : -1); }

void TFileList::SetSelected(int index) {
  if (index == selected_) return;
  selected_ = index;
  observer_->SelectionChanged(selected_);
}

void TFileList::DeleteSelected() {
  if (selected_ < 0) return;
  const int removed = selected_;
  observer_->RowsAboutToBeRemoved(removed, removed);
  rows_.erase(rows_.begin() + removed);
  // The row that moved into the removed place stays selected, or the new last row: deleting index
  // 2 of 3 selects 1. An emptied list gives `min(0, -1)` = -1.
  selected_ = std::min(removed, Count() - 1);
  observer_->RowsRemoved(removed, removed);
  // Told even when the index stayed: a view drops its selection with the row.
  observer_->SelectionChanged(selected_);
}

void TFileList::Clear() {
  observer_->AboutToBeReset();
  rows_.clear();
  selected_ = -1;
  observer_->ResetDone();
  observer_->SelectionChanged(-1);
}

void TFileList::MoveUp() {
  if (CanMoveUp()) Move(selected_, selected_ - 1);
}

void TFileList::MoveDown() {
  if (CanMoveDown()) Move(selected_, selected_ + 1);
}

void TFileList::Move(int from, int to) {
  // Out-of-range or equal indexes leave the list and selection alone.
  if (from < 0 || from >= Count() || to < 0 || to >= Count() || from == to) return;
  observer_->RowAboutToBeMoved(from, to);
  TFileListRow row = std::move(rows_[from]);
  rows_.erase(rows_.begin() + from);
  // The selection follows the moved row: moving 1 to 2 removes it at 1 and inserts it at 2.
  rows_.insert(rows_.begin() + to, std::move(row));
  selected_ = to;
  observer_->RowMoved(from, to);
  observer_->SelectionChanged(selected_);
}

bool AcceptsDroppedFile(const std::string& name, bool isFolder) {
  if (isFolder) return false;
  const size_t dot = name.rfind('.');
  const size_t slash = name.rfind('/');
  // Only a dot after the last slash starts an extension, so "/a.b/file" is refused.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  std::string extension = name.substr(dot);
  // Lowercased, so ".MP4" matches ".mp4".
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return std::find(kDropExtensions.begin(), kDropExtensions.end(), extension) != kDropExtensions.end();
}

std::vector<std::string> DroppedFiles(const std::vector<TDroppedItem>& items) {
  std::vector<std::string> kept;
  for (const TDroppedItem& item : items)
    if (AcceptsDroppedFile(item.Name, item.IsFolder)) kept.push_back(item.Name);
  return kept;
}

TAddDialogFollowUp AddDialogFollowUp(const std::vector<std::string>& chosen, const std::string& lastOpenDir) {
  TAddDialogFollowUp followUp;
  followUp.LastOpenDir = lastOpenDir;
  // No choice keeps the previous folder.
  if (chosen.empty()) return followUp;
  const std::string& first = chosen.front();
  const size_t slash = first.rfind('/');
  // The folder of the first chosen file, trailing slash kept; choosing several files also asks for
  // the file-name box to be cleared.
  if (slash != std::string::npos) followUp.LastOpenDir = first.substr(0, slash + 1);
  followUp.ClearFileName = chosen.size() > 1;
  return followUp;
}

}  // namespace mediaconv::convert
