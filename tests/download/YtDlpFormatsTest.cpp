/*
 * Checks how yt-dlp's JSON answer is read and what is chosen from it. ParseYtDlpJson turns the
 * answer text into a TYtDlpInfo holding a Valid flag, a title and a list of TYtDlpFormat.
 * FormatLabel and FormatFileExtension name one format. RankedFormatIndex, BestFormatIndex and
 * BestOffer pick an index into that list, and JoinedContainer picks how a separate picture and
 * sound are joined. Malformed, wrongly typed or oversized input is expected to give an invalid or
 * partly empty result, never a crash.
 */
#include <gtest/gtest.h>

#include <string>

#include "download/YtDlpFormats.h"

namespace mediaconv::download {
namespace {

// The first format fills every field the reader keeps. The second gives only an id, a url and a
// protocol, enough to show that the protocol alone decides whether a format is a plain http file.
TEST(YtDlpJsonTest, ReadsTheFieldsOfEachFormat) {
  const TYtDlpInfo info = ParseYtDlpJson(R"({"title": "Caf\u00e9 \"live\"", "formats": [
    {"format_id": "18", "url": "https://media.example/18", "ext": "mp4", "protocol": "https",
     "vcodec": "avc1.42001E", "acodec": "mp4a.40.2", "width": 640, "height": 360, "tbr": 512.5,
     "http_headers": {"User-Agent": "UA/1", "Referer": "https://page.example/"}},
    {"format_id": "hls-720", "url": "https://media.example/720.m3u8", "protocol": "m3u8_native"}]})");
  ASSERT_TRUE(info.Valid);
  // The JSON escape of the title comes out as its two UTF-8 bytes, and the escaped quotes come out
  // as plain quotes.
  EXPECT_EQ(info.Title, "Caf\xC3\xA9 \"live\"");
  ASSERT_EQ(info.Formats.size(), 2u);
  const TYtDlpFormat& f = info.Formats[0];
  EXPECT_EQ(f.Id, "18");
  EXPECT_EQ(f.Url, "https://media.example/18");
  EXPECT_EQ(f.Ext, "mp4");
  EXPECT_EQ(f.Protocol, "https");
  EXPECT_EQ(f.VideoCodec, "avc1.42001E");
  EXPECT_EQ(f.AudioCodec, "mp4a.40.2");
  EXPECT_EQ(f.Width, 640);
  EXPECT_EQ(f.Height, 360);
  EXPECT_DOUBLE_EQ(f.Tbr, 512.5);
  // The header object becomes "Name: value" lines sorted by name, so Referer comes before
  // User-Agent even though the JSON lists them the other way round.
  EXPECT_EQ(f.Headers, (std::vector<std::string>{"Referer: https://page.example/", "User-Agent: UA/1"}));
  EXPECT_EQ(info.Formats[1].Id, "hls-720");
  // An m3u8_native protocol rules the format out as a plain http file, even though its url starts
  // with https.
  EXPECT_FALSE(IsPlainHttpFormat(info.Formats[1]));
}

// A format is shown by its own id and note, and stored under its "ext",
// else its container's.
TEST(YtDlpJsonTest, AFormatIsLabelledByItsIdAndNoteAndNamedByItsContainer) {
  const TYtDlpInfo info = ParseYtDlpJson(R"({"formats": [
    {"format_id": "137", "format_note": "1080p", "ext": "mp4", "container": "mp4_dash"},
    {"format_id": "251", "container": "webm_dash"},
    {"format_id": "x\u0007y", "format_note": "a\nb", "ext": "../sh"},
    {}]})");
  ASSERT_EQ(info.Formats.size(), 4u);
  // The label is "[id - note]", and the " - note" part appears only when a format_note is given,
  // as the second format shows.
  EXPECT_EQ(FormatLabel(info.Formats[0]), "[137 - 1080p]");
  EXPECT_EQ(FormatLabel(info.Formats[1]), "[251]");
  EXPECT_EQ(FormatLabel(info.Formats[2]), "[x y - a b]");
  // A format with no id at all is labelled "[?]" instead of "[]".
  EXPECT_EQ(FormatLabel(info.Formats[3]), "[?]");
  // When both ext and container are given, ext wins: "mp4" gives ".mp4".
  EXPECT_EQ(FormatFileExtension(info.Formats[0]), ".mp4");
  // Without ext, the container names the file: "webm_dash" gives ".webm".
  EXPECT_EQ(FormatFileExtension(info.Formats[1]), ".webm");
  // An ext holding path characters ("../sh") gives no extension at all, so a format cannot turn
  // the stored name into a path.
  EXPECT_EQ(FormatFileExtension(info.Formats[2]), "");
  EXPECT_EQ(FormatFileExtension(info.Formats[3]), "");
}

