// Outputs made by plan: exactly the planned streams with their languages,
// titles and flags, the file's tags, its cover and chapters, as ffprobe reads
// them back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "EncoderTestSupport.h"
#include "engine/common/AvHandles.h"
#include "engine/loader/Av.h"
#include "engine/transcoder/CustomFFmpeg.h"
#include "support/Fixtures.h"
#include "support/LogCapture.h"

using namespace mediaconv::engine;
using namespace mediaconv::test;

namespace {

using TFields = std::map<std::string, std::string>;

// Returns a lowered copy of the text; each byte goes through unsigned char so std::tolower stays
// defined for bytes above 127, e.g. "TAG:Title" becomes "tag:title".
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

// ffprobe's compact lines of one section, each as key=value fields (keys in lower case).
std::vector<TFields> ProbeSections(const std::string& path, const std::string& arguments,
                                   const std::string& section) {
  // ffprobe's stderr is dropped, so a probe that fails leaves the output empty and the result is
  // an empty vector. In the compact form each item is one line, such as
  // "stream|index=1|codec_name=aac|tag:language=eng".
  const TCommandResult probed =
      RunCommand("ffprobe -v error " + arguments + " -of compact " + ShellQuote(path) + " 2>/dev/null");
  std::vector<TFields> sections;
  std::istringstream lines(probed.output);
  std::string line;
  while (std::getline(lines, line)) {
    // A prefix check: only lines that start with the section name and a bar are kept, so
    // "stream|..." matches the "stream" section while lines of other sections are skipped.
    if (line.rfind(section + "|", 0) != 0) continue;
    TFields fields;
    // Splits what follows "section|" at each bar.
    std::istringstream parts(line.substr(section.size() + 1));
    std::string part;
    while (std::getline(parts, part, '|')) {
      // Splits at the first '=' only, so a value that holds '=' stays whole. Parts without '=' are
      // dropped, and for a repeated key the last one wins.
      const size_t equals = part.find('=');
      // Only the key is lowered; values stay exactly as ffprobe prints them, which the tests
      // compare against.
      if (equals != std::string::npos) fields[Lower(part.substr(0, equals))] = part.substr(equals + 1);
    }
    sections.push_back(fields);
  }
  return sections;
}

// Dispositions come back as "disposition:default", "disposition:forced" and
// "disposition:attached_pic" with values "0" or "1", and stream tags as "tag:<name>".
std::vector<TFields> Streams(const std::string& path) {
  return ProbeSections(path,
                       "-show_entries stream=index,codec_name,codec_type,channels,width,height:stream_tags:"
                       "stream_disposition=default,forced,attached_pic",
                       "stream");
}

TFields FileTags(const std::string& path) {
  // Format tags are one line per file, so the first one found is the file's; with no line the map
  // is empty and every Field read gives "".
  const auto format = ProbeSections(path, "-show_entries format_tags", "format");
  return format.empty() ? TFields{} : format.front();
}

std::vector<std::string> ChapterTitles(const std::string& path) {
  std::vector<std::string> titles;
  // A chapter without a title gives "", so each chapter keeps its place in the list, e.g. two
  // chapters with one untitled give {"First", ""}.
  for (const TFields& chapter : ProbeSections(path, "-show_chapters", "chapter"))
    titles.push_back(chapter.count("tag:title") ? chapter.at("tag:title") : "");
  return titles;
}

// A missing key reads as "", so a check for "" passes both for an absent tag and for an empty one.
std::string Field(const TFields& fields, const std::string& key) {
  const auto found = fields.find(key);
  return found == fields.end() ? "" : found->second;
}

// The streams that are not the QuickTime chapter track MP4 adds for chapters.
std::vector<TFields> MediaStreams(const std::string& path) {
  std::vector<TFields> streams = Streams(path);
  // Drops every stream whose type is data. That is how ffprobe reports the chapter track, so the
  // indexes left match the planned streams.
  std::erase_if(streams, [](const TFields& s) { return Field(s, "codec_type") == "data"; });
  return streams;
}

// Reads the whole file as bytes; a file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Opens in text mode and truncates, so each call replaces the file's whole content.
void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// A DVD picture subtitle in Matroska: the ffmpeg program encodes no text
// into pictures, so one cue is encoded here from a small bitmap.
bool MakeDvdSubtitle(const std::string& path) {
  const AVCodec* codec = av::avcodec_find_encoder(AV_CODEC_ID_DVD_SUBTITLE);
  // Returns false when the linked libraries have no DVD subtitle encoder; Film then returns an
  // empty path.
  if (!codec) return false;
  TCodecContextPtr enc(av::avcodec_alloc_context3(codec));
  enc->time_base = AVRational{1, 1000};
  // The canvas is 64x48, the same size as the film's video.
  enc->width = 64;
  enc->height = 48;
  if (av::avcodec_open2(enc.get(), codec, nullptr) < 0) return false;
  uint8_t bitmap[16 * 8];
  // Rows alternate between palette indexes 1 and 2: bytes 0–15 (row 0) are 1, bytes 16–31 (row 1)
  // are 2, and so on through row 7.
  for (int i = 0; i < 16 * 8; ++i) bitmap[i] = uint8_t(1 + (i / 16) % 2);
  // Four palette entries, one for each colour that nb_colors announces.
  uint32_t palette[4] = {0x00000000, 0xffffffff, 0xff000000, 0xff808080};
  AVSubtitleRect rect{};
  rect.type = SUBTITLE_BITMAP;
  // The rectangle covers columns 8–23 and rows 32–39, which lies inside the 64x48 canvas.
  rect.x = 8;
  rect.y = 32;
  rect.w = 16;
  rect.h = 8;
  rect.nb_colors = 4;
  rect.data[0] = bitmap;
  // One byte per pixel, so each row of the 16-pixel-wide bitmap is 16 bytes.
  rect.linesize[0] = 16;
  // For a bitmap rectangle, the second data plane holds the palette the indexes refer to.
  rect.data[1] = reinterpret_cast<uint8_t*>(palette);
  AVSubtitleRect* rects[] = {&rect};
  AVSubtitle cue{};
  cue.num_rects = 1;
  cue.rects = rects;
  // The cue shows for 800 ms, the same length as the packet's duration below.
  cue.end_display_time = 800;
  std::vector<uint8_t> buffer(1 << 16);
  // The encoder returns the number of bytes it wrote into the 64 KiB buffer; zero or less counts
  // as failure.
  const int size = av::avcodec_encode_subtitle(enc.get(), buffer.data(), int(buffer.size()), &cue);
  if (size <= 0) return false;
  AVFormatContext* raw = nullptr;
  if (av::avformat_alloc_output_context2(&raw, nullptr, "matroska", path.c_str()) < 0) return false;
  TOutputFormatPtr out(raw);
  AVStream* st = av::avformat_new_stream(raw, nullptr);
  // The Matroska stream takes the encoder's parameters, including the 64x48 size and its
  // extradata.
  av::avcodec_parameters_from_context(st->codecpar, enc.get());
  st->time_base = AVRational{1, 1000};
  if (av::avio_open(&raw->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return false;
  // From here `written` carries any failure forward. Later steps are skipped, but the file is
  // still closed below.
  bool written = av::avformat_write_header(raw, nullptr) >= 0;
  TPacketPtr packet = MakePacket();
  written = written && av::av_new_packet(packet.get(), size) >= 0;
  if (written) {
    std::copy_n(buffer.data(), size, packet->data);
    // Timestamps are given in milliseconds (500 ms, where the first SRT cue also starts) and
    // rescaled to the stream's time base as it stands after the header is written.
    packet->pts = packet->dts = av::av_rescale_q(500, AVRational{1, 1000}, st->time_base);
    packet->duration = av::av_rescale_q(800, AVRational{1, 1000}, st->time_base);
    packet->flags |= AV_PKT_FLAG_KEY;
    written = av::av_interleaved_write_frame(raw, packet.get()) >= 0 && av::av_write_trailer(raw) >= 0;
  }
  // Runs on every path that got past avio_open, whether or not writing succeeded.
  av::avio_closep(&raw->pb);
  return written;
}

// Text in ffmetadata form: file tags, then two chapters on a millisecond time base, 0–1000 and
// 1000–2000, titled First and Second. The tests check that the encoder value never survives into
// an output.
const char* const kFileTags =
    ";FFMETADATA1\ntitle=The Film\nartist=The Artist\nalbum=The Album\nalbum_artist=Album Artist\n"
    "track=3/9\ndisc=1/2\ndate=2020\ngenre=Drama\ncomposer=The Composer\ncomment=A comment\n"
    "copyright=(c) Someone\nencoder=Old Encoder 1.0\n"
    "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1000\ntitle=First\n"
    "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1000\nEND=2000\ntitle=Second\n";

class PlannedOutputTest : public TEncoderTest {
 protected:
  // Video 0; audio 1 (mono, eng, "English", default) and 2 (5.1, deu,
  // "Deutsch"); subtitles 3 (SRT eng), 4 (SRT fre, forced), 5 (ASS), 6 (DVD);
  // two chapters and the file's tags.
  std::string Film() {
    const std::string srt = Out("cues.srt"), dvd = Out("dvd.mkv"), tags = Out("tags.txt");
    // Two cues, 0.5–1.5 s and 1.6–1.9 s, both inside the two-second film.
    WriteFile(srt, "1\n00:00:00,500 --> 00:00:01,500\nHello\n\n2\n00:00:01,600 --> 00:00:01,900\nWorld\n");
    WriteFile(tags, kFileTags);
    // An empty path tells the caller that the fixture could not be built; every caller asserts
    // against that.
    if (!MakeDvdSubtitle(dvd)) return {};
    // Inputs are 0 video, 1 mono sine, 2 5.1 sine, 3 and 4 the same SRT, 5 the DVD file and 6 the
    // tags. The maps give the output order video, two audio, SRT, SRT, the SRT again encoded as
    // ASS, and the copied DVD cue. Tags and chapters come from input 6. Only language is set on
    // the ASS and DVD tracks, which is why those have no name in the expected values.
    return MediaFixture(
        "plan-film.mkv",
        "-f lavfi -i testsrc2=size=64x48:rate=10:duration=2 -f lavfi -i sine=frequency=440:duration=2 "
        "-f lavfi -i sine=frequency=660:duration=2,aformat=channel_layouts=5.1 -i " +
            ShellQuote(srt) + " -i " + ShellQuote(srt) + " -i " + ShellQuote(dvd) + " -i " +
            ShellQuote(tags) +
            " -map 0 -map 1 -map 2 -map 3 -map 4 -map 3 -map 5 -map_metadata 6 -map_chapters 6 "
            "-c:v mpeg4 -c:a aac -c:s:0 subrip -c:s:1 subrip -c:s:2 ass -c:s:3 copy "
            "-metadata:s:a:0 language=eng -metadata:s:a:0 title=English -disposition:a:0 default "
            "-metadata:s:a:1 language=deu -metadata:s:a:1 title=Deutsch -disposition:a:1 0 "
            "-metadata:s:s:0 language=eng -metadata:s:s:0 title=Dialogue -disposition:s:0 0 "
            "-metadata:s:s:1 language=fre -metadata:s:s:1 title=Forced -disposition:s:1 forced "
            "-metadata:s:s:2 language=eng -metadata:s:s:3 language=eng");
  }

  std::string Cover(const std::string& extension) {
    // A single 32x24 frame; the extension picks the picture format ffmpeg writes, e.g. "png",
    // "jpg" or "bmp".
    return MediaFixture("plan-cover." + extension, "-f lavfi -i testsrc2=size=32x24 -frames:v 1");
  }

  // One second of sound with the file's tags and a cover of the given picture.
  std::string Music(const std::string& extension, const std::string& coverExtension,
                    const std::string& codecArgs) {
    // Same path and same content as OggMusic writes, so either helper may write it first.
    const std::string tags = Out("music-tags.txt");
    WriteFile(tags, kFileTags);
    // The name holds both extensions, so each pairing of sound format and cover format is its own
    // fixture. -map_chapters -1 keeps the chapters in the tags file out of the music, and the
    // copied picture is marked as an attached picture.
    return MediaFixture("plan-music-" + coverExtension + "." + extension,
                        "-f lavfi -i sine=duration=1 -i " + ShellQuote(Cover(coverExtension)) + " -i " +
                            ShellQuote(tags) + " -map 0 -map 1 -map_metadata 2 -map_chapters -1 " +
                            codecArgs + " -c:v copy -disposition:v attached_pic");
  }

  // Ogg Vorbis with the tags as its stream's comments and the cover as its
  // METADATA_BLOCK_PICTURE comment, which the ffmpeg program cannot write itself.
  std::string OggMusic() {
    const std::string tags = Out("music-tags.txt");
    WriteFile(tags, kFileTags);
    // The fields describe the PNG made by Cover: 32x24 with 24 bits per pixel.
    TCoverPicture picture;
    picture.codec = AV_CODEC_ID_PNG;
    picture.width = 32;
    picture.height = 24;
    picture.depth = 24;
    const std::string png = ReadFile(Cover("png"));
    picture.data.assign(png.begin(), png.end());
    // The picture goes in as a comment of the audio stream rather than as a second stream, so this
    // source has only one stream in ffprobe's view.
    return MediaFixture("plan-music-png.ogg", "-f lavfi -i sine=duration=1 -i " + ShellQuote(tags) +
                                                  " -map 0 -map_metadata 1 -map_chapters -1 -c:a libvorbis "
                                                  "-metadata:s:a:0 METADATA_BLOCK_PICTURE=" +
                                                  PictureCommentOf(picture));
  }

  // Runs one task from the inputs into the output; the error text, empty on success.
  std::string Run(const std::vector<std::string>& inputs, const std::string& output, TOutputOptions options) {
    // The first input opens the task; a negative index means it was refused, and the encoder's
    // last message says why.
    const int task = encoder_.AddTask(inputs.front());
    if (task < 0) return "AddTask: " + encoder_.LastErrMsg();
    // Later inputs join the same task; with Join set they become the joined parts in the order
    // given.
    for (size_t i = 1; i < inputs.size(); ++i)
      if (!encoder_.AddInputFile(task, inputs[i])) return "AddInputFile: " + encoder_.LastErrMsg();
    if (!encoder_.SetOutputFile(task, output, &options)) return "SetOutputFile: " + encoder_.LastErrMsg();
    // Terminates gives the end events of the run.
    encoder_.StartTask(0);
    const auto events = Terminates();
    // Records and tasks are cleared before the result is judged, so a test can call Run again, as
    // AnMp4TracksNameBecomesItsTitle does three times.
    ClearRecords();
    encoder_.ClearTasks();
    if (events.empty()) return "no end";
    // Only the first end event counts; when it did not finish, its exception message is the error
    // text.
    return events.front().info.Finished ? "" : "failed: " + events.front().info.ExceptionMsg;
  }
};

// An empty codec leaves the choice to the options: in the MKV case, audio planned without a codec
// and AudioCodec "ac3" comes out as ac3, while "copy" keeps the source codec.
TPlannedOutputStream Planned(int input, TPlannedKind kind, const std::string& codec = "") {
  return {input, kind, codec};
}

struct TFilmCase {
  const char* extension;
  const char* videoCodec;
  const char* audioCodec;
  std::vector<TPlannedOutputStream> streams;
  // Per output stream, in order: codec, channels (audio), language, name
  // (title, or the handler's name in the QuickTime family), forced.
  std::vector<std::vector<std::string>> expected;
  // The key the name is compared under: "tag:title", or "tag:handler_name" for MP4 and MOV.
  const char* nameKey;
  const char* conversionLine;  // logged, or empty
};

class PlannedFilmTest : public PlannedOutputTest, public ::testing::WithParamInterface<TFilmCase> {};

TEST_P(PlannedFilmTest, EveryPlannedTrackKeepsItsLanguageTitleAndFlags) {
  const TFilmCase& c = GetParam();
  const std::string film = Film();
  ASSERT_FALSE(film.empty());
  TOutputOptions options;
  options.VideoCodec = c.videoCodec;
  options.AudioCodec = c.audioCodec;
  options.Streams = c.streams;
  options.KeepFileTags = true;
  const std::string out = Out(std::string("film.") + c.extension);
  // Captures info and above for the length of the test, so the conversion line can be counted.
  TLogCapture log(nullptr, llInfo);
  ASSERT_EQ(Run({film}, out, options), "");

  const std::vector<TFields> streams = MediaStreams(out);
  // One expected row per output stream, counted after the chapter track is removed.
  ASSERT_EQ(streams.size(), c.expected.size());
  for (size_t i = 0; i < streams.size(); ++i) {
    const std::vector<std::string>& e = c.expected[i];
    SCOPED_TRACE("stream " + std::to_string(i));
    EXPECT_EQ(Field(streams[i], "codec_name"), e[0]);
    // An empty channel value means the row is no audio stream, so there is nothing to check.
    if (!e[1].empty()) {
      EXPECT_EQ(Field(streams[i], "channels"), e[1]);
    }
    // Language is always compared, so "" asserts that no language tag is present, and "und" is
    // what the MP4 video must carry.
    EXPECT_EQ(Field(streams[i], "tag:language"), e[2]);
    // An empty name skips the check; the ASS and DVD tracks and the video have no title of their
    // own.
    if (!e[3].empty()) {
      EXPECT_EQ(Field(streams[i], c.nameKey), e[3]);
    }
    EXPECT_EQ(Field(streams[i], "disposition:forced"), e[4]);
  }
  // The second sound is never the default one.
  EXPECT_EQ(Field(streams[2], "disposition:default"), "0");
  const TFields tags = FileTags(out);
  EXPECT_EQ(Field(tags, "tag:title"), "The Film");
  EXPECT_EQ(Field(tags, "tag:artist"), "The Artist");
  EXPECT_EQ(Field(tags, "tag:album"), "The Album");
  EXPECT_EQ(Field(tags, "tag:genre"), "Drama");
  // find on "" is npos too, so this passes whether the encoder tag is missing or holds a new
  // value, as long as the source's does not survive.
  EXPECT_EQ(Field(tags, "tag:encoder").find("Old Encoder"), std::string::npos);
  EXPECT_EQ(ChapterTitles(out), (std::vector<std::string>{"First", "Second"}));
  // An empty conversion line means no conversion is expected, and nothing is counted.
  if (*c.conversionLine) {
    EXPECT_EQ(log.Count(llInfo, c.conversionLine), 1) << c.conversionLine;
  }
  EXPECT_TRUE(PlaysCleanly(out));
}

// MKV copies every subtitle kind including the DVD one and makes both audio tracks ac3, keeping 1
// and 6 channels. MP4 copies the first audio, encodes the second and turns SRT and ASS into
// mov_text. MOV plans only the two SRT tracks. WebM encodes everything and turns each subtitle
// into WebVTT.
const TFilmCase kFilmCases[] = {
    {"mkv",
     "copy",
     "ac3",
     {Planned(0, TPlannedKind::kVideo, "copy"), Planned(1, TPlannedKind::kAudio),
      Planned(2, TPlannedKind::kAudio), Planned(3, TPlannedKind::kSubtitle, "copy"),
      Planned(4, TPlannedKind::kSubtitle, "copy"), Planned(5, TPlannedKind::kSubtitle, "copy"),
      Planned(6, TPlannedKind::kSubtitle, "copy")},
     {{"mpeg4", "", "", "", "0"},
      {"ac3", "1", "eng", "English", "0"},
      {"ac3", "6", "deu", "Deutsch", "0"},
      {"subrip", "", "eng", "Dialogue", "0"},
      {"subrip", "", "fre", "Forced", "1"},
      {"ass", "", "eng", "", "0"},
      {"dvd_subtitle", "", "eng", "", "0"}},
     "tag:title",
     ""},
    {"mp4",
     "copy",
     "aac",
     {Planned(0, TPlannedKind::kVideo, "copy"), Planned(1, TPlannedKind::kAudio, "copy"),
      Planned(2, TPlannedKind::kAudio), Planned(3, TPlannedKind::kSubtitle, "mov_text"),
      Planned(4, TPlannedKind::kSubtitle, "mov_text"), Planned(5, TPlannedKind::kSubtitle, "mov_text")},
     {{"mpeg4", "", "und", "", "0"},
      {"aac", "1", "eng", "English", "0"},
      {"aac", "6", "deu", "Deutsch", "0"},
      {"mov_text", "", "eng", "Dialogue", "0"},
      {"mov_text", "", "fre", "Forced", "1"},
      {"mov_text", "", "eng", "", "0"}},
     "tag:handler_name",
     "subtitle 3 (subrip, eng) converted to mov_text"},
    {"mov",
     "copy",
     "aac",
     {Planned(0, TPlannedKind::kVideo, "copy"), Planned(1, TPlannedKind::kAudio, "copy"),
      Planned(2, TPlannedKind::kAudio), Planned(3, TPlannedKind::kSubtitle, "mov_text"),
      Planned(4, TPlannedKind::kSubtitle, "mov_text")},
     // MOV knows German and French by their other codes, and no forced flag.
     {{"mpeg4", "", "", "", "0"},
      {"aac", "1", "eng", "English", "0"},
      {"aac", "6", "ger", "Deutsch", "0"},
      {"mov_text", "", "eng", "Dialogue", "0"},
      {"mov_text", "", "fra", "Forced", "0"}},
     "tag:handler_name",
     "subtitle 4 (subrip, fre) converted to mov_text"},
    {"webm",
     "libvpx",
     "libopus",
     {Planned(0, TPlannedKind::kVideo), Planned(1, TPlannedKind::kAudio), Planned(2, TPlannedKind::kAudio),
      Planned(3, TPlannedKind::kSubtitle, "webvtt"), Planned(4, TPlannedKind::kSubtitle, "webvtt"),
      Planned(5, TPlannedKind::kSubtitle, "webvtt")},
     {{"vp8", "", "", "", "0"},
      {"opus", "1", "eng", "English", "0"},
      {"opus", "6", "deu", "Deutsch", "0"},
      {"webvtt", "", "eng", "Dialogue", "0"},
      {"webvtt", "", "fre", "Forced", "1"},
      {"webvtt", "", "eng", "", "0"}},
     "tag:title",
     "subtitle 5 (ass, eng) converted to webvtt"},
};

// Each case is named by its extension, e.g.
// Containers/PlannedFilmTest.EveryPlannedTrackKeepsItsLanguageTitleAndFlags/mkv.
INSTANTIATE_TEST_SUITE_P(Containers, PlannedFilmTest, ::testing::ValuesIn(kFilmCases),
                         [](const auto& info) { return std::string(info.param.extension); });

struct TMusicCase {
  const char* name;
  const char* source;   // extension of the source
  const char* coverOf;  // its cover's picture type
  const char* extension;
  const char* audioCodec;
  const char* coverCodec;     // the plan's
  const char* expectedCover;  // as ffprobe reads the output's cover
};

class PlannedMusicTest : public PlannedOutputTest, public ::testing::WithParamInterface<TMusicCase> {};

TEST_P(PlannedMusicTest, TagsAndCoverAreKept) {
  const TMusicCase& c = GetParam();
  // There is no Ogg entry: for an Ogg source the ternary below calls OggMusic, and at() is never
  // reached.
  static const std::map<std::string, std::string> kSourceCodecs = {
      {"flac", "-c:a flac"}, {"mp3", "-c:a libmp3lame -id3v2_version 3"}, {"m4a", "-c:a aac"}};
  const std::string source =
      c.source == std::string("ogg") ? OggMusic() : Music(c.source, c.coverOf, kSourceCodecs.at(c.source));
  ASSERT_FALSE(source.empty());
  TOutputOptions options;
  options.AudioCodec = c.audioCodec;
  // The music source always has the sound as stream 0 and the cover as stream 1.
  options.Streams = {Planned(0, TPlannedKind::kAudio), Planned(1, TPlannedKind::kCover, c.coverCodec)};
  options.KeepFileTags = true;
  const std::string out = Out(std::string(c.name) + "." + c.extension);
  TLogCapture log(nullptr, llInfo);
  ASSERT_EQ(Run({source}, out, options), "");

  const TFields tags = FileTags(out);
  // Ogg keeps its tags as comments of the audio stream.
  const std::vector<TFields> streams = Streams(out);
  ASSERT_EQ(streams.size(), 2u);
  // When the file carries no title, the tags are read from the first stream, where Ogg and Opus
  // keep them as comments.
  const TFields& where = Field(tags, "tag:title").empty() ? streams[0] : tags;
  for (const auto& [key, value] : std::map<std::string, std::string>{{"title", "The Film"},
                                                                     {"artist", "The Artist"},
                                                                     {"album", "The Album"},
                                                                     {"album_artist", "Album Artist"},
                                                                     {"genre", "Drama"},
                                                                     {"composer", "The Composer"},
                                                                     {"date", "2020"}})
    EXPECT_EQ(Field(where, "tag:" + key), value) << key;
  // Only the first character is compared, since the track can come back as "3/9" or "3" depending
  // on the format.
  EXPECT_EQ(Field(where, "tag:track").substr(0, 1), "3");
  EXPECT_EQ(Field(where, "tag:encoder").find("Old Encoder"), std::string::npos);

  // The cover: an attached picture as every reader sees it, never a video to play.
  const TFields& cover = streams[1];
  EXPECT_EQ(Field(cover, "codec_name"), c.expectedCover);
  EXPECT_EQ(Field(cover, "disposition:attached_pic"), "1");
  // 32x24 is the size Cover draws, whether the picture was copied or converted.
  EXPECT_EQ(Field(cover, "width"), "32");
  EXPECT_EQ(Field(cover, "height"), "24");
  const std::string extracted = Out(std::string(c.name) + "-cover.bin");
  // Copies the output's picture stream byte for byte into a file, to compare it with the source
  // picture or just to show it can be extracted.
  ASSERT_EQ(RunCommand("ffmpeg -nostdin -y -v error -i " + ShellQuote(out) + " -map 0:v -c copy -f image2 " +
                       ShellQuote(extracted))
                .exitCode,
            0);
  if (std::string(c.coverCodec) == "copy") {
    // A copied cover must be the very bytes of the fixture picture.
    EXPECT_EQ(ReadFile(extracted), ReadFile(Cover(c.coverOf)));
  } else {
    // ffprobe calls a JPEG source picture "mjpeg", so the log names the input codec that way.
    const std::string from = c.coverOf == std::string("png") ? "png" : "mjpeg";
    EXPECT_EQ(log.Count(llInfo, "cover 1 (" + from + ") converted to JPEG"), 1);
  }
  EXPECT_TRUE(PlaysCleanly(out));
}

// All but the last copy the cover; PngMadeJpegInMp3 asks for mjpeg and expects the conversion
// line.
const TMusicCase kMusicCases[] = {
    {"FlacToMp3", "flac", "png", "mp3", "libmp3lame", "copy", "png"},
    {"FlacToM4a", "flac", "png", "m4a", "aac", "copy", "png"},
    {"FlacToOgg", "flac", "png", "ogg", "libvorbis", "copy", "png"},
    {"FlacToOpus", "flac", "png", "opus", "libopus", "copy", "png"},
    {"FlacToMkv", "flac", "png", "mka", "libopus", "copy", "png"},
    {"Mp3ToFlac", "mp3", "jpg", "flac", "flac", "copy", "mjpeg"},
    {"Mp3ToOpus", "mp3", "jpg", "opus", "libopus", "copy", "mjpeg"},
    {"M4aToMkv", "m4a", "jpg", "mkv", "flac", "copy", "mjpeg"},
    {"M4aToMp3", "m4a", "jpg", "mp3", "libmp3lame", "copy", "mjpeg"},
    {"OggToMp3", "ogg", "png", "mp3", "libmp3lame", "copy", "png"},
    {"PngMadeJpegInMp3", "flac", "png", "mp3", "libmp3lame", "mjpeg", "mjpeg"},
};

INSTANTIATE_TEST_SUITE_P(Formats, PlannedMusicTest, ::testing::ValuesIn(kMusicCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The second file has neither title nor cover: the first file's tags and
// cover are the join's, and its chapter takes the file's name.
TEST_F(PlannedOutputTest, AJoinTakesTheFirstFilesTagsAndCoverAndAChapterPerFile) {
  // The first part is one second of FLAC with the film's tags and a PNG cover.
  const std::string first = Music("flac", "png", "-c:a flac");
  ASSERT_FALSE(first.empty());
  const std::string second = Out("second part.mp3");
  // The second part is one second of MP3 with only an artist tag, no title and no cover.
  ASSERT_EQ(
      RunCommand("ffmpeg -nostdin -y -v error -f lavfi -i sine=frequency=660:duration=1 -c:a libmp3lame "
                 "-metadata artist=Other " +
                 ShellQuote(second))
          .exitCode,
      0);
  TOutputOptions options;
  options.AudioCodec = "libmp3lame";
  options.Join = true;
  // Stream 1 here is the first file's cover.
  options.Streams = {Planned(0, TPlannedKind::kAudio), Planned(1, TPlannedKind::kCover, "copy")};
  options.KeepFileTags = true;
  const std::string out = Out("joined.mp3");
  ASSERT_EQ(Run({first, second}, out, options), "");
  const TFields tags = FileTags(out);
  EXPECT_EQ(Field(tags, "tag:title"), "The Film");
  EXPECT_EQ(Field(tags, "tag:artist"), "The Artist");
  // The first chapter takes the first file's title; the second, having no title, takes its file
  // name without the extension.
  EXPECT_EQ(ChapterTitles(out), (std::vector<std::string>{"The Film", "second part"}));
  const auto chapters = ProbeSections(out, "-show_chapters", "chapter");
  ASSERT_EQ(chapters.size(), 2u);
  // The second chapter starts where the one-second first part ends.
  EXPECT_NEAR(std::atof(Field(chapters[1], "start_time").c_str()), 1.0, 0.1);
  const std::vector<TFields> streams = Streams(out);
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_EQ(Field(streams[1], "disposition:attached_pic"), "1");
  // Two one-second parts give about two seconds of sound.
  EXPECT_NEAR(StreamEnd(out, "a:0"), 2.0, 0.15);
}

// The output's channel count holds for every track: the mono one and the 5.1
// one each go through a resampler of their own.
TEST_F(PlannedOutputTest, TheOutputsChannelsHoldForEveryTrack) {
  const std::string film = Film();
  ASSERT_FALSE(film.empty());
  TOutputOptions options;
  options.AudioCodec = "ac3";
  options.AudioChannels = 2;
  options.AudioSampleRate = 48000;
  // The planned order is reversed, so output stream 0 is the 5.1 German track and stream 1 the
  // mono English one.
  options.Streams = {Planned(2, TPlannedKind::kAudio), Planned(1, TPlannedKind::kAudio)};
  const std::string out = Out("stereo.mka");
  ASSERT_EQ(Run({film}, out, options), "");
  const std::vector<TFields> streams = Streams(out);
  ASSERT_EQ(streams.size(), 2u);
  for (const TFields& stream : streams) EXPECT_EQ(Field(stream, "channels"), "2");
  // Languages come through even without KeepFileTags, and they show that each output track follows
  // its planned input.
  EXPECT_EQ(Field(streams[0], "tag:language"), "deu");
  EXPECT_EQ(Field(streams[1], "tag:language"), "eng");
  // Each track lasts as long as its source.
  EXPECT_NEAR(StreamEnd(out, "a:0"), 2.0, 0.1);
  EXPECT_NEAR(StreamEnd(out, "a:1"), 2.0, 0.1);
  EXPECT_TRUE(PlaysCleanly(out));
}

// MP4 names a track by its handler: the name comes back as a title in MKV,
// while a muxer's stock handler name is no title.
TEST_F(PlannedOutputTest, AnMp4TracksNameBecomesItsTitle) {
  const std::string film = Film();
  ASSERT_FALSE(film.empty());
  TOutputOptions options;
  // Both audio tracks are copied into MP4, where the titles become handler names.
  options.Streams = {Planned(1, TPlannedKind::kAudio, "copy"), Planned(2, TPlannedKind::kAudio, "copy")};
  const std::string mp4 = Out("named.mp4");
  ASSERT_EQ(Run({film}, mp4, options), "");
  const std::string source = Out("stock.m4a");
  ASSERT_EQ(
      RunCommand("ffmpeg -nostdin -y -v error -f lavfi -i sine=duration=1 -c:a aac " + ShellQuote(source))
          .exitCode,
      0);
  const std::string mkv = Out("named.mka"), stock = Out("stock.mka");
  // The MP4 written above now has the two audio tracks as streams 0 and 1.
  options.Streams = {Planned(0, TPlannedKind::kAudio, "copy"), Planned(1, TPlannedKind::kAudio, "copy")};
  ASSERT_EQ(Run({mp4}, mkv, options), "");
  options.Streams = {Planned(0, TPlannedKind::kAudio, "copy")};
  ASSERT_EQ(Run({source}, stock, options), "");
  const std::vector<TFields> named = Streams(mkv);
  ASSERT_EQ(named.size(), 2u);
  EXPECT_EQ(Field(named[0], "tag:title"), "English");
  EXPECT_EQ(Field(named[1], "tag:title"), "Deutsch");
  EXPECT_EQ(Field(named[1], "tag:language"), "deu");
  // The default handler name must not turn into a title.
  EXPECT_EQ(Field(Streams(stock).at(0), "tag:title"), "");
}

// ADTS has no tags of its own but an ID3v2 tag before it, and no place for a cover.
TEST_F(PlannedOutputTest, AacKeepsTheTagsInID3v2AndSaysTheCoverIsLeftOut) {
  const std::string source = Music("flac", "png", "-c:a flac");
  ASSERT_FALSE(source.empty());
  TOutputOptions options;
  options.AudioCodec = "aac";
  // The cover is planned, yet the output has only the sound.
  options.Streams = {Planned(0, TPlannedKind::kAudio), Planned(1, TPlannedKind::kCover, "copy")};
  options.KeepFileTags = true;
  const std::string out = Out("tagged.aac");
  TLogCapture log(nullptr, llInfo);
  ASSERT_EQ(Run({source}, out, options), "");
  EXPECT_EQ(Field(FileTags(out), "tag:title"), "The Film");
  // Both tags are read from the format, where ffprobe shows the ID3v2 tag written before the ADTS
  // stream.
  EXPECT_EQ(Field(FileTags(out), "tag:album"), "The Album");
  EXPECT_EQ(Streams(out).size(), 1u);
  EXPECT_EQ(log.Count(llWarning, "cover 1 left out: adts has no place for a cover"), 1);
}

TEST_F(PlannedOutputTest, WithoutKeepFileTagsNothingOfTheInputsTagsIsAdded) {
  // KeepFileTags is left unset, and no cover is planned.
  const std::string source = Music("flac", "png", "-c:a flac");
  ASSERT_FALSE(source.empty());
  TOutputOptions options;
  options.AudioCodec = "libmp3lame";
  options.Streams = {Planned(0, TPlannedKind::kAudio)};
  const std::string out = Out("untagged.mp3");
  ASSERT_EQ(Run({source}, out, options), "");
  // The source has a title, so an empty one shows that nothing of the source's tags was carried
  // over.
  EXPECT_EQ(Field(FileTags(out), "tag:title"), "");
  EXPECT_EQ(Streams(out).size(), 1u);
}

// A cover that cannot be read costs the cover alone: the sound is converted
// and the log says what was left out.
TEST_F(PlannedOutputTest, AnUnreadableCoverIsLeftOutAndTheSoundConverted) {
  const std::string source = Music("flac", "bmp", "-c:a flac");
  ASSERT_FALSE(source.empty());
  std::string bytes = ReadFile(source);
  // The first "BM" in the file is taken as the start of the embedded bitmap.
  const size_t picture = bytes.find("BM");
  ASSERT_NE(picture, std::string::npos);
  // The bitmap's header garbled: sizes and offsets no decoder takes.
  for (size_t i = picture + 2; i < picture + 54 && i < bytes.size(); ++i) bytes[i] = '\xff';
  const std::string broken = Out("broken-cover.flac");
  std::ofstream(broken, std::ios::binary) << bytes;
  // The same broken source goes to two formats that carry tags in different places.
  for (const char* extension : {"mp3", "ogg"}) {
    TOutputOptions options;
    options.AudioCodec = std::string(extension) == "mp3" ? "libmp3lame" : "libvorbis";
    // The cover is planned for conversion to JPEG, which needs a decoder that can read it.
    options.Streams = {Planned(0, TPlannedKind::kAudio), Planned(1, TPlannedKind::kCover, "mjpeg")};
    options.KeepFileTags = true;
    const std::string out = Out(std::string("broken-cover.") + extension);
    TLogCapture log(nullptr, llInfo);
    ASSERT_EQ(Run({broken}, out, options), "") << extension;
    const std::vector<TFields> streams = Streams(out);
    // Only the sound is written; no empty or broken picture stream is left behind.
    ASSERT_EQ(streams.size(), 1u) << extension;
    EXPECT_EQ(Field(streams[0], "codec_type"), "audio") << extension;
    // Ogg keeps its tags as the sound stream's comments.
    const TFields& tags = std::string(extension) == "ogg" ? streams[0] : FileTags(out);
    EXPECT_EQ(Field(tags, "tag:title"), "The Film") << extension;
    // The log line names the cover's input index and codec, then gives the reason after the colon.
    EXPECT_EQ(log.Count(llWarning, "cover 1 (bmp) left out: "), 1) << extension;
  }
}

struct TBadPlan {
  const char* name;
  TPlannedOutputStream stream;
  const char* message;
};

class PlannedOutputErrorTest : public PlannedOutputTest, public ::testing::WithParamInterface<TBadPlan> {};

TEST_P(PlannedOutputErrorTest, APlanThatDoesNotFitTheInputIsRefused) {
  const std::string source = Music("flac", "png", "-c:a flac");
  ASSERT_FALSE(source.empty());
  // The task is added directly rather than through Run, since the refusal must come from
  // SetOutputFile before anything starts.
  const int task = encoder_.AddTask(source);
  ASSERT_GE(task, 0);
  TOutputOptions options;
  options.Streams = {GetParam().stream};
  EXPECT_FALSE(encoder_.SetOutputFile(task, Out("bad.mp3"), &options));
  // The message is matched as a substring, so other text around it does not matter.
  EXPECT_NE(encoder_.LastErrMsg().find(GetParam().message), std::string::npos) << encoder_.LastErrMsg();
}

// The source has only stream 0 (audio) and stream 1 (cover). Stream 7 does not exist, the cover is
// no video, the audio is no subtitle, and a cover may only be copied or turned into JPEG, never
// into PNG.
INSTANTIATE_TEST_SUITE_P(
    Plans, PlannedOutputErrorTest,
    ::testing::Values(
        TBadPlan{"NoSuchStream", Planned(7, TPlannedKind::kAudio), "the input has no stream 7"},
        TBadPlan{"CoverAsVideo", Planned(1, TPlannedKind::kVideo), "input stream 1 is no video"},
        TBadPlan{"AudioAsSubtitle", Planned(0, TPlannedKind::kSubtitle), "input stream 0 is no subtitle"},
        TBadPlan{"CoverOfAnotherCodec", Planned(1, TPlannedKind::kCover, "png"),
                 "a cover is copied or made JPEG"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
