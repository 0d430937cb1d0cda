// A downloaded file written again with what its page gives (tags, chapters,
// cover, subtitles), by the engine, as ffprobe reads it back.
#include "download/PageRemux.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/QueueMainThread.h"
#include "download/StreamSaver.h"
#include "support/Fixtures.h"

namespace mediaconv::download {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Binary read, used to compare a file's bytes before and after a remux; an unopenable file reads
// as empty.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Runs ffprobe with its errors discarded and parses without exceptions, so bad output yields a
// discarded value. Callers check is_object before use.
json Probe(const std::string& path) {
  const test::TCommandResult probed =
      test::RunCommand("ffprobe -v error -show_format -show_streams -show_chapters -of json " +
                       test::ShellQuote(path) + " 2>/dev/null");
  return json::parse(probed.output, nullptr, false);
}

// Matches keys without regard to case, because containers store the same tag in different cases.
// Only the stored name is lowered, so key must be passed in lower case. A missing tag, a
// non-object or a non-string value gives an empty string.
std::string Tag(const json& tags, const std::string& key) {
  if (!tags.is_object()) return {};
  for (const auto& [name, value] : tags.items())
    if (name.size() == key.size() && std::equal(name.begin(), name.end(), key.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == b;
        }))
      return value.is_string() ? value.get<std::string>() : std::string();
  return {};
}

// Returns the first stream of the type, filtered by codec when one is given. The pointer points
// into probed and is valid only while probed lives.
const json* StreamOf(const json& probed, const std::string& type, const std::string& codec = {}) {
  for (const json& stream : probed["streams"])
    if (stream.value("codec_type", "") == type && (codec.empty() || stream.value("codec_name", "") == codec))
      return &stream;
  return nullptr;
}

// done marks that OnDone ran; completed and error come from it; notes are copied from the saver
// inside that call.
struct TRemuxResult {
  bool done = false;
  bool completed = false;
  std::string error;
  std::vector<std::string> notes;
};

class PageRemuxTest : public ::testing::Test {
 protected:
  // Each test gets a fresh temporary folder holding one WebVTT and one SubRip file, each with two
  // cues inside the first two seconds.
  void SetUp() override {
    folder_ = test::TempFolder("remux");
    WriteFile(folder_ + "/en.vtt",
              "WEBVTT\n\n00:00.000 --> 00:00.800\nHello\n\n00:01.000 --> 00:01.800\nWorld\n");
    WriteFile(folder_ + "/de.srt",
              "1\n00:00:00,000 --> 00:00:00,800\nHallo\n\n2\n00:00:01,000 --> 00:00:01,800\nWelt\n");
  }

  // A fixture copied into the test's folder: the remux replaces it.
  std::string Download(const std::string& name, const std::string& ffmpegArgs) {
    // The cached fixture is copied, never used in place, because the remux rewrites the file at
    // path.
    const std::string path = folder_ + "/" + name;
    fs::copy_file(test::MediaFixture("remux-" + name, ffmpegArgs), path);
    return path;
  }
  // A single 96x64 frame encoded with codecArgs; the name keeps each encoding's fixture apart.
  std::string Picture(const std::string& name, const std::string& codecArgs) {
    return test::MediaFixture("remux-cover-" + name,
                              "-f lavfi -i testsrc2=size=96x64:rate=1 -frames:v 1 " + codecArgs);
  }

  // PageExtras turns the page into tags and chapters. The last chapter's end of -1 leaves it open,
  // and the MP4 test expects it to end near the clip's 2 seconds. The subtitle list is then
  // replaced with the two files from SetUp.
  TRemuxExtras Extras() const {
    TPageInfo page;
    page.Title = "Caf\xC3\xA9 concert";
    page.Artist = "The Uploader";
    page.Date = "2024-05-17";
    page.Description = "Line one\nLine two";
    page.PageUrl = "https://video.example/watch?v=1";
    page.Chapters = {{0, 1, "Opening"}, {1, -1, "Ending"}};
    TRemuxExtras extras = PageExtras(page);
    extras.Subtitles = {{folder_ + "/en.vtt", "vtt", "en", "English"},
                        {folder_ + "/de.srt", "srt", "de", ""}};
    return extras;
  }

  // StartRemux must accept the job; then the main thread is served for up to 60 seconds until
  // OnDone runs. The callback holds saver and result by reference, so both must live until it
  // fires.
  TRemuxResult Remux(const std::string& path, const std::string& extension, const TRemuxExtras& extras) {
    TRemuxResult result;
    TStreamSaver saver(main_);
    saver.OnDone = [&](bool completed, bool, const std::string& error) {
      result = {true, completed, error, saver.Notes()};
    };
    std::string error;
    EXPECT_TRUE(saver.StartRemux(path, extension, extras, error)) << error;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!result.done && std::chrono::steady_clock::now() < end)
      main_.WaitAndServe(std::chrono::milliseconds(20));
    EXPECT_TRUE(result.done);
    return result;
  }

  // Nothing but the download and the test's own files stays in the folder.
  void ExpectNoTemporaries() {
    // Work files of the remux have names starting with ".", so any such entry left behind fails
    // the test.
    for (const auto& entry : fs::directory_iterator(folder_))
      EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
  }

  std::string folder_;
  app::TQueueMainThread main_;
};

