/*
 * Opens a media container through the loaded media libraries and describes it: container timing
 * and tags, per-stream codec, timing and picture or sound properties, and a list of streams for
 * the user. LoadFile closes any previous file, opens and probes the input, and keeps the context
 * in an owning handle; AttachContext instead points at a context owned elsewhere. Each change of
 * context_ is followed by Analyse, which resets the cached size, counts and first-stream indices
 * to -1 and recomputes them, so the getters read those caches instead of walking the streams.
 * Failures go to lastError_ and, through RecordError, to the default logger. CheckedStream is the
 * shared gate that resolves -1 to a first stream and checks index and media type.
 */
#include "engine/prober/CustomDecoder.h"

#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/common/EngineFunctions.h"
#include "engine/common/UnicodeProtocol.h"
#include "engine/loader/AvCompat.h"
#include "engine/loader/FFLoader.h"
#include "engine/prober/DecoderHelpers.h"

namespace mediaconv::engine {
namespace {

// Saturates instead of wrapping, so a bit rate of 5,000,000,000 becomes 2,147,483,647 rather than
// a negative number.
int32_t ClampToInt32(int64_t value) {
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// The leading number of a tag such as "2009-04-01" or "3/12"; 0 when none.
int32_t LeadingNumber(const std::string& text) {
  // strtol skips leading blanks and stops at the first non-digit, so "2009-04-01" gives 2009 and
  // "3/12" gives 3; "abc" leaves end at the start and gives 0. The long result is clamped because
  // it may be wider than 32 bits.
  if (text.empty()) return 0;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str()) return 0;
  return ClampToInt32(value);
}

// -1 for an empty name, a failed stat, or anything that is not a regular file (a pipe, a device, a
// directory), so callers can tell "unknown" from a size of zero.
int64_t SizeOnDisk(const std::string& fileName) {
  struct stat info {};
  if (fileName.empty() || ::stat(fileName.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  return info.st_size;
}

// A tag of four printable characters as text; empty otherwise.
std::string FourCCText(uint32_t tag) {
  // Bytes are taken lowest first, so the lowest byte becomes the first character; one byte outside
  // 32..126 anywhere makes the whole result empty, never a partial text.
  std::string text;
  for (int shift = 0; shift < 32; shift += 8) {
    const char c = char((tag >> shift) & 0xFF);
    if (c < 32 || c > 126) return {};
    text += c;
  }
  return text;
}

// The profile's name as the codec's descriptor gives it; empty when unknown.
std::string ProfileName(const AVCodecParameters* par) {
  // The descriptor's list ends at the entry whose profile is the unknown value; a profile number
  // not in the list, or a matching entry without a name, gives empty text.
  const AVCodecDescriptor* descriptor = av::avcodec_descriptor_get(par->codec_id);
  if (!descriptor || !descriptor->profiles) return {};
  for (const AVProfile* profile = descriptor->profiles; profile->profile != avcompat::kProfileUnknown;
       ++profile)
    if (profile->profile == par->profile && profile->name) return profile->name;
  return {};
}

// Every entry of a dictionary, in its order.
std::vector<std::pair<std::string, std::string>> DictionaryEntries(const AVDictionary* dictionary) {
  // An empty key with AV_DICT_IGNORE_SUFFIX matches every key, and passing the previous entry
  // continues after it, so each entry is visited once; a null dictionary gives no entries and a
  // null value becomes "".
  std::vector<std::pair<std::string, std::string>> entries;
  const AVDictionaryEntry* entry = nullptr;
  while (dictionary && (entry = av::av_dict_get(dictionary, "", entry, AV_DICT_IGNORE_SUFFIX)))
    entries.emplace_back(entry->key, entry->value ? entry->value : "");
  return entries;
}

// Media types not listed below, unknown ones included, are reported as kData.
TStreamKind KindOf(const AVStream* stream) {
  switch (stream->codecpar->codec_type) {
    case AVMEDIA_TYPE_VIDEO:
      // A cover picture comes as a one-frame video stream.
      return (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) ? TStreamKind::kCover : TStreamKind::kVideo;
    case AVMEDIA_TYPE_AUDIO:
      return TStreamKind::kAudio;
    case AVMEDIA_TYPE_SUBTITLE:
      return TStreamKind::kSubtitle;
    case AVMEDIA_TYPE_ATTACHMENT:
      return TStreamKind::kAttachment;
    default:
      return TStreamKind::kData;
  }
}

// QuickTime keeps its chapters also as a track of titles (and maybe one of
// pictures) that the demuxer reads into the chapters and leaves unread: part
// of the chapters, not a stream of its own.
bool IsChapterTrack(const AVStream* stream) {
  // A timed-thumbnail stream counts at once; otherwise all three tests must hold together, so an
  // ordinary data stream that the demuxer still reads is listed as a stream.
  if (stream->disposition & AV_DISPOSITION_TIMED_THUMBNAILS) return true;
  return stream->discard == AVDISCARD_ALL && stream->codecpar->codec_type == AVMEDIA_TYPE_DATA &&
         stream->codecpar->codec_id == AV_CODEC_ID_BIN_DATA;
}

// Missing values are -1 for bit rate, channels and sample rate; width and height are set only when
// both are positive, so a subtitle stream without a size keeps the entry's defaults. The
// disposition flags become booleans by bit test.
TStreamEntry StreamEntry(int index, AVStream* stream) {
  const AVCodecParameters* par = stream->codecpar;
  TStreamEntry entry;
  entry.Index = index;
  entry.Kind = KindOf(stream);
  entry.Codec = av::avcodec_get_name(par->codec_id);
  entry.Profile = ProfileName(par);
  entry.Language = MetadataValue(stream->metadata, "language", "");
  entry.Title = MetadataValue(stream->metadata, "title", "");
  entry.Default = stream->disposition & AV_DISPOSITION_DEFAULT;
  entry.Forced = stream->disposition & AV_DISPOSITION_FORCED;
  entry.HearingImpaired = stream->disposition & AV_DISPOSITION_HEARING_IMPAIRED;
  entry.BitRate = par->bit_rate > 0 ? ClampToInt32(par->bit_rate) : -1;
  if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
    entry.Channels = par->ch_layout.nb_channels > 0 ? par->ch_layout.nb_channels : -1;
    entry.SampleRate = par->sample_rate > 0 ? par->sample_rate : -1;
  } else if (par->width > 0 && par->height > 0) {
    entry.Width = par->width;
    entry.Height = par->height;
  }
  return entry;
}

// Shared by the audio and video getters. The time base is repaired before the microsecond
// conversions use it; StartTime and Duration stay in the stream's own units beside them. Unlike
// StreamEntry, an unknown bit rate is kept as the clamped value, not -1; a level of 0 or below
// becomes -1.
template <typename TInfo>
void FillCommonStreamInfo(AVStream* stream, TInfo& info) {
  info.Language = MetadataValue(stream->metadata, "language", "");
  info.Codec = CodecDescription(stream->codecpar, false);
  RepairTimeBase(stream);
  info.StartTime = stream->start_time;
  info.Duration = stream->duration;
  info.StartTimeUs = ToMicroseconds(stream->start_time, stream->time_base);
  info.DurationUs = ToMicroseconds(stream->duration, stream->time_base);
  info.BitRate = ClampToInt32(stream->codecpar->bit_rate);
  const AVCodecParameters* par = stream->codecpar;
  info.CodecName = av::avcodec_get_name(par->codec_id);
  info.Profile = ProfileName(par);
  info.Level = par->level > 0 ? par->level : -1;
  info.Tag = FourCCText(par->codec_tag);
}

}  // namespace

TCustomDecoder::TCustomDecoder() = default;

// Virtual calls made from a destructor resolve to this class, so ReleaseFileState here is the
// empty base one; a descendant calls CloseFile in its own destructor to release its state.
TCustomDecoder::~TCustomDecoder() { CloseFile(); }

// The libraries are checked in this order and the first one missing throws with its text; this is
// the only way LoadFile throws.
void TCustomDecoder::CheckLibraries() const {
  static constexpr struct {
    TLibraryKind kind;
    const char* text;
  } kRequired[] = {{lkAvcodec, "LibAVCodec not loaded."},
                   {lkAvformat, "LibAVFormat not loaded."},
                   {lkAvutil, "LibAVUtil not loaded."},
                   {lkSwscale, "LibSwScale not loaded."}};
  const TFFLoader& loader = TFFLoader::Instance();
  for (const auto& required : kRequired)
    if (!loader.LibraryLoaded(required.kind)) throw EDecoderError(required.text);
}

void TCustomDecoder::Log(TLogLevel level, const std::string& text) {
  TFFLogger::DefaultLogger().Log(this, level, text);
}

// lastError_ is overwritten each time, so LastError reports only the most recent failure.
void TCustomDecoder::RecordError(TLogLevel level, const std::string& text) {
  lastError_ = text;
  Log(level, text);
}

void TCustomDecoder::RecordErrorFmt(TLogLevel level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatText(format, args);
  va_end(args);
  RecordError(level, text);
}

bool TCustomDecoder::LoadFile(const std::string& fileName, const std::string& formatName) {
  CheckLibraries();
  // Closing first means that a failure below leaves no file open, not the previous one, and that
  // forcedFormat_ is already cleared.
  CloseFile();

  const AVInputFormat* format = nullptr;
  // An unknown format name fails before anything is allocated; lastError_ is set but nothing is
  // logged.
  if (!formatName.empty()) {
    format = av::av_find_input_format(formatName.c_str());
    if (!format) {
      lastError_ = "Unknown input format: " + formatName;
      return false;
    }
  }

  AVFormatContext* raw = av::avformat_alloc_context();
  if (!raw) {
    RecordError(llError, ErrorText(fileName, AVERROR(ENOMEM)));
    return false;
  }
  // Set before opening so that reads do not block; a read with no data ready reports EAGAIN, which
  // the frame decoder passes back as a retry.
  raw->flags |= AVFMT_FLAG_NONBLOCK;
  // On failure the library frees the context and leaves raw null.
  const int opened = OpenInputURL(&raw, FileNameToURL(fileName), format, nullptr);
  // Wrapped before the result is checked, so every return below frees the context through the
  // handle.
  TInputFormatPtr input(raw);
  if (opened < 0) {
    RecordError(llError, ErrorText(fileName, opened));
    // context_ is still null from CloseFile, so Analyse only leaves every cache at -1.
    Analyse();
    return false;
  }

  // Not under CodecLock: tasks running at once analyse their inputs in
  // parallel (the library serialises the codec inits that need it).
  const int analysed = av::avformat_find_stream_info(input.get(), nullptr);
  // On this failure input goes out of scope and closes the file; context_ was never set, and the
  // text is stored without being logged.
  if (analysed < 0) {
    lastError_ = fileName + ": could not find codec parameters";
    Analyse();
    return false;
  }

  // The raw pointer is taken before the move, since input is empty afterwards.
  context_ = input.get();
  ownedContext_ = std::move(input);
  Analyse();
  // Recorded only on success, so ForcedFormat describes the file that is actually open.
  forcedFormat_ = formatName;
  return true;
}

// The descendant's state is released while the context is still valid, then the owned context is
// freed, then the caches are reset. For an attached context ownedContext_ is empty and the reset
// leaves that context alone.
void TCustomDecoder::CloseFile() {
  ReleaseFileState();
  forcedFormat_.clear();
  ownedContext_.reset();
  context_ = nullptr;
  Analyse();
}

// Attaching the same context again keeps everything, descendant state included; otherwise any
// owned file is closed first, and ownedContext_ stays empty so OwnsContext is false.
void TCustomDecoder::AttachContext(AVFormatContext* context) {
  if (context == context_) return;
  CloseFile();
  context_ = context;
  Analyse();
}

void TCustomDecoder::Analyse() {
  fileSize_ = -1;
  streamCount_ = programCount_ = -1;
  audioStreamCount_ = videoStreamCount_ = subtitleStreamCount_ = -1;
  firstAudioStream_ = firstVideoStream_ = firstSubtitleStream_ = -1;
  if (!context_) return;

  // The I/O context's size wins when positive; else the size on disk from the URL; if that fails
  // too, the I/O result stays: 0 without an I/O context, or the library's negative value, e.g. for
  // a pipe.
  const int64_t containerSize = context_->pb ? av::avio_size(context_->pb) : 0;
  if (containerSize > 0) {
    fileSize_ = containerSize;
  } else {
    const int64_t onDisk = context_->url ? SizeOnDisk(URLToFileName(context_->url)) : -1;
    fileSize_ = onDisk >= 0 ? onDisk : containerSize;
  }

  streamCount_ = static_cast<int>(context_->nb_streams);
  programCount_ = static_cast<int>(context_->nb_programs);
  // Counts start at 0 only once a context exists, so -1 means no file and 0 means a file without
  // such streams; a first-stream index stays -1 when none is found.
  audioStreamCount_ = videoStreamCount_ = subtitleStreamCount_ = 0;
  for (int i = 0; i < streamCount_; ++i) {
    // An attached cover picture is a video stream here, unlike in KindOf. For streams video,
    // audio, audio the post-increment gives firstAudioStream_ = 1 and audioStreamCount_ = 2.
    switch (context_->streams[i]->codecpar->codec_type) {
      case AVMEDIA_TYPE_AUDIO:
        if (audioStreamCount_++ == 0) firstAudioStream_ = i;
        break;
      case AVMEDIA_TYPE_VIDEO:
        if (videoStreamCount_++ == 0) firstVideoStream_ = i;
        break;
      case AVMEDIA_TYPE_SUBTITLE:
        if (subtitleStreamCount_++ == 0) firstSubtitleStream_ = i;
        break;
      default:
        break;
    }
  }
}

std::string TCustomDecoder::GetFileName() {
  if (!context_) {
    RecordError(llWarning, "file not loaded.");
    return {};
  }
  // Empty both without a file and without a URL; only the first case sets lastError_.
  return context_->url ? URLToFileName(context_->url) : std::string();
}

bool TCustomDecoder::GetFileStreamInfo(TFileStreamInfo& info) {
  // Reset first, so a caller gets defaults whenever false is returned.
  info = TFileStreamInfo{};
  if (!context_) {
    RecordError(llWarning, "file not loaded.");
    return false;
  }
  // Container times are in AV_TIME_BASE units (microseconds); an unset value becomes -1.
  info.StartTime = context_->start_time == AV_NOPTS_VALUE ? -1 : context_->start_time;
  info.Duration = context_->duration == AV_NOPTS_VALUE ? -1 : context_->duration;
  info.BitRate = ClampToInt32(context_->bit_rate);
  if (context_->iformat && context_->iformat->name) info.FormatName = context_->iformat->name;
  // Taken from disk through the URL, not from the fileSize_ cache, so a non-regular input gives -1
  // here.
  info.FileSize = SizeOnDisk(GetFileName());

  const AVDictionary* tags = context_->metadata;
  // The container's creation time; the old timestamp field it replaces read 0 when unset.
  info.Timestamp = 0;
  const std::string created = MetadataValue(tags, "creation_time", "");
  int64_t createdUs = 0;
  // With the duration flag 0 the text is parsed as a date into microseconds since the epoch;
  // unparsable text leaves 0.
  if (!created.empty() && av::av_parse_time(&createdUs, created.c_str(), 0) >= 0) info.Timestamp = createdUs;
  std::string date = MetadataValue(tags, "date", "");
  // "date" is preferred over "year": a date of "2009-04-01" gives Year 2009.
  if (date.empty()) date = MetadataValue(tags, "year", "");
  info.Year = LeadingNumber(date);
  info.Track = LeadingNumber(MetadataValue(tags, "track", ""));

  info.Title = MetadataValue(tags, "title", "");
  // Current demuxers name the author tag "artist".
  info.Author = MetadataValue(tags, "author", "");
  if (info.Author.empty()) info.Author = MetadataValue(tags, "artist", "");
  info.Copyright = MetadataValue(tags, "copyright", "");
  info.Comment = MetadataValue(tags, "comment", "");
  info.Album = MetadataValue(tags, "album", "");
  info.Genre = MetadataValue(tags, "genre", "");
  return true;
}

// Checks run in order: open file, -1 resolved to the first audio or video stream, range, media
// type. With streams video, audio: index -1 asked as video gives stream 0; index 5 gives "stream
// index #5 is invalid."; index 0 asked as audio gives "stream #0 is not audio stream."
AVStream* TCustomDecoder::CheckedStream(int index, int mediaType) {
  const bool audio = mediaType == AVMEDIA_TYPE_AUDIO;
  if (!context_) {
    RecordError(llWarning, "file not loaded.");
    return nullptr;
  }
  if (index == -1) {
    index = audio ? firstAudioStream_ : firstVideoStream_;
    if (index < 0) {
      RecordError(llError, audio ? "no audio stream." : "no video stream.");
      return nullptr;
    }
  }
  if (index < 0 || index >= streamCount_) {
    RecordErrorFmt(llError, "stream index #%d is invalid.", index);
    return nullptr;
  }
  AVStream* stream = context_->streams[index];
  if (stream->codecpar->codec_type != mediaType) {
    RecordErrorFmt(llError, audio ? "stream #%d is not audio stream." : "stream #%d is not video stream.",
                   index);
    return nullptr;
  }
  return stream;
}

bool TCustomDecoder::GetAudioStreamInfo(int index, TAudioStreamInfo& info) {
  info = TAudioStreamInfo{};
  AVStream* stream = CheckedStream(index, AVMEDIA_TYPE_AUDIO);
  if (!stream) return false;
  FillCommonStreamInfo(stream, info);
  const AVCodecParameters* codec = stream->codecpar;
  info.Channels = codec->ch_layout.nb_channels;
  info.SampleRate = codec->sample_rate;
  info.SampleFormat = codec->format;
  return true;
}

bool TCustomDecoder::GetVideoStreamInfo(int index, TVideoStreamInfo& info) {
  info = TVideoStreamInfo{};
  AVStream* stream = CheckedStream(index, AVMEDIA_TYPE_VIDEO);
  if (!stream) return false;
  FillCommonStreamInfo(stream, info);
  const AVCodecParameters* codec = stream->codecpar;
  info.Height = codec->height;
  info.Width = codec->width;
  info.AspectRatio = DisplayAspectRatio(codec->sample_aspect_ratio, codec->width, codec->height);
  info.PixelFormat = codec->format;
  // avg_frame_rate is used only when both its parts are nonzero; otherwise r_frame_rate is
  // reported as it stands.
  const AVRational rate = stream->avg_frame_rate.num != 0 && stream->avg_frame_rate.den != 0
                              ? stream->avg_frame_rate
                              : stream->r_frame_rate;
  info.FrameRateNum = rate.num;
  info.FrameRateDen = rate.den;
  // True only when the stream has an index and its first entry carries the discard flag.
  const AVIndexEntry* first =
      av::avformat_index_get_entries_count(stream) > 0 ? av::avformat_index_get_entry(stream, 0) : nullptr;
  info.LeadingFramesDiscarded = first && (first->flags & AVINDEX_DISCARD_FRAME);
  return true;
}

bool TCustomDecoder::GetMediaLayout(TMediaLayout& layout) {
  layout = TMediaLayout{};
  if (!context_) {
    RecordError(llWarning, "file not loaded.");
    return false;
  }
  layout.ChapterCount = static_cast<int32_t>(context_->nb_chapters);
  // Chapter tracks are dropped only when the file has chapters; listed entries keep their
  // container index, so dropping leaves gaps in the numbering.
  for (int i = 0; i < streamCount_; ++i)
    if (layout.ChapterCount == 0 || !IsChapterTrack(context_->streams[i]))
      layout.Streams.push_back(StreamEntry(i, context_->streams[i]));
  layout.Tags = DictionaryEntries(context_->metadata);
  // Ogg keeps the tags in the comment header of its (first) audio stream:
  // for the user they are the file's.
  const bool ogg =
      context_->iformat && context_->iformat->name && std::string(context_->iformat->name) == "ogg";
  // The audio stream's tags are used only when the container has none and the file has an audio
  // stream.
  if (layout.Tags.empty() && ogg && firstAudioStream_ >= 0) {
    layout.Tags = DictionaryEntries(context_->streams[firstAudioStream_]->metadata);
    // The stream's language is not one of the work's tags.
    std::erase_if(layout.Tags, [](const auto& tag) { return tag.first == "language"; });
  }
  return true;
}

}  // namespace mediaconv::engine
