// The decode stage: input packets to decoded frames (or to stream copy),
// handed to the frame conversion of the outputs they feed.
#include <mutex>

#include "engine/common/CodecLock.h"
#include "engine/common/EngineFunctions.h"
#include "engine/loader/AvCompat.h"
#include "engine/log/FFLogger.h"
#include "engine/transcoder/CustomFFmpeg.h"
#include "engine/transcoder/TextFormat.h"

namespace mediaconv::engine {
namespace {

TFFLogger& Logger() { return TFFLogger::DefaultLogger(); }

// Where the decoded frame stands; without a timestamp, where the last one
// said the next would be.
void TakeFramePosition(TInputStream& ist, const AVFrame* frame) {
  if (frame->best_effort_timestamp != AV_NOPTS_VALUE)
    ist.pts = av::av_rescale_q(frame->best_effort_timestamp, ist.st->time_base, AV_TIME_BASE_Q);
  else
    ist.pts = ist.nextPts;
}

}  // namespace

// The packet's own dts, when it has one, resets both the current and the predicted position. A
// null packet is a drain: it only runs the decoder, as RewindInput does before a jump. The result
// is false when decoding fails or the stream's type has no decoder path here.
bool TCustomFFmpeg::ProcessPacket(TInputStream& ist, const AVPacket* packet) {
  // On a stream's first packet there is no prediction yet, so the current position becomes the
  // starting point.
  if (ist.nextPts == AV_NOPTS_VALUE) ist.nextPts = ist.pts;
  if (packet && packet->dts != AV_NOPTS_VALUE)
    ist.nextPts = ist.pts = av::av_rescale_q(packet->dts, ist.st->time_base, AV_TIME_BASE_Q);

  if (packet) {
    bool copies = false;
    for (const TStreamBinding* binding : ist.outputs) copies = copies || binding->stream.copy;
    if (copies || !ist.decode.needed) {
      // Without a decoder, nothing else tells how long the packet lasts. The next position is
      // predicted from the packet duration first, then from the audio frame size, then from one
      // video frame. For example, 1024 samples at 48000 Hz add 1000000*1024/48000 = 21333 µs, and
      // 25/1 fps adds 40000 µs.
      if (!ist.decode.needed) {
        ist.pts = ist.nextPts;
        const AVCodecParameters* par = ist.st->codecpar;
        if (packet->duration > 0) {
          ist.nextPts += av::av_rescale_q(packet->duration, ist.st->time_base, AV_TIME_BASE_Q);
        } else if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->sample_rate && par->frame_size) {
          ist.nextPts += int64_t(AV_TIME_BASE) * par->frame_size / par->sample_rate;
        } else if (par->codec_type == AVMEDIA_TYPE_VIDEO && ist.st->avg_frame_rate.num) {
          ist.nextPts += av::av_rescale_q(1, av_inv_q(ist.st->avg_frame_rate), AV_TIME_BASE_Q);
        }
      }
      // Only packets at or after the start time are copied; a start time of 0 copies everything.
      if (settings_.startTime == 0 || ist.pts >= settings_.startTime)
        for (TStreamBinding* binding : ist.outputs)
          if (binding->stream.copy) CopyPacket(binding->stream, ist, packet);
    }
  }
  if (settings_.rateEmulation) {
    // Rate emulation holds the read back until wall-clock time since rateEmuStart catches up with
    // the stream. It sleeps only when the stream is more than 1 ms ahead, and rounds down to whole
    // milliseconds. For example, pts 5,000,000 against an elapsed 4,200,500 sleeps 799,000 µs.
    const int64_t elapsed = av::av_gettime_relative() - ist.rateEmuStart;
    if (ist.pts > elapsed + 1000) av::av_usleep(unsigned((ist.pts - elapsed) / 1000 * 1000));
  }
  // Streams that are only copied end here.
  if (!ist.decode.needed) return true;
  switch (ist.st->codecpar->codec_type) {
    case AVMEDIA_TYPE_AUDIO:
      return DecodeAudio(ist, packet);
    case AVMEDIA_TYPE_VIDEO:
      return DecodeVideo(ist, packet);
    case AVMEDIA_TYPE_SUBTITLE:
      return DecodeSubtitle(ist, packet);
    // A stream of any other type that needs decoding counts as a failure.
    default:
      return false;
  }
}