// One answer text for ParseYtDlpJson, with the Valid flag and format count it should give. check,
// when not null, makes further assertions on the parsed info.
struct TJsonCase {
  const char* name;
  std::string json;
  bool valid;
  size_t formats;
  std::function<void(const TYtDlpInfo&)> check;
};

// Each case feeds an unusual or broken answer. Refused input gives Valid false and no formats,
// while readable but odd input gives Valid true with the odd fields left empty or zero.
TEST(YtDlpJsonTest, OddAnswersAreReadWithoutFailing) {
  const std::vector<TJsonCase> cases = {
      {"empty", "", false, 0, nullptr},
      {"not json", "ERROR: Unsupported URL", false, 0, nullptr},
      {"an array", "[1, 2]", false, 0, nullptr},
      {"cut short", R"({"title": "a", "formats": [{"url": "http://x/)", false, 0, nullptr},
      {"no fields", "{}", true, 0, [](const TYtDlpInfo& i) { EXPECT_EQ(i.Title, ""); }},
      {"wrong types", R"({"title": 5, "formats": [{"format_id": [1], "url": {}, "ext": null,
        "height": "720", "width": true, "tbr": "fast", "http_headers": ["a"]}, 7, "x"]})",
       true, 1,
       [](const TYtDlpInfo& i) {
         // A title of the wrong type (the number 5) reads as missing. In the formats list only the
         // object counts: 7 and "x" are passed over, which gives one format.
         EXPECT_EQ(i.Title, "");
         const TYtDlpFormat& f = i.Formats[0];
         // Fields of the wrong JSON type read as missing: a list for the id, an object for the
         // url, null for ext and a list for http_headers all give empty values.
         EXPECT_TRUE(f.Id.empty() && f.Url.empty() && f.Ext.empty() && f.Headers.empty());
         // A number written as a string ("720") is not converted, and neither is true for the
         // width; both stay 0.
         EXPECT_EQ(f.Height, 0);
         EXPECT_EQ(f.Width, 0);
         // A non-numeric tbr ("fast") stays 0.
         EXPECT_EQ(f.Tbr, 0);
       }},
      {"huge and negative numbers",
       R"({"formats": [{"height": 1e308, "width": -5, "tbr": 1e300},
                       {"height": 123456789012345678901234567890, "tbr": -1}]})",
       true, 2,
       [](const TYtDlpInfo& i) {
         // 1e308 is far above int's range and is clamped to INT_MAX, not wrapped.
         EXPECT_EQ(i.Formats[0].Height, std::numeric_limits<int>::max());
         // A negative width (-5) is read as 0.
         EXPECT_EQ(i.Formats[0].Width, 0);
         // A 30-digit integer is too large for any integer type and is clamped to INT_MAX in the
         // same way.
         EXPECT_EQ(i.Formats[1].Height, std::numeric_limits<int>::max());
         // A negative bit rate (-1) is read as 0.
         EXPECT_EQ(i.Formats[1].Tbr, 0);
       }},
      // Beyond a double is no JSON number: the whole answer is refused.
      {"a number out of range", R"({"formats": [{"tbr": 1e400}]})", false, 0, nullptr},
      {"numeric format id", R"({"formats": [{"format_id": 22}]})", true, 1,
       [](const TYtDlpInfo& i) { EXPECT_EQ(i.Formats[0].Id, "22"); }},
      {"headers that break lines are dropped",
       R"({"formats": [{"http_headers": {"X-A": "ok", "X-B": "a\r\nEvil: 1", "Bad Name": "v",
                                        "X:C": "v", "X-D": 4}}]})",
       true, 1,
       [](const TYtDlpInfo& i) { EXPECT_EQ(i.Formats[0].Headers, std::vector<std::string>{"X-A: ok"}); }},
      // The transfer frames its own request: a resolver's range would make
      // the first thousand bytes look like the whole file.
      {"headers that frame the request are dropped",
       R"({"formats": [{"http_headers": {"Range": "bytes=0-999", "HOST": "elsewhere", "content-length": "5",
                                        "If-Range": "x", "Transfer-Encoding": "chunked", "Referer": "r"}}]})",
       true, 1,
       [](const TYtDlpInfo& i) { EXPECT_EQ(i.Formats[0].Headers, std::vector<std::string>{"Referer: r"}); }},
      {"a single video without a list is its own format",
       R"({"title": "One", "url": "http://a/v.mp4", "ext": "mp4", "format_id": "0"})", true, 1,
       [](const TYtDlpInfo& i) { EXPECT_EQ(i.Formats[0].Url, "http://a/v.mp4"); }},
      {"a playlist gives its first video",
       R"({"_type": "playlist", "title": "List", "entries": [null, {"title": "First",
          "formats": [{"url": "http://a/1"}]}, {"title": "Second"}]})",
       true, 1, [](const TYtDlpInfo& i) { EXPECT_EQ(i.Title, "First"); }},
      {"a title with a control character and a NUL is kept as valid UTF-8", R"({"title": "a\u0000b\u0007"})",
       true, 0, [](const TYtDlpInfo& i) { EXPECT_EQ(i.Title, std::string("a\0b\x07", 4)); }},
  };
  for (const TJsonCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TYtDlpInfo info = ParseYtDlpJson(c.json);
    EXPECT_EQ(info.Valid, c.valid);
    // ASSERT_EQ returns from the whole test when the count is wrong, so a check never indexes
    // Formats past its end.
    ASSERT_EQ(info.Formats.size(), c.formats);
    if (c.check) c.check(info);
  }
}