// A two-second 96x64 test pattern at 10 fps with a 440 Hz tone, encoded as H.264 and AAC.
constexpr const char* kClip =
    "-f lavfi -i testsrc2=size=96x64:rate=10 -f lavfi -i sine=frequency=440 -t 2 -c:v libx264 -preset "
    "ultrafast "
    "-c:a aac";

TEST_F(PageRemuxTest, AnMp4KeepsTagsChaptersCoverAndSubtitlesInPlace) {
  const std::string path = Download("clip.mp4", kClip);
  TRemuxExtras extras = Extras();
  // A WebP thumbnail is made JPEG: MP4 holds JPEG and PNG covers.
  extras.CoverPath = Picture("thumb.webp", "-c:v libwebp");
  const TRemuxResult result = Remux(path, ".mp4", extras);
  ASSERT_TRUE(result.completed) << result.error;
  // Every extra fits an MP4, so no note is expected.
  EXPECT_TRUE(result.notes.empty()) << ::testing::PrintToString(result.notes);
  const json probed = Probe(path);
  ASSERT_TRUE(probed.is_object());
  const json& tags = probed["format"]["tags"];
  EXPECT_EQ(Tag(tags, "title"), "Caf\xC3\xA9 concert");
  EXPECT_EQ(Tag(tags, "artist"), "The Uploader");
  EXPECT_EQ(Tag(tags, "date"), "2024-05-17");
  EXPECT_EQ(Tag(tags, "description"), "Line one\nLine two");
  // In MP4 the page URL is stored in the comment tag, and the description has a tag of its own.
  EXPECT_EQ(Tag(tags, "comment"), "https://video.example/watch?v=1");
  ASSERT_EQ(probed["chapters"].size(), 2u);
  EXPECT_EQ(Tag(probed["chapters"][1]["tags"], "title"), "Ending");
  EXPECT_NEAR(std::stod(probed["chapters"][1]["end_time"].get<std::string>()), 2.0, 0.2);
  // Picture and sound copied, as they were.
  ASSERT_NE(StreamOf(probed, "video", "h264"), nullptr);
  ASSERT_NE(StreamOf(probed, "audio", "aac"), nullptr);
  // The converted cover appears as an MJPEG video stream marked as an attached picture.
  const json* cover = StreamOf(probed, "video", "mjpeg");
  ASSERT_NE(cover, nullptr);
  EXPECT_EQ((*cover)["disposition"]["attached_pic"], 1);
  std::vector<std::string> languages;
  for (const json& stream : probed["streams"])
    if (stream.value("codec_type", "") == "subtitle") {
      // Both text formats become mov_text. Their languages are the three-letter codes for en and
      // de, in the order given.
      EXPECT_EQ(stream.value("codec_name", ""), "mov_text");
      languages.push_back(Tag(stream["tags"], "language"));
    }
  EXPECT_EQ(languages, (std::vector<std::string>{"eng", "ger"}));
  ExpectNoTemporaries();
}

