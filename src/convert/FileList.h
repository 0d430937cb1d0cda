#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/common/Bitmap.h"
#include "engine/prober/StreamInfo.h"
#include "profiles/StreamCopy.h"

namespace mediaconv::engine {
class TFFDecoder;
}

namespace mediaconv::convert {

// Columns of a file-list row, by index.
enum TFileListColumn : int {
  fcMainImage,
  fcFileMinName,
  fcDuration,
  fcBitrate,
  fcDimension,
  fcFileFullName,
  fcFileSize,
  fcVideoEncoder,
  fcAudioChannels,
  fcAudioSampleRate,
  fcAudioBitrate,
  fcAudioEncoder,
  fcFrameRate,
  fcRealDuration,
  fcWidth,
  fcHeight,
  fcAspectRatio,
  fcTracks,  // the sound and subtitle tracks, TracksText
  kFileListColumnCount
};

// Width in pixels that the shortened path of column 1 must fit.
inline constexpr int kFileMinNameWidth = 255;

// What the prober tells about one file, as the list and the probe command
// use it; -1 (or empty) where the file has no such value.
struct TFileFacts {
  std::string FileName;
  int64_t FileSize = -1;
  int64_t Duration = -1;  // microseconds
  int32_t BitRate = -1;   // the container's
  bool HasVideo = false;
  bool HasAudio = false;
  std::string VideoCodec;
  int32_t VideoBitRate = -1;
  int32_t Width = -1;
  int32_t Height = -1;
  double AspectRatio = -1.0;
  int32_t FrameRateNum = -1;
  int32_t FrameRateDen = -1;
  std::string AudioCodec;
  int32_t AudioBitRate = -1;
  int32_t Channels = -1;
  int32_t SampleRate = -1;
  // The streams as the choice of what to copy reads them.
  profiles::TCopyInputFacts Streams;
  // Every stream, the tags and the chapters: what an output is planned from.
  engine::TMediaLayout Layout;
};

// The streams of the file the prober (or a task's input) has open, as the
// choice of what to copy reads them.
profiles::TCopyInputFacts ReadCopyFacts(engine::TFFDecoder& input);

// Every stream of the file the prober (or a task's input) has open, its
// tags and chapters.
engine::TMediaLayout ReadMediaLayout(engine::TFFDecoder& input);

// What to copy of the file into output. A picture that would be copied
// first has its parameter sets read for a change of size: that reads the
// whole stream, so neither the add nor a file that is encoded anyway pays it.
profiles::TCopyDecision DecideFileCopy(const std::string& fileName, profiles::TCopyInputFacts streams,
                                       const engine::TOutputOptions& output, bool allowCopy);

// Reads the facts of the file the prober has open.
TFileFacts ReadFileFacts(engine::TFFDecoder& prober);

// Texts of the cells.
std::string DurationText(int64_t duration);                // "Duration is not preseted" for -1
std::string BitRateText(int32_t bitRate);                  // "%d Kbps", "Bit rate is not preseted" below 1
std::string FrameRateValueText(int32_t num, int32_t den);  // two decimals; 0.00 when unknown
std::string AspectRatioText(double aspectRatio);
// The sound and subtitle tracks of a file with their languages:
// "Audio: 2 tracks (eng, deu) · Subtitles: 2 (eng, fre)"; a kind the file
// lacks is left out, so a file with neither gives "".
std::string TracksText(const engine::TMediaLayout& layout);

// The texts of columns 1 to 17 (column 0 is the thumbnail and stays empty);
// fileMinName is the text of column 1.
std::array<std::string, kFileListColumnCount> FileListCells(const TFileFacts& facts,
                                                            const std::string& fileMinName);

// The path shortened to fit maxWidth as textWidth measures it: leading
// folders give way to "..." one by one; the bare name when nothing else fits.
std::string FileMinName(const std::string& path, int maxWidth,
                        const std::function<int(const std::string&)>& textWidth);

// The fixed picture of files without video.
const engine::TBitmap& AudioPicture();

// What tells a file when it was probed: a file whose stamp is unchanged need
// not be probed again. The modification time can be set back and can stay
// the same within one tick of the clock; the change time cannot be set, and a
// file replaced under its name has another inode.
struct TFileStamp {
  int64_t Size = -1;
  int64_t ModifiedNs = -1;  // nanoseconds since the epoch
  int64_t ChangedNs = -1;
  uint64_t Device = 0;
  uint64_t Inode = 0;
  bool Known() const { return Size >= 0; }
  bool operator==(const TFileStamp&) const = default;
};
// The stamp of a file now; unknown when it cannot be read.
TFileStamp StampOf(const std::string& fileName);

// The box a thumbnail is scaled into, in device pixels.
struct TThumbnailBox {
  int Width = 128;
  int Height = 88;
};

struct TFileListRow {
  uint64_t Id = 0;  // given by the list; stays with the row when it moves
  // Scaled into the thumbnail box; an empty bitmap when no frame could be
  // decoded, null while it is still to come.
  std::shared_ptr<const engine::TBitmap> Thumbnail;
  bool AudioOnly = false;
  TFileFacts Facts;
  TFileStamp Stamp;  // unknown for a row that was not probed
  std::array<std::string, kFileListColumnCount> Cells;

