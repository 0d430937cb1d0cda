#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace mediaconv::engine {

// What the prober reports about a file and its streams. Durations and times
// ending in Us are microseconds; -1 (or empty) marks a value the file lacks.

struct TFileStreamInfo {
  int64_t StartTime = -1;
  int64_t Duration = -1;
  int32_t BitRate = -1;
  int64_t Timestamp = -1;  // creation time, microseconds since the epoch
  int32_t Year = -1;
  int32_t Track = -1;
  std::string Title;
  std::string Author;
  std::string Copyright;
  std::string Comment;
  std::string Album;
  std::string Genre;
  std::string FormatName;  // the demuxer's name, e.g. "mov,mp4,m4a,3gp,3g2,mj2"
  int64_t FileSize = -1;   // bytes of a local file
};

struct TAudioStreamInfo {
  std::string Language;
  std::string Codec;
  int64_t StartTime = -1;  // in the stream's time base; may be the library's no-value time
  int64_t StartTimeUs = -1;
  int64_t Duration = -1;  // likewise
  int64_t DurationUs = -1;
  int32_t BitRate = -1;
  std::string CodecName;  // the codec's short name alone, e.g. "h264"
  std::string Profile;    // e.g. "Main", "LC"; empty when unknown
  int32_t Level = -1;     // e.g. 30 for H.264 level 3.0
  std::string Tag;        // the four-character code, e.g. "avc1"; empty without one
  int32_t Channels = -1;
  int32_t SampleRate = -1;
  int32_t SampleFormat = -1;
};

struct TVideoStreamInfo {
  std::string Language;
  std::string Codec;
  int64_t StartTime = -1;
  int64_t StartTimeUs = -1;
  int64_t Duration = -1;
  int64_t DurationUs = -1;
  int32_t BitRate = -1;
  std::string CodecName;  // the codec's short name alone, e.g. "h264"
  std::string Profile;    // e.g. "Main", "LC"; empty when unknown
  int32_t Level = -1;     // e.g. 30 for H.264 level 3.0
  std::string Tag;        // the four-character code, e.g. "avc1"; empty without one
  int32_t Height = -1;
  int32_t Width = -1;
  float AspectRatio = -1.0f;  // display aspect: sample aspect x width / height
  int32_t PixelFormat = -1;
  int32_t FrameRateNum = -1;
  int32_t FrameRateDen = -1;
  // An edit list starts the picture after the first frames stored (a cut
  // made without encoding): they are there only to decode the others.
  bool LeadingFramesDiscarded = false;
};

// Every stream of a file and what a conversion keeps of it: what the plan of
// an output (which streams, copied or encoded, what is left out) is made from.
enum class TStreamKind { kVideo, kAudio, kSubtitle, kCover, kData, kAttachment };

struct TStreamEntry {
  int32_t Index = -1;  // the stream's index in the file
  TStreamKind Kind = TStreamKind::kData;
  std::string Codec{};     // the codec's short name: "aac", "subrip", "hdmv_pgs_subtitle", "mjpeg"
  std::string Profile{};   // e.g. "LC"; empty when unknown
  std::string Language{};  // as the file names it, e.g. "eng"; empty when none
  std::string Title{};
  bool Default = false;  // the file's own default/forced flags
  bool Forced = false;
  bool HearingImpaired = false;
  int32_t BitRate = -1;  // bit/s
  int32_t Channels = -1;
  int32_t SampleRate = -1;
  int32_t Width = -1;  // pictures: the frame size
  int32_t Height = -1;
};

struct TMediaLayout {
  std::vector<TStreamEntry> Streams;  // in the file's order
  // The file's tags under the demuxer's (generic) keys, in the file's order.
  std::vector<std::pair<std::string, std::string>> Tags;
  int32_t ChapterCount = 0;
};

}  // namespace mediaconv::engine
