// Output set-up: container, streams and their encoder settings, stream copy.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <span>
#include <vector>

#include "engine/common/EngineFunctions.h"
#include "engine/common/UnicodeProtocol.h"
#include "engine/loader/AvCompat.h"
#include "engine/log/FFLogger.h"
#include "engine/transcoder/CustomFFmpeg.h"
#include "engine/transcoder/TextFormat.h"

namespace mediaconv::engine {
namespace {

// Every warning and error of this file goes through the shared default logger, with the run object
// passed as the sender where one is at hand.
TFFLogger& Logger() { return TFFLogger::DefaultLogger(); }

// Encoders tried, in order, when a container's default codec has no encoder
// in the loaded libraries.
constexpr AVCodecID kFallbackVideoCodecs[] = {AV_CODEC_ID_H264, AV_CODEC_ID_MPEG4, AV_CODEC_ID_H263,
                                              AV_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_MJPEG};
// ChooseEncoder takes this list for any type that is not video. It picks the first entry that has
// an encoder in the loaded libraries and that the muxer reports it accepts at normal compliance.
constexpr AVCodecID kFallbackAudioCodecs[] = {AV_CODEC_ID_AAC, AV_CODEC_ID_MP3, AV_CODEC_ID_AC3,
                                              AV_CODEC_ID_MP2, AV_CODEC_ID_PCM_S16LE};

// The kinds of stream of an input that an output is made of (a cover is not video).
struct TStreamKinds {
  // A cover is an attached-picture video stream and sets only cover, never video, so an audio file
  // with embedded art counts as having no video.
  bool video = false, audio = false, subtitle = false, cover = false;
};

// Scans every stream of one input and sets the flag of each kind it meets. Streams of other types,
// such as data, set nothing. It throws on a codec type outside the library's enum range, which
// CheckInputKinds turns into an output failure.
TStreamKinds KindsOf(const AVFormatContext* context) {
  TStreamKinds kinds;
  for (unsigned i = 0; i < context->nb_streams; ++i) {
    const int codecType = context->streams[i]->codecpar->codec_type;
    // The enum runs from AVMEDIA_TYPE_UNKNOWN up to, but not including, AVMEDIA_TYPE_NB, so
    // anything outside it cannot be classified.
    if (codecType < AVMEDIA_TYPE_UNKNOWN || codecType >= AVMEDIA_TYPE_NB)
      throw FFmpegException("invalid codec_type of input file");
    if (codecType == AVMEDIA_TYPE_VIDEO)
      (IsAttachedPicture(context->streams[i]) ? kinds.cover : kinds.video) = true;
    if (codecType == AVMEDIA_TYPE_AUDIO) kinds.audio = true;
    if (codecType == AVMEDIA_TYPE_SUBTITLE) kinds.subtitle = true;
  }
  return kinds;
}

// Used only in error messages. An input whose context has no URL yields an empty name rather than
// a null dereference.
std::string InputName(const TInputFile& input) {
  const char* url = input.context->url;
  return url ? URLToFileName(url) : std::string();
}

// Containers with a place for cover art, and the picture codecs they take there.
constexpr const char* kCoverMuxers[] = {"mp3", "mp4", "ipod", "flac"};
// The search in CarriedCover matches a picture stream only when its codec is PNG or MJPEG.
constexpr AVCodecID kCoverCodecs[] = {AV_CODEC_ID_PNG, AV_CODEC_ID_MJPEG};

// The first input's cover that the output's container can carry, or null.
const AVStream* CarriedCover(const std::vector<std::unique_ptr<TInputFile>>& inputs,
                             const AVOutputFormat* format) {
  // The container is matched by its exact short name, so a format missing from kCoverMuxers never
  // carries a cover, whatever the input holds.
  if (inputs.empty() ||
      std::none_of(std::begin(kCoverMuxers), std::end(kCoverMuxers),
                   [format](const char* name) { return std::string(format->name) == name; }))
    return nullptr;
  const AVFormatContext* context = inputs.front()->context.get();
  // Only the first input is searched. The first attached picture that is not fully discarded and
  // has an accepted codec wins.
  for (unsigned i = 0; i < context->nb_streams; ++i) {
    const AVStream* st = context->streams[i];
    if (IsAttachedPicture(st) && st->discard != AVDISCARD_ALL &&
        std::find(std::begin(kCoverCodecs), std::end(kCoverCodecs), st->codecpar->codec_id) !=
            std::end(kCoverCodecs))
      return st;
  }
  return nullptr;
}

// av_channel_layout_compare gives 0 only for equal layouts. Its error result is nonzero, so a
// failed comparison counts as different.
bool SameLayout(const AVChannelLayout& a, const AVChannelLayout& b) {
  return av::av_channel_layout_compare(&a, &b) == 0;
}

// The encoder's listed frame rate nearest to the wanted one.
AVRational NearestRate(std::span<const AVRational> rates, AVRational wanted) {
  // av_find_nearest_q_idx reads a list ended by {0,0}, so the span is copied and the terminator
  // added. The caller passes a non-empty list. For example, with {24000/1001, 25, 30} a wanted
  // 29/1 gives 30.
  std::vector<AVRational> list(rates.begin(), rates.end());
  list.push_back(AVRational{0, 0});
  return list[av::av_find_nearest_q_idx(wanted, list.data())];
}

// The encoder's own pixel format nearest to the wanted one. MJPEG takes
// limited-range YUV only below normal strictness, so it gets the full-range
// formats otherwise, as the command-line tool does.
AVPixelFormat ChoosePixelFormat(const void* sender, const AVCodec* codec, AVPixelFormat wanted,
                                int strictness) {
  // The list ends in AV_PIX_FMT_NONE like library lists do; it is cut off below so that the span
  // holds only the three real formats.
  static constexpr AVPixelFormat kFullRangeMjpeg[] = {AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUVJ422P,
                                                      AV_PIX_FMT_YUVJ444P, AV_PIX_FMT_NONE};
  std::span<const AVPixelFormat> formats = avcompat::SupportedPixelFormats(codec);
  // FF_COMPLIANCE_UNOFFICIAL is below normal, so the normal default strictness of 0 already gets
  // the full-range list.
  if (codec->id == AV_CODEC_ID_MJPEG && strictness > FF_COMPLIANCE_UNOFFICIAL)
    formats = std::span(kFullRangeMjpeg).first(std::size(kFullRangeMjpeg) - 1);
  // An encoder that lists no formats gets the wanted one unchanged. A listed wanted format is
  // kept, and an unset one silently becomes the encoder's first.
  if (formats.empty()) return wanted;
  if (std::ranges::find(formats, wanted) != formats.end()) return wanted;
  if (wanted == AV_PIX_FMT_NONE) return formats[0];
  std::vector<AVPixelFormat> list(formats.begin(), formats.end());
  list.push_back(AV_PIX_FMT_NONE);
  // The list is copied with a NONE terminator because the library function walks it until that
  // value. A NONE result falls back to the first listed format without a warning.
  const AVPixelFormat best = av::avcodec_find_best_pix_fmt_of_list(list.data(), wanted, 0, nullptr);
  if (best == AV_PIX_FMT_NONE) return formats[0];
  Logger().LogFmt(sender, llWarning,
                  "Incompatible pixel format '%s' for codec '%s', auto-selecting format '%s'",
                  av::av_get_pix_fmt_name(wanted), codec->name, av::av_get_pix_fmt_name(best));
  return best;
}

// A local file is written under a hidden name and takes its final name when
// the run ends, so that no half-written file ever carries it. Devices, pipes
// and other protocols are written in place, as are numbered image sequences,
// whose muxer makes the names itself.
TOutputFormatPtr NewOutputContext(const AVOutputFormat* format, const std::string& url) {
  // The context is wrapped in its owning pointer before the URL is copied, so a failed av_strdup
  // still frees it when the exception leaves.
  AVFormatContext* raw = nullptr;
  if (av::avformat_alloc_output_context2(&raw, format, nullptr, nullptr) < 0 || !raw)
    throw FFmpegException("avformat_alloc_context failed");
  TOutputFormatPtr owned(raw);
  raw->url = av::av_strdup(url.c_str());
  if (!raw->url) throw FFmpegException("avformat_alloc_context failed");
  return owned;
}

// Numbered image sequences return false first, because their muxer writes many files under names
// it makes.
bool WritesThroughPartFile(const std::string& url, const AVOutputFormat* format) {
  if (format->flags & AVFMT_NEEDNUMBER) return false;
  const size_t colon = url.find(':');
  const bool local = url.rfind("file:", 0) == 0 || colon == std::string::npos || url.find('/') < colon;
  if (!local) return false;
  struct stat info {};
  const std::string path = URLToFileName(url);
  // A path that does not exist yet, or an existing regular file, goes through a part file. An
  // existing device, pipe or folder is written in place.
  return ::stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode);
}

}  // namespace

