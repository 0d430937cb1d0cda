/*
 * Tests PlanStreams, which sorts every probed input stream into those the output keeps (copied,
 * converted to another codec, or encoded) and those it leaves out with a reason. ApplyStreamPlan
 * then writes the kept streams and the tag choice into the output options. Film is an input with
 * two sound tracks, text and picture subtitles, a cover, a data stream and an attachment.
 * kFilmCases gives what each catalogue format should make of it. KeptText and LeftOutText reduce a
 * plan to short strings, so one row can state a whole outcome. The last test ties the container
 * traits table to the format catalogue row for row.
 */
#include "profiles/StreamPlan.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "profiles/ContainerTraits.h"
#include "profiles/FormatCatalogue.h"
#include "profiles/OptionBuilder.h"

namespace mediaconv::profiles {
namespace {

using engine::TMediaLayout;
using engine::TOutputOptions;
using engine::TPlannedKind;
using engine::TPlannedOutputStream;
using engine::TStreamEntry;
using engine::TStreamKind;

TStreamEntry Video(int index, const char* codec = "h264") {
  return {.Index = index,
          .Kind = TStreamKind::kVideo,
          .Codec = codec,
          .Default = true,
          .Width = 640,
          .Height = 360};
}
// Sound tracks default to not default-flagged, 128 kb/s, 48000 Hz and stereo.
TStreamEntry Audio(int index, const char* codec, const char* language, bool isDefault = false,
                   int32_t bitRate = 128000, int32_t sampleRate = 48000, int32_t channels = 2) {
  return {.Index = index,
          .Kind = TStreamKind::kAudio,
          .Codec = codec,
          .Language = language,
          .Default = isDefault,
          .BitRate = bitRate,
          .Channels = channels,
          .SampleRate = sampleRate};
}
TStreamEntry Subtitle(int index, const char* codec, const char* language, bool forced = false) {
  return {
      .Index = index, .Kind = TStreamKind::kSubtitle, .Codec = codec, .Language = language, .Forced = forced};
}
TStreamEntry Cover(int index, const char* codec) {
  return {.Index = index, .Kind = TStreamKind::kCover, .Codec = codec, .Width = 300, .Height = 300};
}
TStreamEntry Other(int index, TStreamKind kind, const char* codec) {
  return {.Index = index, .Kind = kind, .Codec = codec};
}

// A film with everything a conversion may keep or leave out.
TMediaLayout Film() {
  // Indices equal positions in Streams, which the tests use when they edit a stream by position.
  TMediaLayout film;
  film.Streams = {Video(0),
                  Audio(1, "aac", "eng", true),
                  Audio(2, "ac3", "deu", false, 384000, 48000, 6),
                  Subtitle(3, "subrip", "eng"),
                  Subtitle(4, "subrip", "fre", true),
                  Subtitle(5, "ass", "eng"),
                  Subtitle(6, "dvd_subtitle", "eng"),
                  Subtitle(7, "hdmv_pgs_subtitle", "fre"),
                  Cover(8, "mjpeg"),
                  Other(9, TStreamKind::kData, "bin_data"),
                  Other(10, TStreamKind::kAttachment, "ttf")};
  // Only the encoder tag is technical. Title and artist are the tags that make the plan keep file
  // tags.
  film.Tags = {{"title", "A Film"}, {"artist", "Someone"}, {"encoder", "Lavf"}};
  // Two chapters, so formats that hold chapters report Chapters as true.
  film.ChapterCount = 2;
  return film;
}

// The options a run gives the format's default preset; nothing copied.
TOutputOptions PresetOptions(int classId, int formatId) {
  TOutputOptions options;
  options.FileExt = OutputExtension(classId, formatId);
  ApplyOutputProfile(options, classId, formatId, FindFormat(classId, formatId)->DefaultPreset);
  return options;
}

char KindLetter(TStreamKind kind) {
  static const std::map<TStreamKind, char> kLetters = {
      {TStreamKind::kVideo, 'v'}, {TStreamKind::kAudio, 'a'}, {TStreamKind::kSubtitle, 's'},
      {TStreamKind::kCover, 'c'}, {TStreamKind::kData, 'd'},  {TStreamKind::kAttachment, 't'}};
  // at() throws for a kind missing from the map, so an unexpected kind fails the test instead of
  // printing a blank letter.
  return kLetters.at(kind);
}

// "v0 a1= s3>mov_text": kind and input index, then "=" copied, ">codec"
// converted, "@encoder" encoded by a named encoder, nothing: encoded as the
// options say.
std::string KeptText(const TStreamPlan& plan) {
  std::ostringstream text;
  for (const TPlannedStream& stream : plan.Streams) {
    // tellp is the length written so far, so a space goes only between entries.
    if (text.tellp() > 0) text << ' ';
    text << KindLetter(stream.Input.Kind) << stream.Input.Index;
    if (stream.Action == TPlanAction::kCopy) text << '=';
    if (stream.Action == TPlanAction::kConvert) text << '>' << stream.Codec;
    // An encoded stream with no codec named is written bare, since the output options then decide
    // its codec.
    if (stream.Action == TPlanAction::kEncode && !stream.Codec.empty()) text << '@' << stream.Codec;
  }
  return text.str();
}

// "a2:O s3:S": what is left out, in input order, by reason: O the format
// holds one sound track, S no subtitles, P no picture subtitles, C no cover,
// A sound only, D data, F attached files. Any other reason is spelt out.
std::string LeftOutText(const TStreamPlan& plan, std::string_view name) {
  // Reasons that contain the format's display name are matched with that name filled in. A reason
  // naming any other format is spelt out in full instead of shrinking to a code.
  const std::string format(name);
  const std::map<std::string, std::string> codes = {
      {format + " holds one sound track", "O"},
      {format + " cannot hold subtitles", "S"},
      {format + " cannot hold picture subtitles", "P"},
      {format + " has no place for a cover", "C"},
      {format + " holds sound only", "A"},
      {"data streams are not converted", "D"},
      {"attached files such as fonts are not carried over", "F"}};
  std::ostringstream text;
  for (const TLeftOutStream& stream : plan.LeftOut) {
    if (text.tellp() > 0) text << ' ';
    const auto code = codes.find(stream.Reason);
    text << KindLetter(stream.Input.Kind) << stream.Input.Index << ':'
         << (code != codes.end() ? code->second : stream.Reason);
  }
  return text.str();
}

struct TFormatCase {
  int ClassId, FormatId;
  const char* Kept;
  const char* LeftOut;
  bool Tags, Chapters;
};

// Formats with one sound track and no subtitles: the AC3 track and every subtitle go, together
// with the cover, the data stream and the font.
constexpr const char* kSingleTrack = "a2:O s3:S s4:S s5:S s6:S s7:S c8:C d9:D t10:F";
// Device formats convert the three text subtitles to mov_text, copy the MJPEG cover and drop both
// picture subtitles.
constexpr const char* kDeviceKept = "v0 a1 s3>mov_text s4>mov_text s5>mov_text c8=";
constexpr const char* kDeviceLeftOut = "a2:O s6:P s7:P d9:D t10:F";
// Audio formats leave the picture out as sound only (A). The two audio strings differ only in
// whether the cover is also left out.
constexpr const char* kAudioWithCover = "v0:A a2:O s3:S s4:S s5:S s6:S s7:S d9:D t10:F";
constexpr const char* kAudioWithoutCover = "v0:A a2:O s3:S s4:S s5:S s6:S s7:S c8:C d9:D t10:F";

// The film into every format of the catalogue.
const TFormatCase kFilmCases[] = {
    {0, 0, "v0 a1", kSingleTrack, true, false},                                                       // AVI
    {0, 1, "v0 a1 a2 s3>mov_text s4>mov_text s5>mov_text c8=", "s6:P s7:P d9:D t10:F", true, true},   // MP4
    {0, 2, "v0 a1", kSingleTrack, true, false},                                                       // FLV
    {0, 3, "v0 a1", kSingleTrack, false, false},                                                      // SWF
    {0, 4, "v0 a1", kSingleTrack, false, false},                                                      // MPEG
    {0, 5, "v0 a1", kSingleTrack, true, false},                                                       // RM
    {0, 6, "v0 a1", kSingleTrack, true, true},                                                        // WMV
    {0, 7, "v0 a1 a2 s3>mov_text s4>mov_text s5>mov_text", "s6:P s7:P c8:C d9:D t10:F", true, true},  // MOV
    {0, 8, "v0 a1 s3>mov_text s4>mov_text s5>mov_text", "a2:O s6:P s7:P c8:C d9:D t10:F", false,
     true},                                                                                      // 3GP
    {0, 9, "v0 a1 a2 s3= s4= s5= s6= s7= c8=", "d9:D t10:F", true, true},                        // MKV
    {0, 10, "v0 a1 a2 s3>webvtt s4>webvtt s5>webvtt", "s6:P s7:P c8:C d9:D t10:F", true, true},  // WebM
    {1, 0, kDeviceKept, kDeviceLeftOut, true, true},                                             // iPod
    {1, 1, kDeviceKept, kDeviceLeftOut, true, true},                                             // iPhone
    {1, 2, kDeviceKept, kDeviceLeftOut, true, true},                                             // Apple TV
    {1, 3, "v0 a1", kSingleTrack, false, false},                                                 // PSP
    {1, 4, kDeviceKept, kDeviceLeftOut, true, true},                                             // BlackBerry
    {1, 5, kDeviceKept, kDeviceLeftOut, true, true},  // mobile phone
    {1, 6, kDeviceKept, kDeviceLeftOut, true, true},  // iPad
    {1, 7, kDeviceKept, kDeviceLeftOut, true, true},  // Android
    {2, 0, "a1", kAudioWithoutCover, true, false},    // WAV
    {2, 1, "a1 c8=", kAudioWithCover, true, true},    // MP3
    {2, 2, "a1", kAudioWithoutCover, true, true},     // WMA
    {2, 3, "a1 c8=", kAudioWithCover, true, false},   // OGG
    {2, 4, "a1", kAudioWithoutCover, true, false},    // AAC
    {2, 5, "a1 c8=", kAudioWithCover, true, true},    // M4A
    {2, 6, "a1 c8=", kAudioWithCover, true, false},   // FLAC
    {2, 7, "a1", kAudioWithoutCover, false, false},   // MP2
    {2, 8, "a1 c8=", kAudioWithCover, true, true},    // Opus
};

TEST(StreamPlanTest, FilmIntoEveryFormat) {
  // The row count must equal the catalogue's, so a new format needs a row here.
  ASSERT_EQ(std::size(kFilmCases), AllFormats().size());
  for (const TFormatCase& c : kFilmCases) {
    const TContainerTraits* traits = FindContainerTraits(c.ClassId, c.FormatId);
    ASSERT_NE(traits, nullptr);
    SCOPED_TRACE(traits->Name);
    // With stream copy off, video and sound are encoded as the preset says. Subtitles and covers
    // the format can hold as they are still show as copied.
    const TStreamPlan plan = PlanStreams(Film(), c.ClassId, c.FormatId, PresetOptions(c.ClassId, c.FormatId),
                                         TTrackChoice::kAll, false);
    EXPECT_EQ(KeptText(plan), c.Kept);
    EXPECT_EQ(LeftOutText(plan, traits->Name), c.LeftOut);
    EXPECT_EQ(plan.FileTags, c.Tags);
    EXPECT_EQ(plan.Chapters, c.Chapters);
    // Every stream is either kept or left out, once.
    EXPECT_EQ(plan.Streams.size() + plan.LeftOut.size(), Film().Streams.size());
  }
}

TEST(StreamPlanTest, OnlyTheDefaultSoundAndNoSubtitlesWhenAskedForTheFirstTrack) {
  TMediaLayout film = Film();
  // kFirst keeps only the default-flagged sound track, here the German one at index 2, and no
  // subtitles, but still the cover. Those left out that way get reasons of their own rather than
  // format codes.
  film.Streams[1].Default = false;
  film.Streams[2].Default = true;  // the German track is the file's default
  const TStreamPlan plan = PlanStreams(film, 0, 9, PresetOptions(0, 9), TTrackChoice::kFirst, false);
  EXPECT_EQ(KeptText(plan), "v0 a2 c8=");
  EXPECT_EQ(
      LeftOutText(plan, "MKV"),
      "a1:only one sound track was asked for s3:no subtitles were asked for s4:no subtitles were asked for "
      "s5:no subtitles were asked for s6:no subtitles were asked for s7:no subtitles were asked for d9:D "
      "t10:F");
}

TEST(StreamPlanTest, SingleTrackFormatKeepsTheDefaultFlaggedTrackElseTheFirst) {
  TMediaLayout layout;
  layout.Streams = {Video(0), Audio(1, "aac", "eng"), Audio(2, "aac", "deu")};
  // With no track flagged default, the single-track AVI format keeps the first sound track. Once
  // track 2 is flagged, it keeps that one.
  EXPECT_EQ(KeptText(PlanStreams(layout, 0, 0, PresetOptions(0, 0), TTrackChoice::kAll, false)), "v0 a1");
  layout.Streams[2].Default = true;
  EXPECT_EQ(KeptText(PlanStreams(layout, 0, 0, PresetOptions(0, 0), TTrackChoice::kAll, false)), "v0 a2");
}

TEST(StreamPlanTest, AFileWithOnePictureAndOneSoundGivesTodaysStreams) {
  TMediaLayout plain;
  plain.Streams = {Video(0), Audio(1, "aac", "und", true)};
  for (const TFormatInfo& format : AllFormats()) {
    SCOPED_TRACE(format.Name);
    TOutputOptions options = PresetOptions(format.ClassId, format.FormatId);
    // Each format plans the plain file to the same streams with no codec override, and audio
    // formats have no video entry. The file has no tags, so file tags are not kept.
    const TStreamPlan plan = PlanStreams(plain, format.ClassId, format.FormatId, options, TTrackChoice::kAll);
    ApplyStreamPlan(options, plan);
    std::vector<TPlannedOutputStream> expected;
    if (format.ClassId != kClassAudio) expected.push_back({0, TPlannedKind::kVideo, ""});
    expected.push_back({1, TPlannedKind::kAudio, ""});
    EXPECT_EQ(options.Streams, expected);
    EXPECT_FALSE(options.KeepFileTags);  // the file has no tags
  }
}

// The options' copy decision was for the first sound track; each other one
// gets its own.
TEST(StreamPlanTest, EachSoundTrackIsCopiedOnlyWhenItFits) {
  TMediaLayout layout;
  layout.Streams = {Video(0),
                    Audio(1, "aac", "eng", true, 128000),
                    Audio(2, "aac", "deu", false, 96000),   // like the first, at a lower rate
                    Audio(3, "aac", "fre", false, 256000),  // a higher rate than the preset's
                    Audio(4, "ac3", "ita", false, 128000),
                    Audio(5, "aac", "spa", false, 96000, 44100)};

  // The first track fits and was copied: the others that fit as it did are
  // copied, the rest made AAC again.
  TOutputOptions copied;
  // The options say the first sound track was copied. Another track copies only when it shares its
  // codec and sample rate and its rate is not higher. Otherwise it is encoded with the aac encoder
  // named explicitly, because the options' codec is copy.
  copied.VideoCodec = "libx264";
  copied.AudioCodec = "copy";
  EXPECT_EQ(KeptText(PlanStreams(layout, 0, 9, copied, TTrackChoice::kAll)),
            "v0 a1= a2= a3@aac a4@aac a5@aac");

  // The preset encodes the first (it is above the preset's rate): each of
  // the others is weighed against the preset itself.
  TOutputOptions encoded;
  // Now the first track, at 256 kb/s, is encoded at 100 kb/s and 48000 Hz. Each other track is
  // weighed against those settings: only a2 (aac, 96 kb/s, 48000 Hz) fits and is copied. The rest
  // use the options' own encoder, so no codec is named.
  encoded.VideoCodec = "libx264";
  encoded.AudioCodec = "libfaac";
  encoded.AudioSampleRate = 48000;
  encoded.AudioBitrate = 100000;
  layout.Streams[1].BitRate = 256000;
  EXPECT_EQ(KeptText(PlanStreams(layout, 0, 9, encoded, TTrackChoice::kAll)), "v0 a1 a2= a3 a4 a5");
  // The user's "never" encodes them all.
  EXPECT_EQ(KeptText(PlanStreams(layout, 0, 9, encoded, TTrackChoice::kAll, false)), "v0 a1 a2 a3 a4 a5");
}

TEST(StreamPlanTest, TheKeptDefaultTrackIsWeighedAgainstTheCopiedFirst) {
  TMediaLayout layout;
  layout.Streams = {Video(0), Audio(1, "aac", "eng", false, 128000), Audio(2, "mp3", "deu", true, 128000)};
  TOutputOptions copied = PresetOptions(1, 1);  // iPhone: one sound track
  copied.AudioCodec = "copy";
  // iPhone keeps the default mp3 track, not the copied aac one. It cannot share that copy, so it
  // is encoded with aac named.
  EXPECT_EQ(KeptText(PlanStreams(layout, 1, 1, copied, TTrackChoice::kAll)), "v0 a2@aac");
}

TEST(StreamPlanTest, SubtitlesByCodecAndContainer) {
  TMediaLayout layout;
  layout.Streams = {Video(0), Subtitle(1, "mov_text", "eng"), Subtitle(2, "webvtt", "eng"),
                    Subtitle(3, "eia_608", "eng"), Subtitle(4, "xsub", "eng")};
  // Matroska copies webvtt and converts mov_text to subrip. It refuses eia_608 by name and counts
  // xsub as a picture subtitle. MP4 copies mov_text and converts webvtt, and WebM does the
  // reverse.
  EXPECT_EQ(KeptText(PlanStreams(layout, 0, 9, PresetOptions(0, 9), TTrackChoice::kAll)), "v0 s1>subrip s2=");
  EXPECT_EQ(LeftOutText(PlanStreams(layout, 0, 9, PresetOptions(0, 9), TTrackChoice::kAll), "MKV"),
            "s3:MKV cannot hold eia_608 subtitles s4:P");
  EXPECT_EQ(KeptText(PlanStreams(layout, 0, 1, PresetOptions(0, 1), TTrackChoice::kAll)),
            "v0 s1= s2>mov_text");
  EXPECT_EQ(KeptText(PlanStreams(layout, 0, 10, PresetOptions(0, 10), TTrackChoice::kAll)),
            "v0 s1>webvtt s2=");
}

TEST(StreamPlanTest, CoverKeptAsItIsOrMadeJpeg) {
  TMediaLayout layout;
  layout.Streams = {Audio(0, "flac", "", true), Cover(1, "bmp")};
  // A BMP cover becomes MJPEG for MP3 and Opus, while FLAC keeps a PNG as it is.
  EXPECT_EQ(KeptText(PlanStreams(layout, 2, 1, PresetOptions(2, 1), TTrackChoice::kAll)), "a0 c1>mjpeg");
  EXPECT_EQ(KeptText(PlanStreams(layout, 2, 8, PresetOptions(2, 8), TTrackChoice::kAll)), "a0 c1>mjpeg");
  layout.Streams[1].Codec = "png";
  EXPECT_EQ(KeptText(PlanStreams(layout, 2, 6, PresetOptions(2, 6), TTrackChoice::kAll)), "a0 c1=");
  // A video format never takes a cover as its picture.
  EXPECT_EQ(KeptText(PlanStreams(layout, 0, 1, PresetOptions(0, 1), TTrackChoice::kAll)), "a0 c1=");
  EXPECT_EQ(LeftOutText(PlanStreams(layout, 0, 0, PresetOptions(0, 0), TTrackChoice::kAll), "AVI"), "c1:C");
  // The first of several, said so for the others.
  layout.Streams.push_back(Cover(2, "mjpeg"));
  // With two covers, MP3 keeps the first and leaves the second out with its own reason.
  const TStreamPlan plan = PlanStreams(layout, 2, 1, PresetOptions(2, 1), TTrackChoice::kAll);
  EXPECT_EQ(KeptText(plan), "a0 c1=");
  EXPECT_EQ(LeftOutText(plan, "MP3"), "c2:only one cover is kept");
}

TEST(StreamPlanTest, StreamsTheOutputHasNoPlaceFor) {
  TMediaLayout layout;
  layout.Streams = {Video(0), Video(1, "mpeg4"), Audio(2, "aac", "eng")};
  TOutputOptions options = PresetOptions(0, 9);
  EXPECT_EQ(LeftOutText(PlanStreams(layout, 0, 9, options, TTrackChoice::kAll), "MKV"),
            "v1:only one picture track is kept");
  // With both picture and sound disabled, every stream of those kinds is left out for the output's
  // lack, not for a limit of the format.
  options.DisableAudio = true;
  options.DisableVideo = true;
  EXPECT_EQ(LeftOutText(PlanStreams(layout, 1, 0, options, TTrackChoice::kAll), "iPod"),
            "v0:the output has no picture v1:the output has no picture a2:the output has no sound");
}

TEST(StreamPlanTest, TagsOnlyWhenTheFileHasSomeBesidesTheTechnicalOnes) {
  TMediaLayout layout;
  layout.Streams = {Audio(0, "mp3", "", true)};
  // Only these technical tags are present, so there are no file tags to keep.
  layout.Tags = {{"encoder", "Lavf"},
                 {"major_brand", "isom"},
                 {"minor_version", "512"},
                 {"compatible_brands", "isomiso2"}};
  EXPECT_FALSE(PlanStreams(layout, 2, 1, PresetOptions(2, 1), TTrackChoice::kAll).FileTags);
  layout.Tags.emplace_back("album", "An Album");
  EXPECT_TRUE(PlanStreams(layout, 2, 1, PresetOptions(2, 1), TTrackChoice::kAll).FileTags);
  EXPECT_FALSE(PlanStreams(layout, 2, 7, PresetOptions(2, 7), TTrackChoice::kAll).FileTags);  // MP2
  EXPECT_FALSE(
      PlanStreams(layout, 2, 1, PresetOptions(2, 1), TTrackChoice::kAll).Chapters);  // none in the file
}

TEST(StreamPlanTest, LeftOutLineNamesTheStreamAndTheReason) {
  EXPECT_EQ(LeftOutLine({Subtitle(3, "hdmv_pgs_subtitle", "fre"), "MP4 cannot hold picture subtitles"}),
            "subtitle 3 (hdmv_pgs_subtitle, fre) left out: MP4 cannot hold picture subtitles");
  EXPECT_EQ(LeftOutLine({Cover(1, "png"), "WebM has no place for a cover"}),
            "cover 1 (png) left out: WebM has no place for a cover");
  EXPECT_EQ(LeftOutLine({Audio(2, "ac3", "deu"), "MP3 holds one sound track"}),
            "audio 2 (ac3, deu) left out: MP3 holds one sound track");
  // The language und is dropped from the parentheses.
  EXPECT_EQ(LeftOutLine({Audio(2, "ac3", "und"), "MP3 holds one sound track"}),
            "audio 2 (ac3) left out: MP3 holds one sound track");
}

TEST(StreamPlanTest, ApplyingThePlanSetsTheStreamsAndTags) {
  TOutputOptions options = PresetOptions(0, 1);
  const TStreamPlan plan = PlanStreams(Film(), 0, 1, options, TTrackChoice::kAll);
  ApplyStreamPlan(options, plan);
  // Each entry is input index, kind and codec: empty to encode as the options say, a codec name to
  // convert, copy to copy.
  const std::vector<TPlannedOutputStream> expected = {{0, TPlannedKind::kVideo, ""},
                                                      {1, TPlannedKind::kAudio, ""},
                                                      {2, TPlannedKind::kAudio, ""},
                                                      {3, TPlannedKind::kSubtitle, "mov_text"},
                                                      {4, TPlannedKind::kSubtitle, "mov_text"},
                                                      {5, TPlannedKind::kSubtitle, "mov_text"},
                                                      {8, TPlannedKind::kCover, "copy"}};
  EXPECT_EQ(options.Streams, expected);
  EXPECT_TRUE(options.KeepFileTags);

  // A file the prober could not describe leaves today's choice.
  ApplyStreamPlan(options, PlanStreams(TMediaLayout{}, 0, 1, options, TTrackChoice::kAll));
  EXPECT_TRUE(options.Streams.empty());
  EXPECT_FALSE(options.KeepFileTags);
}

TEST(ContainerTraitsTest, OneRowPerCatalogueFormatNamedAsTheCatalogueShowsIt) {
  for (const TFormatInfo& format : AllFormats()) {
    const TContainerTraits* traits = FindContainerTraits(format.ClassId, format.FormatId);
    ASSERT_NE(traits, nullptr) << format.Name;
    EXPECT_EQ(traits->Name, format.Title);
    // A format that takes subtitles says what other text subtitles become.
    EXPECT_EQ(traits->SubtitleCodecs.empty(), traits->TextSubtitlesAs.empty()) << format.Name;
    EXPECT_EQ(traits->Cover == TCoverStore::kNone, traits->CoverCodecs.empty()) << format.Name;
  }
  // These pairs lie outside the table, so the lookup returns null.
  EXPECT_EQ(FindContainerTraits(3, 0), nullptr);
  EXPECT_EQ(FindContainerTraits(0, 11), nullptr);
  EXPECT_EQ(FindContainerTraits(2, -1), nullptr);
  // Planning for device format 8, a pair beyond the catalogue, keeps no stream.
  EXPECT_EQ(PlanStreams(Film(), 1, 8, TOutputOptions{}, TTrackChoice::kAll).Streams.size(), 0u);
}

}  // namespace
}  // namespace mediaconv::profiles