TEST_F(PageRemuxTest, EachContainerTakesTheExtrasInItsOwnPlace) {
  struct TCase {
    std::string name, args, extension, coverArgs;
    std::string coverType, coverCodec;  // empty: no cover
    std::vector<std::string> subtitleCodecs;
    std::vector<std::string> notes;
  };
  // Matroska keeps both subtitle formats and the PNG cover. WebM turns the SubRip file into WebVTT
  // and drops the cover with a note. Opus drops both subtitles with a note each but keeps its
  // cover.
  const std::vector<TCase> cases = {
      // The Matroska reader shows an attached picture as a picture stream.
      {"clip.mkv", kClip, ".mkv", "-c:v png", "video", "png", {"webvtt", "subrip"}, {}},
      {"clip.webm",
       "-f lavfi -i testsrc2=size=96x64:rate=10 -f lavfi -i sine -t 2 -c:v libvpx -deadline realtime -c:a "
       "libopus",
       ".webm",
       "-c:v mjpeg",
       "",
       "",
       {"webvtt", "webvtt"},
       {"cover left out: WebM has no place for a cover"}},
      {"clip.opus",
       "-f lavfi -i sine -t 2 -c:a libopus",
       ".opus",
       "-c:v mjpeg",
       "",
       "",
       {},
       {"subtitle en left out: Opus cannot hold subtitles",
        "subtitle de left out: Opus cannot hold subtitles"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Download(c.name, c.args);
    TRemuxExtras extras = Extras();
    // The extension is part of the name so each case gets its own picture; only Matroska is given
    // PNG.
    extras.CoverPath =
        Picture("thumb" + c.extension + (c.coverCodec == "png" ? ".png" : ".jpg"), c.coverArgs);
    const TRemuxResult result = Remux(path, c.extension, extras);
    ASSERT_TRUE(result.completed) << result.error;
    EXPECT_EQ(result.notes, c.notes);
    const json probed = Probe(path);
    ASSERT_TRUE(probed.is_object());
    std::vector<std::string> subtitles;
    for (const json& stream : probed["streams"])
      if (stream.value("codec_type", "") == "subtitle") subtitles.push_back(stream.value("codec_name", ""));
    EXPECT_EQ(subtitles, c.subtitleCodecs);
    if (!c.coverType.empty()) {
      const json* cover = StreamOf(probed, c.coverType, c.coverCodec);
      ASSERT_NE(cover, nullptr);
      // Only the Matroska case names a cover type, so only it checks the stored MIME type.
      EXPECT_EQ(Tag((*cover)["tags"], "mimetype"), "image/png");
    }
    // Ogg keeps its tags and its cover among the comments of its sound.
    const json& tags =
        c.extension == ".opus" ? (*StreamOf(probed, "audio"))["tags"] : probed["format"]["tags"];
    EXPECT_EQ(Tag(tags, "title"), "Caf\xC3\xA9 concert");
    // The libraries read a Vorbis comment's DESCRIPTION as "comment".
    const bool ogg = c.extension == ".opus";
    EXPECT_EQ(Tag(tags, ogg ? "comment" : "description"), "Line one\nLine two");
    EXPECT_EQ(Tag(tags, ogg ? "purl" : "comment"), "https://video.example/watch?v=1");
    // The Ogg reader shows the picture comment as a picture stream.
    if (ogg) {
      const json* cover = StreamOf(probed, "video", "mjpeg");
      ASSERT_NE(cover, nullptr);
      EXPECT_EQ((*cover)["disposition"]["attached_pic"], 1);
    }
    // All three containers keep both chapters.
    EXPECT_EQ(probed["chapters"].size(), 2u);
  }
  // One check after all three cases covers the folder they share.
  ExpectNoTemporaries();
}

TEST_F(PageRemuxTest, AFailedRemuxLeavesTheDownloadAsItWas) {
  const std::string path = folder_ + "/broken.mp4";
  // 4096 bytes of "x" is no media file, so the engine cannot read it.
  WriteFile(path, std::string(4096, 'x'));
  TRemuxExtras extras = Extras();
  extras.CoverPath = Picture("thumb-broken.jpg", "-c:v mjpeg");
  const TRemuxResult result = Remux(path, ".mp4", extras);
  EXPECT_FALSE(result.completed);
  EXPECT_FALSE(result.error.empty());
  // The original bytes must survive the failed remux untouched.
  EXPECT_EQ(ReadAll(path), std::string(4096, 'x'));
  ExpectNoTemporaries();
}

// A cover that is not a picture and a .ttml subtitle are each dropped with one note, while the
// remux still completes with the tags. The file differs afterwards because it was rewritten.
TEST_F(PageRemuxTest, AnUnreadableCoverOrSubtitleCostsOnlyItself) {
  const std::string path = Download("clip-bad-extras.mp4", kClip);
  const std::string before = ReadAll(path);
  TRemuxExtras extras = Extras();
  extras.CoverPath = folder_ + "/thumb.jpg";
  WriteFile(extras.CoverPath, "not a picture");
  // The file is never written; the note shows .ttml is refused by its extension, not after
  // reading.
  extras.Subtitles.push_back({folder_ + "/x.ttml", "ttml", "fr", ""});
  const TRemuxResult result = Remux(path, ".mp4", extras);
  ASSERT_TRUE(result.completed) << result.error;
  EXPECT_EQ(result.notes, (std::vector<std::string>{"cover left out: the picture cannot be read",
                                                    "subtitle fr left out: .ttml files are not read"}));
  const json probed = Probe(path);
  EXPECT_EQ(Tag(probed["format"]["tags"], "title"), "Caf\xC3\xA9 concert");
  EXPECT_EQ(StreamOf(probed, "video", "mjpeg"), nullptr);
  EXPECT_NE(ReadAll(path), before);
}

// StartRemux refuses the extension synchronously with an error, so no OnDone wait is needed and a
// local main thread is enough.
TEST_F(PageRemuxTest, AContainerThatIsNotRewrittenIsRefusedAtOnce) {
  app::TQueueMainThread main;
  TStreamSaver saver(main);
  std::string error;
  EXPECT_FALSE(saver.StartRemux(folder_ + "/x.wmv", ".wmv", Extras(), error));
  EXPECT_EQ(error, "files of type .wmv are not rewritten");
}

}  // namespace
}  // namespace mediaconv::download
