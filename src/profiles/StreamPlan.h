#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "engine/prober/StreamInfo.h"
#include "engine/tasks/TaskRecords.h"
#include "profiles/ContainerTraits.h"

namespace mediaconv::profiles {

// "all": every audio and subtitle track the format holds; "first": the
// default sound alone, no subtitles.
enum class TTrackChoice { kAll, kFirst };

enum class TPlanAction { kEncode, kCopy, kConvert };

// One output stream of the plan, in output order.
struct TPlannedStream {
  engine::TStreamEntry Input;  // the input stream it carries
  TPlanAction Action = TPlanAction::kEncode;
  // kConvert: the codec it becomes ("mov_text", "webvtt", "mjpeg"); kEncode:
  // the encoder when the options' choice is not it, else empty.
  std::string Codec;
};

// One input stream the output does not keep, and why.
struct TLeftOutStream {
  engine::TStreamEntry Input;
  std::string Reason;  // "MP4 cannot hold picture subtitles"
};

struct TStreamPlan {
  std::vector<TPlannedStream> Streams;
  std::vector<TLeftOutStream> LeftOut;
  bool FileTags = false;  // the file's tags are written
  bool Chapters = false;  // the file's chapters are written
};

// What the output of the chosen format keeps of the input described by
// layout. options are the output options as the preset and the copy
// decision made them (a copied stream's codec is "copy"); that decision was
// for the file's first video and sound streams. Each other sound track kept
// gets its own; allowCopy false (the user's "never") encodes them all.
TStreamPlan PlanStreams(const engine::TMediaLayout& layout, int classId, int formatId,
                        const engine::TOutputOptions& options, TTrackChoice tracks, bool allowCopy = true);

// "video", "audio", "subtitle", "cover", "data", "attachment": as the log,
// the JSON views and the probe name a kind.
std::string_view StreamKindWord(engine::TStreamKind kind);

// A language a stream really names: muxers write "und" (undetermined) where
// the source named none.
bool LanguageKnown(const std::string& language);

// The log line of a stream left out:
// "subtitle 3 (hdmv_pgs_subtitle, fre) left out: MP4 cannot hold picture subtitles".
std::string LeftOutLine(const TLeftOutStream& stream);

// Hands the plan to the output options (TOutputOptions::Streams, KeepFileTags).
void ApplyStreamPlan(engine::TOutputOptions& options, const TStreamPlan& plan);

}  // namespace mediaconv::profiles
