// Decoded pictures on their way to the output streams: kept in step with the
// output frame rate by duplicating or dropping, scaled to the encoder's size
// and pixel format, encoded.
#include <cmath>
#include <memory>

#include "engine/common/EngineFunctions.h"
#include "engine/loader/AvCompat.h"
#include "engine/log/FFLogger.h"
#include "engine/transcoder/CustomFFmpeg.h"
#include "engine/transcoder/TextFormat.h"

namespace mediaconv::engine {

namespace {

TFFLogger& Logger() { return TFFLogger::DefaultLogger(); }

// ServePreview shows a picture only when more than this much time has passed since the last one
// shown, so at most about ten previews a second.
constexpr int64_t kPreviewInterval = 100000;  // microseconds

}  // namespace

// Each decoded picture is counted here; the count becomes the frame number given to the input
// hook. After a failed deinterlacer set-up on this stream, pictures go straight to
// PreprocessVideo.
void TCustomFFmpeg::PushVideoFrame(TInputStream& ist, AVFrame* frame) {
  ++ist.video.frameCounter;
  if (settings_.deinterlace && !ist.video.deinterlaceFailed)
    DeinterlaceVideo(ist, frame);
  else
    PreprocessVideo(ist, frame);
}

// A null frame drains the filter. The bwdif graph is built lazily from the first picture's size,
// format and aspect, with a microsecond time base so ist.pts can serve directly as each picture's
// pts.
void TCustomFFmpeg::DeinterlaceVideo(TInputStream& ist, AVFrame* frame) {
  if (frame && !ist.video.deinterlacer) {
    auto graph = std::make_unique<TFilterGraph>();
    TFilterGraphInput input;
    input.width = frame->width;
    input.height = frame->height;
    input.format = AVPixelFormat(frame->format);
    input.sampleAspect = frame->sample_aspect_ratio;
    input.timeBase = AV_TIME_BASE_Q;
    if (graph->Configure(input, "bwdif=mode=send_frame", 0, 0, AV_PIX_FMT_NONE, optionStore_.ScalerFlags()) <
        0) {
      Logger().Log(this, llError, "Deinterlacing failed.");
      // The flag makes every later picture of this stream skip deinterlacing; this picture still
      // goes on, undeinterlaced.
      ist.video.deinterlaceFailed = true;
      return PreprocessVideo(ist, frame);
    }
    ist.video.deinterlacer = std::move(graph);
    if (!ist.video.deinterlaced) ist.video.deinterlaced = MakeFrame();
    if (!ist.video.deinterlaced) throw FFmpegException("av_mallocz fail");
  }
  // A drain request with no graph, whether it was never built or failed to build, does nothing.
  if (!ist.video.deinterlacer) return;
  if (frame) {
    const TFilterGraphInput& input = ist.video.deinterlacer->Input();
    if (frame->width != input.width || frame->height != input.height || frame->format != input.format) {
      // A new picture size: what the filter holds goes out first, then a new one starts.
      DeinterlaceVideo(ist, nullptr);
      // The drain above resets the graph at its end, so this call builds a new one for the new
      // size. For example, a change from 720x576 to 1280x720 flushes the old graph first.
      return DeinterlaceVideo(ist, frame);
    }
    frame->pts = ist.pts;
  }
  // When the push fails the graph is kept, so the next picture tries it again; this picture goes
  // on undeinterlaced.
  if (ist.video.deinterlacer->Push(frame) < 0) {
    Logger().Log(this, llError, "Deinterlacing failed.");
    if (frame) PreprocessVideo(ist, frame);
    return;
  }
  // While each filtered picture is handled, ist.pts holds that picture's own time in microseconds,
  // because downstream code reads it; afterwards the decoder's clock is put back.
  const int64_t decodedPts = ist.pts;
  AVFrame* out = ist.video.deinterlaced.get();
  while (ist.video.deinterlacer->Pull(out) >= 0) {
    if (out->pts != AV_NOPTS_VALUE)
      ist.pts = av::av_rescale_q(out->pts, ist.video.deinterlacer->OutTimeBase(), AV_TIME_BASE_Q);
    PreprocessVideo(ist, out);
    // The frame is unreferenced so the next Pull can refill it.
    av::av_frame_unref(out);
  }
  ist.pts = decodedPts;
  if (!frame) ist.video.deinterlacer.reset();  // a later picture (after a seek back) starts a new one
}

// Returns the reused target holding a deep copy of the pixels and properties, or nullptr when
// allocation or copying fails. The caller then carries on with the original picture.
AVFrame* TCustomFFmpeg::CopyForHook(TFramePtr& target, const AVFrame* frame) {
  if (!target) target = MakeFrame();
  if (!target) return nullptr;
  // A fresh buffer each time: the encoder may still hold the previous one.
  av::av_frame_unref(target.get());
  target->format = frame->format;
  target->width = frame->width;
  target->height = frame->height;
  if (av::av_frame_get_buffer(target.get(), 0) < 0 || av::av_frame_copy(target.get(), frame) < 0 ||
      av::av_frame_copy_props(target.get(), frame) < 0)
    return nullptr;
  return target.get();
}

void TCustomFFmpeg::PreprocessVideo(TInputStream& ist, AVFrame* frame) {
  AVFrame* picture = frame;
  // When the input hook is active it runs instead of frameHooks_; at most one of the two works on
  // any picture.
  const bool inputHook = inputHookOn_ && Hooks.videoInput;
  if (inputHook || !frameHooks_.Empty()) {
    // The decoder keeps its pictures for reference: hooks work on a copy.
    if (AVFrame* copy = CopyForHook(ist.video.hookFrame, frame)) {
      picture = copy;
      if (inputHook)
        CallVideoHook(true, picture, ist.video.frameCounter, ist.pts);
      else
        frameHooks_.Process(picture->data, picture->linesize, picture->format, picture->width,
                            picture->height, ist.pts);
    } else {
      Logger().Log(this, llError, "hook buf malloc error.");
    }
  }
  OutputFrame(ist, picture);
}

// Converts the picture to a bitmap, calls the user handler, and writes the bitmap back into the
// picture only when the handler sets update. A failed conversion or stopHook switches that hook
// off for the rest of the run. A handler exception is logged and treated as no update.
void TCustomFFmpeg::CallVideoHook(bool input, AVFrame* frame, int frameNumber, int64_t pts) {
  bool& enabled = input ? inputHookOn_ : outputHookOn_;
  THookConverter& converter = input ? inputConverter_ : outputConverter_;
  const auto& hook = input ? Hooks.videoInput : Hooks.videoOutput;
  if (!converter.ToBitmap(frame)) {
    Logger().Log(this, llError, "Cannot initialize the toRGB conversion context");
    enabled = false;
    return;
  }
  TVideoHookValues values;
  values.bitmap = &converter.Bitmap();
  values.frameNumber = frameNumber;
  values.pts = pts;
  try {
    hook(*this, values);
  } catch (const std::exception& e) {
    Logger().Log(this, llError, std::string("Error occurs VideoHook event: ") + e.what());
    values.update = false;
  } catch (...) {
    Logger().Log(this, llError, "Error occurs VideoHook event: unknown exception");
    values.update = false;
  }
  // The bitmap stays the picture only when it was taken back.
  converter.holdsCurrent = values.update;
  if (values.update && !converter.FromBitmap(frame)) {
    Logger().Log(this, llError, "Cannot initialize the fromRGB conversion context");
    enabled = false;
    converter.holdsCurrent = false;
  }
  if (values.stopHook) enabled = false;
}

// The flags are read under PreviewLock because another thread may change them. The bitmap handler
// takes precedence over the window. When conversion fails, only the preview kind in use is
// switched off.
void TCustomFFmpeg::ServePreview(AVFrame* picture, int frameNumber, int64_t pts) {
  bool toBitmap, toWindow;
  const int64_t now = av::av_gettime_relative();
  {
    std::scoped_lock lock(PreviewLock());
    toBitmap = settings_.previewBitmap && Hooks.previewBitmap;
    toWindow = !toBitmap && settings_.preview;
    if (!toBitmap && !toWindow) return;
    // A lastPreviewTime_ of 0 means nothing has been shown yet. Otherwise a picture 50 ms after
    // the last shown one is skipped, and one 150 ms after it is shown.
    if (lastPreviewTime_ && now - lastPreviewTime_ <= kPreviewInterval) return;
    lastPreviewTime_ = now;
  }
  // The callbacks run without the lock: the bitmap's handler waits for the
  // main thread, which may be setting the flags of another task meanwhile.
  if (!outputConverter_.holdsCurrent && !outputConverter_.ToBitmap(picture)) {
    Logger().Log(this, llError, "Cannot initialize the toRGB conversion context");
    std::scoped_lock lock(PreviewLock());
    (toBitmap ? settings_.previewBitmap : settings_.preview) = false;
    return;
  }
  if (toBitmap) {
    // A handler exception is only logged; the bitmap preview stays on.
    try {
      Hooks.previewBitmap(*this, outputConverter_.Bitmap(), frameNumber, pts);
    } catch (const std::exception& e) {
      Logger().Log(this, llError, std::string("Error occurs PreviewBitmap event: ") + e.what());
    }
    return;
  }
  if (!previewWindow_) previewWindow_ = CreatePreviewWindow();
  // When the window cannot be created or shown, it is dropped and the window preview is turned off
  // for good.
  if (!previewWindow_ || !previewWindow_->Show(outputConverter_.Bitmap(), pts)) {
    previewWindow_.reset();
    std::scoped_lock lock(PreviewLock());
    settings_.preview = false;
  }
}

// Only the recorded set-up values change here; the conversion to the encoder's size happens later
// in ScaleVideo.
void TCustomFFmpeg::CheckFrameSize(TOutputStream& ost, TInputStream& ist, const AVFrame* frame) {
  if (frame->width != ost.video.setupWidth || frame->height != ost.video.setupHeight ||
      frame->format != ost.video.setupFormat) {
    // Logged once per change; the picture is scaled to the encoder's size
    // rather than ending the run.
    Logger().LogFmt(this, llQuiet, "Input Stream #%d.%d frame size changed to %dx%d, %s", ist.fileIndex,
                    ist.streamIndex, frame->width, frame->height,
                    av::av_get_pix_fmt_name(AVPixelFormat(frame->format)));
    ost.video.setupWidth = frame->width;
    ost.video.setupHeight = frame->height;
    ost.video.setupFormat = frame->format;
  }
}

namespace {

// The picture in the given size and format, through a cached scaler into a
// fresh picture (the encoder may still hold the previous one).
AVFrame* ScalePicture(TSwsContextPtr& scaler, TFramePtr& target, AVFrame* frame, int width, int height,
                      AVPixelFormat format, int flags) {
  // When nothing needs converting, the caller's own frame is returned, not a copy.
  if (frame->width == width && frame->height == height && frame->format == format) return frame;
  // sws_getCachedContext takes over the old context and reuses it when the parameters match,
  // otherwise it frees it. That is why the pointer is released before the call and the result
  // reset into the owner.
  scaler.reset(av::sws_getCachedContext(scaler.release(), frame->width, frame->height,
                                        AVPixelFormat(frame->format), width, height, format, flags, nullptr,
                                        nullptr, nullptr));
  if (!scaler) throw FFmpegException("Cannot get resampling context");
  if (!target) target = MakeFrame();
  if (!target) throw FFmpegException("Cannot allocate temp picture, check pix fmt");
  av::av_frame_unref(target.get());
  target->format = format;
  target->width = width;
  target->height = height;
  if (av::av_frame_get_buffer(target.get(), 0) < 0)
    throw FFmpegException("Cannot allocate temp picture, check pix fmt");
  av::sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, target->data, target->linesize);
  // The properties, pts among them, are carried over to the converted picture.
  av::av_frame_copy_props(target.get(), frame);
  return target.get();
}

}  // namespace

