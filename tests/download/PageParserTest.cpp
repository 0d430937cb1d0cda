#include <gtest/gtest.h>

#include "download/PageParser.h"

namespace mediaconv::download {
namespace {

std::string TitlePage(const std::string& content) {
  return "<html><head>\n<meta name=\"title\" content=\"" + content + "\">\n</head></html>";
}

struct TTitleCase {
  std::string content;
  std::string title;
};
void PrintTo(const TTitleCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.content); }

class PageTitleTest : public ::testing::TestWithParam<TTitleCase> {};

TEST_P(PageTitleTest, DecodesEntitiesAmpFirstAndGivesValidUtf8) {
  EXPECT_EQ(ExtractPageTitle(TitlePage(GetParam().content)), GetParam().title);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PageTitleTest,
    ::testing::Values(TTitleCase{"Tom &amp; Jerry", "Tom & Jerry"},
                      TTitleCase{"&lt;b&gt; &quot;x&quot;&nbsp;y", "<b> \"x\" y"},
                      // Decoded in order: an escaped entity ends decoded.
                      TTitleCase{"&amp;quot;&amp;amp;", "\"&amp;"},
                      // Numeric references, decimal and hexadecimal.
                      TTitleCase{"Rock &#39;n&#039; Roll &#x41;&#X42;", "Rock 'n' Roll AB"},
                      TTitleCase{"&#128512; &#x1F600;", "\xF0\x9F\x98\x80 \xF0\x9F\x98\x80"},
                      // Hexadecimal digits in lower case too.
                      TTitleCase{"Caf&#xe9; &#x1f600;", "Caf\xC3\xA9 \xF0\x9F\x98\x80"},
                      // Common names; an unknown one stays as it is.
                      TTitleCase{"Wait&hellip; &apos;x&apos; &copy; &eacute;&Uuml; &bogus; &",
                                 "Wait\xE2\x80\xA6 'x' \xC2\xA9 \xC3\xA9\xC3\x9C &bogus; &"},
                      // A reference to no character is U+FFFD; a broken one stays.
                      TTitleCase{"&#0;&#xD800;&#1114112;&#99999999999999;",
                                 "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
                      TTitleCase{"&#; &#x; &#12a; &#39", "&#; &#x; &#12a; &#39"},
                      // Escaped once more: decoded as the four of old were.
                      TTitleCase{"&amp;#39;&amp;hellip;", "'\xE2\x80\xA6"},
                      // Bytes that are no UTF-8 (a Latin-1 page, a cut sequence,
                      // an overlong form, a surrogate) become U+FFFD each.
                      TTitleCase{"Caf\xE9 \xE2\x82 \xC0\xAF \xED\xA0\x80!",
                                 "Caf\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD"
                                 "\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD!"},
                      // Overlong three-byte forms (E0 80..9F) are no characters.
                      TTitleCase{"a\xE0\x80\xAF"
                                 "b\xE0\x9F\xBF"
                                 "c",
                                 "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
                                 "b"
                                 "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
                                 "c"},
                      TTitleCase{"Ünïcødé — 日本", "Ünïcødé — 日本"}, TTitleCase{"a/b: c?", "a/b: c?"}));

struct TCharsetCase {
  const char* contentType;
  std::string head;  // before the title's meta element
  const char* title;
};

// A page says its charset in its answer or in a meta element; the answer's
// word counts first, and a page that names none is read as UTF-8.
TEST(PageParserTest, TitleIsDecodedByTheDeclaredCharset) {
  const std::string latin = "Caf\xE9 cr\xE8me \x80";
  const char* decoded = "Caf\xC3\xA9 cr\xC3\xA8me \xE2\x82\xAC";
  const char* mended = "Caf\xEF\xBF\xBD cr\xEF\xBF\xBDme \xEF\xBF\xBD";
  const TCharsetCase cases[] = {
      {"text/html; charset=iso-8859-1", "", decoded},
      {"text/html;charset=\"Windows-1252\"", "", decoded},
      {"text/html; CHARSET=latin1", "", decoded},
      {"text/html", "<meta charset=\"ISO-8859-1\">", decoded},
      {"", "<meta charset=windows-1252 />", decoded},
      {"text/html", "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=iso-8859-1\">", decoded},
      {"text/html; charset=utf-8", "<meta charset=\"iso-8859-1\">", mended},
      {"text/html", "", mended},
      {"text/html; charset=koi8-r", "", mended},
  };
  for (const TCharsetCase& c : cases) {
    const std::string page = "<html><head>" + c.head + "\n<meta name=\"title\" content=\"" + latin + "\">";
    EXPECT_EQ(ExtractPageTitle(page, c.contentType), c.title) << c.contentType << " " << c.head;
  }
  // Entities still decode after the bytes did.
  EXPECT_EQ(ExtractPageTitle(TitlePage("\xE9t\xE9 &amp; &#xe9;"), "text/html; charset=latin1"),
            "\xC3\xA9t\xC3\xA9 & \xC3\xA9");
}

TEST(PageParserTest, TitleIsTheFirstMatchAndEmptyWithoutOne) {
  EXPECT_EQ(ExtractPageTitle(TitlePage("one") + TitlePage("two")), "one");
  EXPECT_EQ(ExtractPageTitle("<meta name=\"title\" content=\"\">"), "");
  // Case counts, and a "<" in the content breaks the match.
  EXPECT_EQ(ExtractPageTitle("<META NAME=\"title\" content=\"x\">"), "");
  EXPECT_EQ(ExtractPageTitle(TitlePage("a<b")), "");
  EXPECT_EQ(ExtractPageTitle(""), "");
}

TEST(PageParserTest, TitleOfALargePageWithoutStackTrouble) {
  std::string page(8 << 20, 'x');
  page += TitlePage("deep");
  EXPECT_EQ(ExtractPageTitle(page), "deep");
  EXPECT_EQ(ExtractVideoAddress(page), "http://youtube.com/get_video?");
}

TEST(PageParserTest, AddressJoinsIdAndTokenAsFound) {
  const std::string page = "var swfArgs = \"video_id=Ab_9-x&l=120&t=vjVQa1PpcFM&fmt_map=...&t=second&\";";
  EXPECT_EQ(ExtractVideoAddress(page), "http://youtube.com/get_video?video_id=Ab_9-x&&t=vjVQa1PpcFM&");
  // The two parts are taken wherever they are, in the address's order.
  EXPECT_EQ(ExtractVideoAddress("&t=T&x=1 video_id=V&"), "http://youtube.com/get_video?video_id=V&&t=T&");
}

TEST(PageParserTest, AMissingPartIsLeftOut) {
  EXPECT_EQ(ExtractVideoAddress("video_id=V&"), "http://youtube.com/get_video?video_id=V&");
  EXPECT_EQ(ExtractVideoAddress("&t=T&"), "http://youtube.com/get_video?&t=T&");
  // Without the closing "&" neither part is found; nor across a line break.
  EXPECT_EQ(ExtractVideoAddress("video_id=V"), "http://youtube.com/get_video?");
  EXPECT_EQ(ExtractVideoAddress("video_id=V\n&"), "http://youtube.com/get_video?");
}

}  // namespace
}  // namespace mediaconv::download
