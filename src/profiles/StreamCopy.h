#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/tasks/TaskRecords.h"

namespace mediaconv::profiles {

// One input stream as the prober describes it. Numbers are -1 when unknown.
struct TCopyStreamFacts {
  std::string Codec{};  // the library's codec name: "h264", "aac", "mpeg4"
  std::string Profile{};  // "Main", "High", "LC"; empty when unknown
  int32_t Level = -1;   // H.264 style: 30 is level 3.0
  std::string Tag{};      // four-character code as text: "XVID", "avc1"
  int32_t Width = -1;
  int32_t Height = -1;
  double AspectRatio = -1.0;  // display aspect; -1 when unknown (taken from the size)
  std::string PixelFormat{};  // the library's name: "yuv420p"; empty when unknown
  int32_t FrameRateNum = -1;
  int32_t FrameRateDen = -1;
  int64_t BitRate = -1;  // bit/s
  int32_t SampleRate = -1;
  int32_t Channels = -1;
  bool LeadingFramesDiscarded = false;  // an edit list hides the first frames stored
  // The sizes the stream's parameter sets declare, header and in-band; empty
  // when not looked at. More than one: the size changes midway.
  std::vector<std::pair<int32_t, int32_t>> DeclaredSizes{};

  bool operator==(const TCopyStreamFacts&) const = default;
};

// One input file: its container and its first video and audio streams.
struct TCopyInputFacts {
  std::string Container;  // the demuxer's name: "mov,mp4,m4a,3gp,3g2,mj2", "avi", "aac"
  int64_t FileSize = -1;  // bytes
  int64_t DurationUs = -1;
  std::optional<TCopyStreamFacts> Video;
  std::optional<TCopyStreamFacts> Audio;
};

// What is done with one stream, and why, in the words the log shows.
struct TStreamChoice {
  bool Present = false;        // the input has such a stream and the output keeps it
  bool Copy = false;           // copied as it is instead of encoded
  std::string BitstreamFilter;  // what the muxer needs for the copy, e.g. "aac_adtstoasc"
  std::string Reason;          // "video copied: h264 320x240 at 480 kb/s fits"
};

struct TCopyDecision {
  TStreamChoice Video;
  TStreamChoice Audio;
  bool CopiesAny() const { return Video.Copy || Audio.Copy; }
};

// Decides per stream whether the input already is what the output options
// (as the option builder filled them for the chosen preset) would make.
// allowCopy false (the user's "never") encodes everything.
TCopyDecision DecideStreamCopy(const TCopyInputFacts& input, const engine::TOutputOptions& options,
                               bool allowCopy = true);

// The same for the inputs of a join: a stream is copied only when every
// input gives the same parameters for it and each of them fits.
TCopyDecision DecideJoinCopy(std::span<const TCopyInputFacts> inputs, const engine::TOutputOptions& options,
                             bool allowCopy = true);

// Turns the options into the ones of the decision: a copied stream's codec
// becomes "copy", its encoder settings are dropped and its bitstream filter
// is added.
void ApplyCopyDecision(engine::TOutputOptions& options, const TCopyDecision& decision);

}  // namespace mediaconv::profiles
