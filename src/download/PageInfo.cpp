/*
 * Reads the JSON that yt-dlp prints for a page and keeps what a download stores beside its media:
 * title, artist, date, description, page address, chapters, thumbnail addresses and subtitles. The
 * parser drops large keys and deep nesting as it reads, each text is cut to a size limit at a
 * UTF-8 boundary, and the lists are capped, so memory stays bounded whatever the answer holds.
 * ChooseSubtitles then filters the subtitles by the user's comma-separated languages, and
 * ContainerLanguage turns a language tag into the three-letter code a container takes.
 */
#include "download/PageInfo.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <ctime>
#include <iterator>
#include <nlohmann/json.hpp>

#include "download/AsciiText.h"
#include "download/TitleText.h"
#include "download/YtDlpFormats.h"

namespace mediaconv::download {
namespace {

using nlohmann::json;

// Parts of an answer that are large and say nothing about the video as a
// work: dropped while parsing, so memory stays near what is kept.
constexpr std::string_view kDroppedKeys[] = {"formats",     "requested_formats", "requested_downloads",
                                             "fragments",   "heatmap",           "comments",
                                             "http_headers"};
// Beyond this depth the parser callback returns false, so deeper values are discarded.
constexpr int kMaxDepth = 64;

// The subtitle formats the engine reads, the best first.
constexpr std::string_view kReadableSubtitles[] = {"vtt", "srt", "ass", "ssa"};

struct TLanguagePair {
  std::string_view Two, Three;
};
// ISO 639-1 to the ISO 639-2 (bibliographic) code that Matroska and MP4 take.
constexpr TLanguagePair kLanguages[] = {
    {"aa", "aar"}, {"ab", "abk"}, {"ae", "ave"}, {"af", "afr"}, {"ak", "aka"}, {"am", "amh"}, {"an", "arg"},
    {"ar", "ara"}, {"as", "asm"}, {"av", "ava"}, {"ay", "aym"}, {"az", "aze"}, {"ba", "bak"}, {"be", "bel"},
    {"bg", "bul"}, {"bh", "bih"}, {"bi", "bis"}, {"bm", "bam"}, {"bn", "ben"}, {"bo", "tib"}, {"br", "bre"},
    {"bs", "bos"}, {"ca", "cat"}, {"ce", "che"}, {"ch", "cha"}, {"co", "cos"}, {"cr", "cre"}, {"cs", "cze"},
    {"cu", "chu"}, {"cv", "chv"}, {"cy", "wel"}, {"da", "dan"}, {"de", "ger"}, {"dv", "div"}, {"dz", "dzo"},
    {"ee", "ewe"}, {"el", "gre"}, {"en", "eng"}, {"eo", "epo"}, {"es", "spa"}, {"et", "est"}, {"eu", "baq"},
    {"fa", "per"}, {"ff", "ful"}, {"fi", "fin"}, {"fj", "fij"}, {"fo", "fao"}, {"fr", "fre"}, {"fy", "fry"},
    {"ga", "gle"}, {"gd", "gla"}, {"gl", "glg"}, {"gn", "grn"}, {"gu", "guj"}, {"gv", "glv"}, {"ha", "hau"},
    {"he", "heb"}, {"hi", "hin"}, {"ho", "hmo"}, {"hr", "hrv"}, {"ht", "hat"}, {"hu", "hun"}, {"hy", "arm"},
    {"hz", "her"}, {"ia", "ina"}, {"id", "ind"}, {"ie", "ile"}, {"ig", "ibo"}, {"ii", "iii"}, {"ik", "ipk"},
    {"io", "ido"}, {"is", "ice"}, {"it", "ita"}, {"iu", "iku"}, {"ja", "jpn"}, {"jv", "jav"}, {"ka", "geo"},
    {"kg", "kon"}, {"ki", "kik"}, {"kj", "kua"}, {"kk", "kaz"}, {"kl", "kal"}, {"km", "khm"}, {"kn", "kan"},
    {"ko", "kor"}, {"kr", "kau"}, {"ks", "kas"}, {"ku", "kur"}, {"kv", "kom"}, {"kw", "cor"}, {"ky", "kir"},
    {"la", "lat"}, {"lb", "ltz"}, {"lg", "lug"}, {"li", "lim"}, {"ln", "lin"}, {"lo", "lao"}, {"lt", "lit"},
    {"lu", "lub"}, {"lv", "lav"}, {"mg", "mlg"}, {"mh", "mah"}, {"mi", "mao"}, {"mk", "mac"}, {"ml", "mal"},
    {"mn", "mon"}, {"mr", "mar"}, {"ms", "may"}, {"mt", "mlt"}, {"my", "bur"}, {"na", "nau"}, {"nb", "nob"},
    {"nd", "nde"}, {"ne", "nep"}, {"ng", "ndo"}, {"nl", "dut"}, {"nn", "nno"}, {"no", "nor"}, {"nr", "nbl"},
    {"nv", "nav"}, {"ny", "nya"}, {"oc", "oci"}, {"oj", "oji"}, {"om", "orm"}, {"or", "ori"}, {"os", "oss"},
    {"pa", "pan"}, {"pi", "pli"}, {"pl", "pol"}, {"ps", "pus"}, {"pt", "por"}, {"qu", "que"}, {"rm", "roh"},
    {"rn", "run"}, {"ro", "rum"}, {"ru", "rus"}, {"rw", "kin"}, {"sa", "san"}, {"sc", "srd"}, {"sd", "snd"},
    {"se", "sme"}, {"sg", "sag"}, {"si", "sin"}, {"sk", "slo"}, {"sl", "slv"}, {"sm", "smo"}, {"sn", "sna"},
    {"so", "som"}, {"sq", "alb"}, {"sr", "srp"}, {"ss", "ssw"}, {"st", "sot"}, {"su", "sun"}, {"sv", "swe"},
    {"sw", "swa"}, {"ta", "tam"}, {"te", "tel"}, {"tg", "tgk"}, {"th", "tha"}, {"ti", "tir"}, {"tk", "tuk"},
    {"tl", "tgl"}, {"tn", "tsn"}, {"to", "ton"}, {"tr", "tur"}, {"ts", "tso"}, {"tt", "tat"}, {"tw", "twi"},
    {"ty", "tah"}, {"ug", "uig"}, {"uk", "ukr"}, {"ur", "urd"}, {"uz", "uzb"}, {"ve", "ven"}, {"vi", "vie"},
    {"vo", "vol"}, {"wa", "wln"}, {"wo", "wol"}, {"xh", "xho"}, {"yi", "yid"}, {"yo", "yor"}, {"za", "zha"},
    {"zh", "chi"}, {"zu", "zul"},
};

const json* Field(const json& object, const char* key) {
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// Cut at a character's start, so a long text stays valid UTF-8.
std::string Bounded(std::string_view text, size_t limit) {
  // Bytes of the form 10xxxxxx continue a character. Stepping back while text[cut] is one lands on
  // a lead byte, so the cut removes a whole character. e.g. limit 4 on "abc" followed by the two
  // bytes of "é": text[4] is a continuation byte, so cut becomes 3 and "abc" is kept.
  if (text.size() > limit) {
    size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text = text.substr(0, cut);
  }
  return ValidUtf8(text);
}

std::string Text(const json& object, const char* key) {
  const json* value = Field(object, key);
  // A value that is not a string counts as missing and gives empty text.
  if (!value || !value->is_string()) return {};
  return Bounded(value->get_ref<const std::string&>(), kMaxPageTextBytes);
}

// A finite number, or NaN when the field is missing or no number.
double Number(const json& object, const char* key) {
  const json* value = Field(object, key);
  if (!value || !value->is_number()) return std::nan("");
  const double number = value->get<double>();
  // Infinities also become NaN, so callers test one case. Any comparison with NaN is false, which
  // makes tests like !(x >= 0) reject it.
  return std::isfinite(number) ? number : std::nan("");
}

bool IsHttpAddress(const std::string& url) {
  const std::string lower = AsciiLower(url.substr(0, 8));
  return lower.starts_with("http://") || lower.starts_with("https://");
}

std::string FirstText(const json& video, std::initializer_list<const char*> keys) {
  // The first non-empty text among the keys wins: e.g. with no "artist" but an "uploader", the
  // uploader is taken.
  for (const char* key : keys)
    if (std::string text = Text(video, key); !text.empty()) return text;
  return {};
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// "20240517" as "2024-05-17"; empty unless it is such a date.
std::string CompactDate(const std::string& text) {
  if (text.size() != 8 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return {};
  // stoi runs only on text already known to be eight digits, so it cannot throw here.
  const int year = std::stoi(text.substr(0, 4));
  const int month = std::stoi(text.substr(4, 2));
  const int day = std::stoi(text.substr(6, 2));
  // February is given 29 days and the leap year is checked on its own: "20230229" is rejected,
  // "20240229" is kept.
  static constexpr std::array<int, 12> kDays = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1000 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1] ||
      (month == 2 && day == 29 && !IsLeapYear(year)))
    return {};
  return text.substr(0, 4) + "-" + text.substr(4, 2) + "-" + text.substr(6, 2);
}

std::string TimestampDate(double seconds) {
  // From the year 1000 to 9999: anything else is no date of a video.
  if (!(seconds > -30610224000.0 && seconds < 253402300800.0)) return {};
  const auto time = static_cast<std::time_t>(seconds);
  std::tm utc{};
  if (!gmtime_r(&time, &utc)) return {};
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &utc);
  return text;
}

std::string PageDate(const json& video) {
  // Dates are tried in order: compact dates first, then timestamps, then a bare year. e.g. with
  // only release_year 1999.0 the result is "1999".
  for (const char* key : {"upload_date", "release_date"})
    if (std::string date = CompactDate(Text(video, key)); !date.empty()) return date;
  for (const char* key : {"timestamp", "release_timestamp"})
    if (std::string date = TimestampDate(Number(video, key)); !date.empty()) return date;
  const double year = Number(video, "release_year");
  // A NaN year fails both comparisons and gives empty text.
  return year >= 1000 && year <= 9999 ? std::to_string(static_cast<int>(year)) : std::string();
}

std::vector<TPageChapter> Chapters(const json& video) {
  std::vector<TPageChapter> chapters;
  const json* list = Field(video, "chapters");
  if (!list || !list->is_array()) return chapters;
  for (const json& entry : *list) {
    if (!entry.is_object() || chapters.size() >= kMaxPageChapters) continue;
    const double start = Number(entry, "start_time");
    // Rejects a negative or missing start.
    if (!(start >= 0)) continue;
    const double end = Number(entry, "end_time");
    // An End of -1 means missing, or not after the start.
    chapters.push_back({start, end > start ? end : -1, Text(entry, "title")});
  }
  // A stable sort keeps chapters with equal starts in their input order.
  std::stable_sort(chapters.begin(), chapters.end(),
                   [](const TPageChapter& a, const TPageChapter& b) { return a.Start < b.Start; });
  // A chapter without an end, or one running into the next, ends where the next begins.
  for (size_t i = 0; i + 1 < chapters.size(); ++i)
    if (chapters[i].End < 0 || chapters[i].End > chapters[i + 1].Start)
      chapters[i].End = chapters[i + 1].Start;
  // Drops zero-length chapters. e.g. A (start 10, no end) and B (start 10, end 20): A's end is set
  // to 10, so A is removed. The last chapter keeps -1 when it has no end.
  std::erase_if(chapters,
                [](const TPageChapter& chapter) { return chapter.End >= 0 && chapter.End <= chapter.Start; });
  return chapters;
}

// yt-dlp lists thumbnails from the worst to the best and names the best in
// "thumbnail".
std::vector<std::string> Thumbnails(const json& video) {
  std::vector<std::string> urls;
  const auto add = [&urls](const std::string& url) {
    // Addresses that are not http(s) and duplicates are skipped, and at most kMaxPageThumbnails
    // are kept.
    if (urls.size() < kMaxPageThumbnails && IsHttpAddress(url) &&
        std::find(urls.begin(), urls.end(), url) == urls.end())
      urls.push_back(url);
  };
  // "thumbnail" comes first, then the list in reverse, so the queue runs from the best thumbnail
  // down.
  add(Text(video, "thumbnail"));
  const json* list = Field(video, "thumbnails");
  if (list && list->is_array())
    for (auto entry = list->rbegin(); entry != list->rend(); ++entry)
      if (entry->is_object()) add(Text(*entry, "url"));
  return urls;
}

bool IsLanguageName(const std::string& name) {
  // A name is 1 to 35 ASCII letters, digits, '-' or '_'.
  return !name.empty() && name.size() <= 35 && std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
  });
}

