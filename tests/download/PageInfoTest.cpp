// What a page says about its video, as yt-dlp answers it, and which of its
// subtitles a download keeps.
#include "download/PageInfo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mediaconv::download {
namespace {

// Appends "*" to automatic captions, so one vector comparison checks both which languages were
// chosen and where each came from.
std::vector<std::string> Languages(const std::vector<TPageSubtitle>& subtitles) {
  std::vector<std::string> languages;
  for (const TPageSubtitle& subtitle : subtitles)
    languages.push_back(subtitle.Language + (subtitle.Automatic ? "*" : ""));
  return languages;
}

// Covers every field of a single video. Chapters are given out of order to show that they are
// sorted by start.
TEST(PageInfoTest, ReadsEveryFieldOfAVideo) {
  const TPageInfo page = ParsePageInfo(R"({
    "title": "Caf\u00e9 concert", "uploader": "The Uploader", "channel": "The Channel",
    "upload_date": "20240517", "description": "Line one\nLine two",
    "webpage_url": "https://video.example/watch?v=1",
    "formats": [{"url": "https://video.example/1.mp4", "http_headers": {"X": "y"}}],
    "chapters": [{"start_time": 10, "end_time": 20, "title": "Second"},
                 {"start_time": 0, "end_time": 10, "title": "First"}],
    "thumbnail": "https://i.example/best.webp",
    "thumbnails": [{"url": "https://i.example/small.jpg"}, {"url": "ftp://i.example/x.jpg"},
                   {"url": "https://i.example/best.webp"}]})");
  EXPECT_EQ(page.Title, "Caf\xC3\xA9 concert");
  // Uploader is used for the artist when both uploader and channel are present.
  EXPECT_EQ(page.Artist, "The Uploader");
  // The YYYYMMDD upload_date is rewritten with dashes.
  EXPECT_EQ(page.Date, "2024-05-17");
  EXPECT_EQ(page.Description, "Line one\nLine two");
  EXPECT_EQ(page.PageUrl, "https://video.example/watch?v=1");
  ASSERT_EQ(page.Chapters.size(), 2u);
  EXPECT_EQ(page.Chapters[0].Title, "First");
  EXPECT_EQ(page.Chapters[1].Start, 10);
  EXPECT_EQ(page.Chapters[1].End, 20);
  // The best first, each once, http(s) only.
  EXPECT_EQ(page.Thumbnails,
            (std::vector<std::string>{"https://i.example/best.webp", "https://i.example/small.jpg"}));
}

// Wrong JSON types read as absent. Channel is used when there is no uploader, and artist wins over
// uploader. An invalid date (2023-02-29, month 13, a seven-digit string, year 0) falls back to
// release_date, timestamp or release_year when the case has one. Otherwise the date is empty. A
// timestamp of ±1e300 and year 99999 are out of range and give nothing.
TEST(PageInfoTest, MissingAndWrongFieldsGiveEmptyValues) {
  struct TCase {
    const char* json;
    const char* artist;
    const char* date;
  };
  const TCase cases[] = {
      {R"({})", "", ""},
      {R"({"title": 5, "uploader": null, "upload_date": 20240517, "chapters": {}, "thumbnails": "x"})", "",
       ""},
      {R"({"channel": "Only a channel", "upload_date": "2024-05-17"})", "Only a channel", ""},
      {R"({"artist": "The Artist", "uploader": "Up", "upload_date": "20230229"})", "The Artist", ""},
      {R"({"upload_date": "20240229"})", "", "2024-02-29"},
      {R"({"upload_date": "20241301", "release_date": "19991231"})", "", "1999-12-31"},
      {R"({"upload_date": "2024051", "timestamp": 1715904000})", "", "2024-05-17"},
      {R"({"timestamp": 1e300, "release_year": 1987})", "", "1987"},
      {R"({"timestamp": -1e300, "release_year": 99999})", "", ""},
      {R"({"upload_date": "00000101"})", "", ""},
  };
  for (const TCase& c : cases) {
    const TPageInfo page = ParsePageInfo(c.json);
    EXPECT_EQ(page.Artist, c.artist) << c.json;
    EXPECT_EQ(page.Date, c.date) << c.json;
    // No case has a usable title, chapter list or thumbnail list, so all three stay empty.
    EXPECT_TRUE(page.Title.empty() && page.Chapters.empty() && page.Thumbnails.empty()) << c.json;
  }
}

TEST(PageInfoTest, NoAnswerGivesNothing) {
  // Empty text, text that is not JSON, a JSON value that is not an object, and a playlist with no
  // entries all yield an empty page.
  for (const char* text : {"", "not json", "[1, 2]", "\"text\"", R"({"_type": "playlist", "entries": []})"}) {
    const TPageInfo page = ParsePageInfo(text);
    EXPECT_TRUE(page.Title.empty() && page.Subtitles.empty() && page.PageUrl.empty()) << text;
  }
}

// The null entry is skipped, and the first object entry supplies the fields. The playlist's own
// title is not used.
TEST(PageInfoTest, APlaylistGivesItsFirstVideo) {
  const TPageInfo page = ParsePageInfo(R"({"_type": "playlist", "title": "The list",
    "entries": [null, {"title": "First video", "webpage_url": "http://a.example/1"}, {"title": "Second"}]})");
  EXPECT_EQ(page.Title, "First video");
  EXPECT_EQ(page.PageUrl, "http://a.example/1");
}