int TCustomFFmpeg::OutputFileCount() const { return int(outputs_.size()); }

// Flattens in file order, then stream order. Shared join entries have no streams of their own, so
// each stream appears once.
std::vector<TOutputStream*> TCustomFFmpeg::AllOutputStreams() const {
  std::vector<TOutputStream*> all;
  for (const auto& file : outputs_)
    for (const auto& ost : file->streams) all.push_back(ost.get());
  return all;
}

// encode.needed is set by PrepareOutputStreams, so this list stays empty until that has run.
std::vector<TOutputStream*> TCustomFFmpeg::EncodingStreams() const {
  std::vector<TOutputStream*> encoding;
  for (TOutputStream* ost : AllOutputStreams())
    if (ost->encode.needed) encoding.push_back(ost);
  return encoding;
}

// Every binding of every stream, including the inactive ones that SetupJoin adds for later join
// segments.
std::vector<TStreamBinding*> TCustomFFmpeg::CollectBindings() const {
  std::vector<TStreamBinding*> all;
  for (TOutputStream* ost : AllOutputStreams())
    for (const auto& binding : ost->bindings) all.push_back(binding.get());
  // In the order of the output entries, as the stream maps count them.
  std::stable_sort(all.begin(), all.end(), [](const TStreamBinding* a, const TStreamBinding* b) {
    // The stable sort keeps stream order within an entry. For two joined inputs with video and
    // audio, [v0(0), v1(1), a0(0), a1(1)] becomes [v0, a0, v1, a1].
    return a->fileIndex < b->fileIndex;
  });
  return all;
}

void TCustomFFmpeg::OpenOutputFile(const std::string& fileName, bool join) {
  // Once a join has been set up, every later output is refused, since the joined inputs are spread
  // over extra shared entries.
  if (joinMode_) FailOutput("Cannot join more than one output file.");
  // capacity_ bounds the number of entries in outputs_, and the shared entries of a join count
  // toward it too.
  if (int(outputs_.size()) >= capacity_) FailOutput(TextFormat("max output files %d reached", capacity_));
  const std::string url = FileNameToURL(fileName);
  const AVOutputFormat* format = OutputFormatFor(fileName, url);
  // Until the end, the context is owned by the local pointer while file->context only borrows it.
  // Any failure in between therefore frees the context along with the unfinished file record.
  TOutputFormatPtr owned = NewOutputContext(format, url);
  auto file = std::make_unique<TOutputFile>();
  file->context = owned.get();
  file->fileName = fileName;
  // A join with one input is just a plain output.
  const bool joining = join && inputs_.size() > 1;
  // A plan, when set by ApplyOutputOptionText, replaces the default one-stream-per-kind layout.
  if (nextOutputPlan_.empty())
    AddOutputStreams(*file, format, joining);
  else
    AddPlannedStreams(*file, format);
  SetFileMetadata(*file->context);
  // The tags are kept as a copy on the file as well as being written into the container's metadata
  // by SetFileMetadata.
  file->ownTags = settings_.pendingMetadata;
  file->chapters = nextOutputChapters_;
  file->keepFileTags = nextOutputKeepsTags_;
  if (file->keepFileTags) KeepFileTags(*file);
  // This can fail on a bad name or an unusable folder, which is why it comes before the settings
  // are consumed and the file is registered.
  OpenOutputTarget(*file, url, format);
  ApplyMuxerSettings(*file->context);
  // This runs after ApplyMuxerSettings, which still reads the per-output fields it clears.
  ResetScope(settings_, TOptionScope::kNextOutput);

  file->owned = std::move(owned);
  outputs_.push_back(std::move(file));
  // SetupJoin reads outputs_.back(), so it must run after the push.
  if (joining) {
    joinMode_ = true;
    SetupJoin();
  }
}