// Per language, its most readable format; languages in the order of their names.
std::vector<TPageSubtitle> Subtitles(const json& video, const char* key, bool automatic) {
  std::vector<TPageSubtitle> subtitles;
  const json* languages = Field(video, key);
  if (!languages || !languages->is_object()) return subtitles;
  for (const auto& [language, formats] : languages->items()) {
    if (subtitles.size() >= kMaxPageSubtitles) break;
    // "live_chat" is skipped.
    if (!IsLanguageName(language) || language == "live_chat" || !formats.is_array()) continue;
    const json* chosen = nullptr;
    // rank starts past the table, so a format whose extension is not in the table is never chosen,
    // and a lower index replaces a higher one: with srt and vtt both offered, vtt is taken.
    size_t rank = std::size(kReadableSubtitles);
    for (const json& format : formats) {
      // Formats without an http(s) address are skipped.
      if (!format.is_object() || !IsHttpAddress(Text(format, "url"))) continue;
      const std::string ext = AsciiLower(Text(format, "ext"));
      const auto found = std::find(std::begin(kReadableSubtitles), std::end(kReadableSubtitles), ext);
      const auto at = static_cast<size_t>(found - std::begin(kReadableSubtitles));
      if (at < rank) {
        rank = at;
        chosen = &format;
      }
    }
    if (chosen)
      subtitles.push_back({language, Text(*chosen, "url"), std::string(kReadableSubtitles[rank]),
                           Text(*chosen, "name"), automatic});
  }
  return subtitles;
}

