// Opening inputs and binding output streams to input streams.
#include <algorithm>
#include <cmath>

#include "engine/common/EngineFunctions.h"
#include "engine/common/UnicodeProtocol.h"
#include "engine/log/FFLogger.h"
#include "engine/transcoder/CustomFFmpeg.h"
#include "engine/transcoder/TextFormat.h"

namespace mediaconv::engine {
namespace {

void CopyDictionary(AVDictionary** target, const AVDictionary* source) {
  // Existing keys of the target are kept.
  av::av_dict_copy(target, source, AV_DICT_DONT_OVERWRITE);
}

TFFLogger& Logger() { return TFFLogger::DefaultLogger(); }

// Keeps only the streams of the program; false when the input has no program of that id.
bool SelectProgram(AVFormatContext* context, int programId) {
  bool found = false;
  // Every stream is discarded first, and then those listed by a matching program are re-enabled. A
  // stream shared with another program therefore stays enabled if any matching program lists it.
  for (unsigned i = 0; i < context->nb_streams; ++i) context->streams[i]->discard = AVDISCARD_ALL;
  for (unsigned p = 0; p < context->nb_programs; ++p) {
    AVProgram* program = context->programs[p];
    if (program->id == programId) {
      found = true;
      for (unsigned k = 0; k < program->nb_stream_indexes; ++k)
        context->streams[program->stream_index[k]]->discard = AVDISCARD_DEFAULT;
    } else {
      program->discard = AVDISCARD_ALL;
    }
  }
  return found;
}

}  // namespace

// An empty name returns nullptr with the error cleared, so a null result alone does not mean
// failure. Unknown names, wrong media types and experimental codecs under stricter compliance all
// return nullptr with a message.
const AVCodec* TCustomFFmpeg::FindCodec(const std::string& name, AVMediaType type, bool encoder,
                                        int strictness, std::string& error) const {
  error.clear();
  if (name.empty()) return nullptr;
  const char* kind = encoder ? "encoder" : "decoder";
  const AVCodec* codec = encoder ? av::avcodec_find_encoder_by_name(name.c_str())
                                 : av::avcodec_find_decoder_by_name(name.c_str());
  if (!codec) {
    error = TextFormat("Unknown %s '%s'", kind, name.c_str());
    return nullptr;
  }
  if (codec->type != type) {
    error = TextFormat("Invalid %s type '%s'", kind, name.c_str());
    return nullptr;
  }
  if ((codec->capabilities & AV_CODEC_CAP_EXPERIMENTAL) && strictness > FF_COMPLIANCE_EXPERIMENTAL) {
    error = TextFormat(
        "%s '%s' is experimental and might produce bad results.\r\n"
        "Add '-strict experimental' if you want to use it.",
        kind, name.c_str());
    // The message suggests another codec registered for the same id, but only if the library's
    // lookup finds one that is not experimental.
    const AVCodec* other =
        encoder ? av::avcodec_find_encoder(codec->id) : av::avcodec_find_decoder(codec->id);
    if (other && !(other->capabilities & AV_CODEC_CAP_EXPERIMENTAL))
      error += TextFormat("\r\nOr use the non experimental %s '%s'.", kind, other->name);
    return nullptr;
  }
  return codec;
}

// The input is opened in steps: check capacity, resolve a forced format, allocate a context with
// the stored options, apply forced decoders, open locally or over the network, select a program,
// analyse the streams, seek, and register its streams. Failures go through fail, which records
// lastErrorText_ and resets the next-input settings.
void TCustomFFmpeg::OpenInputFile(const std::string& fileName) {
  TTranscoderSettings& s = settings_;
  // The input consumes its settings whether it opens or fails.
  const auto clearConsumed = [&s] { ResetScope(s, TOptionScope::kNextInput); };
  const auto fail = [&](const std::string& message) {
    lastErrorText_ = message;
    clearConsumed();
    throw FFmpegException(message);
  };
  // capacity_ caps how many inputs may be open, and reaching it fails before anything is
  // allocated.
  if (int(inputs_.size()) >= capacity_) fail(TextFormat("max input files %d reached", capacity_));

  const AVInputFormat* inputFormat = nullptr;
  const bool forcedFormat = !s.formatName.empty();
  if (forcedFormat) {
    inputFormat = av::av_find_input_format(s.formatName.c_str());
    if (!inputFormat) {
      const std::string message = TextFormat("Unknown input format: \"%s\"", s.formatName.c_str());
      clearConsumed();
      throw FFmpegException(message);
    }
  }

  AVFormatContext* raw = av::avformat_alloc_context();
  if (!raw) throw FFmpegException("avformat_alloc_context failed");
  TInputFormatPtr context(raw);
  optionStore_.FormatTemplate();
  optionStore_.ApplyStoredOptions(raw, kOptionMaskDecoding);
  // Raw and capture parameters are passed only when a demuxer was named, because probed formats do
  // not read them.
  TDictionaryPtr demuxerOptions = forcedFormat ? RawDemuxerOptions() : nullptr;

  TForcedDecoders decoders;
  std::string error;
  if (!FindForcedDecoders(decoders, error)) fail(error);
  // Forced decoders set the codec ids on the format context, so the demuxer reports streams with
  // those ids.
  if (decoders.video) raw->video_codec_id = decoders.video->id;
  if (decoders.audio) raw->audio_codec_id = decoders.audio->id;
  if (decoders.subtitle) raw->subtitle_codec_id = decoders.subtitle->id;
  raw->flags |= AVFMT_FLAG_NONBLOCK;

  // The release comes after the last check that should free the context on failure. Earlier throws
  // still free it through context, and after this point a failed open has already freed it.
  context.release();  // avformat_open_input frees the context when it fails
  AVDictionary* options = demuxerOptions.release();
  // A network address is handed over as given: it is no file name.
  const std::string url = nextInputNetwork_ ? fileName : FileNameToURL(fileName);
  int opened = 0;
  if (nextInputNetwork_) {
    // A stop must not wait for a silent server: the library asks between
    // reads. The caller's flag also reaches the open, before any run exists.
    if (nextInputInterrupt_) networkInterrupt_ = nextInputInterrupt_;
    // The lambda captures nothing, so it converts to the plain function pointer the library needs,
    // and opaque carries this. Returning 1 aborts blocking network I/O once a stop is requested or
    // the caller's flag is set. Local files get no callback.
    raw->interrupt_callback.callback = [](void* self) -> int {
      const auto* core = static_cast<TCustomFFmpeg*>(self);
      return core->stopRequested_ || (core->networkInterrupt_ && *core->networkInterrupt_) ? 1 : 0;
    };
    raw->interrupt_callback.opaque = this;
    opened = OpenNetworkInputURL(&raw, url, inputFormat, &options, nextInputTimeout_, nextInputHeaders_);
  } else {
    opened = OpenInputURL(&raw, url, inputFormat, &options);
  }
  demuxerOptions.reset(options);  // what the demuxer did not take
  if (opened < 0) fail(ErrorText(fileName, opened));
  context.reset(raw);

  // A programId of 0 means no program is selected, and all streams are kept.
  if (s.programId) {
    if (!SelectProgram(raw, s.programId)) fail("Specified program id not found");
  }
  // Looping the input is done by the run, seeking back at its end.

  // Not under CodecLock: tasks running at once analyse their inputs in
  // parallel (the library serialises the codec inits that need it).
  const int analysed = av::avformat_find_stream_info(raw, nullptr);
  // At verbose below zero, a failed analysis is not fatal and the input is kept.
  if (analysed < 0 && s.verbose >= 0) {
    const std::string message = TextFormat("%s: could not find codec parameters", fileName.c_str());
    Logger().Log(this, llVerbose, message);
    fail(message);
  }

  // The start position is startTime plus the container's own start. For example, 10,000,000 µs
  // plus 1,400,000 µs seeks to 11,400,000.
  int64_t startPosition = s.startTime;
  if (raw->start_time != AV_NOPTS_VALUE) startPosition += raw->start_time;
  const bool seeked = s.startTime != 0;
  if (seeked) {
    SeekInput(raw, fileName, startPosition);
  }

  auto file = std::make_unique<TInputFile>();
  // One entry per stream, in index order, is added to each of the file's forcedDecoders and
  // decoderSettings, so stream index i maps to entry i.
  for (unsigned i = 0; i < raw->nb_streams; ++i) AddInputStream(*file, raw->streams[i], int(i), decoders);

  // expectedDuration keeps the longest duration seen across all inputs.
  if (raw->duration != AV_NOPTS_VALUE &&
      (settings_.expectedDuration == AV_NOPTS_VALUE || raw->duration > settings_.expectedDuration))
    settings_.expectedDuration = raw->duration;

  // Without copyTimestamps the start position is subtracted. With offset 0 and startPosition
  // 11,400,000, tsOffset is −11,400,000, so the first kept timestamp lands near zero.
  file->tsOffset = s.copyTimestamps ? s.inputTimestampOffset : s.inputTimestampOffset - startPosition;
  file->loop = s.loopInput;
  file->seeked = seeked && !s.copyTimestamps;
  file->tsScale = s.inputTimestampScales;
  if (nextInputNetwork_) file->networkURL = fileName;
  file->context = std::move(context);
  // inputs_.size() before the push is the index the new input receives.
  if (s.verbose >= 0) av::av_dump_format(file->context.get(), int(inputs_.size()), url.c_str(), 0);
  inputs_.push_back(std::move(file));
  clearConsumed();
}

// Parameters that only raw and capture demuxers read.
TDictionaryPtr TCustomFFmpeg::RawDemuxerOptions() const {
  // Only settings that were given produce entries, and with none the returned dictionary is empty.
  // The frame rate needs both numerator and denominator nonzero, and a pixel format of 0 or more
  // is passed by name.
  const TTranscoderSettings& s = settings_;
  AVDictionary* options = nullptr;
  if (s.audioSampleRate > 0) av::av_dict_set_int(&options, "sample_rate", s.audioSampleRate, 0);
  if (s.audioChannels > 0) av::av_dict_set_int(&options, "channels", s.audioChannels, 0);
  if (s.frameRate.den != 0 && s.frameRate.num != 0)
    av::av_dict_set(&options, "framerate", TextFormat("%d/%d", s.frameRate.num, s.frameRate.den).c_str(), 0);
  if (s.frameWidth > 0 && s.frameHeight > 0)
    av::av_dict_set(&options, "video_size", TextFormat("%dx%d", s.frameWidth, s.frameHeight).c_str(), 0);
  if (s.framePixelFormat >= 0)
    av::av_dict_set(&options, "pixel_format", av::av_get_pix_fmt_name(AVPixelFormat(s.framePixelFormat)), 0);
  if (s.videoChannel) av::av_dict_set_int(&options, "channel", s.videoChannel, 0);
  if (!s.tvStandard.empty()) av::av_dict_set(&options, "standard", s.tvStandard.c_str(), 0);
  return TDictionaryPtr(options);
}

// The rows hold references, so assigning row.decoder writes into decoders. Empty names are
// skipped. The first lookup failure stops the loop, leaving error set and later rows untouched.
bool TCustomFFmpeg::FindForcedDecoders(TForcedDecoders& decoders, std::string& error) {
  const TTranscoderSettings& s = settings_;
  const struct {
    const std::string& name;
    AVMediaType type;
    const AVCodec*& decoder;
  } rows[] = {{s.videoCodecName, AVMEDIA_TYPE_VIDEO, decoders.video},
              {s.audioCodecName, AVMEDIA_TYPE_AUDIO, decoders.audio},
              {s.subtitleCodecName, AVMEDIA_TYPE_SUBTITLE, decoders.subtitle}};
  for (const auto& row : rows) {
    if (row.name.empty()) continue;
    row.decoder = FindCodec(row.name, row.type, false, TemplateStrictness(row.type), error);
    if (!row.decoder) return false;
  }
  return true;
}

void TCustomFFmpeg::SeekInput(AVFormatContext* context, const std::string& fileName, int64_t position) {
  // The position is in AV_TIME_BASE units with stream −1, and the backward flag lands at or before
  // it. A failed seek is only logged, and only at verbose above 0.
  if (av::av_seek_frame(context, -1, position, AVSEEK_FLAG_BACKWARD) < 0 && settings_.verbose > 0)
    Logger().LogFmt(this, llVerbose, "%s: could not seek to position %0.3f", fileName.c_str(),
                    double(position) / AV_TIME_BASE);
}

// One stream of an opened input: its forced decoder, the options given for
// its decoder, and whether it is read at all.
void TCustomFFmpeg::AddInputStream(TInputFile& file, AVStream* st, int index,
                                   const TForcedDecoders& decoders) {
  // Attached pictures count as attachments, so they get no decoder settings and pass on no
  // defaults. Each branch still pushes one entry, which is null for data, attachment and unknown
  // streams, keeping the vectors aligned with stream indexes.
  TTranscoderSettings& s = settings_;
  AVCodecParameters* par = st->codecpar;
  const AVCodec* forced = nullptr;
  TCodecContextPtr decoderSettings;
  // The decoder settings are built from the stream's parameters, then the stored options for the
  // given mask, then the configured thread count.
  const auto makeSettings = [&](int mask) {
    decoderSettings = MakeCodecContext(nullptr);
    if (!decoderSettings) throw FFmpegException("av_mallocz fail");
    av::avcodec_parameters_to_context(decoderSettings.get(), par);
    optionStore_.ApplyStoredOptions(decoderSettings.get(), mask);
    decoderSettings->thread_count = s.codecThreadCount;
  };
  switch (IsAttachedPicture(st) ? AVMEDIA_TYPE_ATTACHMENT : par->codec_type) {
    case AVMEDIA_TYPE_VIDEO:
      forced = decoders.video;
      makeSettings(kOptionMaskVideoDecoding);
      // Each video stream overwrites the hand-on defaults, so the last video stream of the most
      // recent input supplies them.
      HandVideoDefaultsToOutput(st, *decoderSettings, index);
      if (s.videoDisable)
        st->discard = AVDISCARD_ALL;
      else if (s.videoDiscard)
        st->discard = AVDiscard(s.videoDiscard);
      break;
    case AVMEDIA_TYPE_AUDIO:
      forced = decoders.audio;
      makeSettings(kOptionMaskAudioDecoding);
      HandAudioDefaultsToOutput(par);
      if (s.audioDisable) st->discard = AVDISCARD_ALL;
      break;
    case AVMEDIA_TYPE_SUBTITLE:
      forced = decoders.subtitle;
      makeSettings(AV_OPT_FLAG_SUBTITLE_PARAM | AV_OPT_FLAG_DECODING_PARAM);
      if (s.subtitleDisable) st->discard = AVDISCARD_ALL;
      break;
    case AVMEDIA_TYPE_DATA:
    case AVMEDIA_TYPE_ATTACHMENT:
    case AVMEDIA_TYPE_UNKNOWN:
      break;
    default:
      throw FFmpegException("invalid codec_type");
  }
  file.forcedDecoders.push_back(forced);
  file.decoderSettings.push_back(std::move(decoderSettings));
}

// An output set up after this input takes its picture size, aspect, pixel
// format and frame rate unless told otherwise.
void TCustomFFmpeg::HandVideoDefaultsToOutput(const AVStream* st, const AVCodecContext& decoderSettings,
                                              int index) {
  // The stream's sample aspect is preferred over the codec's, and the display aspect is SAR ×
  // width / height. For example, SAR 1 at 1920×1080 gives 1.778. With no SAR, the plain
  // width/height is used, and with no size and no SAR the aspect is 4/3.
  TTranscoderSettings& s = settings_;
  const AVCodecParameters* par = st->codecpar;
  s.frameHeight = par->height;
  s.frameWidth = par->width;
  float aspect = 0;
  if (st->sample_aspect_ratio.num)
    aspect = float(av_q2d(st->sample_aspect_ratio));
  else if (par->sample_aspect_ratio.num)
    aspect = float(av_q2d(par->sample_aspect_ratio));
  if (par->width > 0 && par->height > 0) {
    aspect = aspect ? aspect * par->width / par->height : float(par->width) / par->height;
  } else if (aspect == 0) {
    aspect = 4.0f / 3.0f;
  }
  s.frameAspectRatio = aspect;
  // An unknown pixel format, stored as a negative value, is recorded as 0.
  s.framePixelFormat = par->format < 0 ? 0 : par->format;
  const AVRational codecRate = decoderSettings.framerate;
  const AVRational streamRate = st->r_frame_rate;
  // The mismatch is reported only when the codec's rate is known (nonzero numerator).
  if (codecRate.num && (codecRate.num != streamRate.num || codecRate.den != streamRate.den) && s.verbose >= 0)
    Logger().LogFmt(this, llInfo,
                    "Seems stream %d codec frame rate differs from container frame rate: %2.2f (%d/%d) -> "
                    "%2.2f (%d/%d)",
                    index, av_q2d(codecRate), codecRate.num, codecRate.den, av_q2d(streamRate),
                    streamRate.num, streamRate.den);
  const TFrameRate usable =
      UsableFrameRate({streamRate.num, streamRate.den}, {st->avg_frame_rate.num, st->avg_frame_rate.den},
                      {st->time_base.num, st->time_base.den});
  // UsableFrameRate's result is always stored in s.frameRate, and it is logged only when it
  // differs from r_frame_rate.
  if (usable.Num != streamRate.num || usable.Den != streamRate.den)
    Logger().LogFmt(this, llInfo, "Stream %d: frame rate %d/%d is a guess, using the average %d/%d", index,
                    streamRate.num, streamRate.den, usable.Num, usable.Den);
  s.frameRate = AVRational{usable.Num, usable.Den};
}

// Likewise its channels, layout, sample rate and sample format.
void TCustomFFmpeg::HandAudioDefaultsToOutput(const AVCodecParameters* par) {
  TTranscoderSettings& s = settings_;
  // Only native channel order has a mask, and other orders store 0 with the channel count kept
  // separately.
  s.audioChannelLayout = par->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? par->ch_layout.u.mask : 0;
  s.audioChannels = par->ch_layout.nb_channels;
  s.audioSampleRate = par->sample_rate;
  s.audioSampleFormat = par->format;
}

std::vector<AVRational> TCustomFFmpeg::InputVideoFrameRates() const {
  std::vector<AVRational> rates;
  // Every video-typed stream of every input is listed, including discarded streams and attached
  // pictures, in input order.
  for (const auto& file : inputs_) {
    const AVFormatContext* context = file->context.get();
    for (unsigned i = 0; i < context->nb_streams; ++i)
      if (context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
        rates.push_back(context->streams[i]->r_frame_rate);
  }
  return rates;
}

AVFormatContext* TCustomFFmpeg::InputContext(int index) const {
  // An index outside the inputs returns nullptr instead of failing.
  return index >= 0 && index < int(inputs_.size()) ? inputs_[index]->context.get() : nullptr;
}

// Streams of all inputs are flattened into inputStreams_, and firstStream is the global index of
// each file's stream 0. For example, with 3 streams in file 0, file 1 starts at 3, and its stream
// 1 is global 4. EOF flags are reset for the run.
void TCustomFFmpeg::BuildInputTables() {
  inputStreams_.clear();
  int first = 0;
  for (int f = 0; f < int(inputs_.size()); ++f) {
    TInputFile& file = *inputs_[f];
    file.firstStream = first;
    file.streamCount = int(file.context->nb_streams);
    file.eof = false;
    file.noPacket = false;
    for (int i = 0; i < file.streamCount; ++i) {
      auto ist = std::make_unique<TInputStream>();
      ist->fileIndex = f;
      ist->streamIndex = i;
      ist->st = file.context->streams[i];
      if (settings_.rateEmulation) ist->rateEmuStart = av::av_gettime_relative();
      inputStreams_.push_back(std::move(ist));
    }
    first += file.streamCount;
  }
}

// Candidates are untaken, not discarded, of the output's type, and match its cover flag. In join
// mode only streams of the same file index qualify. The first candidate the demuxer ranks best
// wins, and otherwise the first candidate does. With no untaken candidate outside join mode, the
// last usable stream is reused even if taken, and −1 means none.
int TCustomFFmpeg::FindSourceStream(const TOutputStream& ost, int outputFileIndex) {
  const auto usable = [&](const TInputStream& ist) {
    return ist.st->discard != AVDISCARD_ALL && ist.st->codecpar->codec_type == ost.type &&
           IsAttachedPicture(ist.st) == ost.cover;
  };
  // Stream analysis no longer reports how many frames it examined; the
  // demuxer's own choice of the best stream of a type is the nearest measure.
  int best = -1;
  int bestScore = -1;
  for (int i = 0; i < int(inputStreams_.size()); ++i) {
    const TInputStream& ist = *inputStreams_[i];
    // Streams of other programs were discarded when the input was opened.
    if (ist.taken || !usable(ist)) continue;
    if (joinMode_ && ist.fileIndex != outputFileIndex) continue;
    AVFormatContext* context = inputs_[ist.fileIndex]->context.get();
    const int score =
        av::av_find_best_stream(context, ost.type, -1, -1, nullptr, 0) == ist.streamIndex ? 1 : 0;
    if (score > bestScore) {
      best = i;
      bestScore = score;
    }
  }
  if (best < 0 && !joinMode_) {
    for (int i = 0; i < int(inputStreams_.size()); ++i)
      if (usable(*inputStreams_[i])) best = i;
  }
  return best;
}

void TCustomFFmpeg::DumpOutputs() {
  for (int o = 0; o < int(outputs_.size()); ++o) {
    if (outputs_[o]->shared) continue;
    av::av_dump_format(outputs_[o]->context, o, outputs_[o]->context->url, 1);
  }
}

// Every non-shared output must have a stream. Explicit maps must equal the number of bindings
// without a planned source, and their file and stream indexes are checked before any binding. Each
// binding then takes its source from its plan, the next map, or FindSourceStream, and passes
// metadata, disposition and encoder hints from that source.
void TCustomFFmpeg::BindOutputStreams() {
  const std::vector<TStreamBinding*>& bindings = AllBindings();
  const int total = int(bindings.size());
  for (int o = 0; o < int(outputs_.size()); ++o) {
    TOutputFile& file = *outputs_[o];
    if (!file.shared && file.streams.empty()) {
      av::av_dump_format(file.context, o, file.context->url, 1);
      throw FFmpegException(TextFormat("Output file #%d does not contain any stream", o));
    }
  }
  const auto& maps = settings_.streamMaps;
  // Streams made by plan know their source; the maps are for the others.
  const int mapped = int(std::count_if(bindings.begin(), bindings.end(), [](const TStreamBinding* binding) {
    return binding->stream.plannedSource < 0;
  }));
  if (!maps.empty()) {
    if (int(maps.size()) != mapped)
      throw FFmpegException("Number of stream maps must match number of output streams");
    for (const TStreamMap& map : maps) {
      if (map.fileIndex < 0 || map.fileIndex >= int(inputs_.size()) || map.streamIndex < 0 ||
          map.streamIndex >= inputs_[map.fileIndex]->streamCount)
        throw FFmpegException(
            TextFormat("Could not find input stream #%d.%d", map.fileIndex, map.streamIndex));
      if (map.syncFileIndex < 0 || map.syncFileIndex >= int(inputs_.size()) || map.syncStreamIndex < 0 ||
          map.syncStreamIndex >= inputs_[map.syncFileIndex]->streamCount)
        throw FFmpegException(
            TextFormat("Could not find sync stream #%d.%d", map.syncFileIndex, map.syncStreamIndex));
    }
  }
  int nextMap = 0;
  for (int n = 0; n < total; ++n) {
    TStreamBinding& binding = *bindings[n];
    TOutputStream& ost = binding.stream;
    const int o = binding.fileIndex;
    if (ost.plannedSource >= 0) {
      binding.sourceIndex = binding.syncIndex = PlannedSourceOf(binding);
    } else if (!maps.empty()) {
      // Maps are consumed only by unplanned bindings, in binding order, so map k goes to the k-th
      // unplanned binding.
      const TStreamMap& map = maps[nextMap++];
      const int source = inputs_[map.fileIndex]->firstStream + map.streamIndex;
      const TInputStream& ist = *inputStreams_[source];
      if (ist.st->codecpar->codec_type != ost.type) {
        DumpOutputs();
        throw FFmpegException(TextFormat("Codec type mismatch for mapping #%d.%d (%s) -> #%d.%d (%s)",
                                         map.fileIndex, map.streamIndex,
                                         MediaTypeName(ist.st->codecpar->codec_type).c_str(), o, ost.index,
                                         MediaTypeName(ost.type).c_str()));
      }
      binding.sourceIndex = source;
      binding.syncIndex = inputs_[map.syncFileIndex]->firstStream + map.syncStreamIndex;
    } else {
      const int source = FindSourceStream(ost, o);
      if (source < 0) {
        AVFormatContext* context = outputs_[o]->context;
        av::av_dump_format(context, o, context->url, 1);
        throw FFmpegException(TextFormat("Could not find input stream matching output stream #%d.%d (%s)", o,
                                         ost.index, MediaTypeName(ost.type).c_str()));
      }
      binding.sourceIndex = source;
      binding.syncIndex = source;
    }
    TInputStream& ist = *inputStreams_[binding.sourceIndex];
    // Marking the source as taken keeps FindSourceStream from choosing it again as a first choice.
    ist.taken = true;
    const bool planned = ost.plannedSource >= 0;
    // A planned cover is made once at the start, not fed by the demuxer.
    if (!(planned && ost.cover)) ist.outputs.push_back(&binding);
    if (settings_.metadataStreamsAutomatic) {
      if (planned)
        CopyPlannedStreamTags(ost, ist);
      else
        CopyDictionary(&ost.st->metadata, ist.st->metadata);
    }
    // Only the binding that ost.Binding() returns sets the stream's disposition and encoder hints.
    // A planned source loses its attached-picture flag.
    if (&binding == &ost.Binding()) {
      ost.st->disposition =
          planned ? ist.st->disposition & ~AV_DISPOSITION_ATTACHED_PIC : ist.st->disposition;
      if (ost.encode.context) {
        ost.encode.context->bits_per_raw_sample = ist.st->codecpar->bits_per_raw_sample;
        ost.encode.context->chroma_sample_location = ist.st->codecpar->chroma_location;
      }
    }
  }
}

void TCustomFFmpeg::InitInputTimestamps() {
  for (auto& istPtr : inputStreams_) {
    TInputStream& ist = *istPtr;
    const AVRational rate = ist.st->avg_frame_rate;
    // The first pts starts video_delay frames before zero. For example, a delay of 2 at 25 fps
    // gives −80000 µs, and a stream with no average rate starts at 0.
    ist.pts =
        rate.num ? std::llround(-double(ist.st->codecpar->video_delay) * AV_TIME_BASE / av_q2d(rate)) : 0;
    ist.nextPts = AV_NOPTS_VALUE;
    ist.isStart = true;
  }
}

// A map with a negative file index at either end is skipped. 's', 'c' and 'p' select a stream,
// chapter or program by index, and any other type selects the file's global metadata. An invalid
// index reports the mapping and throws, so select never returns a bad pointer. Output keys that
// already exist are kept.
void TCustomFFmpeg::ApplyMetadataMaps() {
  for (const TMetadataMap& map : settings_.metadataMaps) {
    if (map.output.fileIndex < 0 || map.input.fileIndex < 0) continue;
    const auto invalid = [this](const char* what, int index) {
      const std::string message =
          TextFormat("Invalid %s index %d while processing metadata maps", what, index);
      ReportStreamMapping();
      Logger().Log(this, llError, message);
      throw FFmpegException(message);
    };
    if (map.output.fileIndex >= int(outputs_.size())) invalid("output file", map.output.fileIndex);
    if (map.input.fileIndex >= int(inputs_.size())) invalid("input file", map.input.fileIndex);
    const auto select = [&invalid](AVFormatContext* context, const TMetadataMapEnd& end) -> AVDictionary** {
      switch (end.type) {
        case 's':
          if (end.index < 0 || end.index >= int(context->nb_streams)) invalid("stream", end.index);
          return &context->streams[end.index]->metadata;
        case 'c':
          if (end.index < 0 || end.index >= int(context->nb_chapters)) invalid("chapter", end.index);
          return &context->chapters[end.index]->metadata;
        case 'p':
          if (end.index < 0 || end.index >= int(context->nb_programs)) invalid("program", end.index);
          return &context->programs[end.index]->metadata;
        default:
          return &context->metadata;
      }
    };
    AVDictionary** target = select(outputs_[map.output.fileIndex]->context, map.output);
    AVDictionary** source = select(inputs_[map.input.fileIndex]->context.get(), map.input);
    CopyDictionary(target, *source);
  }
}

// Each non-shared output first writes its own chapters, and then explicit maps copy chapters. When
// no maps are given, only the first input that has chapters is copied, and only into non-shared
// outputs that have no chapters yet.
void TCustomFFmpeg::ApplyChapterMaps() {
  for (const auto& file : outputs_)
    if (!file->shared) WriteOwnChapters(*file);
  for (const TChapterMap& map : settings_.chapterMaps) {
    if (map.inputFile < 0 || map.outputFile < 0) continue;
    if (map.inputFile >= int(inputs_.size())) {
      ReportStreamMapping();
      throw FFmpegException(TextFormat("Invalid input file index %d in chapter mapping.", map.inputFile));
    }
    if (map.outputFile >= int(outputs_.size())) {
      ReportStreamMapping();
      throw FFmpegException(TextFormat("Invalid output file index %d in chapter mapping.", map.outputFile));
    }
    CopyChapters(map.inputFile, map.outputFile);
  }
  if (!settings_.chapterMaps.empty()) return;
  for (int i = 0; i < int(inputs_.size()); ++i) {
    if (inputs_[i]->context->nb_chapters == 0) continue;
    for (int o = 0; o < int(outputs_.size()); ++o)
      if (!outputs_[o]->shared && outputs_[o]->chapters.empty()) CopyChapters(i, o);
    return;
  }
  // No chapters anywhere: a join that keeps the files' tags marks where each file begins.
  if (joinMode_ && outputs_.front()->keepFileTags) AddSegmentChapters(*outputs_.front());
}

// In join mode a cover comes from input 0, and every other stream from the input with the
// binding's file index. Otherwise plannedFile is used. The planned stream must exist, have the
// wanted type (video for covers), and match the cover flag. The result is a global stream index.
int TCustomFFmpeg::PlannedSourceOf(const TStreamBinding& binding) const {
  const TOutputStream& ost = binding.stream;
  // A cover is the first file's, made once for the whole join.
  const int fileIndex = joinMode_ ? (ost.cover ? 0 : binding.fileIndex) : ost.plannedFile;
  const TInputFile& file = *inputs_[fileIndex];
  const auto name = [&file] { return file.context->url ? URLToFileName(file.context->url) : std::string(); };
  if (ost.plannedSource >= file.streamCount)
    throw FFmpegException(TextFormat("Cannot join: %s has no stream %d", name().c_str(), ost.plannedSource));
  const int source = file.firstStream + ost.plannedSource;
  const AVStream* st = inputStreams_[source]->st;
  const AVMediaType wanted = ost.cover ? AVMEDIA_TYPE_VIDEO : ost.type;
  if (st->codecpar->codec_type != wanted || IsCoverSource(fileIndex, st) != ost.cover)
    throw FFmpegException(TextFormat("%s: stream %d is not the %s stream of the plan", name().c_str(),
                                     ost.plannedSource, MediaTypeName(wanted).c_str()));
  return source;
}

void TCustomFFmpeg::CopyChapters(int inputIndex, int outputIndex) {
  AVFormatContext* is = inputs_[inputIndex]->context.get();
  AVFormatContext* os = outputs_[outputIndex]->context;
  for (unsigned c = 0; c < is->nb_chapters; ++c) {
    const AVChapter* in = is->chapters[c];
    const int64_t offset =
        av::av_rescale_q(settings_.startTime - inputs_[inputIndex]->tsOffset, AV_TIME_BASE_Q, in->time_base);
    const bool limited = settings_.recordingTime != INT64_MAX;
    const int64_t limit =
        limited ? av::av_rescale_q(settings_.recordingTime, AV_TIME_BASE_Q, in->time_base) : 0;
    if (in->end < offset) continue;
    // The first chapter starting past the recording limit stops the loop, so later chapters are
    // not examined.
    if (limited && in->start > limit + offset) break;
    auto* out = static_cast<AVChapter*>(av::av_mallocz(sizeof(AVChapter)));
    if (!out) throw FFmpegException("av_mallocz fail");
    out->id = in->id;
    out->time_base = in->time_base;
    out->start = std::max<int64_t>(0, in->start - offset);
    out->end = limited ? std::min(limit, in->end - offset) : in->end - offset;
    if (settings_.metadataChaptersAutomatic) av::av_dict_copy(&out->metadata, in->metadata, 0);
    // The array grows by one entry per chapter. On failure the new chapter and its metadata are
    // freed before throwing, and on success the output context owns it.
    auto* grown =
        static_cast<AVChapter**>(av::av_realloc(os->chapters, sizeof(AVChapter*) * (os->nb_chapters + 1)));
    if (!grown) {
      av::av_dict_free(&out->metadata);
      av::av_free(out);
      throw FFmpegException("av_realloc fail");
    }
    os->chapters = grown;
    os->chapters[os->nb_chapters++] = out;
  }
}

void TCustomFFmpeg::ReportStreamMapping() {
  DumpOutputs();
  // The outputs are dumped at every verbosity, but the mapping is listed only at verbose 0 or
  // more.
  if (settings_.verbose < 0) return;
  Logger().Log(this, llVerbose, "Stream mapping:");
  for (const TStreamBinding* binding : AllBindings()) {
    const TOutputStream& ost = binding->stream;
    // Bindings without a source yet are skipped, so this can run during binding. Join mode prints
    // output file 0 for every line.
    if (binding->sourceIndex < 0) continue;
    const TInputStream& ist = *inputStreams_[binding->sourceIndex];
    std::string line =
        TextFormat("  Stream #%d.%d -> #%d.%d (%s)", ist.fileIndex, ist.streamIndex,
                   joinMode_ ? 0 : binding->fileIndex, ost.index, MediaTypeName(ost.type).c_str());
    if (binding->syncIndex != binding->sourceIndex) {
      const TInputStream& sync = *inputStreams_[binding->syncIndex];
      line += TextFormat(" [sync #%d.%d (%s)]", sync.fileIndex, sync.streamIndex,
                         MediaTypeName(sync.st->codecpar->codec_type).c_str());
    }
    Logger().Log(this, llVerbose, line);
  }
}

}  // namespace mediaconv::engine