// The output consumes its settings whether it is set up or fails.
void TCustomFFmpeg::FailOutput(const std::string& message) {
  // The text is kept for the caller and the output's settings are cleared. The function always
  // throws, so callers rely on it never returning.
  lastErrorText_ = message;
  ResetScope(settings_, TOptionScope::kNextOutput);
  throw FFmpegException(message);
}

// The format named by "f", else the one the file name suggests.
const AVOutputFormat* TCustomFFmpeg::OutputFormatFor(const std::string& fileName, const std::string& url) {
  // The name set by the "f" option, which takes precedence over the file extension.
  const std::string name = settings_.formatName;
  if (name.empty()) {
    const AVOutputFormat* guessed = av::av_guess_format(nullptr, url.c_str(), nullptr);
    if (!guessed)
      FailOutput(TextFormat("Unable to find a suitable output format for '%s'", fileName.c_str()));
    return guessed;
  }
  // A named format is looked up by short name only, ignoring the URL.
  const AVOutputFormat* named = av::av_guess_format(name.c_str(), nullptr, nullptr);
  // The feed format of old servers is gone from the libraries.
  if (!named || name == "ffm")
    FailOutput(TextFormat("Requested output format '%s' is not a suitable output format", name.c_str()));
  return named;
}

// A video, an audio and a subtitle stream where the format or the settings
// ask for one and the inputs have it, then the cover that goes along.
void TCustomFFmpeg::AddOutputStreams(TOutputFile& file, const AVOutputFormat* format, bool joining) {
  const TTranscoderSettings& s = settings_;
  // A kind is used unless it is disabled and when the container has a default codec for it, stream
  // copy is asked for, or a codec is named. A container without a default subtitle codec thus gets
  // subtitles only through copy or a named codec.
  bool useVideo = !s.videoDisable &&
                  (format->video_codec != AV_CODEC_ID_NONE || s.videoStreamCopy || !s.videoCodecName.empty());
  bool useAudio = !s.audioDisable &&
                  (format->audio_codec != AV_CODEC_ID_NONE || s.audioStreamCopy || !s.audioCodecName.empty());
  bool useSubtitle = !s.subtitleDisable && (format->subtitle_codec != AV_CODEC_ID_NONE ||
                                            s.subtitleStreamCopy || !s.subtitleCodecName.empty());
  // Without inputs the flags stay as the format asks. Otherwise, kinds no input has are dropped,
  // or the output is refused.
  if (!inputs_.empty()) CheckInputKinds(joining, useVideo, useAudio, useSubtitle);

  // The setups run in the order video, audio, subtitle, so the streams they create get indices in
  // that order.
  const struct {
    bool use;
    const char* what;
    void (TCustomFFmpeg::*setup)(TOutputFile&);
  } kinds[] = {{useVideo, "new_video_stream", &TCustomFFmpeg::SetupVideoStream},
               {useAudio, "new_audio_stream", &TCustomFFmpeg::SetupAudioStream},
               {useSubtitle, "new_subtitle_stream", &TCustomFFmpeg::SetupSubtitleStream}};
  for (const auto& kind : kinds) {
    if (!kind.use) continue;
    try {
      (this->*kind.setup)(file);
    } catch (const std::exception& e) {
      // The kind's label prefixes the message, for example "new_audio_stream fail: <reason>", and
      // FailOutput also clears the output's settings.
      FailOutput(TextFormat("%s fail: %s", kind.what, e.what()));
    }
  }
  // The cover goes along with what is converted, where the container has a place for it.
  if (!joining && !file.streams.empty() && CarriedCover(inputs_, format)) {
    TOutputStream& cover = CreateStream(file, AVMEDIA_TYPE_VIDEO);
    cover.cover = true;
    cover.copy = true;
    // A copied cover still gets a codec context without a codec, as every output stream has one
    // for PrepareCopy to read.
    cover.encode.context = MakeCodecContext(nullptr);
    if (!cover.encode.context) FailOutput("new_video_stream fail: Could not alloc output stream");
  }
}

void TCustomFFmpeg::SetFileMetadata(AVFormatContext& context) const {
  const TTranscoderSettings& s = settings_;
  // A nonzero timestamp is read as seconds since the epoch and written as UTC with a zero
  // fraction; zero means no creation time.
  if (s.recordingTimestamp) {
    const time_t seconds = time_t(s.recordingTimestamp);
    struct tm utc {};
    gmtime_r(&seconds, &utc);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000000Z", &utc);
    av::av_dict_set(&context.metadata, "creation_time", text, 0);
  }
  // These come after creation_time and av_dict_set with flag 0 overwrites, so a pending
  // "creation_time" tag replaces the one above.
  for (const auto& [key, value] : s.pendingMetadata)
    av::av_dict_set(&context.metadata, key.c_str(), value.c_str(), 0);
}

// Where the muxer writes: a hidden file made now and opened when the run
// starts, or the target itself (devices, pipes, protocols).
void TCustomFFmpeg::OpenOutputTarget(TOutputFile& file, const std::string& url,
                                     const AVOutputFormat* format) {
  // A format that needs a number refuses a name without a frame-number pattern, reporting EDOM.
  if ((format->flags & AVFMT_NEEDNUMBER) && !av::av_filename_number_test(url.c_str()))
    FailOutput(ErrorText(file.fileName, AVERROR(EDOM)));
  // Formats that manage their own I/O, such as devices, get no byte stream here.
  if (format->flags & AVFMT_NOFILE) return;
  // The caller's existing file skips the part-file route and is opened directly below.
  if (nextOutputCallers_) {
    file.callersFile = true;
  } else if (WritesThroughPartFile(url, format)) {
    // A folder that cannot take the file is refused now, not when the task's turn comes.
    int errorNumber = 0;
    // The hidden file is only created now to test the folder. openAtStart defers the real open to
    // the start of the run, so no pb is set here.
    if (!app::TPartFile::Create(URLToFileName(url), errorNumber))
      FailOutput(ErrorText(file.fileName, AVERROR(errorNumber)));
    file.openAtStart = true;
    return;
  }
  const int opened = OpenOutputURL(&file.context->pb, url, AVIO_FLAG_WRITE);
  if (opened < 0) FailOutput(ErrorText(file.fileName, opened));
}