json ParseFiltered(std::string_view text) {
  const json::parser_callback_t filter = [](int depth, json::parse_event_t event, json& parsed) {
    if (depth > kMaxDepth) return false;
    if (event != json::parse_event_t::key) return true;
    const std::string& key = parsed.get_ref<const std::string&>();
    // Returning false for a key drops the key together with its value.
    return std::find(std::begin(kDroppedKeys), std::end(kDroppedKeys), key) == std::end(kDroppedKeys);
  };
  // The last argument turns off exceptions: on a parse error the result is a discarded value,
  // which is not an object, so ParsePageInfo returns an empty page.
  return json::parse(text.begin(), text.end(), filter, false);
}

std::vector<std::string> LanguageList(std::string_view text) {
  std::vector<std::string> list;
  size_t start = 0;
  // The <= visits the piece after a final comma too, and it is then skipped as empty: "en, de,"
  // gives "en" and "de".
  while (start <= text.size()) {
    // With no comma left, find returns npos and min clamps it to the end of the text.
    const size_t comma = std::min(text.find(',', start), text.size());
    std::string item = AsciiLower(text.substr(start, comma - start));
    std::erase_if(item, [](char c) { return c == ' ' || c == '\t'; });
    if (!item.empty()) list.push_back(item);
    start = comma + 1;
  }
  return list;
}

