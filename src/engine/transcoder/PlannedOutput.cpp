// Outputs made by plan: exactly the planned streams, each bound to its input
// stream; the input's file tags and its cover in the container's own place.
#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <string_view>

#include "engine/common/CodecLock.h"
#include "engine/common/EngineFunctions.h"
#include "engine/common/UnicodeProtocol.h"
#include "engine/log/FFLogger.h"
#include "engine/transcoder/CustomFFmpeg.h"
#include "engine/transcoder/TextFormat.h"

namespace mediaconv::engine {
namespace {

TFFLogger& Logger() { return TFFLogger::DefaultLogger(); }

bool IsOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Where each container keeps a cover; one not listed has no place for it
// (MOV's muxer drops one without a word, WebM has none).
constexpr struct {
  std::string_view muxer;
  TCoverStore store;
} kCoverStores[] = {
    {"mp3", TCoverStore::kAttachedPicture},  {"mp4", TCoverStore::kAttachedPicture},
    {"ipod", TCoverStore::kAttachedPicture}, {"flac", TCoverStore::kAttachedPicture},
    {"matroska", TCoverStore::kAttachment},  {"ogg", TCoverStore::kPictureComment},
    {"oga", TCoverStore::kPictureComment},   {"opus", TCoverStore::kPictureComment},
};

const TCoverStore* CoverStoreOf(const AVOutputFormat* format) {
  for (const auto& row : kCoverStores)
    if (row.muxer == format->name) return &row.store;
  return nullptr;
}

// Muxers that write Vorbis comments of the streams only: the file's tags go there.
bool WritesStreamCommentsOnly(const AVOutputFormat* format) {
  return IsOneOf(format->name, {"ogg", "oga", "opus", "spx"});
}

// Muxers of the QuickTime family: a track's name is its handler's name.
bool NamesTracksByHandler(const AVOutputFormat* format) {
  return IsOneOf(format->name, {"mp4", "mov", "ipod", "3gp", "3g2", "psp"});
}

// MOV writes a language as its Macintosh code where it has one, and loses
// it where it has not; of the ISO 639-2 pairs, these are the ones it knows.
constexpr struct {
  std::string_view iso, mac;
} kMacLanguages[] = {{"sqi", "alb"}, {"hye", "arm"}, {"eus", "baq"}, {"mya", "bur"}, {"zho", "chi"},
                     {"cze", "ces"}, {"nld", "dut"}, {"fre", "fra"}, {"kat", "geo"}, {"deu", "ger"},
                     {"ell", "gre"}, {"isl", "ice"}, {"mkd", "mac"}, {"msa", "may"}, {"fas", "per"},
                     {"rum", "ron"}, {"slo", "slk"}, {"bod", "tib"}, {"cym", "wel"}};

void KeepLanguageInMov(AVDictionary** metadata) {
  const AVDictionaryEntry* language = av::av_dict_get(*metadata, "language", nullptr, 0);
  if (!language) return;
  for (const auto& row : kMacLanguages)
    if (row.iso == language->value) {
      av::av_dict_set(metadata, "language", row.mac.data(), 0);
      return;
    }
}

// Tags that describe a container or an encoder rather than the work: they
// would be wrong in the output (a stale encoder, another brand, gapless
// padding of a codec that is no longer there).
constexpr std::string_view kContainerTags[] = {
    "encoder",  "major_brand", "minor_version", "compatible_brands", "iTunSMPB",
    "iTunNORM", "duration",    "handler_name",  "vendor_id",         "encoded_library",
};

bool SameAsciiWord(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

bool IsContainerTag(const char* key) {
  return std::any_of(std::begin(kContainerTags), std::end(kContainerTags),
                     [key](std::string_view tag) { return SameAsciiWord(key, tag); });
}

// Copies the tags of the work, keeping what the target has already.
void CopyWorkTags(AVDictionary** target, const AVDictionary* source) {
  const AVDictionaryEntry* entry = nullptr;
  while ((entry = av::av_dict_get(source, "", entry, AV_DICT_IGNORE_SUFFIX)))
    if (!IsContainerTag(entry->key))
      av::av_dict_set(target, entry->key, entry->value, AV_DICT_DONT_OVERWRITE);
}

// The tags of the work in an input: its file tags, or for Ogg, whose tags
// are comments of its streams, those of its first audio stream.
const AVDictionary* FileTagsOf(const AVFormatContext* input) {
  if (av::av_dict_count(input->metadata) > 0 || !input->iformat ||
      std::string_view(input->iformat->name) != "ogg")
    return input->metadata;
  for (unsigned i = 0; i < input->nb_streams; ++i)
    if (input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) return input->streams[i]->metadata;
  return input->metadata;
}

void PutBigEndian32(std::string& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char((value >> shift) & 0xff));
}

std::string Base64(std::string_view data) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  for (size_t i = 0; i < data.size(); i += 3) {
    const size_t left = std::min<size_t>(3, data.size() - i);
    uint32_t group = 0;
    for (size_t k = 0; k < 3; ++k) group = group << 8 | (k < left ? uint8_t(data[i + k]) : 0);
    for (size_t k = 0; k < 4; ++k) out.push_back(k <= left ? kDigits[(group >> (18 - 6 * k)) & 63] : '=');
  }
  return out;
}

const char* MimeTypeOf(AVCodecID id) {
  switch (id) {
    case AV_CODEC_ID_MJPEG:
      return "image/jpeg";
    case AV_CODEC_ID_PNG:
      return "image/png";
    case AV_CODEC_ID_BMP:
      return "image/bmp";
    case AV_CODEC_ID_GIF:
      return "image/gif";
    case AV_CODEC_ID_WEBP:
      return "image/webp";
    default:
      return nullptr;
  }
}

// Adds one chapter in microseconds to the output; the muxer frees it with
// the context.
void AppendChapter(AVFormatContext* os, int64_t id, int64_t start, int64_t end, const std::string& title) {
  auto* chapter = static_cast<AVChapter*>(av::av_mallocz(sizeof(AVChapter)));
  if (!chapter) throw FFmpegException("av_mallocz fail");
  chapter->id = id;
  chapter->time_base = AV_TIME_BASE_Q;
  chapter->start = start;
  chapter->end = end;
  if (!title.empty()) av::av_dict_set(&chapter->metadata, "title", title.c_str(), 0);
  auto* grown =
      static_cast<AVChapter**>(av::av_realloc(os->chapters, sizeof(AVChapter*) * (os->nb_chapters + 1)));
  if (!grown) {
    av::av_dict_free(&chapter->metadata);
    av::av_free(chapter);
    throw FFmpegException("av_realloc fail");
  }
  os->chapters = grown;
  os->chapters[os->nb_chapters++] = chapter;
}

}  // namespace

