// The encode stage: encoders opened at run start, frames and subtitles
// encoded, what comes out handed to the muxer.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string_view>
#include <vector>

#include "engine/common/CodecLock.h"
#include "engine/common/EngineFunctions.h"
#include "engine/log/EncoderChatter.h"
#include "engine/log/FFLogger.h"
#include "engine/transcoder/CustomFFmpeg.h"
#include "engine/transcoder/TextFormat.h"

namespace mediaconv::engine {
namespace {

TFFLogger& Logger() { return TFFLogger::DefaultLogger(); }

}  // namespace

// Only video encoders named in the list are fed. The blank frame takes the encoder's width, height
// and pixel format, and every allocated plane is zeroed. It is sent, and all packets it yields are
// received and dropped, so none reach the muxer. Any allocation or send failure just returns,
// because this runs only while closing.
void TEncodeState::FeedBeforeClose() {
  static constexpr std::string_view kNeedAPicture[] = {"libsvtav1"};
  const AVCodec* encoder = context ? context->codec : nullptr;
  if (!encoder || encoder->type != AVMEDIA_TYPE_VIDEO ||
      std::find(std::begin(kNeedAPicture), std::end(kNeedAPicture), encoder->name) == std::end(kNeedAPicture))
    return;
  TFramePtr blank = MakeFrame();
  TPacketPtr packet = MakePacket();
  if (!blank || !packet) return;
  blank->width = context->width;
  blank->height = context->height;
  blank->format = context->pix_fmt;
  if (av::av_frame_get_buffer(blank.get(), 0) < 0) return;
  // av_frame_get_buffer leaves the planes uninitialised, so each non-null buffer is cleared to
  // give the encoder a defined picture.
  for (AVBufferRef* buffer : blank->buf)
    if (buffer) std::fill_n(buffer->data, buffer->size, uint8_t(0));
  if (av::avcodec_send_frame(context.get(), blank.get()) < 0) return;
  while (av::avcodec_receive_packet(context.get(), packet.get()) >= 0) av::av_packet_unref(packet.get());
}

// The log name is "<prefix>-<streamNumber>.log". For example, an empty prefix and stream 2 give
// "ffmpeg2pass-2.log". For libx264 only the encoder's stats option is set. Otherwise, pass 1 opens
// the file for writing, and EncodeAndWrite later appends stats_out to it. Without the pass-1 flag
// the whole file is read into stats_in, which the library reads when the encoder opens and which
// TEncodeState::Close frees.
void TCustomFFmpeg::PreparePassLog(TOutputStream& ost, int streamNumber) {
  AVCodecContext* enc = ost.encode.context.get();
  const std::string prefix =
      settings_.passLogFilePrefix.empty() ? "ffmpeg2pass" : settings_.passLogFilePrefix;
  // The name is cut to 1023 characters, so a very long prefix gives a shortened file name rather
  // than an error.
  const std::string name = TextFormat("%s-%d.log", prefix.c_str(), streamNumber).substr(0, 1023);
  // x264 keeps its own statistics file under the name it is given; a second
  // pass without it fails here with the message of the others (and before
  // x264's own open, which leaks on that failure).
  if (ost.encode.codec && std::string(ost.encode.codec->name) == "libx264") {
    if ((enc->flags & AV_CODEC_FLAG_PASS2) && ::access(name.c_str(), R_OK) != 0)
      throw FFmpegException(
          TextFormat("Cannot read file: Error reading log file \"%s\" for pass-2 encoding", name.c_str()));
    av::av_opt_set(enc->priv_data, "stats", name.c_str(), 0);
    return;
  }
  if (enc->flags & AV_CODEC_FLAG_PASS1) {
    ost.encode.passLog.reset(std::fopen(name.c_str(), "wb"));
    if (!ost.encode.passLog)
      throw FFmpegException(TextFormat("Cannot write log file %s for pass-1 encoding", name.c_str()));
  } else {
    std::string contents;
    // ReadWholeFile's out-of-memory result gets its own message, and every other negative result
    // is reported as unreadable.
    const int read = ReadWholeFile(name, contents);
    if (read == AVERROR(ENOMEM))
      throw FFmpegException(TextFormat(
          "Could not allocate file buffer: Error reading log file \"%s\" for pass-2 encoding", name.c_str()));
    if (read < 0)
      throw FFmpegException(
          TextFormat("Cannot read file: Error reading log file \"%s\" for pass-2 encoding", name.c_str()));
    // The contents are copied with av_strdup so that the buffer comes from the library allocator,
    // which av_freep in Close expects.
    enc->stats_in = av::av_strdup(contents.c_str());
    if (!enc->stats_in)
      throw FFmpegException(TextFormat(
          "Could not allocate file buffer: Error reading log file \"%s\" for pass-2 encoding", name.c_str()));
  }
}

// The scaler makes the size the encoder's pixel format can hold: a picture
// kept at its own size may have odd sides, which 4:2:0 encoders refuse.
void TCustomFFmpeg::MeetEncoderChromaRule(AVCodecContext& enc) {
  // A pixel format with no descriptor leaves the size unchanged. The log2 chroma shifts (1 and 1
  // for 4:2:0) tell MeetChromaRule how many luma samples each chroma sample covers.
  const AVPixFmtDescriptor* format = av::av_pix_fmt_desc_get(enc.pix_fmt);
  if (!format) return;
  const TPictureSize size =
      MeetChromaRule({enc.width, enc.height}, format->log2_chroma_w, format->log2_chroma_h);
  // Nothing is logged or changed when the size already fits.
  if (size.Width == enc.width && size.Height == enc.height) return;
  Logger().LogFmt(this, llInfo, "Picture %dx%d scaled to %dx%d: %s needs whole chroma samples", enc.width,
                  enc.height, size.Width, size.Height, av::av_get_pix_fmt_name(enc.pix_fmt));
  enc.width = size.Width;
  enc.height = size.Height;
}

void TCustomFFmpeg::OpenEncoder(TOutputStream& ost) {
  AVCodecContext* enc = ost.encode.context.get();
  // A forced or guessed encoder is preferred, and otherwise the library's encoder for the
  // context's codec id is used.
  const AVCodec* codec = ost.encode.codec ? ost.encode.codec : av::avcodec_find_encoder(enc->codec_id);
  if (!codec) {
    const std::string message =
        TextFormat("Encoder (codec id %d) not found for output stream #%d.%d (%s)", int(enc->codec_id),
                   ost.fileIndex, ost.index, MediaTypeName(ost.type).c_str());
    ReportStreamMapping();
    Logger().Log(this, llError, message);
    throw FFmpegException(message);
  }
  TInputStream& ist = *inputStreams_[ost.Binding().sourceIndex];
  if (ist.decode.context && ist.decode.context->subtitle_header && ost.type == AVMEDIA_TYPE_SUBTITLE) {
    // The extra zeroed byte from av_mallocz keeps the copied header NUL-terminated after
    // subtitle_header_size bytes.
    enc->subtitle_header =
        static_cast<uint8_t*>(av::av_mallocz(ist.decode.context->subtitle_header_size + 1));
    if (!enc->subtitle_header) throw FFmpegException("av_malloc failed");
    std::copy_n(ist.decode.context->subtitle_header, ist.decode.context->subtitle_header_size,
                enc->subtitle_header);
    enc->subtitle_header_size = ist.decode.context->subtitle_header_size;
  }
  if (ost.type == AVMEDIA_TYPE_VIDEO && !settings_.videoFilters.empty()) ConfigureFilters(ost, ist);
  // The chroma rule is applied only when ost.video.filter is still unset after the optional filter
  // setup.
  if (ost.type == AVMEDIA_TYPE_VIDEO && !ost.video.filter) MeetEncoderChromaRule(*enc);
  if (ost.type == AVMEDIA_TYPE_SUBTITLE) {
    // Subtitles are timed in microseconds, which matches the AV_TIME_BASE_Q pts that
    // EncodeSubtitle builds.
    enc->time_base = AV_TIME_BASE_Q;
    if (ist.decode.context) {
      enc->width = ist.decode.context->width;
      enc->height = ist.decode.context->height;
    }
  }
  int opened;
  {
    // avcodec_open2 runs under CodecLock, and the lock is released before any logging.
    std::scoped_lock lock(CodecLock());
    opened = av::avcodec_open2(enc, codec, nullptr);
  }
  // Chatter is flushed whether or not the open succeeded, so the encoder's own messages come
  // before the error below.
  FlushEncoderChatter();
  if (opened < 0) {
    const std::string message = TextFormat(
        "Error while opening encoder for output stream #%d.%d (%s) - maybe incorrect parameters such as "
        "bit_rate, "
        "rate, width or height. Please check error log message to find out more detail information.",
        ost.fileIndex, ost.index, MediaTypeName(ost.type).c_str());
    ReportStreamMapping();
    Logger().Log(this, llError, message);
    throw FFmpegException(message);
  }
  // This is set only after a successful open, and Close skips the feeding and freeing steps while
  // it is false.
  ost.encode.opened = true;
  runStatistics_.globalHeaderBytes += enc->extradata_size;
  // The parameters are copied after opening, so the stream receives the extradata and settings the
  // encoder chose.
  if (av::avcodec_parameters_from_context(ost.st->codecpar, enc) < 0)
    throw FFmpegException("av_mallocz fail");
  // EncodeAndWrite rescales every packet from the encoder's time base to this stream time base.
  ost.st->time_base = enc->time_base;
  if (ost.type == AVMEDIA_TYPE_VIDEO) {
    ost.st->avg_frame_rate = enc->framerate;
  } else if (ost.type == AVMEDIA_TYPE_AUDIO) {
    // The FIFO starts with room for 1024 samples in the encoder's sample format and channel count.
    ost.audio.fifo.reset(av::av_audio_fifo_alloc(enc->sample_fmt, enc->ch_layout.nb_channels, 1024));
    ost.audio.frame = MakeFrame();
    if (!ost.audio.fifo || !ost.audio.frame) throw FFmpegException("av_fifo_alloc fail");
  }
}

void TCustomFFmpeg::OpenEncoders() {
  // Encoders open in the order EncodingStreams gives, and the first failure throws, so later
  // streams stay unopened.
  for (TOutputStream* ost : EncodingStreams()) OpenEncoder(*ost);
}

// A null frame drains the encoder. Every packet received is counted, optionally logged, rescaled
// and written through ost.mux.packet, which is unreferenced after each write so it can be reused.
void TCustomFFmpeg::EncodeAndWrite(TOutputStream& ost, AVFrame* frame) {
  AVCodecContext* enc = ost.encode.context.get();
  const char* failure = ost.type == AVMEDIA_TYPE_AUDIO ? "Audio encoding failed" : "Video encoding failed";
  // An encoder that was given nothing has nothing to drain (and SVT-AV1
  // would wait for ever for its first picture).
  if (!frame && ost.encode.framesSent == 0) return;
  const int sent = av::avcodec_send_frame(enc, frame);
  // AVERROR_EOF while draining means the encoder was already flushed, so draining twice is
  // tolerated.
  if (sent < 0 && !(frame == nullptr && sent == AVERROR_EOF)) throw FFmpegException(failure);
  if (frame) ++ost.encode.framesSent;
  AVPacket* packet = ost.mux.packet.get();
  for (;;) {
    const int got = av::avcodec_receive_packet(enc, packet);
    // EAGAIN means the encoder needs more input, and EOF means draining is complete. Both end this
    // call normally.
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) break;
    if (got < 0) throw FFmpegException(failure);
    if (ost.type == AVMEDIA_TYPE_VIDEO) {
      runStatistics_.videoBytes += packet->size;
      ost.statistics.Record(packet);
    } else {
      runStatistics_.audioBytes += packet->size;
    }
    if (ost.encode.passLog && enc->stats_out) std::fputs(enc->stats_out, ost.encode.passLog.get());
    if (ost.type == AVMEDIA_TYPE_VIDEO && !settings_.statisticsFileName.empty()) {
      size_t size = 0;
      const uint8_t* stats = av::av_packet_get_side_data(packet, AV_PKT_DATA_QUALITY_STATS, &size);
      // In quality-stats side data the fifth byte is the picture type, and shorter or missing data
      // reports AV_PICTURE_TYPE_NONE.
      WriteVideoStats(ost, packet->size, stats && size >= 5 ? stats[4] : int(AV_PICTURE_TYPE_NONE));
    }
    av::av_packet_rescale_ts(packet, enc->time_base, ost.st->time_base);
    WritePacket(ost, packet);
    av::av_packet_unref(packet);
  }
}

