/*
 * Checks how ParseYtDlpPage reads a yt-dlp answer into a TYtDlpPage. The page records whether the
 * answer is a playlist, along with its id, extractor, title and totals, and holds one TYtDlpEntry
 * per object entry: its page address, id, extractor, title and, for a resolved entry, its own
 * answer text for ParseYtDlpJson. The second argument caps the entries kept, while EntryCount
 * still counts them all; LimitReached tells the two apart. PlaylistItemsArgument builds the item
 * range passed to yt-dlp for the same cap.
 */
#include <gtest/gtest.h>

#include <string>

#include "download/YtDlpFormats.h"
#include "download/YtDlpPlaylist.h"

namespace mediaconv::download {
namespace {

// Builds a flat playlist answer of count url entries numbered from 1: ids v1, v2, ..., page
// addresses ending in those ids, and titles "Video 1", "Video 2", and so on. A test can then tell
// which entries were kept. A count of 0 gives an empty entries list.
std::string FlatEntries(int count) {
  std::string entries;
  for (int i = 1; i <= count; ++i) {
    if (i > 1) entries += ",";
    entries += R"({"_type": "url", "ie_key": "Youtube", "id": "v)" + std::to_string(i) +
               R"(", "url": "https://www.youtube.com/watch?v=v)" + std::to_string(i) +
               R"(", "title": "Video )" + std::to_string(i) + "\"}";
  }
  return R"({"_type": "playlist", "id": "PL1", "title": "A list", "extractor_key": "YoutubeTab", "entries": [)" +
         entries + "]}";
}

TEST(YtDlpPlaylistTest, ASingleVideoIsNoPlaylistAndKeepsItsIdAndExtractor) {
  const TYtDlpPage page = ParseYtDlpPage(
      R"({"id": 12345, "title": "One", "extractor_key": "Generic", "formats": [{"url": "https://m/1"}]})", 0);
  ASSERT_TRUE(page.Valid);
  EXPECT_FALSE(page.Playlist);
  // A numeric id (12345) is kept as its decimal text.
  EXPECT_EQ(page.Id, "12345");
  EXPECT_EQ(page.Extractor, "Generic");
  EXPECT_EQ(page.Title, "One");
  EXPECT_TRUE(page.Entries.empty());
}

TEST(YtDlpPlaylistTest, FlatEntriesGiveTheirPageIdExtractorAndTitle) {
  const TYtDlpPage page = ParseYtDlpPage(FlatEntries(3), 0);
  ASSERT_TRUE(page.Valid);
  EXPECT_TRUE(page.Playlist);
  EXPECT_EQ(page.Id, "PL1");
  EXPECT_EQ(page.Title, "A list");
  ASSERT_EQ(page.Entries.size(), 3u);
  // A flat entry's url is its page, and its ie_key gives Extractor.
  EXPECT_EQ(page.Entries[1].Url, "https://www.youtube.com/watch?v=v2");
  EXPECT_EQ(page.Entries[1].Id, "v2");
  EXPECT_EQ(page.Entries[1].Extractor, "Youtube");
  EXPECT_EQ(page.Entries[1].Title, "Video 2");
  // A flat entry carries no formats, so it keeps no answer for the format reader; its page has to
  // be asked again.
  EXPECT_TRUE(page.Entries[1].Answer.empty());
  EXPECT_EQ(page.EntryCount, 3u);
  EXPECT_FALSE(page.LimitReached());
}

// The entries in the answer, the limit passed, the entries expected to be kept, and whether
// LimitReached should hold.
struct TLimitCase {
  int entries;
  size_t limit;
  size_t kept;
  bool reached;
};

class YtDlpPlaylistLimitTest : public ::testing::TestWithParam<TLimitCase> {};

TEST_P(YtDlpPlaylistLimitTest, KeepsTheFirstEntriesUpToTheLimitAndCountsTheRest) {
  const TLimitCase& c = GetParam();
  const TYtDlpPage page = ParseYtDlpPage(FlatEntries(c.entries), c.limit);
  ASSERT_EQ(page.Entries.size(), c.kept);
  EXPECT_EQ(page.EntryCount, static_cast<size_t>(c.entries));
  EXPECT_EQ(page.LimitReached(), c.reached);
  if (c.kept > 0) {
    // The kept entries are the first ones, so the last kept id equals the kept count: a limit of 2
    // ends at v2.
    EXPECT_EQ(page.Entries.back().Id, "v" + std::to_string(c.kept));
  }
}

// A limit equal to the count (5 and 5) is not reached, because nothing is left out. A limit of 0
// means no limit. 201 entries against 200 is reached by one entry.
INSTANTIATE_TEST_SUITE_P(Limits, YtDlpPlaylistLimitTest,
                         ::testing::Values(TLimitCase{5, 2, 2, true}, TLimitCase{5, 5, 5, false},
                                           TLimitCase{5, 0, 5, false}, TLimitCase{201, 200, 200, true},
                                           TLimitCase{0, 200, 0, false}, TLimitCase{500, 1, 1, true}),
                         [](const auto& info) {
                           // Names such as "5EntriesLimit2"; the pair of numbers differs for every
                           // value in the list, so no two instances share a name.
                           return std::to_string(info.param.entries) + "EntriesLimit" +
                                  std::to_string(info.param.limit);
                         });

// A page of several <video> elements: yt-dlp gives every entry resolved,
// its "url" being the media file and its page the playlist's own.
TEST(YtDlpPlaylistTest, AResolvedEntryKeepsItsAnswerForTheFormatReader) {
  const TYtDlpPage page = ParseYtDlpPage(R"j({"_type": "playlist", "id": "two", "title": "Two", "entries": [
    {"id": "two-1", "title": "Two (1)", "extractor_key": "HTML5MediaEmbed", "url": "http://127.0.0.1/a.mp4",
     "webpage_url": "http://127.0.0.1/two.html",
     "formats": [{"format_id": "0", "url": "http://127.0.0.1/a.mp4", "ext": "mp4",
                  "http_headers": {"Referer": "http://127.0.0.1/two.html"}}]},
    {"id": "two-2", "title": "Two (2)", "extractor_key": "HTML5MediaEmbed", "url": "http://127.0.0.1/b.mp4",
     "webpage_url": "http://127.0.0.1/two.html",
     "formats": [{"format_id": "0", "url": "http://127.0.0.1/b.mp4", "ext": "mp4"}]}]})j",
                                         0);
  ASSERT_EQ(page.Entries.size(), 2u);
  const TYtDlpEntry& second = page.Entries[1];
  // For a resolved entry, Url is its webpage_url (the page), not the media file named in its url
  // field.
  EXPECT_EQ(second.Url, "http://127.0.0.1/two.html");
  EXPECT_EQ(second.Extractor, "HTML5MediaEmbed");
  EXPECT_EQ(second.Id, "two-2");
  // Answer holds the entry object itself, so ParseYtDlpJson reads its title and formats just as it
  // does for a single video.
  const TYtDlpInfo info = ParseYtDlpJson(second.Answer);
  ASSERT_TRUE(info.Valid);
  EXPECT_EQ(info.Title, "Two (2)");
  ASSERT_EQ(info.Formats.size(), 1u);
  EXPECT_EQ(info.Formats[0].Url, "http://127.0.0.1/b.mp4");
  // The headers of the first entry's format survive the round trip through Answer.
  EXPECT_EQ(ParseYtDlpJson(page.Entries[0].Answer).Formats.at(0).Headers,
            std::vector<std::string>{"Referer: http://127.0.0.1/two.html"});
}

