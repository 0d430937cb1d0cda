/*
 * Checks TFFDecoder's media layout against ffprobe's view of real files. Each test first builds a
 * file with the ffmpeg CLI in a fresh temporary folder. It then loads the file through LoadFile
 * and GetMediaLayout, in that order, and compares the streams, kinds, flags, tags and chapter
 * count with what ffprobe reports. The fixture's SetUp writes the shared inputs before every test:
 * a metadata file with tags and two chapters, subtitles, a font-named file and a PNG cover. The
 * last test covers calling GetMediaLayout with no file loaded.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/prober/FFDecoder.h"
#include "support/Fixtures.h"

using namespace mediaconv::engine;
using mediaconv::test::ProbeCsv;
using mediaconv::test::RunCommand;
using mediaconv::test::ShellQuote;
using mediaconv::test::TempFolder;

namespace {

using TTags = std::vector<std::pair<std::string, std::string>>;

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// Makes a file with the ffmpeg CLI in folder; arguments may name the
// folder's files by their bare names (the command runs there).
std::string Make(const std::string& folder, const std::string& name, const std::string& arguments) {
  // Running inside the folder lets the arguments use bare names. Stderr is merged so the EXPECT_EQ
  // message shows ffmpeg's error. The path is returned even on failure, so the later load
  // expectations fail too.
  const auto result = RunCommand("cd " + ShellQuote(folder) + " && ffmpeg -nostdin -y -v error " + arguments +
                                 " " + ShellQuote(name) + " 2>&1");
  EXPECT_EQ(result.exitCode, 0) << result.output;
  return folder + "/" + name;
}

// Two chapters and the tags a film or an album carries.
void WriteInputs(const std::string& folder) {
  // With TIMEBASE 1/1000 the chapters span 0–500 ms and 500–1000 ms, which covers the one-second
  // test sources. The four global tags are why the mp3 test expects at least four format tags, and
  // why "title" comes first in the film's tags.
  WriteText(folder + "/meta.txt",
            ";FFMETADATA1\ntitle=A Film\nartist=Someone\nalbum=An Album\ndate=2009\n"
            "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=500\ntitle=One\n"
            "[CHAPTER]\nTIMEBASE=1/1000\nSTART=500\nEND=1000\ntitle=Two\n");
  WriteText(folder + "/en.srt", "1\n00:00:00,000 --> 00:00:00,500\nHello\n");
  WriteText(folder + "/fr.srt", "1\n00:00:00,000 --> 00:00:00,500\nBonjour\n");
  WriteText(
      folder + "/subs.ass",
      "[Script Info]\nScriptType: v4.00+\n\n[V4+ Styles]\n"
      "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, "
      "Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, "
      "Alignment, "
      "MarginL, MarginR, MarginV, Encoding\n"
      "Style: Default,Arial,20,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,1,0,2,10,10,"
      "10,1\n\n[Events]\n"
      "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
      "Dialogue: 0,0:00:00.00,0:00:00.50,Default,,0,0,0,,Hi\n");
  // Used only as an attachment; the test checks no more than that it appears as a ttf attachment
  // stream.
  WriteText(folder + "/font.ttf", "not really a font");
  // A single 40x30 frame, which is why the film test expects the cover's Width to be 40.
  Make(folder, "cover.png", "-f lavfi -i testsrc2=size=40x30 -frames:v 1");
}

// EXPECT is used instead of ASSERT because a gtest ASSERT cannot return a value. On failure the
// caller gets whatever layout was left and its own size assertions then fail.
TMediaLayout LayoutOf(const std::string& path) {
  TFFDecoder decoder;
  TMediaLayout layout;
  EXPECT_TRUE(decoder.LoadFile(path)) << decoder.LastError();
  EXPECT_TRUE(decoder.GetMediaLayout(layout)) << decoder.LastError();
  return layout;
}

// With nw=1 ffprobe prints bare key=value lines. Only lines starting with "TAG:" are kept, split
// at the first '=', with their order preserved. For example, "TAG:title=A Film" gives ("title", "A
// Film"). Empty output gives an empty list.
TTags ProbedTags(const std::string& path, const std::string& entries) {
  TTags tags;
  const auto result = RunCommand("ffprobe -v error -show_entries " + entries + " -of default=nw=1 " +
                                 ShellQuote(path) + " 2>/dev/null");
  std::size_t start = 0;
  while (start < result.output.size()) {
    std::size_t end = result.output.find('\n', start);
    if (end == std::string::npos) end = result.output.size();
    const std::string line = result.output.substr(start, end - start);
    if (line.rfind("TAG:", 0) == 0) {
      const std::size_t equals = line.find('=');
      tags.emplace_back(line.substr(4, equals - 4), line.substr(equals + 1));
    }
    // Skips the newline; when the last line has no newline, end equals the size and the loop
    // stops.
    start = end + 1;
  }
  return tags;
}

// ffprobe's view of every stream: type, codec, language, title and flags.
void ExpectStreamsAsProbed(const TMediaLayout& layout, const std::string& path) {
  // Rows are looked up by the entry's Index, so the layout's Index must match ffprobe's stream
  // number. Streams the layout leaves out are simply not checked.
  const auto rows = ProbeCsv(path,
                             "-show_entries stream=index,codec_type,codec_name:stream_tags=language,title:"
                             "stream_disposition=default,forced,hearing_impaired,attached_pic");
  for (const TStreamEntry& entry : layout.Streams) {
    SCOPED_TRACE(entry.Index);
    // Guards the row lookup so a bad Index fails the test instead of reading past the rows.
    ASSERT_LT(entry.Index, int(rows.size()));
    // index, codec_name, codec_type, default, forced, hearing_impaired, attached_pic, [language], [title]
    const std::vector<std::string>& row = rows[entry.Index];
    ASSERT_GE(row.size(), 7u);
    EXPECT_EQ(row[1], entry.Codec);
    EXPECT_EQ(row[3] == "1", entry.Default);
    EXPECT_EQ(row[4] == "1", entry.Forced);
    EXPECT_EQ(row[5] == "1", entry.HearingImpaired);
    // A stream counts as a cover exactly when ffprobe marks it attached_pic.
    EXPECT_EQ(row[6] == "1", entry.Kind == TStreamKind::kCover);
  }
}

class MediaLayoutTest : public ::testing::Test {
 protected:
  // folder_ is initialised before SetUp runs, so every test writes its inputs into its own new
  // folder.
  void SetUp() override { WriteInputs(folder_); }
  std::string folder_ = TempFolder("layout");
};

TEST_F(MediaLayoutTest, FilmWithTracksSubtitlesCoverFontAndChapters) {
  // Output order is video, two audio tracks, three subtitles, then two attachments. "-c:s copy"
  // keeps the codecs subrip and ass. The second audio is mono ac3 with its default flag cleared,
  // and input 6 supplies both the global tags and the chapters.
  const std::string film =
      Make(folder_, "film.mkv",
           "-f lavfi -i testsrc2=size=64x48:rate=10:duration=1 -f lavfi -i sine=duration=1 "
           "-f lavfi -i sine=frequency=880:duration=1 -i en.srt -i fr.srt -i subs.ass -i meta.txt "
           "-map 0:v -map 1:a -map 2:a -map 3 -map 4 -map 5 -map_metadata 6 -map_chapters 6 "
           "-c:v mpeg4 -c:a:0 aac -c:a:1 ac3 -ac:a:1 1 -c:s copy "
           "-metadata:s:a:0 language=eng -metadata:s:a:0 title=English "
           "-metadata:s:a:1 language=deu -metadata:s:a:1 title=Deutsch "
           "-metadata:s:s:0 language=eng -metadata:s:s:1 language=fre -metadata:s:s:1 title=Forced "
           "-disposition:a:0 default -disposition:a:1 0 -disposition:s:0 hearing_impaired "
           "-disposition:s:1 forced -disposition:s:2 0 "
           "-attach cover.png -metadata:s:t:0 mimetype=image/png -metadata:s:t:0 filename=cover.png "
           "-attach font.ttf -metadata:s:t:1 mimetype=application/x-truetype-font");
  const TMediaLayout layout = LayoutOf(film);
  ASSERT_EQ(layout.Streams.size(), 8u);
  // The PNG attachment with an image mimetype is expected as kCover, while the font attachment
  // stays kAttachment.
  const TStreamKind kinds[] = {TStreamKind::kVideo,    TStreamKind::kAudio,     TStreamKind::kAudio,
                               TStreamKind::kSubtitle, TStreamKind::kSubtitle,  TStreamKind::kSubtitle,
                               TStreamKind::kCover,    TStreamKind::kAttachment};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(layout.Streams[i].Index, i);
    EXPECT_EQ(layout.Streams[i].Kind, kinds[i]) << i;
  }
  const TStreamEntry& english = layout.Streams[1];
  EXPECT_EQ(english.Codec, "aac");
  EXPECT_EQ(english.Profile, "LC");
  EXPECT_EQ(english.Language, "eng");
  EXPECT_EQ(english.Title, "English");
  EXPECT_TRUE(english.Default);
  // 44100 Hz mono is what the lavfi sine source produces by default.
  EXPECT_EQ(english.SampleRate, 44100);
  EXPECT_EQ(english.Channels, 1);
  const TStreamEntry& german = layout.Streams[2];
  EXPECT_EQ(german.Codec, "ac3");
  EXPECT_EQ(german.Language, "deu");
  EXPECT_EQ(german.Title, "Deutsch");
  EXPECT_FALSE(german.Default);
  EXPECT_GT(german.BitRate, 0);
  EXPECT_EQ(layout.Streams[3].Codec, "subrip");
  EXPECT_TRUE(layout.Streams[3].HearingImpaired);
  EXPECT_EQ(layout.Streams[4].Language, "fre");
  EXPECT_EQ(layout.Streams[4].Title, "Forced");
  EXPECT_TRUE(layout.Streams[4].Forced);
  EXPECT_EQ(layout.Streams[5].Codec, "ass");
  EXPECT_EQ(layout.Streams[0].Width, 64);
  EXPECT_EQ(layout.Streams[0].Height, 48);
  EXPECT_EQ(layout.Streams[6].Codec, "png");
  EXPECT_EQ(layout.Streams[6].Width, 40);
  EXPECT_EQ(layout.Streams[7].Codec, "ttf");
  EXPECT_EQ(layout.ChapterCount, 2);
  ExpectStreamsAsProbed(layout, film);
  // The comparison includes order, so the layout must list the format tags in the order ffprobe
  // shows them.
  EXPECT_EQ(layout.Tags, ProbedTags(film, "format_tags"));
  ASSERT_FALSE(layout.Tags.empty());
  EXPECT_EQ(layout.Tags.front(), std::make_pair(std::string("title"), std::string("A Film")));
}

TEST_F(MediaLayoutTest, Mp3CoverIsACoverAndItsTagsComeInTheFilesOrder) {
  // The PNG is copied in as a video stream and marked attached_pic, which is how mp3 carries a
  // cover.
  const std::string song = Make(folder_, "song.mp3",
                                "-f lavfi -i sine=duration=1 -i cover.png -i meta.txt -map 0 -map 1 "
                                "-map_metadata 2 -map_chapters 2 -c:a libmp3lame -c:v copy "
                                "-disposition:v attached_pic");
  const TMediaLayout layout = LayoutOf(song);
  ASSERT_EQ(layout.Streams.size(), 2u);
  EXPECT_EQ(layout.Streams[0].Kind, TStreamKind::kAudio);
  EXPECT_EQ(layout.Streams[1].Kind, TStreamKind::kCover);
  EXPECT_EQ(layout.Streams[1].Codec, "png");
  EXPECT_EQ(layout.ChapterCount, 2);
  ExpectStreamsAsProbed(layout, song);
  const TTags probed = ProbedTags(song, "format_tags");
  EXPECT_EQ(layout.Tags, probed);
  // At least the four tags from meta.txt must be there.
  EXPECT_GE(probed.size(), 4u);
}

// Ogg keeps the tags with its sound stream; they are the file's for the user.
TEST_F(MediaLayoutTest, OggTagsAreTheFilesTags) {
  // The container follows the extension; .oga is tested with flac inside.
  for (const char* file : {"song.ogg", "song.opus", "song.oga"}) {
    SCOPED_TRACE(file);
    const std::string codec = std::string(file) == "song.ogg"    ? "libvorbis"
                              : std::string(file) == "song.opus" ? "libopus"
                                                                 : "flac";
    const std::string song =
        Make(folder_, file, "-f lavfi -i sine=duration=1 -i meta.txt -map 0 -map_metadata 1 -c:a " + codec);
    const TMediaLayout layout = LayoutOf(song);
    // Confirms that ffprobe sees these tags only on the stream, so the test covers that case.
    ASSERT_TRUE(ProbedTags(song, "format_tags").empty());  // not where ffprobe sees them
    TTags expected = ProbedTags(song, "stream_tags");
    // The layout is expected to hold the stream tags in ffprobe's order, minus the language tag.
    std::erase_if(expected, [](const auto& tag) { return tag.first == "language"; });
    EXPECT_EQ(layout.Tags, expected);
    bool titled = false;
    for (const auto& [key, value] : layout.Tags) titled = titled || (key == "title" && value == "A Film");
    EXPECT_TRUE(titled);
  }
}

// MP4 keeps its chapters also as a text track: part of the chapters, not a
// stream a conversion would have to leave out.
TEST_F(MediaLayoutTest, Mp4ChapterTrackBelongsToTheChapters) {
  const std::string film =
      Make(folder_, "film.mp4",
           "-f lavfi -i testsrc2=size=64x48:rate=10:duration=1 -f lavfi -i sine=duration=1 "
           "-i meta.txt -map 0 -map 1 -map_chapters 2 -c:v mpeg4 -c:a aac");
  const TMediaLayout layout = LayoutOf(film);
  // ffprobe counts the chapter text track as a third stream, but the layout must report only video
  // and audio.
  ASSERT_EQ(ProbeCsv(film, "-show_entries stream=codec_name").size(), 3u);  // ffprobe lists it
  ASSERT_EQ(layout.Streams.size(), 2u);
  EXPECT_EQ(layout.Streams[0].Kind, TStreamKind::kVideo);
  EXPECT_EQ(layout.Streams[1].Kind, TStreamKind::kAudio);
  EXPECT_EQ(layout.ChapterCount, 2);
  ExpectStreamsAsProbed(layout, film);
}

TEST_F(MediaLayoutTest, NothingWithoutAFile) {
  TFFDecoder decoder;
  TMediaLayout layout;
  // Preset to a non-zero value so the test shows that a failed call still resets ChapterCount to
  // 0.
  layout.ChapterCount = 5;
  EXPECT_FALSE(decoder.GetMediaLayout(layout));
  EXPECT_TRUE(layout.Streams.empty());
  EXPECT_EQ(layout.ChapterCount, 0);
  EXPECT_EQ(decoder.LastError(), "file not loaded.");
}

}  // namespace