void TCustomFFmpeg::ApplyMuxerSettings(AVFormatContext& context) {
  const TTranscoderSettings& s = settings_;
  // Seconds become microseconds, for example 0.7 gives 700000.
  context.max_delay = int(s.muxMaxDelay * AV_TIME_BASE);
  av::av_opt_set_int(&context, "preload", int64_t(s.muxPreload * AV_TIME_BASE), AV_OPT_SEARCH_CHILDREN);
  // A negative value leaves the muxer's own loop default alone.
  if (s.loopOutput >= 0) av::av_opt_set_int(&context, "loop", s.loopOutput, AV_OPT_SEARCH_CHILDREN);
  context.flags |= AVFMT_FLAG_NONBLOCK;
  optionStore_.FormatTemplate();
  // The stored library options are applied after the fields above are set, with the encoding mask.
  optionStore_.ApplyStoredOptions(&context, kOptionMaskEncoding);
}

// Each kind the output would have is kept when an input has it. A file with
// none of what the output is made of is refused saying what it lacks; so is
// a join with a file that lacks a kind the others bring, which would be cut
// from the output or leave its segment without a source.
void TCustomFFmpeg::CheckInputKinds(bool joining, bool& useVideo, bool& useAudio, bool& useSubtitle) {
  std::vector<TStreamKinds> kinds;
  try {
    // KindsOf throws on a malformed stream type, and the handler turns that into a refused output
    // naming the check.
    for (const auto& input : inputs_) kinds.push_back(KindsOf(input->context.get()));
  } catch (const std::exception& e) {
    FailOutput(TextFormat("check_audio_video_sub_inputs fail: %s", e.what()));
  }
  const struct {
    const char* name;
    bool* use;
    bool TStreamKinds::*has;
  } rows[] = {{"video", &useVideo, &TStreamKinds::video},
              {"audio", &useAudio, &TStreamKinds::audio},
              {"subtitles", &useSubtitle, &TStreamKinds::subtitle}};
  // Only video and audio are named in the message, because dropping subtitles alone never refuses
  // the output.
  std::string lacking;  // of the picture and sound the output wanted
  // The picture check below needs what was asked before the loop turns the video flag off.
  const bool wantedVideo = useVideo;
  for (const auto& row : rows) {
    // A kind is kept when any input has it. For example, an output wanting video and audio from an
    // input with only subtitles drops both and records "video or audio".
    if (!*row.use ||
        std::any_of(kinds.begin(), kinds.end(), [&row](const TStreamKinds& k) { return k.*row.has; }))
      continue;
    *row.use = false;
    if (row.has != &TStreamKinds::subtitle)
      lacking += (lacking.empty() ? "" : " or ") + std::string(row.name);
  }
  // The output is refused only when nothing is left and a wanted picture or sound was lacking. An
  // output that wanted only absent subtitles is not refused here, although it ends with no
  // streams.
  if (!useVideo && !useAudio && !useSubtitle && !lacking.empty())
    FailOutput(inputs_.size() == 1 ? InputName(*inputs_[0]) + ": the file has no " + lacking + " to convert"
                                   : "The input files have no " + lacking + " to convert");
  // A cover counts as a picture here, so an audio file with art passes pictureRequired even though
  // its video flag was dropped.
  const bool hasPicture =
      std::any_of(kinds.begin(), kinds.end(), [](const TStreamKinds& k) { return k.video || k.cover; });
  if (wantedVideo && settings_.pictureRequired && !hasPicture)
    FailOutput(inputs_.size() == 1 ? InputName(*inputs_[0]) + ": the file has no picture to convert"
                                   : "The input files have no picture to convert");
  if (!joining) return;
  // In a join, each input must have every kind still in use, otherwise its segment would lack a
  // source for that stream.
  for (size_t i = 0; i < inputs_.size(); ++i)
    for (const auto& row : rows)
      if (*row.use && !(kinds[i].*row.has))
        FailOutput("Cannot join: " + InputName(*inputs_[i]) + " has no " + row.name);
}

TOutputStream& TCustomFFmpeg::CreateStream(TOutputFile& file, AVMediaType type) {
  AVStream* st = av::avformat_new_stream(file.context, nullptr);
  if (!st) throw FFmpegException("Could not alloc stream");
  auto ost = std::make_unique<TOutputStream>();
  // The default index is that of the file being set up and not yet in outputs_. The loop replaces
  // it when the file is already registered, as when NewVideoStream and the others add to the last
  // output.
  ost->fileIndex = int(outputs_.size());
  for (int o = 0; o < int(outputs_.size()); ++o)
    if (outputs_[o].get() == &file) ost->fileIndex = o;
  ost->index = st->index;
  ost->st = st;
  ost->type = type;
  ost->mux.packet = MakePacket();
  if (!ost->mux.packet) throw FFmpegException("Could not alloc output stream");
  // The stream's first binding belongs to its own entry; SetupJoin adds the later segments' ones.
  ost->bindings.push_back(std::make_unique<TStreamBinding>(*ost, ost->fileIndex));
  // Ids are looked up by stream index, and an entry of 0 leaves the muxer's id in place.
  if (ost->index < int(settings_.streamIds.size()) && settings_.streamIds[ost->index])
    st->id = settings_.streamIds[ost->index];
  file.streams.push_back(std::move(ost));
  return *file.streams.back();
}