// The FLAC picture block of a front cover, as Ogg's METADATA_BLOCK_PICTURE
// comment carries it (base64).
std::string PictureCommentOf(const TCoverPicture& picture) {
  std::string block;
  const std::string mime = MimeTypeOf(picture.codec) ? MimeTypeOf(picture.codec) : "image/";
  PutBigEndian32(block, 3);  // front cover
  PutBigEndian32(block, uint32_t(mime.size()));
  block += mime;
  PutBigEndian32(block, 0);  // no description
  PutBigEndian32(block, uint32_t(picture.width));
  PutBigEndian32(block, uint32_t(picture.height));
  PutBigEndian32(block, uint32_t(picture.depth));
  PutBigEndian32(block, 0);  // not indexed
  PutBigEndian32(block, uint32_t(picture.data.size()));
  block.append(reinterpret_cast<const char*>(picture.data.data()), picture.data.size());
  return Base64(block);
}

// What a plan's cover may name: an attached picture, or the picture of a
// picture file given beside the first input.
bool TCustomFFmpeg::IsCoverSource(int inputFile, const AVStream* st) const {
  return IsAttachedPicture(st) || (inputFile > 0 && st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
                                   IsPictureFile(inputs_[inputFile]->context.get()));
}

void TCustomFFmpeg::AddPlannedStreams(TOutputFile& file, const AVOutputFormat* format) {
  if (inputs_.empty()) FailOutput("An output made by plan needs an input");
  const AVFormatContext* input = inputs_.front()->context.get();
  // A video format refuses a file without a picture, as the unplanned
  // output does; a cover counts, kept or not.
  const bool picture =
      std::any_of(input->streams, input->streams + input->nb_streams,
                  [](const AVStream* stream) { return stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO; });
  if (settings_.pictureRequired && !picture)
    FailOutput((input->url ? URLToFileName(input->url) : std::string()) +
               ": the file has no picture to convert");
  file.planned = true;
  static constexpr struct {
    TPlannedStreamKind kind;
    AVMediaType type;
    const char* name;
    void (TCustomFFmpeg::*setup)(TOutputFile&);
  } kKinds[] = {
      {TPlannedStreamKind::kVideo, AVMEDIA_TYPE_VIDEO, "video", &TCustomFFmpeg::SetupVideoStream},
      {TPlannedStreamKind::kAudio, AVMEDIA_TYPE_AUDIO, "audio", &TCustomFFmpeg::SetupAudioStream},
      {TPlannedStreamKind::kSubtitle, AVMEDIA_TYPE_SUBTITLE, "subtitle", &TCustomFFmpeg::SetupSubtitleStream},
      {TPlannedStreamKind::kCover, AVMEDIA_TYPE_VIDEO, "cover", nullptr}};
  for (const TStreamPlanEntry& entry : nextOutputPlan_) {
    const auto kind = std::find_if(std::begin(kKinds), std::end(kKinds),
                                   [&entry](const auto& row) { return row.kind == entry.kind; });
    if (entry.inputFile < 0 || entry.inputFile >= int(inputs_.size()))
      FailOutput(TextFormat("Planned stream: there is no input %d", entry.inputFile));
    const AVFormatContext* from = inputs_[entry.inputFile]->context.get();
    if (entry.inputStream < 0 || entry.inputStream >= int(from->nb_streams))
      FailOutput(TextFormat("Planned stream: the input has no stream %d", entry.inputStream));
    const AVStream* source = from->streams[entry.inputStream];
    const bool isCover = entry.kind == TPlannedStreamKind::kCover;
    if (source->codecpar->codec_type != kind->type || IsCoverSource(entry.inputFile, source) != isCover)
      FailOutput(TextFormat("Planned stream: input stream %d is no %s", entry.inputStream, kind->name));
    if (isCover) {
      AddPlannedCover(file, format, entry);
      continue;
    }
    try {
      if (applyPlannedStreamOptions_) applyPlannedStreamOptions_(entry);
      if (entry.kind == TPlannedStreamKind::kAudio) TakeAudioFormatOf(source->codecpar, entry);
      (this->*kind->setup)(file);
    } catch (const std::exception& e) {
      FailOutput(TextFormat("new_%s_stream fail: %s", kind->name, e.what()));
    }
    TOutputStream& ost = *file.streams.back();
    ost.plannedSource = entry.inputStream;
    ost.plannedFile = entry.inputFile;
    if (!entry.language.empty()) av::av_dict_set(&ost.st->metadata, "language", entry.language.c_str(), 0);
    if (!entry.title.empty()) av::av_dict_set(&ost.st->metadata, "title", entry.title.c_str(), 0);
  }
  if (file.streams.empty() && file.covers.empty()) FailOutput("The plan of the output has no stream");
}