TEST(YtDlpJsonTest, DeepNestingAndBadUtf8AreRefusedNotCrashed) {
  // 100000 unclosed brackets must be refused as invalid, and the process must survive reading
  // them.
  EXPECT_FALSE(ParseYtDlpJson(std::string(100000, '[')).Valid);
  const std::string deep = "{\"a\":" + std::string(50000, '[') + std::string(50000, ']') + "}";
  // The same kind of nesting, 50000 deep, properly closed and inside an object, still gives a
  // valid answer. Only unclosed or broken input fails here.
  EXPECT_TRUE(ParseYtDlpJson(deep).Valid);
  // The bytes 0xFF and 0xFE never occur in valid UTF-8, so the whole answer is refused.
  EXPECT_FALSE(ParseYtDlpJson("{\"title\": \"\xFF\xFE\"}").Valid);
}

// Builds a format with only the fields the choosing functions read. Empty codecs mean unknown, and
// the protocol defaults to https, so a format counts as a plain http file unless told otherwise.
TYtDlpFormat Format(std::string id, std::string url, int height = 0, double tbr = 0, std::string vcodec = "",
                    std::string acodec = "", std::string protocol = "https") {
  TYtDlpFormat format;
  format.Id = std::move(id);
  format.Url = std::move(url);
  format.Height = height;
  format.Tbr = tbr;
  format.VideoCodec = std::move(vcodec);
  format.AudioCodec = std::move(acodec);
  format.Protocol = std::move(protocol);
  return format;
}