// The named encoder, or the container's default one; when the libraries
// lack that, the first of a short list that the muxer accepts.
const AVCodec* TCustomFFmpeg::ChooseEncoder(const TOutputFile& file, TOutputStream& ost, AVMediaType type,
                                            const std::string& name, int strictness) {
  if (!name.empty()) {
    std::string error;
    // The name must resolve to an encoder of the type, and the error text from FindCodec becomes
    // the exception. forced marks a codec the user asked for.
    const AVCodec* codec = FindCodec(name, type, true, strictness, error);
    if (!codec) throw FFmpegException(error);
    ost.encode.forced = true;
    return codec;
  }
  const AVOutputFormat* format = file.context->oformat;
  // The container's default codec for the type is guessed from the format and the URL.
  const AVCodecID id = av::av_guess_codec(format, nullptr, file.context->url, nullptr, type);
  if (const AVCodec* codec = av::avcodec_find_encoder(id)) return codec;
  const std::span<const AVCodecID> fallbacks =
      type == AVMEDIA_TYPE_VIDEO ? std::span<const AVCodecID>(kFallbackVideoCodecs) : kFallbackAudioCodecs;
  for (AVCodecID fallback : fallbacks) {
    const AVCodec* candidate = av::avcodec_find_encoder(fallback);
    // The muxer must answer exactly 1, since avformat_query_codec also returns 0 for refused
    // codecs and a negative value for unknown ones.
    if (candidate && av::avformat_query_codec(format, fallback, FF_COMPLIANCE_NORMAL) == 1) {
      Logger().LogFmt(this, llWarning, "No encoder for the default %s codec %s of %s, using %s",
                      type == AVMEDIA_TYPE_VIDEO ? "video" : "audio", av::avcodec_get_name(id), format->name,
                      candidate->name);
      return candidate;
    }
  }
  // Neither the default nor any fallback is available.
  return nullptr;
}

int TCustomFFmpeg::TemplateStrictness(AVMediaType type) {
  const AVCodecContext* codecTemplate = optionStore_.CodecTemplate(type);
  // Without a template the strictness is 0, normal compliance.
  return codecTemplate ? codecTemplate->strict_std_compliance : 0;
}

TOutputStream& TCustomFFmpeg::OpenStreamRecord(
    TOutputFile& file, AVMediaType type, bool copy,
    const std::function<const AVCodec*(TOutputStream&)>& chooseEncoder,
    const std::vector<const AVBitStreamFilter*>& bitstreamFilters, uint32_t codecTag) {
  TOutputStream& ost = CreateStream(file, type);
  // A copied stream gets no encoder, but still a codec context, which carries its tag and aspect
  // to PrepareCopy.
  const AVCodec* codec = copy ? nullptr : chooseEncoder(ost);
  ost.encode.codec = codec;
  ost.encode.context = MakeCodecContext(codec);
  if (!ost.encode.context) throw FFmpegException("Could not alloc output stream");
  AVCodecContext* enc = ost.encode.context.get();
  enc->codec_type = type;
  if (codec) enc->codec_id = codec->id;
  for (const AVBitStreamFilter* filter : bitstreamFilters)
    ost.mux.bitstreamFilterNames.push_back(filter->name);
  // A zero tag leaves the field alone, and PrepareCopy reads a nonzero one as the wanted tag of a
  // copied stream.
  if (codecTag) enc->codec_tag = codecTag;
  return ost;
}

