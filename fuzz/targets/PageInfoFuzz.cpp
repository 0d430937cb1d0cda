// What a page says about its video, from yt-dlp's answer: any bytes must
// read as some (maybe empty) page within the reader's bounds, its texts
// valid UTF-8, its chapters in order, its addresses http(s), and the
// choice of subtitles a part of what the page offers.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "download/PageInfo.h"
#include "download/TitleText.h"

using namespace mediaconv::download;

namespace {

void CheckText(const std::string& text) {
  // A cut text may end in one U+FFFD more than its bound.
  if (text.size() > kMaxPageTextBytes * 3 || ValidUtf8(text) != text) std::abort();
}

bool IsHttp(const std::string& url) {
  std::string lead = url.substr(0, 8);
  std::transform(lead.begin(), lead.end(), lead.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return lead.starts_with("http://") || lead.starts_with("https://");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const TPageInfo page = ParsePageInfo(text);
  for (const std::string* field : {&page.Title, &page.Artist, &page.Date, &page.Description, &page.PageUrl})
    CheckText(*field);
  if (!page.PageUrl.empty() && !IsHttp(page.PageUrl)) std::abort();
  if (page.Chapters.size() > kMaxPageChapters || page.Thumbnails.size() > kMaxPageThumbnails ||
      page.Subtitles.size() > kMaxPageSubtitles || page.AutomaticCaptions.size() > kMaxPageSubtitles)
    std::abort();
  for (size_t i = 0; i < page.Chapters.size(); ++i) {
    const TPageChapter& chapter = page.Chapters[i];
    CheckText(chapter.Title);
    if (!(chapter.Start >= 0) || (chapter.End >= 0 && chapter.End <= chapter.Start)) std::abort();
    if (i > 0 && chapter.Start < page.Chapters[i - 1].Start) std::abort();
  }
  for (const std::string& url : page.Thumbnails)
    if (!IsHttp(url)) std::abort();
  for (const auto* list : {&page.Subtitles, &page.AutomaticCaptions})
    for (const TPageSubtitle& subtitle : *list) {
      if (!IsHttp(subtitle.Url) || subtitle.Language.empty()) std::abort();
      const std::string code = ContainerLanguage(subtitle.Language);
      if (!code.empty() && code.size() != 3) std::abort();
    }
  // The languages list may be any text too: the first bytes of the input.
  const std::string_view languages = text.substr(0, std::min<size_t>(text.size(), 32));
  const std::vector<TPageSubtitle> chosen = ChooseSubtitles(page, languages);
  if (chosen.size() > page.Subtitles.size() + page.AutomaticCaptions.size()) std::abort();
  return 0;
}
