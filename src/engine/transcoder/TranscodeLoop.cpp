// The run: set-up, the main loop over packets, flushing, joining and the
// clean-up. The stages it drives live in Demux, Decode, VideoOutput,
// AudioOutput, Encode, Mux and Progress.
#include <cmath>
#include <mutex>

#include "engine/common/CodecLock.h"
#include "engine/common/EngineFunctions.h"
#include "engine/common/UnicodeProtocol.h"
#include "engine/log/FFLogger.h"
#include "engine/transcoder/CustomFFmpeg.h"
#include "engine/transcoder/TextFormat.h"

namespace mediaconv::engine {
namespace {

TFFLogger& Logger() { return TFFLogger::DefaultLogger(); }

}  // namespace

// Each call overwrites errorMessage_, so when both Transcode and a later clean-up step fail, the
// clean-up's message is the one kept, while failed_ stays set.
void TCustomFFmpeg::Fail(const std::string& message) {
  Logger().Log(this, llQuiet, message);
  failed_ = true;
  errorMessage_ = message;
}

// Each stage has its own try, so a throw in Transcode still lets codecs close and the tables reset
// before NotifyEnd. completed_ is cleared first and is set only by a Transcode that reaches its
// end.
void TCustomFFmpeg::RunTask() {
  completed_ = false;
  try {
    Transcode();
  } catch (const std::exception& e) {
    Fail(e.what());
  }
  try {
    CloseCodecs();
  } catch (const std::exception& e) {
    Fail(e.what());
  }
  try {
    ResetCore();
  } catch (const std::exception& e) {
    Fail(e.what());
  }
  NotifyEnd();
}

void TCustomFFmpeg::Transcode() {
  // The set-up calls build on one another in this order: streams are bound to input streams before
  // they are prepared, and encoders open after decoders.
  bindings_ = CollectBindings();
  OpenOutputFiles();
  BuildInputTables();
  BindOutputStreams();
  PrepareOutputStreams();
  // Decoders first: a subtitle encoder starts from its decoder's header.
  OpenDecoders();
  OpenEncoders();
  OpenBitstreamFilters();
  InitInputTimestamps();
  ApplyMetadataMaps();
  ApplyChapterMaps();
  PreparePlannedOutputs();
  WriteHeaders();
  WriteHeldCovers();
  ReportStreamMapping();
  // One packet serves every read; it is unreferenced after each one is processed and freed in
  // ReleaseRunResources.
  readPacket_ = MakePacket();
  if (!readPacket_) throw FFmpegException("av_mallocz fail");

  inputConverter_.SetDepth(settings_.hookBitsPerPixel);
  outputConverter_.SetDepth(settings_.hookBitsPerPixel);
  inputHookOn_ = bool(Hooks.videoInput);
  outputHookOn_ = bool(Hooks.videoOutput);
  lastPreviewTime_ = 0;
  runStatistics_.startTime = av::av_gettime_relative();
  runStatistics_.lastReportTime = runStatistics_.startTime;
  playingInput_ = 0;
  // Outside join mode every binding is active; in join mode only those of segment 0 start active,
  // and SwitchSegment passes activity on to the next segment.
  for (TStreamBinding* binding : AllBindings()) binding->active = !joinMode_ || binding->fileIndex == 0;

  mediaPacketsWritten_ = 0;

  MainLoop();
  FlushInputs();
  // Headers alone are no conversion: input the demuxer took for media that
  // nothing could be decoded from (random bytes named .mp3) ends here. A
  // recording time of 0 asked for nothing.
  if (mediaPacketsWritten_ == 0 && !stopRequested_ && settings_.recordingTime != 0)
    throw FFmpegException("Nothing was converted: no audio or video could be read from the input");

  WriteTrailers();
  ReportProgress(-1, true);
  // The files are closed here so that a failed last write is the run's error.
  CloseOutputFiles();
  CloseCodecs();
  // A run stopped by request still writes trailers and closes its files, but it is not counted as
  // completed.
  completed_ = !stopRequested_;
  ReleaseRunResources();
}

void TCustomFFmpeg::MainLoop() {
  // noPacketCount is passed to ReadInputPacket by reference. When ChooseInput returns no input and
  // the count is nonzero, the noPacket flags are cleared and the loop sleeps 10000 microseconds
  // before retrying. With a count of 0, or in join mode, the loop ends.
  int noPacketCount = 0;
  while (!stopRequested_) {
    const int fileIndex = ChooseInput();
    if (fileIndex < 0) {
      if (joinMode_ || noPacketCount == 0) break;
      for (auto& input : inputs_) input->noPacket = false;
      noPacketCount = 0;
      av::av_usleep(10000);
      continue;
    }
    // Only the first output file's write position is checked; with a limit of 1000000, reading
    // stops once that file has reached 1000000 bytes.
    if (settings_.limitFileSize > 0) {
      AVIOContext* pb = outputs_.front()->context->pb;
      if (pb && av::avio_seek(pb, 0, SEEK_CUR) >= settings_.limitFileSize) break;
    }
    TInputStream* taken = nullptr;
    const TDemuxResult read = ReadInputPacket(*inputs_[fileIndex], noPacketCount, taken);
    if (read == TDemuxResult::kStop) break;
    if (read == TDemuxResult::kNext) continue;
    TInputStream& ist = *taken;
    AVPacket* packet = readPacket_.get();
    // A decode error ends the run only with exitOnError; otherwise it is logged and reading goes
    // on.
    if (!ProcessPacket(ist, packet)) {
      const std::string message =
          TextFormat("Error while decoding stream #%d.%d (%s)", ist.fileIndex, ist.streamIndex,
                     MediaTypeName(ist.st->codecpar->codec_type).c_str());
      av::av_packet_unref(packet);
      if (settings_.exitOnError) throw FFmpegException(message);
      if (settings_.verbose >= 0) Logger().Log(this, llVerbose, message);
    }
    av::av_packet_unref(packet);
    const int64_t now = av::av_gettime_relative();
    // Progress is reported at most once per progressInterval_ of wall time. In join mode the
    // report is given the playing segment rather than the file just read.
    if (now - runStatistics_.lastReportTime > progressInterval_) {
      ReportProgress(joinMode_ ? playingInput_ : fileIndex, false);
      runStatistics_.lastReportTime = now;
    }
  }
}

void TCustomFFmpeg::FlushInputs() {
  for (auto& istPtr : inputStreams_) {
    TInputStream& ist = *istPtr;
    // Each decoder is drained once with a null packet; flushed skips those already drained,
    // including segments SwitchSegment finished.
    if (!ist.decode.needed || ist.decode.flushed) continue;
    if (!ProcessPacket(ist, nullptr) && settings_.exitOnError)
      throw FFmpegException(TextFormat("Error while decoding stream #%d.%d (%s)", ist.fileIndex,
                                       ist.streamIndex, MediaTypeName(ist.st->codecpar->codec_type).c_str()));
    ist.decode.flushed = true;
  }
  // Encoders are flushed after the decoders, so frames from the drained decoders still reach them;
  // ended keeps each one from being flushed twice.
  for (TOutputStream* ost : EncodingStreams()) {
    if (ost->encode.ended || !ost->encode.opened) continue;
    if (ost->type == AVMEDIA_TYPE_AUDIO)
      FlushAudio(*ost);
    else if (ost->type == AVMEDIA_TYPE_VIDEO)
      FlushVideo(*ost);
    ost->encode.ended = true;
  }
}

void TCustomFFmpeg::SwitchSegment() {
  // The encoders run on across segments, so the joined file is one
  // continuous stream; only the finished input's decoders are drained.
  const int segment = playingInput_;
  TInputFile& file = *inputs_[segment];
  for (int i = 0; i < file.streamCount; ++i) {
    TInputStream& ist = *inputStreams_[file.firstStream + i];
    if (!ist.decode.needed) continue;
    ProcessPacket(ist, nullptr);
    av::avcodec_flush_buffers(ist.decode.context.get());
    ist.decode.flushed = true;
  }
  // last is true when the finished segment is the final input.
  const bool last = segment + 1 >= int(inputs_.size());
  double endTime = 0;
  for (TStreamBinding* binding : AllBindings()) {
    if (binding->fileIndex != segment) continue;
    // endTime is the furthest position, in seconds, that any stream fed by the finished segment
    // has reached.
    endTime = std::max(endTime, binding->stream.Position());
    // The last segment stays active, so the final report still has its video.
    if (!last) binding->active = false;
  }
  ++playingInput_;
  if (last) return;
  for (TStreamBinding* binding : AllBindings())
    if (binding->fileIndex == playingInput_) binding->active = true;
  // This shifts the next segment past the last one: an endTime of 12.5 s adds 12500000
  // microseconds to its tsOffset.
  inputs_[playingInput_]->tsOffset += std::llround(endTime * AV_TIME_BASE);
}

void TCustomFFmpeg::CloseCodecs() {
  std::scoped_lock lock(CodecLock());
  for (TOutputStream* ost : AllOutputStreams()) ost->encode.Close();
  for (auto& ist : inputStreams_) ist->decode.Close();
}

// This runs at the end of a completed Transcode and again from ResetCore, so it is also reached
// after a run that threw midway.
void TCustomFFmpeg::ReleaseRunResources() {
  // The encoders went with CloseCodecs.
  for (TOutputStream* ost : AllOutputStreams()) {
    ost->video.Release();
    ost->audio.Release();
    ost->mux.Release();
  }
  for (auto& ist : inputStreams_) ist->video.Release();
  readPacket_.reset();
  runStatistics_.vstatsFile.reset();
}

void TCustomFFmpeg::ResetCore() {
  ReleaseRunResources();
  ResetFrameConversion();
  for (auto& file : outputs_) {
    // Join-segment entries share the first entry's context and own none, so only the owning entry
    // closes and frees it.
    if (file->shared) continue;
    // release() takes the context out of its owner, so it is freed only by the explicit call
    // below.
    AVFormatContext* context = file->owned.release();
    if (!context) continue;
    if (context->pb && !(context->oformat->flags & AVFMT_NOFILE)) CloseOutputURL(&context->pb);
    // The flag is read before the context is freed, because FinishOutputFile runs afterwards.
    const bool writesFile = !(context->oformat->flags & AVFMT_NOFILE);
    av::avformat_free_context(context);
    FinishOutputFile(*file, writesFile);
  }
  {
    // The tables that the codec stages use are cleared under the same lock that CloseCodecs takes.
    std::scoped_lock lock(CodecLock());
    inputStreams_.clear();
    bindings_.clear();
    outputs_.clear();
  }
  inputs_.clear();
  joinMode_ = false;
}

}  // namespace mediaconv::engine
