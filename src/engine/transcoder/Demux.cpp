// The demux stage: picking the input to read next, reading its packets and
// putting their time stamps on the run's time line.
#include <cmath>

#include "engine/common/EngineFunctions.h"
#include "engine/log/FFLogger.h"
#include "engine/transcoder/CustomFFmpeg.h"
#include "engine/transcoder/TextFormat.h"

namespace mediaconv::engine {
namespace {

TFFLogger& Logger() { return TFFLogger::DefaultLogger(); }

// Maps a media type to its index in settings_.maxFrames; any type that is not video, audio or
// subtitle counts as data.
int FrameKind(AVMediaType type) {
  switch (type) {
    case AVMEDIA_TYPE_VIDEO:
      return fkVideo;
    case AVMEDIA_TYPE_AUDIO:
      return fkAudio;
    case AVMEDIA_TYPE_SUBTITLE:
      return fkSubtitle;
    default:
      return fkData;
  }
}

}  // namespace

// Every packet is read into the shared readPacket_. On kPacket it stays referenced for the caller;
// every skip path unrefs it first. kNext asks the loop to try again, and kStop ends the run.
TDemuxResult TCustomFFmpeg::ReadInputPacket(TInputFile& file, int& noPacketCount, TInputStream*& taken) {
  AVPacket* packet = readPacket_.get();
  const int read = av::av_read_frame(file.context.get(), packet);
  // An input with nothing to give right now is marked, so ChooseInput passes it over until some
  // input delivers a packet.
  if (read == AVERROR(EAGAIN)) {
    file.noPacket = true;
    ++noPacketCount;
    return TDemuxResult::kNext;
  }
  if (read < 0) {
    // A read error on a network input throws, unless a stop or the caller's network interrupt
    // caused it. Every other failure is treated as the input's end.
    if (read != AVERROR_EOF && !file.networkURL.empty() && !stopRequested_ &&
        !(networkInterrupt_ && *networkInterrupt_))
      throw FFmpegException(ErrorText(file.networkURL, read));
    // A looping input that rewinds keeps playing; a failed rewind falls through to the end.
    if (!joinMode_ && file.loop && RewindInput(file)) return TDemuxResult::kNext;
    file.eof = true;
    // When joining, an input's end moves playback to the next segment; past the last input, the
    // run stops.
    if (joinMode_) {
      SwitchSegment();
      if (playingInput_ >= int(inputs_.size())) return TDemuxResult::kStop;
      return TDemuxResult::kNext;
    }
    if (settings_.shortest) return TDemuxResult::kStop;
    return TDemuxResult::kNext;
  }
  // One successful read gives every input that had nothing another chance.
  for (auto& input : inputs_) input->noPacket = false;
  noPacketCount = 0;

  if (settings_.packetDump && packet->stream_index < int(file.context->nb_streams))
    av::av_pkt_dump_log2(nullptr, AV_LOG_DEBUG, packet, settings_.hexDump,
                         file.context->streams[packet->stream_index]);
  // Packets of streams beyond the count recorded at opening are dropped, as are streams no output
  // took.
  if (packet->stream_index >= file.streamCount) {
    av::av_packet_unref(packet);
    return TDemuxResult::kNext;
  }
  TInputStream& ist = *inputStreams_[file.firstStream + packet->stream_index];
  if (!ist.taken) {
    av::av_packet_unref(packet);
    return TDemuxResult::kNext;
  }
  AdjustTimestamps(file, ist, packet);
  // A packet at or past startTime+recordingTime ends its stream: with a 10 s start and a 30 s
  // recording, that is 40 s.
  if (settings_.recordingTime != INT64_MAX && packet->pts != AV_NOPTS_VALUE &&
      av::av_compare_ts(packet->pts, ist.st->time_base, settings_.recordingTime + settings_.startTime,
                        AV_TIME_BASE_Q) >= 0) {
    ist.pastRecordingTime = true;
    av::av_packet_unref(packet);
    return TDemuxResult::kNext;
  }
  taken = &ist;
  return TDemuxResult::kPacket;
}

// Returns the input to read next, or -1 to end the run; any output that reached its frame limit
// ends it.
int TCustomFFmpeg::ChooseInput() {
  if (joinMode_) {
    for (const TStreamBinding* binding : AllBindings()) {
      if (!binding->active) continue;
      const TOutputStream& ost = binding->stream;
      if (ost.framesWritten >= settings_.maxFrames[FrameKind(ost.type)]) return -1;
    }
    return playingInput_;
  }
  // Among streams still delivering, picks the input with the lowest input position when inputSync
  // is on, otherwise the lowest output position. Ended, empty-for-now and past-recording-time
  // streams are skipped.
  double minIpts = 1e100, minOpts = 1e100;
  int chosen = -1;
  for (const TStreamBinding* binding : AllBindings()) {
    const TOutputStream& ost = binding->stream;
    const TInputStream& ist = *inputStreams_[binding->sourceIndex];
    const TInputFile& file = *inputs_[ist.fileIndex];
    if (ost.framesWritten >= settings_.maxFrames[FrameKind(ost.type)]) return -1;
    if (ist.pastRecordingTime || file.noPacket || ost.encode.ended) continue;
    const double opts = ost.Position();
    const double ipts = double(ist.pts);
    if (!file.eof) {
      if (ipts < minIpts) {
        minIpts = ipts;
        if (settings_.inputSync) chosen = ist.fileIndex;
      }
      if (opts < minOpts) {
        minOpts = opts;
        if (!settings_.inputSync) chosen = ist.fileIndex;
      }
    }
  }
  return chosen;
}

void TCustomFFmpeg::AdjustTimestamps(TInputFile& file, TInputStream& ist, AVPacket* packet) {
  const AVRational tb = ist.st->time_base;
  // The file's offset is kept in microseconds and converted per stream: 2,000,000 µs at a 1/90000
  // time base adds 180000.
  const int64_t offset = av::av_rescale_q(file.tsOffset, AV_TIME_BASE_Q, tb);
  if (packet->dts != AV_NOPTS_VALUE) packet->dts += offset;
  if (packet->pts != AV_NOPTS_VALUE) packet->pts += offset;
  if (ist.streamIndex < int(file.tsScale.size())) {
    const double scale = file.tsScale[ist.streamIndex];
    // A scale of 0 means none was set.
    if (scale != 0) {
      if (packet->dts != AV_NOPTS_VALUE) packet->dts = std::llround(double(packet->dts) * scale);
      if (packet->pts != AV_NOPTS_VALUE) packet->pts = std::llround(double(packet->pts) * scale);
    }
  }
  // For formats that allow timestamp jumps, a dts more than dtsDeltaThreshold seconds from the
  // predicted position, or one going backwards, counts as a discontinuity. The file offset absorbs
  // it for later packets, and this packet is shifted back too. For example, predicted 5 s, dts 60
  // s and threshold 10 lower the offset by 55 s.
  if (packet->dts != AV_NOPTS_VALUE && ist.nextPts != AV_NOPTS_VALUE &&
      (file.context->iformat->flags & AVFMT_TS_DISCONT) && !settings_.copyTimestamps) {
    const int64_t dtsUs = av::av_rescale_q(packet->dts, tb, AV_TIME_BASE_Q);
    const int64_t delta = dtsUs - ist.nextPts;
    if (std::llabs(delta) > int64_t(settings_.dtsDeltaThreshold * AV_TIME_BASE) || dtsUs + 1 < ist.pts) {
      file.tsOffset -= delta;
      if (Verbose(2))
        Logger().LogFmt(this, llVerbose, "timestamp discontinuity %lld, new offset= %lld", (long long)delta,
                        (long long)file.tsOffset);
      const int64_t shift = av::av_rescale_q(delta, AV_TIME_BASE_Q, tb);
      packet->dts -= shift;
      if (packet->pts != AV_NOPTS_VALUE) packet->pts -= shift;
    }
  }
}

// Needs a known, positive duration. It seeks to the start, then drains and flushes each decoder so
// what it holds goes out before the jump. The offset then grows by the duration, so a 30 s input
// plays its second pass from 30,000,000 µs on.
bool TCustomFFmpeg::RewindInput(TInputFile& file) {
  AVFormatContext* context = file.context.get();
  if (context->duration == AV_NOPTS_VALUE || context->duration <= 0) return false;
  const int64_t start = context->start_time == AV_NOPTS_VALUE ? 0 : context->start_time;
  if (av::av_seek_frame(context, -1, start, AVSEEK_FLAG_BACKWARD) < 0) return false;
  // What the decoders hold belongs before the jump.
  for (int i = 0; i < file.streamCount; ++i) {
    TInputStream& ist = *inputStreams_[file.firstStream + i];
    if (!ist.decode.needed) continue;
    ProcessPacket(ist, nullptr);
    av::avcodec_flush_buffers(ist.decode.context.get());
  }
  file.tsOffset += context->duration;
  return true;
}

}  // namespace mediaconv::engine