// DVB subtitles give two packets, where the second has no rectangles and clears the screen, and
// other codecs give one. Display times are made relative to the start. For example, packetPts
// 90000 at 1/90000 and start 500 ms give pts 1,500,000 µs, and end 3000 ms becomes 2500.
void TCustomFFmpeg::EncodeSubtitle(TOutputStream& ost, const TInputStream& ist, const AVSubtitle& subtitle,
                                   int64_t packetPts) {
  AVCodecContext* enc = ost.encode.context.get();
  const int packets = enc->codec_id == AV_CODEC_ID_DVB_SUBTITLE ? 2 : 1;
  const uint32_t start = subtitle.start_display_time;
  for (int i = 0; i < packets; ++i) {
    AVSubtitle copy = subtitle;
    copy.pts = av::av_rescale_q(packetPts, ist.st->time_base, AV_TIME_BASE_Q) + int64_t(start) * 1000;
    copy.end_display_time -= start;
    copy.start_display_time = 0;
    if (i == 1) copy.num_rects = 0;  // the second DVB packet clears the screen
    // A fresh 1 MiB buffer is used for each packet, and the encoder returns the bytes written or a
    // negative error.
    std::vector<uint8_t> buffer(1 << 20);
    const int size = av::avcodec_encode_subtitle(enc, buffer.data(), int(buffer.size()), &copy);
    if (size < 0) throw FFmpegException("Subtitle encoding failed");
    AVPacket* out = ost.mux.packet.get();
    if (av::av_new_packet(out, size) < 0) throw FFmpegException("Subtitle encoding failed");
    std::copy_n(buffer.data(), size, out->data);
    out->pts = av::av_rescale_q(copy.pts, AV_TIME_BASE_Q, ost.st->time_base);
    out->duration = av::av_rescale_q(copy.end_display_time, AVRational{1, 1000}, ost.st->time_base);
    // start_display_time is already 0, so the first packet gains nothing. The second moves by
    // end_display_time; for example, 2500 ms becomes 225000 ticks at 1/90000, so the clear lands
    // when display ends.
    if (enc->codec_id == AV_CODEC_ID_DVB_SUBTITLE)
      out->pts += av::av_rescale_q(90 * int64_t(i == 0 ? copy.start_display_time : copy.end_display_time),
                                   AVRational{1, 90000}, ost.st->time_base);
    out->dts = out->pts;
    WritePacket(ost, out);
    // Each packet counts as written, so one DVB subtitle adds two.
    ++ost.framesWritten;
  }
}

}  // namespace mediaconv::engine
