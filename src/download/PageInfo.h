#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace mediaconv::download {

// A chapter as the page marks it; End below 0 when the page gives none.
struct TPageChapter {
  double Start = 0;  // seconds
  double End = -1;
  std::string Title;
};

// One language of the page's subtitles, in the one format of it the engine
// reads best.
struct TPageSubtitle {
  std::string Language;    // as the page names it: "en", "pt-BR"
  std::string Url;         // http(s)
  std::string Extension;   // "vtt", "srt", "ass", "ssa"
  std::string Name;        // "English"; may be empty
  bool Automatic = false;  // made by the site's speech recognition
};

// What a video page says about its video besides the formats: what a
// download keeps in its file. Every text is valid UTF-8; every field may be
// empty.
struct TPageInfo {
  std::string Title;
  std::string Artist;  // the artist, else the uploader or channel
  std::string Date;    // "2024-05-17", or "2024" when only the year is known
  std::string Description;
  std::string PageUrl;                   // the page's address
  std::vector<TPageChapter> Chapters;    // by start
  std::vector<std::string> Thumbnails;   // http(s) addresses, the best first
  std::vector<TPageSubtitle> Subtitles;  // uploaded, one per language
  std::vector<TPageSubtitle> AutomaticCaptions;
};

// Bounds of what is kept of a page.
inline constexpr size_t kMaxPageChapters = 1000;
inline constexpr size_t kMaxPageThumbnails = 4;
inline constexpr size_t kMaxPageSubtitles = 200;
inline constexpr size_t kMaxPageTextBytes = 64u << 10;

// Reads the page's fields of yt-dlp's answer ("-J"); a playlist gives its
// first video's. Anything that is not such an answer gives an empty one.
TPageInfo ParsePageInfo(std::string_view ytDlpJson);

// The subtitles a download keeps. languages is the setting's list ("en,de",
// blanks and case ignored): a name takes its language and the regional
// forms of it ("en" takes "en-GB"), uploaded subtitles first, automatic
// captions only where none was uploaded. An empty list takes every uploaded
// language and no automatic captions.
std::vector<TPageSubtitle> ChooseSubtitles(const TPageInfo& page, std::string_view languages);

// The ISO 639-2 code containers write for a page's language ("en-US" gives
// "eng", "deu" stays "deu"); empty when it is none that the table knows.
std::string ContainerLanguage(std::string_view language);

}  // namespace mediaconv::download