// Each track keeps its own channels and rate unless the output sets them:
// a stereo track and a 5.1 one stay so.
void TCustomFFmpeg::TakeAudioFormatOf(const AVCodecParameters* par, const TStreamPlanEntry& entry) {
  TTranscoderSettings& s = settings_;
  if (entry.ownChannels) {
    s.audioChannels = par->ch_layout.nb_channels;
    s.audioChannelLayout = par->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? par->ch_layout.u.mask : 0;
  }
  if (entry.ownSampleRate) s.audioSampleRate = par->sample_rate;
  s.audioSampleFormat = par->format;
}

void TCustomFFmpeg::AddPlannedCover(TOutputFile& file, const AVOutputFormat* format,
                                    const TStreamPlanEntry& entry) {
  if (!entry.codec.empty() && entry.codec != "copy" && entry.codec != "mjpeg")
    FailOutput(TextFormat("Planned stream: a cover is copied or made JPEG, not %s", entry.codec.c_str()));
  const TCoverStore* store = CoverStoreOf(format);
  if (!store) {
    Logger().LogFmt(this, llWarning, "cover %d left out: %s has no place for a cover", entry.inputStream,
                    format->name);
    return;
  }
  TPlannedCover cover{entry.inputStream, entry.inputFile, entry.codec == "mjpeg", *store, nullptr, {}};
  // A broken picture costs the cover, never the sound and picture of the file.
  AVFormatContext* from = inputs_[entry.inputFile]->context.get();
  const AVStream* source = from->streams[entry.inputStream];
  try {
    TPacketPtr read;
    const AVPacket* packet = &source->attached_pic;
    // A picture file holds its picture as its one packet.
    if (!IsAttachedPicture(source)) {
      read = MakePacket();
      if (!read) throw FFmpegException("av_mallocz fail");
      while (av::av_read_frame(from, read.get()) >= 0 && read->stream_index != entry.inputStream)
        av::av_packet_unref(read.get());
      packet = read.get();
    }
    cover.picture = MakeCoverPicture(source, *packet, cover.toJpeg);
  } catch (const std::exception& e) {
    Logger().LogFmt(this, llWarning, "cover %d (%s) left out: %s", entry.inputStream,
                    av::avcodec_get_name(source->codecpar->codec_id), e.what());
    return;
  }
  if (*store != TCoverStore::kPictureComment) {
    TOutputStream& ost =
        CreateStream(file, *store == TCoverStore::kAttachment ? AVMEDIA_TYPE_ATTACHMENT : AVMEDIA_TYPE_VIDEO);
    ost.cover = true;
    ost.copy = true;
    ost.plannedSource = entry.inputStream;
    ost.plannedFile = entry.inputFile;
    ost.encode.context = MakeCodecContext(nullptr);
    if (!ost.encode.context) FailOutput("new_video_stream fail: Could not alloc output stream");
    cover.stream = &ost;
  }
  file.covers.push_back(cover);
}

