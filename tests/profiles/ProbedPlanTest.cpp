/*
 * Builds a real Matroska file with the ffmpeg command-line tool, reads it back through the
 * engine's prober, and checks the stream plan made from that description for MP4, WebM and MP3
 * outputs. Film writes the side files, runs ffmpeg twice and returns the film's path. PlanFor
 * applies a format's default preset before planning, so each plan sees the options a run would.
 * LeftOutLines turns the plan's left-out list into the one-line texts a user is shown. The
 * expected texts rely on the prober numbering streams in the order ffmpeg mapped them.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/prober/FFDecoder.h"
#include "profiles/FormatCatalogue.h"
#include "profiles/OptionBuilder.h"
#include "profiles/StreamPlan.h"
#include "support/Fixtures.h"

namespace mediaconv::profiles {
namespace {

using engine::TMediaLayout;
using engine::TOutputOptions;
using test::RunCommand;
using test::ShellQuote;

// A film as ffmpeg makes it: two sound tracks, two SRT subtitles and an ASS
// one, a cover and a font attached, tags and chapters.
std::string Film(const std::string& folder) {
  // The ffmetadata file supplies the file-level title and artist and one chapter. It is read as
  // input 5 and mapped only for metadata and chapters, never as a stream.
  std::ofstream(folder + "/meta.txt") << ";FFMETADATA1\ntitle=A Film\nartist=Someone\n"
                                         "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=500\ntitle=One\n";
  // Each SRT has one half-second cue, so it fits inside the one-second clip. The French one is
  // later encoded to ASS, so the film holds both a SubRip track and an ASS track.
  std::ofstream(folder + "/en.srt") << "1\n00:00:00,000 --> 00:00:00,500\nHello\n";
  std::ofstream(folder + "/fr.srt") << "1\n00:00:00,000 --> 00:00:00,500\nBonjour\n";
  // The font is only attached and never decoded, so its bytes need not form a real font.
  std::ofstream(folder + "/font.ttf") << "not really a font";
  // Every command runs inside the temporary folder so the side files' relative names resolve.
  // -nostdin keeps ffmpeg from reading the terminal, and -y overwrites files left by an earlier
  // run.
  const std::string run = "cd " + ShellQuote(folder) + " && ffmpeg -nostdin -y -v error ";
  // One 40x30 frame of the test pattern becomes the PNG that is attached as the cover.
  EXPECT_EQ(RunCommand(run + "-f lavfi -i testsrc2=size=40x30 -frames:v 1 cover.png").exitCode, 0);
  // Inputs 0 to 5 are the picture, two sine tones, the two SRT files and the metadata. The output
  // streams come out as video 0, AAC English audio 1, AC3 German audio 2, subtitles 3 and 4 (the
  // second forced), the PNG 5 and the font 6.
  const auto made =
      RunCommand(run +
                 "-f lavfi -i testsrc2=size=64x48:rate=10:duration=1 -f lavfi -i sine=duration=1 "
                 "-f lavfi -i sine=frequency=880:duration=1 -i en.srt -i fr.srt -i meta.txt "
                 "-map 0:v -map 1:a -map 2:a -map 3 -map 4 -map_metadata 5 -map_chapters 5 "
                 "-c:v mpeg4 -c:a:0 aac -c:a:1 ac3 -c:s:0 copy -c:s:1 ass "
                 "-metadata:s:a:0 language=eng -metadata:s:a:1 language=deu -metadata:s:s:0 language=eng "
                 "-metadata:s:s:1 language=fre -disposition:s:1 forced "
                 "-attach cover.png -metadata:s:t:0 mimetype=image/png -metadata:s:t:0 filename=cover.png "
                 "-attach font.ttf -metadata:s:t:1 mimetype=application/x-truetype-font film.mkv 2>&1");
  // stderr was merged into the output, so a failing run prints ffmpeg's own message.
  EXPECT_EQ(made.exitCode, 0) << made.output;
  return folder + "/film.mkv";
}

std::vector<std::string> LeftOutLines(const TStreamPlan& plan) {
  std::vector<std::string> lines;
  for (const TLeftOutStream& stream : plan.LeftOut) lines.push_back(LeftOutLine(stream));
  return lines;
}

// kAll keeps every sound track the format can hold. The trailing false is the user's choice never
// to copy.
TStreamPlan PlanFor(const TMediaLayout& layout, int classId, int formatId) {
  TOutputOptions options;
  ApplyOutputProfile(options, classId, formatId, FindFormat(classId, formatId)->DefaultPreset);
  return PlanStreams(layout, classId, formatId, options, TTrackChoice::kAll, false);
}

// The prober's description of a real file is what the plan is made from.
TEST(ProbedPlanTest, FilmAsTheProberDescribesIt) {
  const std::string film = Film(test::TempFolder("plan"));
  engine::TFFDecoder prober;
  // The test stops here, since a file that did not load has no layout to plan from.
  ASSERT_TRUE(prober.LoadFile(film)) << prober.LastError();
  TMediaLayout layout;
  ASSERT_TRUE(prober.GetMediaLayout(layout));

  // Class 0, format 1 is MP4: the ASS and SubRip tracks become mov_text and the PNG cover is kept,
  // so only the font is left out.
  const TStreamPlan mp4 = PlanFor(layout, 0, 1);
  EXPECT_EQ(mp4.Streams.size(), 6u);  // picture, both sounds, both subtitles made mov_text, the cover
  EXPECT_EQ(LeftOutLines(mp4),
            std::vector<std::string>{
                "attachment 6 (ttf) left out: attached files such as fonts are not carried over"});
  EXPECT_TRUE(mp4.FileTags);
  EXPECT_TRUE(mp4.Chapters);

  // Format 10 is WebM, which drops the cover as well as the font; the lines follow input index
  // order.
  EXPECT_EQ(LeftOutLines(PlanFor(layout, 0, 10)),
            (std::vector<std::string>{
                "cover 5 (png) left out: WebM has no place for a cover",
                "attachment 6 (ttf) left out: attached files such as fonts are not carried over"}));

  // Class 2, format 1 is MP3: it holds sound only and one track. It keeps the first, English,
  // sound track and the cover, and gives every other stream its reason.
  const TStreamPlan mp3 = PlanFor(layout, 2, 1);
  EXPECT_EQ(mp3.Streams.size(), 2u);  // the English sound and the cover
  EXPECT_EQ(LeftOutLines(mp3),
            (std::vector<std::string>{
                "video 0 (mpeg4) left out: MP3 holds sound only",
                "audio 2 (ac3, deu) left out: MP3 holds one sound track",
                "subtitle 3 (subrip, eng) left out: MP3 cannot hold subtitles",
                "subtitle 4 (ass, fre) left out: MP3 cannot hold subtitles",
                "attachment 6 (ttf) left out: attached files such as fonts are not carried over"}));
}

}  // namespace
}  // namespace mediaconv::profiles
