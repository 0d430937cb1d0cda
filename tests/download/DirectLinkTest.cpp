/*
 * Checks the helpers that judge a direct download answer: whether its content type, link and
 * disposition name make it a media file, which stem and extension the stored file gets, and how
 * one header value is read from a raw response. The name and media cases are tables run through
 * one call each, so a new row adds a check, and a failure prints the inputs that caused it.
 */
#include <gtest/gtest.h>

#include "download/DirectLink.h"

namespace mediaconv::download {
namespace {

struct TMediaCase {
  const char* contentType;
  const char* link;
  const char* dispositionName;
  bool media;
};

TEST(DirectLinkTest, WhichAnswersAreMediaFiles) {
  // A media content type decides on its own, in any case and with parameters; octet-stream falls
  // back to the extension of the link's path or of the disposition name; text, JSON, playlist and
  // empty types are not media here, even with a media extension.
  const TMediaCase cases[] = {
      {"video/mp4", "http://a.example/get?id=1", "", true},
      {"Audio/MPEG; charset=binary", "http://a.example/x", "", true},
      {"text/html; charset=utf-8", "http://a.example/clip.mp4", "", false},
      {"application/octet-stream", "http://a.example/clip.MKV?sig=1", "", true},
      {"application/octet-stream", "http://a.example/dl", "talk.mp3", true},
      {"application/octet-stream", "http://a.example/setup.exe", "", false},
      // The extension is the path's, not the query's.
      {"application/octet-stream", "http://a.example/dl?name=x.mp4", "", false},
      {"application/json", "http://a.example/clip.mp4", "", false},
      // Playlists are followed by a stream player, not stored.
      {"application/vnd.apple.mpegurl", "http://a.example/list.m3u8", "", false},
      {"audio/x-mpegurl", "http://a.example/list.m3u", "", false},
      {"application/dash+xml", "http://a.example/a.mpd", "", false},
      {"", "http://a.example/clip.webm", "", false},
  };
  for (const TMediaCase& c : cases)
    EXPECT_EQ(IsMediaAnswer(c.contentType, c.link, c.dispositionName), c.media)
        << c.contentType << " " << c.link;
  // Only the path's last segment counts: a fragment is dropped, a query is not the path, and a
  // host name ending in .mp4 gives no path segment at all.
  EXPECT_TRUE(HasMediaExtension("https://a.example/v/clip.webm#t=3"));
  EXPECT_FALSE(HasMediaExtension("https://a.example/watch?v=x.mp4"));
  EXPECT_FALSE(HasMediaExtension("https://a.example/"));
  EXPECT_FALSE(HasMediaExtension("https://a.example.mp4"));
}

struct TNameCase {
  const char* disposition;
  const char* link;
  const char* contentType;
  const char* stem;
  const char* extension;
};

TEST(DirectLinkTest, TheNameComesFromTheDispositionElseThePath) {
  // The stem never keeps a directory: names holding ../, slashes or backslashes, raw or
  // percent-escaped, keep only their last segment. When neither name nor path gives a usable
  // extension, the content type supplies one, and octet-stream gives .bin.
  const TNameCase cases[] = {
      {"attachment; filename=\"My Clip.mp4\"", "http://a/get", "video/mp4", "My Clip", ".mp4"},
      {"attachment; filename=plain.webm", "http://a/get", "video/webm", "plain", ".webm"},
      {"attachment; FILENAME = \"sp\\\"ace.ogg\" ; size=3", "http://a/get", "", "sp\"ace", ".ogg"},
      // filename* wins, whichever comes first.
      {"attachment; filename=\"ete.mp3\"; filename*=UTF-8''%C3%A9t%C3%A9.mp3", "http://a/get", "",
       "\xC3\xA9t\xC3\xA9", ".mp3"},
      {"attachment; filename*=iso-8859-1'en'%E9t%E9.mp3", "http://a/get", "", "\xC3\xA9t\xC3\xA9", ".mp3"},
      // A charset that cannot be read falls back to filename.
      {"attachment; filename*=koi8-r''%C1.mp3; filename=\"a.mp3\"", "http://a/get", "", "a", ".mp3"},
      {"attachment; filename=\"../../x/.bashrc\"", "http://a/get", "video/mp4", ".bashrc", ".mp4"},
      // filename* with a path, escaped or not: its last segment only.
      {"attachment; filename*=UTF-8''..%2F..%2Fetc%2Fcron.d%2Fjob.mp4", "http://a/get", "", "job", ".mp4"},
      {"attachment; filename*=UTF-8''%2Fhome%2Fu%2F.profile%5Cclip.webm", "http://a/get", "", "clip",
       ".webm"},
      {"attachment; filename*=UTF-8''a/b/c.mp3", "http://a/get", "", "c", ".mp3"},
      {"attachment; filename=\"C:\\\\temp\\\\v.avi\"", "http://a/get", "", "v", ".avi"},
      {"inline", "http://a/v/Sea%20View.MOV?x=1#y", "video/quicktime", "Sea View", ".MOV"},
      {"", "http://a/v/noext", "video/x-matroska", "noext", ".mkv"},
      {"", "http://a/v/noext", "application/octet-stream", "noext", ".bin"},
      {"", "http://a/v/", "video/mp4", "", ".mp4"},
      {"", "http://a", "audio/ogg", "", ".ogg"},
      // What follows the last dot is no extension unless it is a short plain word.
      {"", "http://a/v/a.b%20c", "video/mp4", "a.b c", ".mp4"},
      {"", "http://a/v/clip.verylongext", "video/mp4", "clip.verylongext", ".mp4"},
      {"", "http://a/v/%2e%2e%2fetc%2fpasswd", "video/mp4", "passwd", ".mp4"},
  };
  for (const TNameCase& c : cases) {
    const TMediaFileName name = MediaFileName(c.disposition, c.link, c.contentType);
    EXPECT_EQ(name.Stem, c.stem) << c.disposition << " " << c.link;
    EXPECT_EQ(name.Extension, c.extension) << c.disposition << " " << c.link;
  }
}

TEST(DirectLinkTest, HeaderValueFindsANameInAnyCase) {
  // Header names match in any case, the value loses its surrounding spaces, a header whose name
  // only ends with the one asked for does not match, and a missing header gives an empty string.
  const std::string raw =
      "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\ncontent-disposition:  attachment; "
      "filename=a.mp4 \r\nX-Content-Disposition: no\r\n";
  EXPECT_EQ(HeaderValue(raw, "Content-Disposition"), "attachment; filename=a.mp4");
  EXPECT_EQ(HeaderValue(raw, "content-type"), "video/mp4");
  EXPECT_EQ(HeaderValue(raw, "ETag"), "");
}

}  // namespace
}  // namespace mediaconv::download
