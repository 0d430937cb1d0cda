/*
 * Builds a stream-copy plan that writes a downloaded file again in its own container, adding the
 * page's tags, chapters, cover and subtitles where that container can hold them.
 * FindRemuxContainer maps the file's extension to a row of the table, PageExtras turns the page's
 * fields into tags and chapters, and PlanRemux plans the download's streams through the profiles
 * code before adding the extras. Each added stream names its input by the size of plan.Inputs just
 * before that input is appended, so the download stays input 0 and the cover and subtitles follow
 * in the order they are planned. Whatever a container cannot take becomes a line in plan.Notes
 * instead of an error.
 */
#include "download/PageRemux.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <span>
#include <string_view>

#include "download/AsciiText.h"
#include "profiles/ContainerTraits.h"
#include "profiles/StreamPlan.h"

namespace mediaconv::download {
namespace {

using profiles::TContainerTraits;

// The formats of the catalogue whose table says what each container holds.
constexpr TRemuxContainer kContainers[] = {
    {".mp4", "mp4", 0, 1},      {".m4v", "mp4", 0, 1},      {".mov", "mov", 0, 7},    {".3gp", "3gp", 0, 8},
    {".mkv", "matroska", 0, 9}, {".mka", "matroska", 0, 9}, {".webm", "webm", 0, 10}, {".flv", "flv", 0, 2},
    {".avi", "avi", 0, 0},      {".m4a", "ipod", 2, 5},     {".mp3", "mp3", 2, 1},    {".ogg", "ogg", 2, 3},
    {".oga", "ogg", 2, 3},      {".opus", "opus", 2, 8},    {".flac", "flac", 2, 6},
};

// What each subtitle file is, for the demuxer and the container's table.
struct TSubtitleKind {
  // Extension is matched exactly against the fetched file's extension, Demuxer is forced on that
  // input, and Codec is looked up in the container's subtitle codecs.
  std::string_view Extension, Demuxer, Codec;
};
// "ssa" files are read with the ass demuxer and counted as ass.
constexpr TSubtitleKind kSubtitleKinds[] = {
    {"vtt", "webvtt", "webvtt"}, {"srt", "srt", "subrip"}, {"ass", "ass", "ass"}, {"ssa", "ass", "ass"}};

bool Holds(std::span<const std::string_view> list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// Rounds to the nearest microsecond, so 1.5 seconds gives 1500000.
int64_t Microseconds(double seconds) { return static_cast<int64_t>(std::llround(seconds * 1e6)); }

// Prefixes a note with the container's name from its traits.
std::string Named(const TContainerTraits& traits, std::string_view text) {
  return std::string(traits.Name) + std::string(text);
}

void PlanCover(TRemuxPlan& plan, const TContainerTraits& traits, const TRemuxExtras& extras) {
  if (extras.CoverPath.empty()) return;
  const bool hasCover =
      std::any_of(plan.Output.Streams.begin(), plan.Output.Streams.end(),
                  [](const auto& stream) { return stream.Kind == engine::TPlannedKind::kCover; });
  if (hasCover) return;  // the file's own cover stays: the engine carries one
  if (traits.Cover == profiles::TCoverStore::kNone) {
    plan.Notes.push_back("cover left out: " + Named(traits, " has no place for a cover"));
    return;
  }
  engine::TPlannedOutputStream cover;
  // The cover's input index is the current count of inputs, which is the index it gets when pushed
  // below; pushing first would point one past it.
  cover.InputFile = static_cast<int32_t>(plan.Inputs.size());
  cover.InputStream = 0;
  cover.Kind = engine::TPlannedKind::kCover;
  // A cover codec the container lists is copied; any other, such as webp into a container that
  // lists only mjpeg, is converted to mjpeg.
  cover.Codec = Holds(traits.CoverCodecs, extras.CoverCodec) ? "copy" : "mjpeg";
  plan.Inputs.push_back({extras.CoverPath, {}});
  plan.Output.Streams.push_back(cover);
}

void PlanSubtitles(TRemuxPlan& plan, const TContainerTraits& traits, const TRemuxExtras& extras) {
  for (const TRemuxSubtitle& subtitle : extras.Subtitles) {
    const std::string what = "subtitle " + subtitle.Language + " left out: ";
    const auto kind =
        std::find_if(std::begin(kSubtitleKinds), std::end(kSubtitleKinds),
                     [&subtitle](const TSubtitleKind& each) { return each.Extension == subtitle.Extension; });
    if (kind == std::end(kSubtitleKinds)) {
      plan.Notes.push_back(what + "." + subtitle.Extension + " files are not read");
      continue;
    }
    engine::TPlannedOutputStream stream;
    // Copy when the container holds this codec, else convert to the container's text subtitle
    // codec; a container with neither gets a note and no stream.
    if (Holds(traits.SubtitleCodecs, kind->Codec))
      stream.Codec = "copy";
    else if (!traits.TextSubtitlesAs.empty())
      stream.Codec = std::string(traits.TextSubtitlesAs);
    else {
      plan.Notes.push_back(what + Named(traits, " cannot hold subtitles"));
      continue;
    }
    stream.InputFile = static_cast<int32_t>(plan.Inputs.size());
    stream.InputStream = 0;
    stream.Kind = engine::TPlannedKind::kSubtitle;
    // Empty when the page's language is not in the table.
    stream.Language = ContainerLanguage(subtitle.Language);
    stream.Title = subtitle.Name;
    plan.Inputs.push_back({subtitle.Path, std::string(kind->Demuxer)});
    plan.Output.Streams.push_back(stream);
  }
}

void PlanTags(TRemuxPlan& plan, const TContainerTraits& traits, const TRemuxExtras& extras) {
  // Tags are dropped with a note only when there are some and the container has no tag scheme;
  // otherwise they replace the output's tags, even when empty.
  if (!extras.Tags.empty() && traits.Tags == profiles::TTagScheme::kNone)
    plan.Notes.push_back("the page's title and description left out: " + Named(traits, " holds no tags"));
  else
    plan.Output.Tags = extras.Tags;
  // A Vorbis comment's DESCRIPTION is the libraries' "comment" too: the
  // page's address goes under its own name there.
  if (traits.Tags == profiles::TTagScheme::kVorbisComment)
    for (auto& [key, value] : plan.Output.Tags)
      if (key == "comment") key = "purl";
  // Same rule for chapters: a note only when chapters exist and the container holds none.
  if (!extras.Chapters.empty() && !traits.Chapters)
    plan.Notes.push_back("chapters left out: " + Named(traits, " holds no chapters"));
  else
    plan.Output.Chapters = extras.Chapters;
}

}  // namespace

// Empty page fields give no tag, and the tags keep this fixed order.
TRemuxExtras PageExtras(const TPageInfo& page) {
  TRemuxExtras extras;
  const std::pair<const char*, const std::string*> tags[] = {{"title", &page.Title},
                                                             {"artist", &page.Artist},
                                                             {"date", &page.Date},
                                                             {"description", &page.Description},
                                                             {"comment", &page.PageUrl}};
  for (const auto& [key, value] : tags)
    if (!value->empty()) extras.Tags.emplace_back(key, *value);
  for (const TPageChapter& chapter : page.Chapters)
    extras.Chapters.push_back({Microseconds(chapter.Start),
                               chapter.End > chapter.Start ? Microseconds(chapter.End) : 0, chapter.Title});
  return extras;
}

const TRemuxContainer* FindRemuxContainer(const std::string& extension) {
  // Lowercased first, so ".MP4" finds the ".mp4" row.
  const std::string lower = AsciiLower(extension);
  for (const TRemuxContainer& container : kContainers)
    if (lower == container.Extension) return &container;
  return nullptr;
}

TRemuxPlan PlanRemux(const engine::TMediaLayout& layout, const std::string& downloadPath,
                     const TRemuxContainer& container, const TRemuxExtras& extras) {
  TRemuxPlan plan;
  const TContainerTraits* traits = profiles::FindContainerTraits(container.ClassId, container.FormatId);
  // Unknown container traits or a file with no streams give an empty plan with no inputs.
  if (!traits || layout.Streams.empty()) return plan;
  plan.Inputs.push_back({downloadPath, {}});
  engine::TOutputOptions& output = plan.Output;
  output.FileFormat = container.Muxer;
  output.VideoCodec = "copy";
  output.AudioCodec = "copy";
  output.CallersFile = true;
  const profiles::TStreamPlan streams = profiles::PlanStreams(layout, container.ClassId, container.FormatId,
                                                              output, profiles::TTrackChoice::kAll, true);
  profiles::ApplyStreamPlan(output, streams);
  for (const profiles::TLeftOutStream& left : streams.LeftOut)
    plan.Notes.push_back(profiles::LeftOutLine(left));
  // Nothing is encoded again: a track that cannot be copied is left out.
  for (const profiles::TPlannedStream& kept : streams.Streams)
    if (kept.Action == profiles::TPlanAction::kEncode)
      plan.Notes.push_back(
          profiles::LeftOutLine({kept.Input, "it cannot be copied into " + std::string(traits->Name)}));
  // Drops every planned stream that would be encoded, except cover and subtitle streams, which are
  // kept whatever their codec.
  std::erase_if(output.Streams, [](const engine::TPlannedOutputStream& stream) {
    return stream.Kind != engine::TPlannedKind::kCover && stream.Kind != engine::TPlannedKind::kSubtitle &&
           stream.Codec != "copy";
  });
  // Cover before subtitles, the input order the plan promises.
  PlanCover(plan, *traits, extras);
  PlanSubtitles(plan, *traits, extras);
  PlanTags(plan, *traits, extras);
  return plan;
}

}  // namespace mediaconv::download