// Traced: "Before" (start -5) and "Text" (a string start) are dropped. The rest sort as Overlaps
// 0, Backwards 10, Last 30. Overlaps' end 50 passes the next start and becomes 10, and Backwards'
// end 5 precedes its start and becomes 30. The last chapter has no end, so it keeps -1.
TEST(PageInfoTest, ChaptersWithoutEndsOrOutOfOrderAreMended) {
  const TPageInfo page = ParsePageInfo(R"({"chapters": [
    {"start_time": 30, "title": "Last"}, {"start_time": -5, "title": "Before"},
    {"start_time": 0, "end_time": 50, "title": "Overlaps"}, {"start_time": "7", "title": "Text"},
    {"start_time": 10, "end_time": 5, "title": "Backwards"}]})");
  ASSERT_EQ(page.Chapters.size(), 3u);
  EXPECT_EQ(page.Chapters[0].Title, "Overlaps");
  EXPECT_EQ(page.Chapters[0].End, 10);
  EXPECT_EQ(page.Chapters[1].Title, "Backwards");
  EXPECT_EQ(page.Chapters[1].End, 30);
  EXPECT_EQ(page.Chapters[2].End, -1);
}

TEST(PageInfoTest, EachLanguageTakesItsMostReadableFormat) {
  const TPageInfo page = ParsePageInfo(R"({"subtitles": {
    "en": [{"ext": "json3", "url": "https://s/en.json"}, {"ext": "srt", "url": "https://s/en.srt"},
           {"ext": "vtt", "url": "https://s/en.vtt", "name": "English"}],
    "de": [{"ext": "ttml", "url": "https://s/de.ttml"}],
    "fr": [{"ext": "ass", "url": "file:///etc/passwd"}, {"ext": "SRT", "url": "http://s/fr.srt"}],
    "live_chat": [{"ext": "vtt", "url": "https://s/chat"}],
    "../x": [{"ext": "vtt", "url": "https://s/x.vtt"}]}})");
  ASSERT_EQ(Languages(page.Subtitles), (std::vector<std::string>{"en", "fr"}));
  EXPECT_EQ(page.Subtitles[0].Url, "https://s/en.vtt");
  EXPECT_EQ(page.Subtitles[0].Extension, "vtt");
  EXPECT_EQ(page.Subtitles[0].Name, "English");
  EXPECT_EQ(page.Subtitles[1].Extension, "srt");
}

// A blank or comma-only list keeps every manual subtitle. Matching ignores case and trims spaces.
// "en" also matches the regional "en-GB" and adds the automatic "en", while "en-gb" matches only
// itself. Manual "de" shuts out the automatic one, "es" exists only as a caption, and "e" is no
// prefix match.
TEST(PageInfoTest, TheLanguageListChoosesSubtitlesAndNamesAutomaticCaptions) {
  const TPageInfo page = ParsePageInfo(R"({
    "subtitles": {"en-GB": [{"ext": "vtt", "url": "https://s/en-GB"}],
                  "de": [{"ext": "vtt", "url": "https://s/de"}],
                  "fr": [{"ext": "vtt", "url": "https://s/fr"}]},
    "automatic_captions": {"en": [{"ext": "vtt", "url": "https://a/en"}],
                           "de": [{"ext": "vtt", "url": "https://a/de"}],
                           "es": [{"ext": "vtt", "url": "https://a/es"}]}})");
  struct TCase {
    const char* list;
    std::vector<std::string> chosen;
  };
  const TCase cases[] = {
      {"", {"de", "en-GB", "fr"}}, {" , ", {"de", "en-GB", "fr"}}, {"DE", {"de"}}, {"en", {"en-GB", "en*"}},
      {"en-gb", {"en-GB"}},        {"de, es", {"de", "es*"}},      {"it", {}},     {"e", {}},
  };
  for (const TCase& c : cases) EXPECT_EQ(Languages(ChooseSubtitles(page, c.list)), c.chosen) << c.list;
}

// Region suffixes after "-" or "_" are dropped and case is ignored. German maps to "ger", while an
// input that is already three letters ("deu") passes through. An unknown, empty or non-letter code
// gives an empty string.
TEST(PageInfoTest, LanguagesBecomeTheCodesContainersWrite) {
  const std::pair<const char*, const char*> cases[] = {{"en", "eng"}, {"en-US", "eng"}, {"pt_BR", "por"},
                                                       {"DE", "ger"}, {"deu", "deu"},   {"zh-Hans", "chi"},
                                                       {"xx", ""},    {"", ""},         {"e1", ""}};
  for (const auto& [language, code] : cases) EXPECT_EQ(ContainerLanguage(language), code) << language;
}

TEST(PageInfoTest, LongTextsAreCutAtACharacterAndBrokenOnesMended) {
  // One byte short of the limit, so the two-byte character that follows would cross it. It must be
  // dropped whole rather than split.
  std::string description(kMaxPageTextBytes - 1, 'a');
  description += "\\u00e9 and more";
  const TPageInfo page =
      ParsePageInfo(R"({"title": "Cut \ud83d emoji", "description": ")" + description + "\"}");
  EXPECT_EQ(page.Title, "Cut \xEF\xBF\xBD emoji");
  EXPECT_EQ(page.Description, std::string(kMaxPageTextBytes - 1, 'a'));
}

}  // namespace
}  // namespace mediaconv::download