TEST(YtDlpChoiceTest, RankedCodesAreTheServiceFormatIds) {
  TYtDlpInfo info;
  // Format ids match ranking codes by their number ("22" is [HQ22]). The order of the list plays
  // no part; only the ranking's order does.
  info.Formats = {Format("22", "https://m/22"), Format("18", "https://m/18"), Format("37", "ftp://m/37"),
                  Format("35", "https://m/35.m3u8", 0, 0, "", "", "m3u8_native")};
  // Default ranking: [HQ18] [HQ35] [HQ22] [HQ6] [HQ13] [HQ17] [HQ34] [HQ37].
  EXPECT_EQ(RankedFormatIndex(info, kDefaultRanking, 1), 1);
  // The rank is counted from 1: rank 1 is [HQ18], found at index 1. Rank 2 is [HQ35], which is
  // offered only as an HLS stream, so it gives -1.
  EXPECT_EQ(RankedFormatIndex(info, kDefaultRanking, 2), -1);  // offered as a playlist only
  // Rank 3 is [HQ22], found at index 0.
  EXPECT_EQ(RankedFormatIndex(info, kDefaultRanking, 3), 0);
  // Rank 4 is [HQ6], which is not offered at all.
  EXPECT_EQ(RankedFormatIndex(info, kDefaultRanking, 4), -1);
  EXPECT_EQ(RankedFormatIndex(info, kDefaultRanking, 8), -1);  // not over http(s)
  // Ranks outside 1 to 8 give -1 instead of reading past the ranking's ends.
  EXPECT_EQ(RankedFormatIndex(info, kDefaultRanking, 0), -1);
  EXPECT_EQ(RankedFormatIndex(info, kDefaultRanking, 9), -1);
  // kBestAvailableRanking puts [HQ37] first, but its ftp address rules it out, so rank 2 ([HQ22])
  // is the first one found.
  EXPECT_EQ(RankedFormatIndex(info, kBestAvailableRanking, 1), -1);  // [HQ37]
  EXPECT_EQ(RankedFormatIndex(info, kBestAvailableRanking, 2), 0);   // [HQ22]
}

// BestFormatIndex wants one plain http(s) format that has both a picture and sound. The greatest
// height wins, then the higher tbr, then the earlier index. For example, 720 at 500 beats 480 at
// 2000.
TEST(YtDlpChoiceTest, BestOfferedIsOneHttpFileWithPictureAndSound) {
  struct TCase {
    const char* name;
    std::vector<TYtDlpFormat> formats;
    int best;
  };
  // In the fourth case only "ok" survives: v has no sound (acodec none), s has no picture, h is
  // HLS and d is DASH. So the answer is index 4, even though its 240 height is the lowest.
  const std::vector<TCase> cases = {
      {"nothing offered", {}, -1},
      {"highest picture wins",
       {Format("a", "https://m/a", 360, 900), Format("b", "https://m/b", 720, 500),
        Format("c", "https://m/c", 480, 2000)},
       1},
      {"equal pictures: higher bit rate, first of equals",
       {Format("a", "https://m/a", 720, 500), Format("b", "https://m/b", 720, 800),
        Format("c", "https://m/c", 720, 800)},
       1},
      {"separate video or audio and streams are skipped",
       {Format("v", "https://m/v", 1080, 4000, "avc1", "none"),
        Format("s", "https://m/s", 0, 128, "none", "opus"),
        Format("h", "https://m/h.m3u8", 1080, 5000, "avc1", "mp4a", "m3u8_native"),
        Format("d", "https://m/d", 1080, 5000, "avc1", "mp4a", "http_dash_segments"),
        Format("ok", "http://m/ok", 240, 300, "avc1", "mp4a", "http")},
       4},
      {"unknown codecs count as both; no protocol but an http address is fine",
       {Format("g", "HTTPS://m/g", 0, 0, "", "", "")},
       0},
      {"none usable",
       {Format("f", "file:///etc/passwd", 1080), Format("v", "https://m/v", 720, 0, "vp9", "none"),
        Format("e", "", 720)},
       -1},
  };
  // "none usable" fails for three reasons: a file: scheme, a vp9 format with no sound, and an
  // empty url.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TYtDlpInfo info;
    info.Formats = c.formats;
    EXPECT_EQ(BestFormatIndex(info), c.best);
  }
}