// "en" takes "en", "en-GB" and "en_GB"; "en-gb" takes only itself.
bool LanguageNamed(const std::string& language, const std::string& named) {
  const std::string lower = AsciiLower(language);
  // e.g. named "en": "EN-gb" is lowered to "en-gb" and matches, while "eng" does not, because the
  // character after "en" is 'g'.
  return lower == named || (lower.size() > named.size() && lower.starts_with(named) &&
                            (lower[named.size()] == '-' || lower[named.size()] == '_'));
}

}  // namespace

TPageInfo ParsePageInfo(std::string_view ytDlpJson) {
  TPageInfo page;
  // An answer over the size limit gives an empty page without parsing.
  if (ytDlpJson.size() > kMaxYtDlpAnswerBytes) return page;
  std::string mended;
  const json root = ParseFiltered(WithoutLoneSurrogates(ytDlpJson, mended));
  if (!root.is_object()) return page;
  const json* video = &root;
  // For a playlist, only its first entry that is an object is read.
  if (Text(root, "_type") == "playlist") {
    const json* entries = Field(root, "entries");
    video = nullptr;
    if (entries && entries->is_array())
      for (const json& entry : *entries)
        if (entry.is_object()) {
          video = &entry;
          break;
        }
    if (!video) return page;
  }
  page.Title = Text(*video, "title");
  page.Artist = FirstText(*video, {"artist", "uploader", "channel", "creator"});
  page.Date = PageDate(*video);
  page.Description = Text(*video, "description");
  page.PageUrl = Text(*video, "webpage_url");
  // A page address that is not http(s) is dropped.
  if (!IsHttpAddress(page.PageUrl)) page.PageUrl.clear();
  page.Chapters = Chapters(*video);
  page.Thumbnails = Thumbnails(*video);
  page.Subtitles = Subtitles(*video, "subtitles", false);
  page.AutomaticCaptions = Subtitles(*video, "automatic_captions", true);
  return page;
}