AVFrame* TCustomFFmpeg::ScaleVideo(TOutputStream& ost, AVFrame* frame) {
  AVCodecContext* enc = ost.encode.context.get();
  AVFrame* scaled = ScalePicture(ost.video.scaler, ost.video.scaled, frame, enc->width, enc->height,
                                 enc->pix_fmt, optionStore_.ScalerFlags());
  // The encoder's sample aspect is applied only to a newly scaled picture, never to the caller's
  // frame.
  if (scaled != frame) scaled->sample_aspect_ratio = enc->sample_aspect_ratio;
  return scaled;
}

// The graph's input comes from the stream parameters and its output aims at the encoder's size and
// format. The encoder then takes whatever size the chain produces, for example a smaller one after
// a crop.
void TCustomFFmpeg::ConfigureFilters(TOutputStream& ost, TInputStream& ist) {
  AVCodecContext* enc = ost.encode.context.get();
  const AVCodecParameters* par = ist.st->codecpar;
  TFilterGraphInput input;
  input.width = par->width;
  input.height = par->height;
  input.format = AVPixelFormat(par->format);
  input.sampleAspect = par->sample_aspect_ratio;
  input.timeBase = AV_TIME_BASE_Q;
  auto graph = std::make_unique<TFilterGraph>();
  if (graph->Configure(input, settings_.videoFilters, enc->width, enc->height, enc->pix_fmt,
                       optionStore_.ScalerFlags()) < 0)
    throw FFmpegException("Error opening filters!");
  enc->width = graph->OutWidth();
  enc->height = graph->OutHeight();
  ost.video.filter = std::move(graph);
  ost.video.filtered = MakeFrame();
  if (!ost.video.filtered) throw FFmpegException("av_mallocz fail");
}

