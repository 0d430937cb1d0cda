#pragma once
// The few places where the libraries' current form does not exist in the
// oldest release we build against (FFmpeg 5.1). Each is chosen here, by the
// headers' version, so that the engine names no deprecated field anywhere.

#include <cstdint>
#include <span>

#include "engine/loader/Av.h"

namespace mediaconv::engine::avcompat {

#ifdef AV_PROFILE_UNKNOWN
inline constexpr int kProfileUnknown = AV_PROFILE_UNKNOWN;
#else
inline constexpr int kProfileUnknown = FF_PROFILE_UNKNOWN;
#endif

inline bool FrameIsKey(const AVFrame* frame) {
#ifdef AV_FRAME_FLAG_KEY
  return (frame->flags & AV_FRAME_FLAG_KEY) != 0;
#else
  return frame->key_frame != 0;
#endif
}

inline bool FrameTopFieldFirst(const AVFrame* frame) {
#ifdef AV_FRAME_FLAG_TOP_FIELD_FIRST
  return (frame->flags & AV_FRAME_FLAG_TOP_FIELD_FIRST) != 0;
#else
  return frame->top_field_first != 0;
#endif
}

inline void SetFrameTopFieldFirst(AVFrame* frame, bool top) {
#ifdef AV_FRAME_FLAG_TOP_FIELD_FIRST
  if (top)
    frame->flags |= AV_FRAME_FLAG_TOP_FIELD_FIRST;
  else
    frame->flags &= ~AV_FRAME_FLAG_TOP_FIELD_FIRST;
#else
  frame->top_field_first = top;
#endif
}

// The frame's duration in its stream's time base; 0 when not known.
inline int64_t FrameDuration(const AVFrame* frame) {
#if LIBAVUTIL_VERSION_MAJOR >= 58
  return frame->duration;
#else
  return frame->pkt_duration;
#endif
}

// What an encoder takes. An empty list means the encoder names no limit.
#if MEDIACONV_HAS_SUPPORTED_CONFIG
template <typename T>
std::span<const T> SupportedConfig(const AVCodec* codec, AVCodecConfig kind) {
  const void* list = nullptr;
  int count = 0;
  if (!codec || av::avcodec_get_supported_config(nullptr, codec, kind, 0, &list, &count) < 0 || !list)
    return {};
  return {static_cast<const T*>(list), static_cast<size_t>(count)};
}

inline std::span<const AVPixelFormat> SupportedPixelFormats(const AVCodec* codec) {
  return SupportedConfig<AVPixelFormat>(codec, AV_CODEC_CONFIG_PIX_FORMAT);
}
inline std::span<const AVSampleFormat> SupportedSampleFormats(const AVCodec* codec) {
  return SupportedConfig<AVSampleFormat>(codec, AV_CODEC_CONFIG_SAMPLE_FORMAT);
}
inline std::span<const int> SupportedSampleRates(const AVCodec* codec) {
  return SupportedConfig<int>(codec, AV_CODEC_CONFIG_SAMPLE_RATE);
}
inline std::span<const AVRational> SupportedFrameRates(const AVCodec* codec) {
  return SupportedConfig<AVRational>(codec, AV_CODEC_CONFIG_FRAME_RATE);
}
inline std::span<const AVChannelLayout> SupportedChannelLayouts(const AVCodec* codec) {
  return SupportedConfig<AVChannelLayout>(codec, AV_CODEC_CONFIG_CHANNEL_LAYOUT);
}
#else
// Older libraries end each list with a sentinel instead of giving its length.
template <typename T, typename IsEnd>
std::span<const T> TerminatedList(const T* list, IsEnd isEnd) {
  if (!list) return {};
  size_t count = 0;
  while (!isEnd(list[count])) ++count;
  return {list, count};
}

inline std::span<const AVPixelFormat> SupportedPixelFormats(const AVCodec* codec) {
  return TerminatedList(codec ? codec->pix_fmts : nullptr,
                        [](AVPixelFormat f) { return f == AV_PIX_FMT_NONE; });
}
inline std::span<const AVSampleFormat> SupportedSampleFormats(const AVCodec* codec) {
  return TerminatedList(codec ? codec->sample_fmts : nullptr,
                        [](AVSampleFormat f) { return f == AV_SAMPLE_FMT_NONE; });
}
inline std::span<const int> SupportedSampleRates(const AVCodec* codec) {
  return TerminatedList(codec ? codec->supported_samplerates : nullptr, [](int rate) { return rate == 0; });
}
inline std::span<const AVRational> SupportedFrameRates(const AVCodec* codec) {
  return TerminatedList(codec ? codec->supported_framerates : nullptr,
                        [](AVRational rate) { return rate.num == 0 && rate.den == 0; });
}
inline std::span<const AVChannelLayout> SupportedChannelLayouts(const AVCodec* codec) {
  return TerminatedList(codec ? codec->ch_layouts : nullptr,
                        [](const AVChannelLayout& layout) { return layout.nb_channels == 0; });
}
#endif

}  // namespace mediaconv::engine::avcompat