std::vector<TPageSubtitle> ChooseSubtitles(const TPageInfo& page, std::string_view languages) {
  const std::vector<std::string> named = LanguageList(languages);
  // When no language is named, all uploaded subtitles are taken and no automatic captions.
  if (named.empty()) return page.Subtitles;
  std::vector<TPageSubtitle> chosen;
  const auto take = [&named](const TPageSubtitle& subtitle) {
    return std::any_of(named.begin(), named.end(), [&subtitle](const std::string& name) {
      return LanguageNamed(subtitle.Language, name);
    });
  };
  for (const TPageSubtitle& subtitle : page.Subtitles)
    if (take(subtitle)) chosen.push_back(subtitle);
  for (const TPageSubtitle& caption : page.AutomaticCaptions) {
    const bool uploaded =
        std::any_of(chosen.begin(), chosen.end(), [&caption](const TPageSubtitle& subtitle) {
          return !subtitle.Automatic && AsciiLower(subtitle.Language) == AsciiLower(caption.Language);
        });
    // An automatic caption is added only when no uploaded subtitle of the same language (letter
    // case ignored) was chosen: with "en" uploaded and automatic, only the uploaded one is kept.
    if (!uploaded && take(caption)) chosen.push_back(caption);
  }
  return chosen;
}

std::string ContainerLanguage(std::string_view language) {
  // Without '-' or '_', find_first_of gives npos and the whole tag is taken: "pt-BR" gives "pt",
  // which maps to "por", and "EN_us" gives "eng".
  std::string primary = AsciiLower(language.substr(0, language.find_first_of("-_")));
  // Three lowercase letters are returned as they are, e.g. "deu"; a primary tag that is not in the
  // table gives empty text.
  if (primary.size() == 3 &&
      std::all_of(primary.begin(), primary.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
    return primary;
  for (const TLanguagePair& pair : kLanguages)
    if (pair.Two == primary) return std::string(pair.Three);
  return {};
}

}  // namespace mediaconv::download