void TCustomFFmpeg::FilterVideo(TStreamBinding& binding, TInputStream& ist, AVFrame* frame) {
  TOutputStream& ost = binding.stream;
  TFilterGraph& graph = *ost.video.filter;
  if (frame) {
    const TFilterGraphInput& input = graph.Input();
    // The graph was configured from the stream parameters and does not follow later size changes,
    // so each picture is first converted to the graph's input geometry.
    AVFrame* in = ScalePicture(ost.video.filterScaler, ost.video.filterInput, frame, input.width,
                               input.height, input.format, optionStore_.ScalerFlags());
    // in may be the caller's own frame when no conversion was needed, so its pts is put back after
    // the push.
    const int64_t pts = in->pts;
    in->pts = ist.pts;
    const int pushed = graph.Push(in);
    in->pts = pts;
    // A failed push of a picture ends the run, while a failed drain is simply ignored.
    if (pushed < 0) throw FFmpegException(ErrorText("Error while filtering", pushed));
  } else if (graph.Push(nullptr) < 0) {
    return;
  }
  const int64_t decodedPts = ist.pts;
  AVFrame* out = ost.video.filtered.get();
  while (graph.Pull(out) >= 0) {
    if (out->pts != AV_NOPTS_VALUE) ist.pts = av::av_rescale_q(out->pts, graph.OutTimeBase(), AV_TIME_BASE_Q);
    try {
      EncodeVideo(binding, ist, out);
    } catch (...) {
      av::av_frame_unref(out);
      ist.pts = decodedPts;
      throw;
    }
    av::av_frame_unref(out);
  }
  ist.pts = decodedPts;
}