// In each case exactly one of Single, Pair and Playlist is set, or none of them is, and -1 marks
// what is unset.
TEST(YtDlpChoiceTest, TheBestOfferIsAFileAPairOrAStream) {
  struct TCase {
    const char* name;
    std::vector<TYtDlpFormat> formats;
    int single, video, audio, playlist;
  };
  // First case: the best single file (18, 360) is below the best picture-only format (137, 1080),
  // so a pair is made. Its sound is 251 at index 4, whose tbr of 160 beats 140's 128.
  const std::vector<TCase> cases = {
      {"a higher picture apart from the sound makes a pair",
       {Format("18", "https://m/18", 360, 600), Format("137", "https://m/137", 1080, 4000, "avc1", "none"),
        Format("136", "https://m/136", 720, 2000, "avc1", "none"), Format("140", "https://m/140", 0, 128, "none", "mp4a"),
        Format("251", "https://m/251", 0, 160, "none", "opus")},
       -1, 1, 4, -1},
      {"a single file as high as the pair's picture stays",
       {Format("22", "https://m/22", 720, 2000), Format("136", "https://m/136", 720, 2500, "avc1", "none"),
        Format("140", "https://m/140", 0, 128, "none", "mp4a")},
       0, -1, -1, -1},
      {"a picture without any sound is no pair",
       {Format("18", "https://m/18", 360, 600), Format("137", "https://m/137", 1080, 4000, "avc1", "none")},
       0, -1, -1, -1},
      {"only streams: the best HLS playlist",
       {Format("h1", "https://m/1.m3u8", 480, 900, "avc1", "mp4a", "m3u8_native"),
        Format("h2", "https://m/2.m3u8", 720, 1800, "avc1", "mp4a", "m3u8"),
        Format("d", "https://m/d.mpd", 1080, 4000, "avc1", "mp4a", "http_dash_segments"),
        Format("f", "file:///x.m3u8", 1080, 4000, "avc1", "mp4a", "m3u8")},
       -1, -1, -1, 1},
      {"nothing to fetch", {Format("d", "https://m/d.mpd", 1080, 4000, "avc1", "mp4a", "http_dash_segments")},
       -1, -1, -1, -1},
  };
  // When the single file's 720 equals the pair's 720, the single file stays. The HLS case takes h2
  // (720 over 480), while DASH and the file: address are passed over.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TYtDlpInfo info;
    info.Formats = c.formats;
    const TBestOffer offer = BestOffer(info);
    EXPECT_EQ(offer.Single, c.single);
    EXPECT_EQ(offer.Pair.Video, c.video);
    EXPECT_EQ(offer.Pair.Audio, c.audio);
    EXPECT_EQ(offer.Playlist, c.playlist);
  }
}

// The cases expect mp4 for avc1 or hvc1 picture codecs with mp4a sound. Any other mix, including
// unknown empty codecs, gives matroska.
TEST(YtDlpChoiceTest, APairIsJoinedInMp4WhenMp4HoldsBothElseInMkv) {
  const struct {
    const char* video;
    const char* audio;
    const char* container;
  } cases[] = {
      {"avc1.640028", "mp4a.40.2", "mp4"}, {"hvc1.1.6.L120.90", "mp4a.40.2", "mp4"},
      {"vp09.00.40.08", "opus", "matroska"}, {"av01.0.08M.08", "opus", "matroska"},
      {"avc1.4d401f", "opus", "matroska"},   {"vp9", "mp4a.40.2", "matroska"},
      {"", "", "matroska"},
  };
  for (const auto& c : cases) {
    TYtDlpFormat video, audio;
    video.VideoCodec = c.video;
    audio.AudioCodec = c.audio;
    // Only the codec fields are set on these two formats, so nothing else can sway the choice.
    EXPECT_EQ(JoinedContainer(video, audio), c.container) << c.video << " + " << c.audio;
  }
}

}  // namespace
}  // namespace mediaconv::download
