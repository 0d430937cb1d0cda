#include <gtest/gtest.h>

#include "http/HttpUrl.h"
#include "http/WinHTTPTypes.h"

namespace mediaconv::http {
namespace {

TEST(HttpUrlTest, SplitsAndDecodesTheParts) {
  TUrlParts parts;
  ASSERT_TRUE(CrackUrl("https://us%65r:p%40ss@Example.com:8443/a%20b/c?x=%3D1#top", parts));
  EXPECT_EQ(parts.Scheme, "https");
  EXPECT_EQ(parts.HostName, "Example.com");
  EXPECT_EQ(parts.Port, 8443);
  EXPECT_EQ(parts.UserName, "user");
  EXPECT_EQ(parts.Password, "p@ss");
  EXPECT_EQ(parts.UrlPath, "/a b/c");
  EXPECT_EQ(parts.ExtraInfo, "?x==1#top");
}

TEST(HttpUrlTest, DefaultPortsAndEmptyParts) {
  TUrlParts parts;
  ASSERT_TRUE(CrackUrl("http://host", parts));
  EXPECT_EQ(parts.Port, 80);
  EXPECT_EQ(parts.UrlPath, "");
  EXPECT_EQ(parts.ExtraInfo, "");
  ASSERT_TRUE(CrackUrl("HTTPS://[::1]/x", parts));
  EXPECT_EQ(parts.Port, 443);
  EXPECT_EQ(parts.HostName, "::1");
  ASSERT_TRUE(CrackUrl("file:///tmp/a%20file", parts));
  EXPECT_EQ(parts.HostName, "");
  EXPECT_EQ(parts.UrlPath, "/tmp/a file");
}

TEST(HttpUrlTest, RefusesWhatCannotBeSplitAndLeavesThePartsEmpty) {
  const std::string longHost(257, 'h');
  for (const std::string& url :
       {std::string("no-scheme/x"), std::string("http://host:99999/"), std::string("http://host:port/"),
        "http://" + longHost + "/", "http://host/" + std::string(65537, 'p')}) {
    TUrlParts parts;
    parts.HostName = "stale";
    EXPECT_FALSE(CrackUrl(url, parts)) << url;
    EXPECT_EQ(parts.HostName, "") << url;
  }
}

// libcurl reads "http:///dev/zero" as host "dev": the text itself decides.
TEST(HttpUrlTest, AnAddressWithAnEmptyAuthorityNamesNoHost) {
  const std::pair<const char*, bool> cases[] = {
      {"http:///dev/zero?youtube.com", false},
      {"https://", false},
      {"http://?x=1", false},
      {"http://#top", false},
      {"http://user:pw@/x", false},
      {"http://:8080/x", false},
      {"http://[]/x", false},
      {"http://\\host/x", false},
      {"http://h/x", true},
      {"http://user@h", true},
      {"http://h:8080", true},
      {"http://[::1]:80/", true},
      {"no-scheme/x", false},
  };
  for (const auto& [url, named] : cases) EXPECT_EQ(NamesHost(url), named) << url;
}

// Signed links of content networks: a query of a few kilobytes is split,
// and sent as it came.
TEST(HttpUrlTest, ALongQueryIsSplitAndSentWhole) {
  const std::string query = "?sig=" + std::string(2100, 'a') + "&e=1%2B2";
  TUrlParts parts;
  ASSERT_TRUE(CrackUrl("https://cdn.example.net/v/clip.mp4" + query, parts));
  EXPECT_EQ(parts.ExtraInfo, "?sig=" + std::string(2100, 'a') + "&e=1+2");
  EXPECT_EQ(RequestUrl(parts),
            "https://cdn.example.net:443/v/clip.mp4?sig=" + std::string(2100, 'a') + "&e=1%2B2");
  ASSERT_TRUE(CrackUrl("http://h/" + std::string(65535, 'p'), parts));
}

TEST(HttpUrlTest, CredentialsAreTakenOutOfEveryAddressInAText) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://alice:pw@example.com/x", "http://example.com/x"},
      {"page https://a:b@c@h:8080?q=u@v: HTTP 404", "page https://h:8080?q=u@v: HTTP 404"},
      {"from http://u@h/a to ftp://x:y@z#f@g", "from http://h/a to ftp://z#f@g"},
      {"http://host/path@not-userinfo", "http://host/path@not-userinfo"},
      {"mail me@home, http://h", "mail me@home, http://h"},
      {"http://@h/", "http://h/"},
      {"no address", "no address"},
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(WithoutCredentials(text), shown) << text;
}

TEST(HttpUrlTest, WithSchemeAddsHttpOnlyWhenNoneIsGiven) {
  EXPECT_EQ(WithScheme("example.com/x"), "http://example.com/x");
  EXPECT_EQ(WithScheme("https://example.com/"), "https://example.com/");
}

TEST(HttpUrlTest, EscapesTheQueryAgain) {
  EXPECT_EQ(EscapeExtraInfo("?a=b c&d=e+f&g=h*i<j>#k%l"), "?a=b%20c&d=e%2Bf&g=h%2Ai%3Cj%3E%23k%25l");
  EXPECT_EQ(EscapeExtraInfo(std::string("?\x01\x7f\xc3\xa9", 5)), "?%01\x7f%C3%A9");
  EXPECT_EQ(EscapeExtraInfo("?eq==&q=?"), "?eq==&q=?");
}

TEST(HttpUrlTest, EscapesTheDecodedPathForTheRequestLine) {
  EXPECT_EQ(EscapeUrlPath("/a b/100%/c?d"), "/a%20b/100%25/c%3Fd");
}

TEST(HttpUrlTest, RequestUrlPutsThePartsBackEscaped) {
  TUrlParts parts;
  ASSERT_TRUE(CrackUrl("http://[::1]:8080/a%20b/c?q=e+f%3D&r=%2B#top", parts));
  EXPECT_EQ(RequestUrl(parts), "http://[::1]:8080/a%20b/c?q=e%2Bf=&r=%2B%23top");
  ASSERT_TRUE(CrackUrl("https://example.com", parts));
  EXPECT_EQ(RequestUrl(parts), "https://example.com:443/");
  // Parts that make no address give none.
  parts.HostName = "bad host";
  EXPECT_EQ(RequestUrl(parts), "");
}

TEST(StatusTextTest, KnownAndUnknownCodes) {
  EXPECT_STREQ(StatusText(10), "Resolving name");
  EXPECT_STREQ(StatusText(110), "Redirect");
  EXPECT_STREQ(StatusText(200), "State change");
  EXPECT_STREQ(StatusText(99), "Unknown status");
}

}  // namespace
}  // namespace mediaconv::http