// Any filter graph is drained first, through the stream's source input, and then the encoder is
// flushed with a null frame.
void TCustomFFmpeg::FlushVideo(TOutputStream& ost) {
  TStreamBinding& binding = ost.Binding();
  if (ost.video.filter && binding.sourceIndex >= 0)
    FilterVideo(binding, *inputStreams_[binding.sourceIndex], nullptr);
  EncodeAndWrite(ost, nullptr);
}

void TCustomFFmpeg::DoVideoOut(TStreamBinding& binding, TInputStream& ist, AVFrame* frame) {
  TOutputStream& ost = binding.stream;
  CheckFrameSize(ost, ist, frame);
  if (ost.video.filter)
    FilterVideo(binding, ist, frame);
  else
    EncodeVideo(binding, ist, frame);
}

void TCustomFFmpeg::EncodeVideo(TStreamBinding& binding, TInputStream& ist, AVFrame* frame) {
  TOutputStream& ost = binding.stream;
  AVCodecContext* enc = ost.encode.context.get();
  const TInputStream& sync = *inputStreams_[binding.syncIndex];
  // syncPts is the sync stream's position in encoder time-base units. For example, sync.pts =
  // 2,000,000 µs with startTime 0 and a time base of 1/25 gives 2 / 0.04 = 50.
  const double syncPts = double(sync.pts - settings_.startTime) / AV_TIME_BASE / av_q2d(enc->time_base);
  int64_t frames = 1;
  const int method = settings_.videoSyncMethod;
  // Method 0 passes each picture through once and moves syncOpts to it. Otherwise vdelta compares
  // syncPts with the next output frame number. In constant-rate mode, a syncPts of 53.4 against a
  // syncOpts of 50 gives vdelta 3.4, so llround gives 3 frames, that is, 2 duplicates.
  if (method != 0) {
    const double vdelta = syncPts - double(ost.syncOpts);
    // The stream is variable-rate under method 2, or under the automatic method (-1) when the
    // output format allows variable frame rates; method 1 is always constant.
    const bool variableRate =
        method == 2 ||
        (method < 0 && (outputs_[ost.fileIndex]->context->oformat->flags & AVFMT_VARIABLE_FPS));
    if (vdelta < -1.1) {
      frames = 0;
    } else if (variableRate) {
      if (vdelta <= -0.6)
        frames = 0;
      else if (vdelta > 0.6)
        ost.syncOpts = std::llround(syncPts);
    } else if (vdelta > 1.1) {
      frames = std::llround(vdelta);
    }
    if (frames == 0) {
      ++runStatistics_.framesDropped;
      runStatistics_.dupDropSeen = true;
      if (Verbose(2)) Logger().Log(this, llVerbose, "*** drop!");
    } else if (frames > 1) {
      runStatistics_.framesDuplicated += int(frames - 1);
      runStatistics_.dupDropSeen = true;
      if (Verbose(2)) Logger().LogFmt(this, llVerbose, "*** %d dup!", int(frames - 1));
    }
  } else {
    ost.syncOpts = std::llround(syncPts);
  }
  // The count is capped by the vframes limit. For example, with a limit of 100, 99 frames written
  // and 3 wanted, only 1 is sent. The default limit of INT_MAX leaves it uncapped.
  frames = std::min<int64_t>(frames, int64_t(settings_.maxFrames[fkVideo]) - ost.framesWritten);
  if (frames <= 0) return;

  AVFrame* picture = ScaleVideo(ost, frame);
  // The preview flags are read once per call, under the lock.
  const bool previewOn = [this] {
    std::scoped_lock lock(PreviewLock());
    return settings_.preview || settings_.previewBitmap;
  }();
  // A stop request ends a run of duplicates early.
  for (int64_t i = 0; i < frames && !stopRequested_; ++i) {
    // Duplicates re-send the same picture with successive pts values in encoder time-base units.
    picture->pts = ost.syncOpts;
    picture->pict_type = AV_PICTURE_TYPE_NONE;
    if (ost.encode.nextForcedKeyFrame < ost.encode.forcedKeyFrames.size() &&
        ost.syncOpts >= ost.encode.forcedKeyFrames[ost.encode.nextForcedKeyFrame]) {
      picture->pict_type = AV_PICTURE_TYPE_I;
      ++ost.encode.nextForcedKeyFrame;
    }
    if (enc->flags & (AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME))
      avcompat::SetFrameTopFieldFirst(picture, settings_.topFieldFirst == -1
                                                   ? avcompat::FrameTopFieldFirst(frame)
                                                   : settings_.topFieldFirst != 0);
    picture->quality = settings_.sameQuality ? int(ist.decode.quality) : enc->global_quality;
    AVFrame* encoded = picture;
    const int frameNumber = ost.framesWritten + 1;
    const int64_t pts = av::av_rescale_q(ost.syncOpts, enc->time_base, AV_TIME_BASE_Q);
    // The flag is cleared for each picture so that the preview never shows a bitmap left from an
    // earlier frame.
    outputConverter_.holdsCurrent = false;
    if (outputHookOn_ && Hooks.videoOutput) {
      if (AVFrame* copy = CopyForHook(ost.video.hookFrame, picture)) {
        encoded = copy;
        CallVideoHook(false, encoded, frameNumber, pts);
      } else {
        Logger().Log(this, llError, "hook buf malloc error.");
      }
    }
    // The preview shows the picture that is actually encoded, including any output hook changes.
    if (previewOn) ServePreview(encoded, frameNumber, pts);
    EncodeAndWrite(ost, encoded);
    ++ost.syncOpts;
    ++ost.framesWritten;
  }
}

// Sets both converters' depth from hookBitsPerPixel and drops the bitmaps, the audio hook buffer's
// memory, the frame hooks, the preview window and the vstats file.
void TCustomFFmpeg::ResetFrameConversion() {
  inputConverter_.SetDepth(settings_.hookBitsPerPixel);
  outputConverter_.SetDepth(settings_.hookBitsPerPixel);
  inputConverter_.Bitmap() = TBitmap{};
  outputConverter_.Bitmap() = TBitmap{};
  audioHookBuffer_.clear();
  audioHookBuffer_.shrink_to_fit();
  frameHooks_.Release();
  previewWindow_.reset();
  runStatistics_.vstatsFile.reset();
}

}  // namespace mediaconv::engine
