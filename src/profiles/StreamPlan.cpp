/*
 * Builds the stream plan of one conversion: which input streams the output keeps, whether each is
 * copied, encoded or converted, and which are left out, with the reason the log shows. PlanStreams
 * picks the container traits, a muxer named in the options taking precedence over the chosen
 * format, and TPlanner walks the layout kind by kind: video, audio, subtitles, covers, then data
 * and attachments. Audio tracks follow the options' copy decision for the first track, while other
 * tracks are matched against it or asked of DecideStreamCopy afresh. ApplyStreamPlan then writes
 * the kept streams into the options as mappings, with the file-tag flag.
 */
#include "profiles/StreamPlan.h"

#include <algorithm>
#include <string_view>

#include "profiles/FormatCatalogue.h"
#include "profiles/StreamCopy.h"

namespace mediaconv::profiles {
namespace {

using engine::TMediaLayout;
using engine::TOutputOptions;
using engine::TStreamEntry;
using engine::TStreamKind;

// Subtitle codecs that can be turned into the container's text subtitle format.
constexpr std::string_view kTextSubtitles[] = {"subrip", "ass", "ssa", "webvtt", "mov_text", "text"};
// Bitmap subtitle codecs, left out with their own wording when the container does not take their
// codec.
constexpr std::string_view kPictureSubtitles[] = {"dvd_subtitle", "hdmv_pgs_subtitle", "dvb_subtitle",
                                                  "xsub"};
// What a muxer or demuxer writes of its own: not the work's tags.
constexpr std::string_view kTechnicalTags[] = {"encoder", "major_brand", "minor_version",
                                               "compatible_brands"};

// The encoder that makes a codec again, for a sound track that cannot be
// copied beside one that was: the options no longer name the preset's.
struct TCodecEncoder {
  std::string_view Codec;
  std::string_view Encoder;
};
// A codec missing here is used as its own encoder name by EncoderFor.
constexpr TCodecEncoder kCodecEncoders[] = {
    {"aac", "aac"},      {"mp3", "libmp3lame"}, {"vorbis", "libvorbis"},
    {"opus", "libopus"}, {"flac", "flac"},      {"mp2", "mp2"},
    {"ac3", "ac3"},      {"wmav2", "wmav2"},    {"pcm_s16le", "pcm_s16le"},
};

struct TKindWord {
  TStreamKind Kind;
  std::string_view Word;
};
// Read by StreamKindWord; a kind not listed is worded as "data".
constexpr TKindWord kKindWords[] = {
    {TStreamKind::kVideo, "video"}, {TStreamKind::kAudio, "audio"}, {TStreamKind::kSubtitle, "subtitle"},
    {TStreamKind::kCover, "cover"}, {TStreamKind::kData, "data"},   {TStreamKind::kAttachment, "attachment"},
};

bool Contains(std::span<const std::string_view> list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// The container's name followed by the text, which therefore starts with a space.
std::string Named(const TContainerTraits& traits, std::string_view text) {
  return std::string(traits.Name) + std::string(text);
}

// Builds the plan kind by kind; the left-out list is put in input order at
// the end.
class TPlanner {
 public:
  // Holds references to the layout, traits and options, so the planner must not outlive them; Make
  // moves plan_ out, so it is called once.
  TPlanner(const TMediaLayout& layout, int classId, const TContainerTraits& traits,
           const TOutputOptions& options, TTrackChoice tracks, bool allowCopy)
      : layout_(layout),
        classId_(classId),
        traits_(traits),
        options_(options),
        tracks_(tracks),
        allowCopy_(allowCopy) {}

  TStreamPlan Make() {
    PlanVideo();
    PlanAudio();
    PlanSubtitles();
    PlanCovers();
    // Data and attachment streams are never kept, whatever the container.
    for (const TStreamEntry& entry : layout_.Streams)
      if (entry.Kind == TStreamKind::kData)
        LeaveOut(entry, "data streams are not converted");
      else if (entry.Kind == TStreamKind::kAttachment)
        LeaveOut(entry, "attached files such as fonts are not carried over");
    // Sorting by input index puts the left-out lines in input order, whichever planning step
    // produced them.
    std::stable_sort(
        plan_.LeftOut.begin(), plan_.LeftOut.end(),
        [](const TLeftOutStream& a, const TLeftOutStream& b) { return a.Input.Index < b.Input.Index; });
    // Tags count only when the container stores them and at least one key is not a muxer's
    // technical tag.
    plan_.FileTags = traits_.Tags != TTagScheme::kNone &&
                     std::any_of(layout_.Tags.begin(), layout_.Tags.end(),
                                 [](const auto& tag) { return !Contains(kTechnicalTags, tag.first); });
    // Chapters are kept only when the container takes them and the input has at least one.
    plan_.Chapters = traits_.Chapters && layout_.ChapterCount > 0;
    return std::move(plan_);
  }

 private:
  // Pointers into layout_.Streams, valid only while the layout lives.
  std::vector<const TStreamEntry*> OfKind(TStreamKind kind) const {
    std::vector<const TStreamEntry*> entries;
    for (const TStreamEntry& entry : layout_.Streams)
      if (entry.Kind == kind) entries.push_back(&entry);
    return entries;
  }

  void Keep(const TStreamEntry& entry, TPlanAction action, std::string codec = {}) {
    plan_.Streams.push_back({entry, action, std::move(codec)});
  }
  void LeaveOut(const TStreamEntry& entry, std::string reason) {
    plan_.LeftOut.push_back({entry, std::move(reason)});
  }

  void PlanVideo() {
    const std::vector<const TStreamEntry*> videos = OfKind(TStreamKind::kVideo);
    // Only the first picture track is kept, copied when the options say "copy" and encoded
    // otherwise; with video disabled, all are left out, worded for the audio class when that class
    // is chosen.
    for (std::size_t i = 0; i < videos.size(); ++i)
      if (options_.DisableVideo)
        LeaveOut(*videos[i], classId_ == kClassAudio ? Named(traits_, " holds sound only")
                                                     : std::string("the output has no picture"));
      else if (i > 0)
        LeaveOut(*videos[i], "only one picture track is kept");
      else
        Keep(*videos[i], options_.VideoCodec == "copy" ? TPlanAction::kCopy : TPlanAction::kEncode);
  }

  // The track a single-track output keeps: the default-flagged one, else the first.
  static const TStreamEntry* DefaultTrack(const std::vector<const TStreamEntry*>& tracks) {
    // The first default-flagged track in input order wins; null only for an empty list.
    for (const TStreamEntry* track : tracks)
      if (track->Default) return track;
    return tracks.empty() ? nullptr : tracks.front();
  }

  void PlanAudio() {
    const std::vector<const TStreamEntry*> tracks = OfKind(TStreamKind::kAudio);
    if (tracks.empty()) return;
    // Several tracks are kept only when the container takes several and every track was asked for;
    // otherwise exactly one, the default or the first.
    const bool several = traits_.SeveralAudioTracks && tracks_ == TTrackChoice::kAll;
    const TStreamEntry* single = several ? nullptr : DefaultTrack(tracks);
    for (const TStreamEntry* track : tracks) {
      if (options_.DisableAudio)
        LeaveOut(*track, "the output has no sound");
      else if (several || track == single)
        KeepAudio(*track, *tracks.front());
      else
        LeaveOut(*track, tracks_ == TTrackChoice::kFirst ? std::string("only one sound track was asked for")
                                                         : Named(traits_, " holds one sound track"));
    }
  }

  // The options' copy decision was made for the file's first sound track
  // (decided); every other track gets its own.
  void KeepAudio(const TStreamEntry& track, const TStreamEntry& decided) {
    // The options say "copy" only when ApplyCopyDecision copied the decided track.
    const bool decidedCopied = options_.AudioCodec == "copy";
    if (&track == &decided) {
      Keep(track, decidedCopied ? TPlanAction::kCopy : TPlanAction::kEncode);
    } else if (decidedCopied) {
      // What fits like the copied track fits the preset as that one did; the
      // rest is made in its codec again.
      if (FitsLike(track, decided))
        Keep(track, TPlanAction::kCopy);
      else
        Keep(track, TPlanAction::kEncode, std::string(EncoderFor(decided.Codec)));
    } else if (allowCopy_ && CopyFits(track)) {
      Keep(track, TPlanAction::kCopy);
    } else {
      Keep(track, TPlanAction::kEncode);
    }
  }

  // The same codec, rate and channels, and a bit rate not above the decided one: decided 128000
  // accepts 96000 but rejects 160000 or an unknown rate; an unknown decided rate accepts any.
  static bool FitsLike(const TStreamEntry& track, const TStreamEntry& decided) {
    if (track.Codec != decided.Codec || track.SampleRate != decided.SampleRate ||
        track.Channels != decided.Channels)
      return false;
    return decided.BitRate <= 0 || (track.BitRate > 0 && track.BitRate <= decided.BitRate);
  }

  static std::string_view EncoderFor(std::string_view codec) {
    for (const TCodecEncoder& pair : kCodecEncoders)
      if (pair.Codec == codec) return pair.Encoder;
    return codec;
  }

  bool CopyFits(const TStreamEntry& track) const {
    // Only the track's audio facts are filled; with no file size or duration, MeasuredBitRate
    // gives -1, so only the track's own BitRate counts, and the empty container name adds no
    // bitstream filter.
    TCopyInputFacts facts;
    facts.Audio = TCopyStreamFacts{.Codec = track.Codec,
                                   .Profile = track.Profile,
                                   .BitRate = track.BitRate,
                                   .SampleRate = track.SampleRate,
                                   .Channels = track.Channels};
    return DecideStreamCopy(facts, options_, true).Audio.Copy;
  }

  void PlanSubtitles() {
    for (const TStreamEntry* subtitle : OfKind(TStreamKind::kSubtitle)) {
      const bool text = Contains(kTextSubtitles, subtitle->Codec);
      // kFirst drops every subtitle before the container is consulted.
      if (tracks_ == TTrackChoice::kFirst)
        LeaveOut(*subtitle, "no subtitles were asked for");
      else if (Contains(traits_.SubtitleCodecs, subtitle->Codec))
        Keep(*subtitle, TPlanAction::kCopy);
      else if (traits_.SubtitleCodecs.empty() && traits_.TextSubtitlesAs.empty())
        LeaveOut(*subtitle, Named(traits_, " cannot hold subtitles"));
      else if (text && !traits_.TextSubtitlesAs.empty())
        Keep(*subtitle, TPlanAction::kConvert, std::string(traits_.TextSubtitlesAs));
      else if (Contains(kPictureSubtitles, subtitle->Codec))
        LeaveOut(*subtitle, Named(traits_, " cannot hold picture subtitles"));
      else
        LeaveOut(*subtitle, Named(traits_, " cannot hold " + subtitle->Codec + " subtitles"));
    }
  }

  // One cover, the first: the front one where a file has several.
  void PlanCovers() {
    const std::vector<const TStreamEntry*> covers = OfKind(TStreamKind::kCover);
    for (std::size_t i = 0; i < covers.size(); ++i)
      if (traits_.Cover == TCoverStore::kNone)
        LeaveOut(*covers[i], Named(traits_, " has no place for a cover"));
      else if (i > 0)
        LeaveOut(*covers[i], "only one cover is kept");
      else if (Contains(traits_.CoverCodecs, covers[i]->Codec))
        Keep(*covers[i], TPlanAction::kCopy);
      else
        Keep(*covers[i], TPlanAction::kConvert, "mjpeg");
  }

  const TMediaLayout& layout_;
  int classId_;
  const TContainerTraits& traits_;
  const TOutputOptions& options_;
  TTrackChoice tracks_;
  bool allowCopy_;
  TStreamPlan plan_;
};

// Any kind not listed, including data and attachments, maps to audio; the planner never keeps
// those two kinds, so they do not arrive here.
engine::TPlannedKind PlannedKind(TStreamKind kind) {
  switch (kind) {
    case TStreamKind::kVideo:
      return engine::TPlannedKind::kVideo;
    case TStreamKind::kSubtitle:
      return engine::TPlannedKind::kSubtitle;
    case TStreamKind::kCover:
      return engine::TPlannedKind::kCover;
    default:
      return engine::TPlannedKind::kAudio;
  }
}

// Presets that write with the muxer of another format of the catalogue hold
// what that muxer takes: MP4's PS3 presets write PSP files, whose muxer
// refuses anything but one picture and one sound.
struct TMuxerFormat {
  std::string_view Muxer;
  int ClassId;
  int FormatId;
};
// Options whose FileFormat names this muxer use the traits of the listed device-class format,
// whatever class and format were chosen.
constexpr TMuxerFormat kMuxerFormats[] = {{"psp", kClassDevice, 3}};

const TContainerTraits* TraitsFor(int classId, int formatId, const TOutputOptions& options) {
  for (const TMuxerFormat& each : kMuxerFormats)
    if (options.FileFormat == each.Muxer) return FindContainerTraits(each.ClassId, each.FormatId);
  return FindContainerTraits(classId, formatId);
}

}  // namespace

TStreamPlan PlanStreams(const TMediaLayout& layout, int classId, int formatId, const TOutputOptions& options,
                        TTrackChoice tracks, bool allowCopy) {
  const TContainerTraits* traits = TraitsFor(classId, formatId, options);
  // A class and format without traits give an empty plan: no stream kept and none left out.
  if (!traits) return {};
  return TPlanner(layout, classId, *traits, options, tracks, allowCopy).Make();
}

std::string_view StreamKindWord(TStreamKind kind) {
  for (const TKindWord& word : kKindWords)
    if (word.Kind == kind) return word.Word;
  return "data";
}

// "und" counts as no language, so the left-out line omits it.
bool LanguageKnown(const std::string& language) { return !language.empty() && language != "und"; }

// For example "subtitle 3 (dvd_subtitle, eng) left out: " followed by the reason.
std::string LeftOutLine(const TLeftOutStream& stream) {
  std::string line = std::string(StreamKindWord(stream.Input.Kind)) + " " +
                     std::to_string(stream.Input.Index) + " (" + stream.Input.Codec;
  if (LanguageKnown(stream.Input.Language)) line += ", " + stream.Input.Language;
  return line + ") left out: " + stream.Reason;
}

void ApplyStreamPlan(TOutputOptions& options, const TStreamPlan& plan) {
  // Replaces any earlier mappings; a copied stream maps to "copy", any other to its planned codec,
  // which is empty unless the planner named one.
  options.Streams.clear();
  for (const TPlannedStream& stream : plan.Streams)
    options.Streams.push_back({stream.Input.Index, PlannedKind(stream.Input.Kind),
                               stream.Action == TPlanAction::kCopy ? std::string("copy") : stream.Codec});
  options.KeepFileTags = plan.FileTags;
}

}  // namespace mediaconv::profiles