// One entry's JSON, with the Url, Id and Extractor expected after it is wrapped in a playlist.
struct TEntryCase {
  const char* name;
  const char* entry;
  const char* url;
  const char* id;
  const char* extractor;
};

class YtDlpEntryTest : public ::testing::TestWithParam<TEntryCase> {};

TEST_P(YtDlpEntryTest, ReadsTheEntrysPageAndKey) {
  const TEntryCase& c = GetParam();
  // The entry is wrapped in a playlist with no other fields, so only the entry's own fields can
  // fill the results.
  const TYtDlpPage page =
      ParseYtDlpPage(std::string(R"({"_type": "playlist", "entries": [)") + c.entry + "]}", 0);
  ASSERT_EQ(page.Entries.size(), 1u);
  EXPECT_EQ(page.Entries[0].Url, c.url);
  EXPECT_EQ(page.Entries[0].Id, c.id);
  EXPECT_EQ(page.Entries[0].Extractor, c.extractor);
}

// webpage_url fills Url when url is absent, and extractor_key fills Extractor when ie_key is
// absent. A scheme in capitals is still http(s). A url with no scheme (a bare id) and a file:
// address both give an empty Url, and a numeric id becomes its text.
INSTANTIATE_TEST_SUITE_P(
    Entries, YtDlpEntryTest,
    ::testing::Values(
        TEntryCase{"WebpageUrlWhenNoUrl", R"({"_type": "url", "id": "a", "webpage_url": "https://x/a"})",
                   "https://x/a", "a", ""},
        TEntryCase{"ExtractorKeyWhenNoIeKey",
                   R"({"_type": "url_transparent", "url": "HTTPS://x/b", "extractor_key": "Vimeo"})",
                   "HTTPS://x/b", "", "Vimeo"},
        TEntryCase{"BareIdIsNoAddress", R"({"_type": "url", "url": "dQw4w9WgXcQ", "id": "dQw4w9WgXcQ"})", "",
                   "dQw4w9WgXcQ", ""},
        TEntryCase{"FileSchemeRefused", R"({"_type": "url", "url": "file:///etc/passwd"})", "", "", ""},
        TEntryCase{"WrongTypesAreMissing", R"({"_type": "url", "url": 7, "id": [1], "ie_key": {"a": 1}})", "",
                   "", ""},
        TEntryCase{"NumericId", R"({"_type": "url", "url": "http://x/c", "id": 42})", "http://x/c", "42",
                   ""}),
    [](const auto& info) { return std::string(info.param.name); });

// null, a string and a number are skipped as entries, and a multi_video type counts as a playlist
// too.
TEST(YtDlpPlaylistTest, EntriesThatAreNoObjectsArePassedOver) {
  const TYtDlpPage page = ParseYtDlpPage(
      R"({"_type": "multi_video", "entries": [null, "x", 3, {"_type": "url", "url": "http://a/"}]})", 0);
  ASSERT_TRUE(page.Playlist);
  ASSERT_EQ(page.Entries.size(), 1u);
  EXPECT_EQ(page.Entries[0].Url, "http://a/");
}

TEST(YtDlpPlaylistTest, AnAnswerThatIsNoObjectIsInvalid) {
  // An empty answer, an array, null, a string, a cut-short object and two objects in a row are all
  // refused: the answer must be exactly one JSON object.
  for (const char* text :
       {"", "[]", "null", "\"playlist\"", "{\"_type\": \"playlist\", \"entries\": [", "{} {}"})
    EXPECT_FALSE(ParseYtDlpPage(text, 0).Valid) << text;
}

TEST(YtDlpPlaylistTest, AnEntryWithoutAListIsAnEmptyPlaylist) {
  // An entries value that is an object rather than a list gives a valid playlist with no entries.
  const TYtDlpPage page = ParseYtDlpPage(R"({"_type": "playlist", "entries": {"a": 1}})", 0);
  ASSERT_TRUE(page.Valid);
  EXPECT_TRUE(page.Playlist);
  EXPECT_TRUE(page.Entries.empty());
}

TEST(YtDlpPlaylistTest, ALoneSurrogateInATitleIsReplaced) {
  const TYtDlpPage page =
      ParseYtDlpPage(R"({"_type": "playlist", "entries": [{"_type": "url", "title": "cut \ud83d"}]})", 0);
  ASSERT_EQ(page.Entries.size(), 1u);
  // A high surrogate escape without its low half cannot be encoded as UTF-8, so it becomes the
  // three bytes of the replacement character.
  EXPECT_EQ(page.Entries[0].Title, "cut \xEF\xBF\xBD");
}

TEST(YtDlpPlaylistTest, TheTotalIsTheListsCountWhenItIsLarger) {
  const TYtDlpPage page = ParseYtDlpPage(R"({"_type": "playlist", "playlist_count": 500, "entries": []})", 0);
  // playlist_count (500) is above the zero entries given, so it sets Total. Without it, Total is
  // the number of entries, which is 3 here.
  EXPECT_EQ(page.Total, 500u);
  EXPECT_EQ(ParseYtDlpPage(FlatEntries(3), 0).Total, 3u);
}

// Nesting deeper than the reader's bound is dropped, not followed: the
// entry stays, its deep part is gone.
TEST(YtDlpPlaylistTest, DeepNestingInAnEntryIsDropped) {
  std::string deep(100000, '[');
  deep += std::string(100000, ']');
  const TYtDlpPage page = ParseYtDlpPage(
      R"({"_type": "playlist", "entries": [{"_type": "url", "url": "http://a/", "x": )" + deep + "}]}", 0);
  ASSERT_TRUE(page.Valid);
  ASSERT_EQ(page.Entries.size(), 1u);
  // The url given before the over-deep value is still read.
  EXPECT_EQ(page.Entries[0].Url, "http://a/");
}

TEST(YtDlpPlaylistTest, TheItemsArgumentAsksOnePastTheLimit) {
  // A limit of 200 asks for items 1 to 201; the one extra item shows whether the list goes on past
  // the limit.
  EXPECT_EQ(PlaylistItemsArgument(200), "1:201");
  // A limit of 0 (no limit) gives no argument at all.
  EXPECT_EQ(PlaylistItemsArgument(0), "");
}

}  // namespace
}  // namespace mediaconv::download