  const std::string& FullName() const { return Cells[fcFileFullName]; }
  // Microseconds; 0 when the file has no known duration.
  int64_t RealDuration() const { return Facts.Duration > 0 ? Facts.Duration : 0; }
};

// A new row id, unique in the process; any thread may ask.
uint64_t NewRowId();

// A row for a file that has not been probed: only its name is known. The
// run probes every file again before it becomes a task, so a front end
// without a list on screen can hand names over this way.
TFileListRow UnprobedRow(const std::string& fileName);

// One file probed for the list; Error (the prober's text) when it could not
// be opened. The thumbnail is decoded only when asked for.
struct TProbedFile {
  bool Opened = false;
  std::string Error;
  TFileListRow Row;  // cells without column 1, which needs the view's font
};
TProbedFile ProbeFile(engine::TFFDecoder& prober, const std::string& name, bool thumbnail,
                      TThumbnailBox box = {});
// The frame from the middle of a video file, scaled into the box; an empty
// bitmap when the file or the frame cannot be read.
std::shared_ptr<const engine::TBitmap> DecodeThumbnail(engine::TFFDecoder& prober, const std::string& name,
                                                       int64_t duration, TThumbnailBox box);

// What the file list shows beside its rows.
class TFileListView {
 public:
  virtual ~TFileListView() = default;
  virtual void AppendLog(const std::string& line) = 0;
  // The "Failed to Add Files" window, one error text per line.
  virtual void ShowFailedFiles(const std::vector<std::string>& errors) = 0;
  // Width of a text in the list's font (pixels for a window, characters for a terminal).
  virtual int TextWidth(const std::string& text) = 0;
};

// Changes of the list as a model view needs them: each change is announced
// before it is made and reported after, with first..last inclusive. A moved
// row goes from index from to index to (its index after the move).
class TFileListObserver {
 public:
  virtual ~TFileListObserver() = default;
  // Around one AddFiles: a grid stops repainting in between.
  virtual void AddBegun() {}
  virtual void AddEnded() {}
  virtual void RowsAboutToBeInserted(int /*first*/, int /*last*/) {}
  virtual void RowsInserted(int /*first*/, int /*last*/) {}
  virtual void RowsAboutToBeRemoved(int /*first*/, int /*last*/) {}
  virtual void RowsRemoved(int /*first*/, int /*last*/) {}
  virtual void RowAboutToBeMoved(int /*from*/, int /*to*/) {}
  virtual void RowMoved(int /*from*/, int /*to*/) {}
  virtual void AboutToBeReset() {}
  virtual void ResetDone() {}
  virtual void SelectionChanged(int /*selected*/) {}
  virtual void RowChanged(int /*index*/) {}
};

// The list of files to convert, in conversion order. Selection is the row
// index or -1.
class TFileList {
 public:
  TFileList(engine::TFFDecoder& prober, TFileListView& view) : prober_(prober), view_(view) {}

  // One observer at a time; nullptr for none.
  void SetObserver(TFileListObserver* observer) { observer_ = observer ? observer : &silent_; }

  // Probes and lists the files in order. A file the prober cannot open is not
  // listed: its error goes to the log and to the failed list, shown at the
  // end. Returns the failed list. Without thumbnails no frame is decoded.
  const std::vector<std::string>& AddFiles(const std::vector<std::string>& names, bool thumbnails = true);
  const std::vector<std::string>& FailedList() const { return failed_; }

  const std::vector<TFileListRow>& Rows() const { return rows_; }
  int Count() const { return static_cast<int>(rows_.size()); }
  // Appends a row as it is (a row without an id gets one).
  void AppendRow(TFileListRow row);
  // Appends a probed row with its shortened path, measured by the view.
  void AppendProbed(TFileListRow row);
  // A file that could not be added: its log line and its entry in the failed list.
  void AddFailure(const std::string& error);
  // Starts a new failed list / shows it when it has entries.
  void BeginFailedList() { failed_.clear(); }
  void ShowFailedList();
  // The thumbnail of the row with this id, wherever it is now; false when
  // the row is gone.
  bool SetThumbnail(uint64_t id, std::shared_ptr<const engine::TBitmap> thumbnail);
  int IndexOf(uint64_t id) const;

  int Selected() const { return selected_; }
  void Select(int index);
  // Removes the selected row and selects the row that took its place, or
  // the new last row when it was the last.
  void DeleteSelected();
  void Clear();
  void MoveUp();
  void MoveDown();
  // Rows dragged to a new place.
  void Move(int from, int to);

  bool CanDelete() const { return selected_ >= 0; }
  bool CanPlay() const { return selected_ >= 0; }
  bool CanClear() const { return !rows_.empty(); }
  bool CanMoveUp() const { return selected_ > 0; }
  bool CanMoveDown() const { return selected_ >= 0 && selected_ < Count() - 1; }

 private:
  bool AddFile(const std::string& name, bool thumbnails);
  void SetSelected(int index);
  std::string MinName(const std::string& name);

  engine::TFFDecoder& prober_;
  TFileListView& view_;
  TFileListObserver silent_;
  TFileListObserver* observer_ = &silent_;
  std::vector<TFileListRow> rows_;
  std::vector<std::string> failed_;
  int selected_ = -1;
};

// Whether a dropped item is taken into the list: files (not folders) whose
// lower-cased extension is one the list accepts from a drop.
bool AcceptsDroppedFile(const std::string& name, bool isFolder);

struct TDroppedItem {
  std::string Name;
  bool IsFolder = false;
};
// The names of a drop that the list takes, in the order they came.
std::vector<std::string> DroppedFiles(const std::vector<TDroppedItem>& items);

// What the add dialog leaves behind after OK: "LastOpenDir" becomes the
// folder (with its separator) of the first chosen file, and with more than
// one file chosen the dialog forgets its file name.
struct TAddDialogFollowUp {
  std::string LastOpenDir;
  bool ClearFileName = false;
};
TAddDialogFollowUp AddDialogFollowUp(const std::vector<std::string>& chosen, const std::string& lastOpenDir);

}  // namespace mediaconv::convert