void TCustomFFmpeg::KeepFileTags(TOutputFile& file) {
  if (inputs_.empty()) return;
  CopyWorkTags(&file.context->metadata, FileTagsOf(inputs_.front()->context.get()));
  // ADTS has no tags of its own; the ID3v2 tag before it is what players read.
  if (std::string_view(file.context->oformat->name) == "adts")
    av::av_opt_set(file.context->priv_data, "write_id3v2", "1", 0);
}

// The input's picture as it is, or made JPEG once (decoded, one frame encoded).
TCoverPicture TCustomFFmpeg::MakeCoverPicture(const AVStream* source, const AVPacket& packet, bool toJpeg) {
  const AVCodecParameters* par = source->codecpar;
  TCoverPicture picture;
  if (!packet.data || packet.size <= 0) throw FFmpegException("the cover has no picture");
  if (!toJpeg) {
    picture.codec = par->codec_id;
    picture.width = par->width;
    picture.height = par->height;
    const AVPixFmtDescriptor* format = av::av_pix_fmt_desc_get(AVPixelFormat(par->format));
    picture.depth = format ? av::av_get_bits_per_pixel(format) : 24;
    picture.data.assign(packet.data, packet.data + packet.size);
    return picture;
  }
  const AVCodec* decoder = av::avcodec_find_decoder(par->codec_id);
  const AVCodec* encoder = av::avcodec_find_encoder(AV_CODEC_ID_MJPEG);
  if (!decoder || !encoder) throw FFmpegException("no decoder or JPEG encoder for the cover");
  TCodecContextPtr dec = MakeCodecContext(decoder);
  TCodecContextPtr enc = MakeCodecContext(encoder);
  TFramePtr frame = MakeFrame();
  TPacketPtr out = MakePacket();
  // Codecs are freed under the lock, however this ends.
  struct TFreeUnderLock {
    TCodecContextPtr& dec;
    TCodecContextPtr& enc;
    ~TFreeUnderLock() {
      std::scoped_lock lock(CodecLock());
      dec.reset();
      enc.reset();
    }
  } freeUnderLock{dec, enc};
  if (!dec || !enc || !frame || !out) throw FFmpegException("av_mallocz fail");
  av::avcodec_parameters_to_context(dec.get(), par);
  {
    std::scoped_lock lock(CodecLock());
    if (av::avcodec_open2(dec.get(), decoder, nullptr) < 0)
      throw FFmpegException("cannot open the cover's decoder");
  }
  if (av::avcodec_send_packet(dec.get(), &packet) < 0 || av::avcodec_send_packet(dec.get(), nullptr) < 0 ||
      av::avcodec_receive_frame(dec.get(), frame.get()) < 0)
    throw FFmpegException("the cover cannot be decoded");
  constexpr AVPixelFormat kJpegFormat = AV_PIX_FMT_YUVJ444P;
  TFramePtr converted = MakeFrame();
  if (!converted) throw FFmpegException("av_mallocz fail");
  converted->width = frame->width;
  converted->height = frame->height;
  converted->format = kJpegFormat;
  if (av::av_frame_get_buffer(converted.get(), 0) < 0) throw FFmpegException("av_mallocz fail");
  TSwsContextPtr scaler(av::sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format),
                                           frame->width, frame->height, kJpegFormat, SWS_BICUBIC, nullptr,
                                           nullptr, nullptr));
  if (!scaler) throw FFmpegException("the cover's pixels cannot be converted");
  av::sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, converted->data,
                converted->linesize);
  enc->width = frame->width;
  enc->height = frame->height;
  enc->pix_fmt = kJpegFormat;
  enc->time_base = AVRational{1, 25};
  enc->flags |= AV_CODEC_FLAG_QSCALE;
  enc->global_quality = FF_QP2LAMBDA * 2;
  converted->quality = enc->global_quality;
  converted->pts = 0;
  {
    std::scoped_lock lock(CodecLock());
    if (av::avcodec_open2(enc.get(), encoder, nullptr) < 0)
      throw FFmpegException("cannot open the JPEG encoder");
  }
  if (av::avcodec_send_frame(enc.get(), converted.get()) < 0 ||
      av::avcodec_send_frame(enc.get(), nullptr) < 0 || av::avcodec_receive_packet(enc.get(), out.get()) < 0)
    throw FFmpegException("the cover cannot be made JPEG");
  picture.codec = AV_CODEC_ID_MJPEG;
  picture.width = frame->width;
  picture.height = frame->height;
  picture.depth = 24;
  picture.data.assign(out->data, out->data + out->size);
  return picture;
}