// Sends the packet, or a flush when it is null, then takes every frame the decoder can give.
// AVERROR_EOF from the send is not an error: the decoder was already flushed.
bool TCustomFFmpeg::DecodeAudio(TInputStream& ist, const AVPacket* packet) {
  AVCodecContext* dec = ist.decode.context.get();
  int sent = av::avcodec_send_packet(dec, packet);
  if (sent < 0 && sent != AVERROR_EOF) return false;
  AVFrame* frame = ist.decode.frame.get();
  for (;;) {
    const int got = av::avcodec_receive_frame(dec, frame);
    // EAGAIN means the decoder wants more input; EOF means it is fully drained.
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) break;
    if (got < 0) return false;
    TakeFramePosition(ist, frame);
    // The next position follows from the sample count: 1024 samples at 44100 Hz add 23219 µs.
    if (frame->sample_rate > 0)
      ist.nextPts = ist.pts + int64_t(AV_TIME_BASE) * frame->nb_samples / frame->sample_rate;
    PushAudioFrame(ist, frame);
    // The one decode frame is reused for every receive, so it is released before the next one.
    av::av_frame_unref(frame);
  }
  return true;
}

bool TCustomFFmpeg::DecodeVideo(TInputStream& ist, const AVPacket* packet) {
  AVCodecContext* dec = ist.decode.context.get();
  const int sent = av::avcodec_send_packet(dec, packet);
  if (sent < 0 && sent != AVERROR_EOF) return false;
  AVFrame* frame = ist.decode.frame.get();
  for (;;) {
    const int got = av::avcodec_receive_frame(dec, frame);
    // Once the decoder is drained, a null frame drains the deinterlacer, so the pictures it holds
    // back still reach the outputs.
    if (got == AVERROR_EOF && ist.video.deinterlacer) DeinterlaceVideo(ist, nullptr);
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) break;
    if (got < 0) return false;
    TakeFramePosition(ist, frame);
    // The decoder's frame rate is preferred over the stream's average rate. repeat_pict lengthens
    // the frame: with repeat_pict 1 at 25 fps there are 2 ticks, which is 80000 µs.
    AVRational rate = dec->framerate.num ? dec->framerate : ist.st->avg_frame_rate;
    if (rate.num && rate.den) {
      const int ticks = 1 + frame->repeat_pict;
      ist.nextPts = ist.pts + av::av_rescale_q(ticks, av_inv_q(rate), AV_TIME_BASE_Q);
    } else if (const int64_t duration = avcompat::FrameDuration(frame); duration > 0) {
      ist.nextPts = ist.pts + av::av_rescale_q(duration, ist.st->time_base, AV_TIME_BASE_Q);
    }
    ist.decode.quality = float(frame->quality);
    PushVideoFrame(ist, frame);
    av::av_frame_unref(frame);
  }
  return true;
}

bool TCustomFFmpeg::DecodeSubtitle(TInputStream& ist, const AVPacket* packet) {
  if (!packet) return true;  // subtitle decoders hold nothing back
  AVSubtitle subtitle{};
  int got = 0;
  if (av::avcodec_decode_subtitle2(ist.decode.context.get(), &subtitle, &got, const_cast<AVPacket*>(packet)) <
      0)
    return false;
  if (!got) return true;
  const int64_t packetPts = packet->pts;
  // The subtitle owns allocated rects, so it is freed on every way out, including the exception
  // that exitOnError raises and any exception from EncodeSubtitle.
  try {
    if (settings_.startTime == 0 || ist.pts >= settings_.startTime) {
      for (TStreamBinding* binding : ist.outputs) {
        TOutputStream& ost = binding->stream;
        if (!ost.encode.needed) continue;
        // A subtitle without a pts cannot be placed. With exitOnError the run aborts; otherwise
        // that output skips it.
        if (packetPts == AV_NOPTS_VALUE) {
          if (settings_.exitOnError) throw FFmpegException("Subtitle packets must have a pts");
          Logger().Log(this, llError, "Subtitle packets must have a pts");
          continue;
        }
        EncodeSubtitle(ost, ist, subtitle, packetPts);
      }
    }
  } catch (...) {
    av::avsubtitle_free(&subtitle);
    throw;
  }
  av::avsubtitle_free(&subtitle);
  return true;
}

