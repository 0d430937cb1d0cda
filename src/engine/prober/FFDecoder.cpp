/*
 * Adds seeking and video decoding to the prober for an input it owns: Seek moves the demuxer,
 * DecodeNextFrame reads packets and feeds one decoder until a picture comes out, and
 * CopyFrameToBitmap turns the held picture into a 24-bit bitmap. Analyse picks currentStream_
 * (first video, else first audio) and its start time as startOffset_, which Seek uses to convert
 * microseconds into stream time. The decoder, frames and packet are created on the first decode
 * and freed by ReleaseFileState when the file closes; opening and freeing a decoder happen under
 * CodecLock. Seek flushes the decoder and clears the picture, draining and end-of-stream state, so
 * decoding after it starts fresh.
 */
#include "engine/prober/FFDecoder.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <mutex>

#include "engine/common/CodecLock.h"
#include "engine/loader/AvCompat.h"
#include "engine/prober/DecoderHelpers.h"

namespace mediaconv::engine {

// Seek passes its flags straight to av_seek_frame, so each constant must equal the library's
// value.
static_assert(TFFDecoder::kSeekBackward == AVSEEK_FLAG_BACKWARD &&
              TFFDecoder::kSeekByte == AVSEEK_FLAG_BYTE && TFFDecoder::kSeekAny == AVSEEK_FLAG_ANY &&
              TFFDecoder::kSeekFrame == AVSEEK_FLAG_FRAME);
// Lets times read from the library be compared with kNoTime directly.
static_assert(TFFDecoder::kNoTime == AV_NOPTS_VALUE);

TFFDecoder::TFFDecoder() = default;

// Called here so that this class's ReleaseFileState runs; the base destructor's call would reach
// only the base one.
TFFDecoder::~TFFDecoder() { CloseFile(); }

// The base runs first because currentStream_ is chosen from its first-stream indices. A stream's
// start_time is in that stream's time base; without a video or audio stream the container's start,
// in microseconds, is used; an unset start gives 0.
void TFFDecoder::Analyse() {
  TCustomDecoder::Analyse();
  currentStream_ = FirstVideoStream() >= 0 ? FirstVideoStream() : FirstAudioStream();
  startOffset_ = 0;
  const AVFormatContext* context = Context();
  if (!context) return;
  const int64_t start =
      currentStream_ >= 0 ? context->streams[currentStream_]->start_time : context->start_time;
  startOffset_ = start == AV_NOPTS_VALUE ? 0 : start;
}

// ClearPicture runs while picture_ still exists, since it unrefs it; the frames and packet are
// freed after, and the next decode allocates them again.
void TFFDecoder::ReleaseFileState() {
  ClearPicture();
  CloseVideoDecoder();
  decodeStream_ = -1;
  endOfStream_ = false;
  draining_ = false;
  picture_.reset();
  decoded_.reset();
  packet_.reset();
}

// Keeps the frame's allocation and drops only its data and the picture's description.
void TFFDecoder::ClearPicture() {
  if (picture_) av::av_frame_unref(picture_.get());
  pictureReady_ = false;
  frameTime_ = kNoTime;
  keyFrame_ = false;
  pictureType_ = 0;
  picturePosition_ = -1;
  lastPacketPts_ = kNoTime;
}

// Freed under the same lock that opening takes; decoderStream_ -1 makes the next decode open a
// decoder again.
void TFFDecoder::CloseVideoDecoder() {
  if (videoDecoder_) {
    std::scoped_lock lock(CodecLock());
    videoDecoder_.reset();
  }
  decoderStream_ = -1;
  draining_ = false;
}

bool TFFDecoder::IsStillImage() const {
  return Context() && Context()->iformat && IsStillImageFormat(Context()->iformat->name);
}

int64_t TFFDecoder::BytePosition() const {
  AVIOContext* pb = Context() ? Context()->pb : nullptr;
  // Seeking by 0 from SEEK_CUR reports the current byte position without moving; -1 when there is
  // no I/O context.
  return pb ? av::avio_seek(pb, 0, SEEK_CUR) : -1;
}

// Seek passes true, so an attached context throws; DecodeNextFrame passes false and only returns
// false.
bool TFFDecoder::CheckOwnedFile(bool throwOnAttached) {
  if (!Context()) {
    RecordError(llWarning, "file not loaded.");
    return false;
  }
  if (!OwnsContext()) {
    static constexpr const char* kReadOnly = "file cannot be seeked, handle is readonly.";
    RecordError(llWarning, kReadOnly);
    if (throwOnAttached) throw EDecoderError(kReadOnly);
    return false;
  }
  return true;
}

// position is in microseconds unless kSeekByte is set; a negative position is treated as 0.
bool TFFDecoder::Seek(int flags, int64_t position) {
  if (!CheckOwnedFile(true)) return false;
  if (IsStillImage()) {
    RecordError(llInfo, "\"image2\" format cannot to be seeked.");
    return false;
  }
  AVFormatContext* context = Context();
  if (context->pb) Log(llDebug, FormatText("current position %" PRId64 " bytes", BytePosition()));

  const bool byBytes = (flags & kSeekByte) != 0;
  int64_t target = std::max<int64_t>(position, 0);
  if (!byBytes) {
    if (currentStream_ >= 0) {
      AVStream* stream = context->streams[currentStream_];
      RepairTimeBase(stream);
      // With a time base of 1/90000, 2,000,000 µs becomes 180,000; a startOffset_ of 3,600 then
      // gives 183,600. Without a current stream the target stays in microseconds, which stream
      // index -1 expects.
      target = av::av_rescale_q(target, AVRational{1, AV_TIME_BASE}, stream->time_base);
    }
    if (startOffset_ > 0) target += startOffset_;
  }

  // Flushed before the seek so that no picture decoded before the jump comes out after it; this
  // happens even if the seek then fails.
  if (videoDecoder_) av::avcodec_flush_buffers(videoDecoder_.get());
  draining_ = false;
  endOfStream_ = false;
  ClearPicture();

  int result = 0;
  if (position > 0) {
    result = av::av_seek_frame(context, currentStream_, target, flags);
    // No key frame after the target (short clips, sparse key frames): take
    // the one before it rather than fail and leave the input at its end.
    if (result < 0 && !(flags & (kSeekBackward | kSeekByte)))
      result = av::av_seek_frame(context, currentStream_, target, flags | kSeekBackward);
  } else {
    // Time 0 lies at or before every picture, also in streams that start late
    // and whose decode times precede their presentation times.
    result = av::av_seek_frame(context, currentStream_, 0, flags | kSeekBackward);
    // By time, target here is 0 plus any startOffset_, so this retry seeks to the stream's own
    // start without the backward flag.
    if (result < 0) result = av::av_seek_frame(context, currentStream_, target, flags & ~kSeekBackward);
    // A stream without an index (raw elementary streams) cannot seek by
    // time, but its start is still byte 0.
    if (result < 0 && !byBytes) result = av::av_seek_frame(context, -1, 0, kSeekByte | kSeekBackward);
  }
  // A failure is logged, but the end-of-file check below still runs; the result decides the return
  // value.
  if (result < 0) {
    if (byBytes)
      RecordErrorFmt(llError, "could not seek to position %" PRId64 " bytes", position);
    else
      RecordErrorFmt(llError, "could not seek to position %0.3f seconds",
                     static_cast<double>(position) / 1000000.0);
  }
  // Without an I/O context the end of the input cannot be checked.
  if (!context->pb) return result >= 0;
  Log(llDebug, FormatText("seek to position %" PRId64 " bytes", BytePosition()));
  // At the end of input endOfStream_ makes DecodeNextFrame refuse, and false is returned even when
  // the seek itself succeeded.
  if (av::avio_feof(context->pb)) {
    if (result >= 0) RecordError(llInfo, "stream eof reached.");
    endOfStream_ = true;
    return false;
  }
  return result >= 0;
}

// Any current decoder is closed first, so a failure leaves none open; a zero frame size is
// rejected before a codec is looked up.
bool TFFDecoder::OpenVideoDecoder(int index) {
  CloseVideoDecoder();
  AVStream* stream = Context()->streams[index];
  const AVCodecParameters* parameters = stream->codecpar;
  if (parameters->width == 0 || parameters->height == 0) {
    RecordError(llError, "frame size of codec is invalid.");
    return false;
  }
  const AVCodec* codec = av::avcodec_find_decoder(parameters->codec_id);
  if (!codec) {
    RecordErrorFmt(llError, "Unsupported codec (id=%d) for input file stream #%d", parameters->codec_id,
                   index);
    return false;
  }
  TCodecContextPtr decoder = MakeCodecContext(codec);
  bool opened = decoder && av::avcodec_parameters_to_context(decoder.get(), parameters) >= 0;
  if (opened) {
    RepairTimeBase(stream);
    decoder->pkt_timebase = stream->time_base;
    std::scoped_lock lock(CodecLock());
    opened = av::avcodec_open2(decoder.get(), codec, nullptr) >= 0;
    // A context that failed to open is freed under the lock as well.
    if (!opened) decoder.reset();
  }
  if (!opened) {
    RecordErrorFmt(llError, "Error while opening codec for input file stream #%d", index);
    return false;
  }
  videoDecoder_ = std::move(decoder);
  decoderStream_ = index;
  return true;
}

// The time comes from pkt_dts, else pts, else the last packet's pts, made relative to the stream's
// start: dts 183,600 with start 3,600 and time base 1/90000 gives 2,000,000 µs. Moving the
// reference leaves decoded_ empty for the next receive.
void TFFDecoder::KeepPicture(AVStream* stream) {
  AVFrame* frame = decoded_.get();
  Log(llDebug, FormatText("pkt.st_idx=%d, dts=%" PRId64 ", pts=%" PRId64 ", flags=%d, pict_type=%d",
                          stream->index, frame->pkt_dts, frame->pts, frame->flags, frame->pict_type));
  keyFrame_ = avcompat::FrameIsKey(frame);
  // Picture types outside 0..7 are stored as 0.
  pictureType_ = frame->pict_type >= 0 && frame->pict_type <= 7 ? static_cast<uint8_t>(frame->pict_type) : 0;

  int64_t time = frame->pkt_dts;
  if (time == AV_NOPTS_VALUE) time = frame->pts;
  if (time == AV_NOPTS_VALUE) time = lastPacketPts_;
  frameTime_ = kNoTime;
  if (time != AV_NOPTS_VALUE) {
    if (stream->start_time != AV_NOPTS_VALUE) time -= stream->start_time;
    RepairTimeBase(stream);
    frameTime_ = av::av_rescale_q(time, stream->time_base, AVRational{1, AV_TIME_BASE});
    Log(llDebug, FormatText("decode PTS: %0.3f", static_cast<double>(frameTime_) / 1000000.0));
  }

  av::av_frame_unref(picture_.get());
  av::av_frame_move_ref(picture_.get(), frame);
  pictureReady_ = true;
}

bool TFFDecoder::DecodeNextFrame(int index) {
  if (!CheckOwnedFile(false)) return false;
  // -1 continues with the stream decoded last, or the first video stream when none was; a
  // different stream drops the held picture.
  if (index == -1) index = decodeStream_ >= 0 ? decodeStream_ : FirstVideoStream();
  AVStream* stream = CheckedStream(index, AVMEDIA_TYPE_VIDEO);
  if (!stream) return false;
  if (index != decodeStream_) {
    ClearPicture();
    decodeStream_ = index;
  }
  // A still image yields one picture; further calls return it again without decoding.
  if (pictureReady_ && IsStillImage()) return true;
  if (endOfStream_) {
    RecordError(llInfo, "stream eof reached.");
    return false;
  }
  if (decoderStream_ != index && !OpenVideoDecoder(index)) return false;
  if (!picture_) picture_ = MakeFrame();
  if (!decoded_) decoded_ = MakeFrame();
  if (!packet_) packet_ = MakePacket();
  if (!picture_ || !decoded_ || !packet_) {
    RecordError(llError, "Not enough memory");
    return false;
  }

  AVFormatContext* context = Context();
  AVCodecContext* decoder = videoDecoder_.get();
  // The byte position before this picture's packets are read.
  picturePosition_ = BytePosition();
  for (;;) {
    // Pictures the decoder still holds come first; at the end of the input
    // the decoder is drained so the last pictures are not lost.
    int result = av::avcodec_receive_frame(decoder, decoded_.get());
    if (result >= 0) {
      KeepPicture(stream);
      return true;
    }
    // Once the null packet has been sent the decoder takes no more input, so anything but a
    // picture ends the stream.
    if (result == AVERROR_EOF || draining_) {
      RecordError(llInfo, "stream eof reached.");
      endOfStream_ = true;
      return false;
    }
    result = av::av_read_frame(context, packet_.get());
    if (result < 0) {
      // Comes from the non-blocking input; endOfStream_ stays false so a later call can retry.
      if (result == AVERROR(EAGAIN)) {
        RecordError(llInfo, "no data, please try again.");
        return false;
      }
      // Other read errors fail without setting endOfStream_, unless the I/O context reports the
      // end of input.
      if (result != AVERROR_EOF && !(context->pb && av::avio_feof(context->pb))) {
        RecordErrorFmt(llInfo, "unknown error #%d.", result);
        return false;
      }
      // The null packet starts draining; the loop goes back to receive the pictures the decoder
      // still holds.
      draining_ = true;
      av::avcodec_send_packet(decoder, nullptr);
      continue;
    }
    // Packets of other streams are dropped; lastPacketPts_ is the last time fallback for
    // KeepPicture.
    if (packet_->stream_index == index) {
      lastPacketPts_ = packet_->pts;
      // A damaged packet is skipped, as the next one may decode.
      av::avcodec_send_packet(decoder, packet_.get());
    }
    // Every packet is unreferenced, so packet_ can be reused for the next read.
    av::av_packet_unref(packet_.get());
  }
}

bool TFFDecoder::CopyFrameToBitmap(TBitmap& bitmap) { return CopyFrameToBitmap(bitmap, 0, 0); }

bool TFFDecoder::CopyFrameToBitmap(TBitmap& bitmap, int boxWidth, int boxHeight) {
  if (!pictureReady_) {
    RecordError(llError, "picture not ready, please decode first");
    return false;
  }
  // On failure the bitmap is still sized to the picture and filled with zeros, each row padded to
  // 4 bytes: width 101 gives 303 bytes of pixels and a stride of 304. A negative size counts as 0.
  if (FrameToBitmap(picture_.get(), 24, bitmap, boxWidth, boxHeight)) return true;
  bitmap.Width = picture_->width;
  bitmap.Height = picture_->height;
  bitmap.BitsPerPixel = 24;
  bitmap.Stride = (std::max(picture_->width, 0) * 3 + 3) & ~3;
  bitmap.Bits.assign(static_cast<size_t>(bitmap.Stride) * static_cast<size_t>(std::max(picture_->height, 0)),
                     0);
  RecordError(llError, "Cannot initialize the toRGB conversion context");
  return false;
}

}  // namespace mediaconv::engine