void TCustomFFmpeg::PlaceCover(TOutputFile& file, const TPlannedCover& cover) {
  const AVStream* source = inputs_[cover.inputFile]->context->streams[cover.inputStream];
  const TCoverPicture& picture = cover.picture;
  if (cover.toJpeg)
    Logger().LogFmt(this, llInfo, "cover %d (%s) converted to JPEG", cover.inputStream,
                    av::avcodec_get_name(source->codecpar->codec_id));
  if (cover.store == TCoverStore::kPictureComment) {
    const std::string comment = PictureCommentOf(picture);
    for (const auto& ost : file.streams)
      if (ost->type == AVMEDIA_TYPE_AUDIO)
        av::av_dict_set(&ost->st->metadata, "METADATA_BLOCK_PICTURE", comment.c_str(), 0);
    return;
  }
  TOutputStream& ost = *cover.stream;
  AVCodecParameters* par = ost.st->codecpar;
  par->codec_id = picture.codec;
  par->width = picture.width;
  par->height = picture.height;
  if (cover.store == TCoverStore::kAttachment) {
    par->codec_type = AVMEDIA_TYPE_ATTACHMENT;
    par->extradata =
        static_cast<uint8_t*>(av::av_mallocz(picture.data.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!par->extradata) throw FFmpegException("av_mallocz fail");
    std::copy(picture.data.begin(), picture.data.end(), par->extradata);
    par->extradata_size = int(picture.data.size());
    const char* mime = MimeTypeOf(picture.codec);
    if (!mime) throw FFmpegException("the cover's picture has no MIME type for an attachment");
    const std::string name = std::string("cover.") + (mime + std::strlen("image/"));
    av::av_dict_set(&ost.st->metadata, "filename", (name == "cover.jpeg" ? "cover.jpg" : name.c_str()), 0);
    av::av_dict_set(&ost.st->metadata, "mimetype", mime, 0);
    // The source's picture type ("Other") means nothing to an attachment.
    av::av_dict_set(&ost.st->metadata, "comment", nullptr, 0);
    return;
  }
  par->codec_type = AVMEDIA_TYPE_VIDEO;
  ost.st->disposition = AV_DISPOSITION_ATTACHED_PIC;
  // ID3v2 and FLAC take the picture's type from this tag.
  av::av_dict_set(&ost.st->metadata, "comment", "Cover (front)", 0);
  ost.mux.heldPicture = MakePacket();
  if (!ost.mux.heldPicture || av::av_new_packet(ost.mux.heldPicture.get(), int(picture.data.size())) < 0)
    throw FFmpegException("av_mallocz fail");
  std::copy(picture.data.begin(), picture.data.end(), ost.mux.heldPicture->data);
  ost.mux.heldPicture->flags |= AV_PKT_FLAG_KEY;
  ost.mux.heldPicture->pts = ost.mux.heldPicture->dts = 0;
}

// What an output made by plan needs once its streams are bound: the covers,
// the tags where its muxer looks for them, and a line for each conversion.
void TCustomFFmpeg::PreparePlannedOutputs() {
  for (const auto& filePtr : outputs_) {
    TOutputFile& file = *filePtr;
    if (file.shared || !file.planned) continue;
    const AVOutputFormat* format = file.context->oformat;
    for (const TPlannedCover& cover : file.covers) PlaceCover(file, cover);
    for (const auto& ost : file.streams) {
      if (ost->cover) continue;
      if (WritesStreamCommentsOnly(format) && ost->type == AVMEDIA_TYPE_AUDIO) {
        for (const auto& [key, value] : file.ownTags)
          av::av_dict_set(&ost->st->metadata, key.c_str(), value.c_str(), 0);
        if (file.keepFileTags) CopyWorkTags(&ost->st->metadata, FileTagsOf(inputs_.front()->context.get()));
      }
      if (std::string_view(format->name) == "mov") KeepLanguageInMov(&ost->st->metadata);
      if (NamesTracksByHandler(format))
        if (const AVDictionaryEntry* title = av::av_dict_get(ost->st->metadata, "title", nullptr, 0))
          av::av_dict_set(&ost->st->metadata, "handler_name", title->value, 0);
      const TInputStream& ist = *inputStreams_[ost->Binding().sourceIndex];
      const AVCodecID from = ist.st->codecpar->codec_id;
      if (ost->type == AVMEDIA_TYPE_SUBTITLE && !ost->copy && ost->encode.context->codec_id != from) {
        const AVDictionaryEntry* language = av::av_dict_get(ist.st->metadata, "language", nullptr, 0);
        Logger().LogFmt(this, llInfo, "subtitle %d (%s%s%s) converted to %s", ost->plannedSource,
                        av::avcodec_get_name(from), language ? ", " : "", language ? language->value : "",
                        av::avcodec_get_name(ost->encode.context->codec_id));
      }
    }
  }
}

void TCustomFFmpeg::WriteHeldCovers() {
  for (TOutputStream* ost : AllOutputStreams())
    if (ost->mux.heldPicture) WriteMuxPacket(*ost, ost->mux.heldPicture.get());
}

// The stream tags of a planned stream: its language, title and the like,
// without the input's encoder and container notes. A QuickTime track's name
// is its handler's, unless that is a muxer's stock name ("SoundHandler",
// "Core Media Audio").
void TCustomFFmpeg::CopyPlannedStreamTags(TOutputStream& ost, const TInputStream& ist) {
  CopyWorkTags(&ost.st->metadata, ist.st->metadata);
  const AVDictionaryEntry* handler = av::av_dict_get(ist.st->metadata, "handler_name", nullptr, 0);
  if (!handler || av::av_dict_get(ost.st->metadata, "title", nullptr, 0)) return;
  const std::string_view name = handler->value;
  if (!name.empty() && name.find("Handler") == std::string_view::npos && name.rfind("Core Media", 0) != 0)
    av::av_dict_set(&ost.st->metadata, "title", handler->value, 0);
}

void TCustomFFmpeg::WriteOwnChapters(TOutputFile& file) {
  AVFormatContext* os = file.context;
  const int64_t duration = inputs_.empty() ? 0 : inputs_.front()->context->duration;
  for (size_t i = 0; i < file.chapters.size(); ++i) {
    const TOutputChapter& own = file.chapters[i];
    AppendChapter(os, int64_t(i), own.Start, own.End > own.Start ? own.End : std::max(own.Start, duration),
                  own.Title);
  }
}

// A join without chapters of its own: one chapter per joined file, named
// after its title tag or else its file name.
void TCustomFFmpeg::AddSegmentChapters(TOutputFile& file) {
  int64_t start = 0;
  AVFormatContext* os = file.context;
  for (size_t i = 0; i < inputs_.size(); ++i) {
    const AVFormatContext* is = inputs_[i]->context.get();
    const int64_t duration = is->duration == AV_NOPTS_VALUE ? 0 : is->duration;
    const AVDictionaryEntry* title = av::av_dict_get(FileTagsOf(is), "title", nullptr, 0);
    std::string name = title ? title->value : URLToFileName(is->url ? is->url : "");
    if (!title) {
      name = name.substr(name.find_last_of('/') + 1);
      if (const size_t dot = name.find_last_of('.'); dot != std::string::npos && dot > 0) name.resize(dot);
    }
    AppendChapter(os, int64_t(i), start, start + duration, name);
    start += duration;
  }
}

}  // namespace mediaconv::engine