// Frames before the start time are dropped. Each decoded frame then goes to every output it feeds
// that still encodes.
void TCustomFFmpeg::OutputFrame(TInputStream& ist, AVFrame* frame) {
  if (settings_.startTime != 0 && ist.pts < settings_.startTime) return;
  // The seek of a start time lands on the key frame before it; what decodes
  // between the two lies before the output's start.
  if (inputs_[ist.fileIndex]->seeked &&
      (ist.st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO ? ist.nextPts <= 0 : ist.pts < 0))
    return;
  for (TStreamBinding* binding : ist.outputs) {
    const TOutputStream& ost = binding->stream;
    if (!ost.encode.needed || ost.encode.ended) continue;
    // Only audio and video outputs are fed here; subtitles go through DecodeSubtitle, so any other
    // type throws.
    if (ost.type == AVMEDIA_TYPE_AUDIO)
      DoAudioOut(*binding, ist, frame);
    else if (ost.type == AVMEDIA_TYPE_VIDEO)
      DoVideoOut(*binding, ist, frame);
    else
      throw FFmpegException("invalid codec_type");
  }
}

// Opens a decoder for each stream that needs one. A decoder forced for the input wins over the one
// found by codec id. On failure the stream mapping is reported and logged before the throw.
void TCustomFFmpeg::OpenDecoders() {
  for (auto& istPtr : inputStreams_) {
    TInputStream& ist = *istPtr;
    if (!ist.decode.needed) continue;
    TInputFile& file = *inputs_[ist.fileIndex];
    const AVCodecParameters* par = ist.st->codecpar;
    const AVCodec* codec = file.forcedDecoders[ist.streamIndex];
    if (!codec) codec = av::avcodec_find_decoder(par->codec_id);
    if (!codec) {
      const std::string message =
          TextFormat("Decoder (codec id %d) not found for input stream #%d.%d (%s)", int(par->codec_id),
                     ist.fileIndex, ist.streamIndex, MediaTypeName(par->codec_type).c_str());
      ReportStreamMapping();
      Logger().Log(this, llError, message);
      throw FFmpegException(message);
    }
    ist.decode.context = MakeCodecContext(codec);
    if (!ist.decode.context) throw FFmpegException("av_mallocz fail");
    av::avcodec_parameters_to_context(ist.decode.context.get(), par);
    // Stored decoding options are applied only when a settings context was given for the stream.
    // The option mask is chosen by media type, and the thread count is taken from the given
    // context.
    if (const AVCodecContext* given = file.decoderSettings[ist.streamIndex].get()) {
      optionStore_.ApplyStoredOptions(ist.decode.context.get(),
                                      par->codec_type == AVMEDIA_TYPE_VIDEO   ? kOptionMaskVideoDecoding
                                      : par->codec_type == AVMEDIA_TYPE_AUDIO ? kOptionMaskAudioDecoding
                                                                              : kOptionMaskDecoding);
      ist.decode.context->thread_count = given->thread_count;
    }
    // pkt_timebase tells the decoder in which time base the packet timestamps arrive.
    ist.decode.context->pkt_timebase = ist.st->time_base;
    int opened;
    {
      // avcodec_open2 runs under the shared codec lock, so it is serialized with every other
      // holder of that lock.
      std::scoped_lock lock(CodecLock());
      opened = av::avcodec_open2(ist.decode.context.get(), codec, nullptr);
    }
    if (opened < 0) {
      const std::string message =
          TextFormat("Error while opening decoder for input stream #%d.%d (%s)", ist.fileIndex,
                     ist.streamIndex, MediaTypeName(par->codec_type).c_str());
      ReportStreamMapping();
      Logger().Log(this, llError, message);
      throw FFmpegException(message);
    }
    ist.decode.opened = true;
    ist.decode.frame = MakeFrame();
    if (!ist.decode.frame) throw FFmpegException("av_mallocz fail");
  }
}

}  // namespace mediaconv::engine