void TCustomFFmpeg::SetupVideoStream(TOutputFile& file) {
  TTranscoderSettings& s = settings_;
  const auto chooseEncoder = [&](TOutputStream& ost) {
    return ChooseEncoder(file, ost, AVMEDIA_TYPE_VIDEO, s.videoCodecName,
                         TemplateStrictness(AVMEDIA_TYPE_VIDEO));
  };
  TOutputStream& ost = OpenStreamRecord(file, AVMEDIA_TYPE_VIDEO, s.videoStreamCopy, chooseEncoder,
                                        s.videoBitstreamFilters, s.videoCodecTag);
  const AVOutputFormat* format = file.context->oformat;
  const AVCodec* codec = ost.encode.codec;
  AVCodecContext* enc = ost.encode.context.get();
  // A videoGlobalHeader with the "always" bit forces global headers. A value of 0 follows the
  // container's flag, and any other value leaves global headers off.
  if ((s.videoGlobalHeader & kVideoGlobalHeaderAlways) ||
      (s.videoGlobalHeader == 0 && (format->flags & AVFMT_GLOBALHEADER)))
    enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (s.videoGlobalHeader & kVideoLocalHeader) enc->flags2 |= AV_CODEC_FLAG2_LOCAL_HEADER;

  const int w = s.frameWidth, h = s.frameHeight;
  // The setting is a display aspect and is turned into a sample aspect. For example, 16/9 at
  // 720x576 gives 16*576/(9*720), which is 64/45. With no size known, a 4:3 frame is assumed, so
  // 16/9 gives 4/3.
  const AVRational aspect = av::av_d2q(
      w > 0 && h > 0 ? double(s.frameAspectRatio) * h / w : double(s.frameAspectRatio) * 3 / 4, 255);
  // The pixel shape stays the source's, so the picture keeps its aspect.
  const TPictureSize size = FitToHeight({w, h}, s.frameMaxHeight);
  if (s.videoStreamCopy) {
    ost.copy = true;
    enc->sample_aspect_ratio = aspect;
    ost.st->sample_aspect_ratio = aspect;
  } else {
    // An unset rate defaults to 25 frames per second.
    AVRational rate = (s.frameRate.num && s.frameRate.den) ? s.frameRate : AVRational{25, 1};
    // Stored options are applied before the rate and format checks, so a stored strictness already
    // counts for the pixel format choice of MJPEG.
    optionStore_.ApplyStoredOptions(enc, kOptionMaskVideoEncoding);
    // An encoder with a fixed rate list gets the nearest listed rate unless forceFps keeps the
    // asked one.
    if (const auto rates = avcompat::SupportedFrameRates(codec); !rates.empty() && !s.forceFps)
      rate = NearestRate(rates, rate);
    // The time base is the inverse of the rate, for example 1001/30000 for 30000/1001.
    enc->time_base = AVRational{rate.den, rate.num};
    enc->framerate = rate;
    enc->width = size.Width;
    enc->height = size.Height;
    enc->sample_aspect_ratio = aspect;
    ost.st->sample_aspect_ratio = aspect;
    enc->pix_fmt = AVPixelFormat(s.framePixelFormat);
    if (codec) enc->pix_fmt = ChoosePixelFormat(this, codec, enc->pix_fmt, enc->strict_std_compliance);
    if (s.intraOnly) enc->gop_size = 0;
    if (s.videoQScale != 0 || s.sameQuality) {
      enc->flags |= AV_CODEC_FLAG_QSCALE;
      // The quality is scaled by FF_QP2LAMBDA (118), so a qscale of 2 gives 236. sameQuality with
      // qscale 0 sets the flag with quality 0.
      enc->global_quality = int(FF_QP2LAMBDA * s.videoQScale);
    }
    const auto setMatrix = [](uint16_t*& target, const std::vector<uint16_t>& values) {
      // Only a full 8x8 table is used; any other size leaves the encoder's default matrix.
      if (values.size() != 64) return;
      // The table is allocated with av_malloc because the codec context takes it over and frees it
      // with the context.
      target = static_cast<uint16_t*>(av::av_malloc(64 * sizeof(uint16_t)));
      if (!target) throw FFmpegException("Could not alloc buffer.");
      std::copy(values.begin(), values.end(), target);
    };
    setMatrix(enc->intra_matrix, s.intraMatrix);
    setMatrix(enc->inter_matrix, s.interMatrix);
    if (!s.rcOverride.empty()) {
      std::vector<RcOverride> overrides;
      size_t pos = 0;
      // Entries are "start,end,q" separated by '/'. For example, "0,100,-50/200,300,4" gives
      // frames 0 to 100 a quality factor of 0.5 and frames 200 to 300 a fixed qscale of 4. A
      // trailing '/' leaves an empty last entry, which fails to parse.
      while (pos <= s.rcOverride.size()) {
        const size_t end = std::min(s.rcOverride.find('/', pos), s.rcOverride.size());
        const std::string entry = s.rcOverride.substr(pos, end - pos);
        int start = 0, stop = 0, q = 0;
        if (std::sscanf(entry.c_str(), "%d,%d,%d", &start, &stop, &q) != 3)
          throw FFmpegException("error parsing rc_override");
        RcOverride item{};
        item.start_frame = start;
        item.end_frame = stop;
        if (q > 0) {
          item.qscale = q;
          item.quality_factor = 1.0f;
        } else {
          item.qscale = 0;
          item.quality_factor = -q / 100.0f;
        }
        overrides.push_back(item);
        pos = end + 1;
      }
      enc->rc_override = static_cast<RcOverride*>(av::av_malloc(overrides.size() * sizeof(RcOverride)));
      if (!enc->rc_override) throw FFmpegException("Could not alloc buffer.");
      std::copy(overrides.begin(), overrides.end(), enc->rc_override);
      enc->rc_override_count = int(overrides.size());
    }
    // An unset occupancy becomes three quarters of the buffer, for example 1376256 for a buffer of
    // 1835008.
    if (enc->rc_initial_buffer_occupancy == 0) enc->rc_initial_buffer_occupancy = enc->rc_buffer_size * 3 / 4;
    if (s.meThreshold) Logger().Log(this, llWarning, "me_threshold has no effect with the current libraries");
    // The setting counts bits, and the field holds the excess over 8, so 10 becomes 2.
    enc->intra_dc_precision = s.intraDcPrecision - 8;
    if (s.doPsnr) enc->flags |= AV_CODEC_FLAG_PSNR;
    if (s.passNumber == 1) enc->flags |= AV_CODEC_FLAG_PASS1;
    if (s.passNumber == 2) enc->flags |= AV_CODEC_FLAG_PASS2;
    if (!s.forceKeyFrames.empty()) {
      size_t pos = 0;
      // The list holds comma-separated durations, converted into the encoder's time base that was
      // set above. For example, "1,2" at 1/25 gives frames 25 and 50.
      while (pos <= s.forceKeyFrames.size()) {
        const size_t end = std::min(s.forceKeyFrames.find(',', pos), s.forceKeyFrames.size());
        const int64_t t = ParseTime("force_key_frames", s.forceKeyFrames.substr(pos, end - pos), true);
        ost.encode.forcedKeyFrames.push_back(av::av_rescale_q(t, AV_TIME_BASE_Q, enc->time_base));
        pos = end + 1;
      }
    }
  }
  // This applies to copied streams too.
  enc->thread_count = s.codecThreadCount;
  if (!s.videoLanguage.empty()) av::av_dict_set(&ost.st->metadata, "language", s.videoLanguage.c_str(), 0);
  // The stream consumes its per-stream settings, so the next new stream starts from the defaults.
  ResetScope(s, TOptionScope::kNextVideoStream);
}

