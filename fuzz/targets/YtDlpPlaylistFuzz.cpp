// yt-dlp's answer about a playlist: any bytes must read as some (maybe
// empty) list of entries within the limit, each with an http(s) page or
// none, and a resolved entry's answer must read again as a page.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "download/YtDlpFormats.h"
#include "download/YtDlpPlaylist.h"

using namespace mediaconv::download;

namespace {

bool IsHttp(const std::string& url) {
  std::string lead = url.substr(0, 8);
  for (char& c : lead) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lead.starts_with("http://") || lead.starts_with("https://");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The limit comes from the first byte, so small limits are reached.
  const size_t limit = size > 0 ? data[0] % 4 : 0;
  const TYtDlpPage page = ParseYtDlpPage(text, limit);
  if (!page.Valid && (page.Playlist || !page.Entries.empty())) std::abort();
  if (!page.Playlist && !page.Entries.empty()) std::abort();
  if (limit != 0 && page.Entries.size() > limit) std::abort();
  if (page.EntryCount < page.Entries.size() || page.Total < page.EntryCount) std::abort();
  if (page.LimitReached() && (limit == 0 || page.Entries.size() != limit)) std::abort();
  const TYtDlpPage all = ParseYtDlpPage(text, 0);
  if (all.EntryCount != page.EntryCount) std::abort();
  for (const TYtDlpEntry& entry : page.Entries) {
    if (!entry.Url.empty() && !IsHttp(entry.Url)) std::abort();
    if (!entry.Answer.empty() && !ParseYtDlpPage(entry.Answer, 0).Valid) std::abort();
  }
  return 0;
}