void TCustomFFmpeg::SetupAudioStream(TOutputFile& file) {
  TTranscoderSettings& s = settings_;
  const auto chooseEncoder = [&](TOutputStream& ost) {
    std::string name = s.audioCodecName;
    // Only this exact name is replaced, by libfdk_aac when the libraries have it and otherwise by
    // the native aac encoder.
    if (name == "libfaac") {
      // Gone from current library builds.
      name = av::avcodec_find_encoder_by_name("libfdk_aac") ? "libfdk_aac" : "aac";
      Logger().LogFmt(this, llWarning, "Encoder libfaac is not available, using %s", name.c_str());
    }
    return ChooseEncoder(file, ost, AVMEDIA_TYPE_AUDIO, name, TemplateStrictness(AVMEDIA_TYPE_AUDIO));
  };
  TOutputStream& ost = OpenStreamRecord(file, AVMEDIA_TYPE_AUDIO, s.audioStreamCopy, chooseEncoder,
                                        s.audioBitstreamFilters, s.audioCodecTag);
  const AVOutputFormat* format = file.context->oformat;
  const AVCodec* codec = ost.encode.codec;
  AVCodecContext* enc = ost.encode.context.get();
  // Unlike video, audio has no override and follows the container alone.
  if (format->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

  if (s.audioStreamCopy) {
    ost.copy = true;
    // A copied stream records the asked channel count and rate, each channel count getting its
    // default layout.
    av::av_channel_layout_default(&enc->ch_layout, s.audioChannels);
    enc->sample_rate = s.audioSampleRate;
  } else {
    optionStore_.ApplyStoredOptions(enc, kOptionMaskAudioEncoding);
    // -99999 means that no audio qscale was given.
    if (s.audioQScale > -99999) {
      enc->flags |= AV_CODEC_FLAG_QSCALE;
      enc->global_quality = int(FF_QP2LAMBDA * s.audioQScale);
    }
    av::av_channel_layout_uninit(&enc->ch_layout);
    // The mask is used only when its bit count matches the channel count. Stereo's two-bit mask
    // with 6 channels falls back to the default 6-channel layout.
    if (s.audioChannelLayout && __builtin_popcountll(s.audioChannelLayout) == s.audioChannels)
      av::av_channel_layout_from_mask(&enc->ch_layout, s.audioChannelLayout);
    else
      av::av_channel_layout_default(&enc->ch_layout, s.audioChannels);
    enc->sample_fmt = AVSampleFormat(s.audioSampleFormat);
    enc->sample_rate = s.audioSampleRate;
    // An unlisted sample format is replaced by the encoder's first one, with no warning.
    if (const auto formats = avcompat::SupportedSampleFormats(codec);
        !formats.empty() && std::ranges::find(formats, enc->sample_fmt) == formats.end())
      enc->sample_fmt = formats[0];
    if (const auto rates = avcompat::SupportedSampleRates(codec); !rates.empty()) {
      int best = rates[0];
      for (const int rate : rates)
        if (std::abs(rate - enc->sample_rate) < std::abs(best - enc->sample_rate)) best = rate;
      if (best != enc->sample_rate)
        Logger().LogFmt(this, llWarning, "Requested sampling rate unsupported using closest supported (%d)",
                        best);
      enc->sample_rate = best;
    }
    // An encoder that cannot take the layout would fail to open: take its
    // nearest layout (the same channel count if listed, else the largest not
    // above it, else its first).
    if (const auto layouts = avcompat::SupportedChannelLayouts(codec); !layouts.empty()) {
      const AVChannelLayout* chosen = nullptr;
      // An exact match needs no warning; any later equal entry replaces the earlier one.
      for (const AVChannelLayout& layout : layouts)
        if (SameLayout(layout, enc->ch_layout)) chosen = &layout;
      if (!chosen) {
        for (const AVChannelLayout& layout : layouts)
          if (layout.nb_channels == enc->ch_layout.nb_channels) {
            chosen = &layout;
            break;
          }
      }
      if (!chosen) {
        // For example, an encoder listing mono and stereo asked for 5.1 takes stereo, and asked
        // for nothing it takes its first listed layout.
        for (const AVChannelLayout& layout : layouts)
          if (layout.nb_channels <= enc->ch_layout.nb_channels &&
              (!chosen || layout.nb_channels > chosen->nb_channels))
            chosen = &layout;
        if (!chosen) chosen = &layouts[0];
        Logger().LogFmt(this, llWarning, "Encoder %s does not take %d channels, using %d", codec->name,
                        enc->ch_layout.nb_channels, chosen->nb_channels);
      }
      av::av_channel_layout_uninit(&enc->ch_layout);
      av::av_channel_layout_copy(&enc->ch_layout, chosen);
    }
    // Audio counts time in samples, so the time base is one over the chosen rate.
    enc->time_base = AVRational{1, enc->sample_rate};
  }
  enc->thread_count = s.codecThreadCount;
  if (!s.audioLanguage.empty()) av::av_dict_set(&ost.st->metadata, "language", s.audioLanguage.c_str(), 0);
  ResetScope(s, TOptionScope::kNextAudioStream);
}

void TCustomFFmpeg::SetupSubtitleStream(TOutputFile& file) {
  TTranscoderSettings& s = settings_;
  const AVOutputFormat* format = file.context->oformat;
  const auto chooseEncoder = [&](TOutputStream& ost) -> const AVCodec* {
    // Without a name the container's own subtitle codec, as the run needs one to encode.
    if (s.subtitleCodecName.empty()) return av::avcodec_find_encoder(format->subtitle_codec);
    std::string error;
    const AVCodec* codec = FindCodec(s.subtitleCodecName, AVMEDIA_TYPE_SUBTITLE, true,
                                     TemplateStrictness(AVMEDIA_TYPE_SUBTITLE), error);
    if (!codec) throw FFmpegException(error);
    ost.encode.forced = true;
    return codec;
  };
  TOutputStream& ost = OpenStreamRecord(file, AVMEDIA_TYPE_SUBTITLE, s.subtitleStreamCopy, chooseEncoder,
                                        s.subtitleBitstreamFilters, s.subtitleCodecTag);
  AVCodecContext* enc = ost.encode.context.get();
  if (format->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (s.subtitleStreamCopy)
    ost.copy = true;
  else
    optionStore_.ApplyStoredOptions(enc, kOptionMaskSubtitleEncoding);
  if (!s.subtitleLanguage.empty())
    av::av_dict_set(&ost.st->metadata, "language", s.subtitleLanguage.c_str(), 0);
  ResetScope(s, TOptionScope::kNextSubtitleStream);
}

// These three hooks add to the last output, so at least one output must already be set up.
void TCustomFFmpeg::NewVideoStream() { SetupVideoStream(*outputs_.back()); }
void TCustomFFmpeg::NewAudioStream() { SetupAudioStream(*outputs_.back()); }
void TCustomFFmpeg::NewSubtitleStream() { SetupSubtitleStream(*outputs_.back()); }

bool TCustomFFmpeg::AddFrameHook(const std::vector<std::string>& words) {
  std::string error;
  if (frameHooks_.Add(words, error)) return true;
  // An empty error means the hook declined without a message, so nothing is logged.
  if (!error.empty()) Logger().Log(this, llError, error);
  return false;
}

void TCustomFFmpeg::SetupJoin() {
  // Only known durations are summed; a total of 0 sets -1, the unknown expected duration.
  int64_t total = 0;
  for (const auto& input : inputs_)
    if (input->context->duration != AV_NOPTS_VALUE) total += input->context->duration;
  settings_.expectedDuration = total ? total : -1;
  TOutputFile& first = *outputs_.back();
  // Each input after the first gets a shared entry that borrows the first file's context and name
  // and has no streams of its own.
  for (size_t i = 1; i < inputs_.size(); ++i) {
    auto entry = std::make_unique<TOutputFile>();
    entry->context = first.context;
    entry->fileName = first.fileName;
    entry->shared = true;
    for (const auto& ost : first.streams) {
      // Each first-file stream gains one inactive binding per later input, with that entry's
      // index. With 3 inputs and 2 streams, each stream gets bindings for entries n+1 and n+2.
      auto& binding =
          ost->bindings.emplace_back(std::make_unique<TStreamBinding>(*ost, int(outputs_.size())));
      binding->active = false;
    }
    outputs_.push_back(std::move(entry));
  }
}

void TCustomFFmpeg::PrepareCopy(TOutputStream& ost, TInputStream& ist) {
  const AVCodecParameters* in = ist.st->codecpar;
  AVCodecParameters* out = ost.st->codecpar;
  // The padding is added in 64 bits so the sum cannot overflow while testing that the padded
  // buffer size fits an int.
  if (in->extradata_size + uint64_t(AV_INPUT_BUFFER_PADDING_SIZE) > INT_MAX)
    throw FFmpegException("icodec.extradata_size is invalid (too large)");
  // A tag set through the codec-tag option wins over the input's.
  const uint32_t wantedTag = ost.encode.context ? ost.encode.context->codec_tag : 0;
  // Hooks and previews see the converted video; a cover passes untouched.
  if (in->codec_type == AVMEDIA_TYPE_VIDEO && !ost.cover) {
    if (Hooks.videoInput || Hooks.videoOutput)
      throw FFmpegException("-vcodec copy and VideoHook are incompatible (frames are not decoded)");
    if (settings_.videoHookInUse)
      throw FFmpegException("-vcodec copy and -vhook are incompatible (frames are not decoded)");
    if (settings_.preview || settings_.previewBitmap)
      throw FFmpegException("-vcodec copy and PostHooks are incompatible (frames are not decoded)");
  } else if (in->codec_type == AVMEDIA_TYPE_AUDIO) {
    // 256 is unity volume; any other value needs decoding.
    if (settings_.audioVolume != 256)
      throw FFmpegException("-acodec copy and -vol are incompatible (frames are not decoded)");
    if (Hooks.audio)
      throw FFmpegException("-acodec copy and AudioHook are incompatible (frames are not decoded)");
  } else if (in->codec_type != AVMEDIA_TYPE_SUBTITLE && !ost.cover) {
    throw FFmpegException("invalid codec_type of output stream");
  }
  if (av::avcodec_parameters_copy(out, in) < 0) throw FFmpegException("av_mallocz fail");
  const AVOutputFormat* format = outputs_[ost.fileIndex]->context->oformat;
  if (wantedTag) {
    out->codec_tag = wantedTag;
  } else {
    unsigned int tagForId = 0;
    // The input tag is kept when the container has no tag table, maps the tag back to the same
    // codec, or has no tag for this codec. Otherwise it is cleared so the muxer picks its own.
    const bool keep = !format->codec_tag ||
                      av::av_codec_get_id(format->codec_tag, in->codec_tag) == in->codec_id ||
                      !av::av_codec_get_tag2(format->codec_tag, in->codec_id, &tagForId);
    out->codec_tag = keep ? in->codec_tag : 0;
  }
  // These block alignments are cleared, presumably so that the muxer does not carry them over.
  if (in->codec_id == AV_CODEC_ID_AC3 || (in->codec_id == AV_CODEC_ID_MP3 && in->block_align == 1))
    out->block_align = 0;
  // The time base is a hint; the muxer may change it when it writes the header.
  ost.st->time_base = ist.st->time_base;
  ost.st->avg_frame_rate = ist.st->avg_frame_rate;
  ost.st->r_frame_rate = ist.st->r_frame_rate;
  if (in->codec_type == AVMEDIA_TYPE_VIDEO) ost.st->sample_aspect_ratio = ist.st->sample_aspect_ratio;
}

void TCustomFFmpeg::PrepareOutputStreams() {
  // The number counts every binding, so each join segment advances it as well.
  int streamNumber = -1;  // over all output streams of the run, for the two-pass log names
  for (const TStreamBinding* binding : AllBindings()) {
    ++streamNumber;
    TOutputStream& ost = binding->stream;
    TInputStream& ist = *inputStreams_[binding->sourceIndex];
    // A later join segment only feeds the stream that its first one prepared.
    const bool firstSegment = binding == &ost.Binding();
    // A planned cover has a source set and is skipped here.
    if (ost.cover && ost.plannedSource >= 0) continue;  // made when the run starts (PlaceCover)
    if (ost.copy) {
      if (firstSegment) PrepareCopy(ost, ist);
      continue;
    }
    // Each segment marks its own input stream for decoding before the check below, so the inputs
    // of later join segments are decoded too.
    ost.encode.needed = true;
    ist.decode.needed = true;
    if (!firstSegment) continue;
    AVCodecContext* enc = ost.encode.context.get();
    if (ost.type == AVMEDIA_TYPE_VIDEO) {
      // ChoosePixelFormat leaves NONE only for an encoder that lists no formats and was given
      // none.
      if (enc->pix_fmt == AV_PIX_FMT_NONE)
        throw FFmpegException("Video pixel format is unknown, stream cannot be encoded");
      const AVCodecParameters* par = ist.st->codecpar;
      // The encoder's input frame size and format are taken from the first segment's source
      // stream.
      ost.video.setupWidth = par->width;
      ost.video.setupHeight = par->height;
      ost.video.setupFormat = par->format;
    }
    // Either pass flag needs the stream's pass log, named by its running number.
    if (enc->flags & (AV_CODEC_FLAG_PASS1 | AV_CODEC_FLAG_PASS2)) PreparePassLog(ost, streamNumber);
  }
  // Bitstream filters of each stream, set up from its final parameters when
  // the encoders are open (OpenEncoders) or now for stream copy.
}

}  // namespace mediaconv::engine
