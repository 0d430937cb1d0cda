#include "download/YtDlpPlaylist.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <nlohmann/json.hpp>

#include "download/AsciiText.h"
#include "download/TitleText.h"
#include "download/YtDlpFormats.h"

namespace mediaconv::download {
namespace {

using nlohmann::json;

// Depth of an entry's object: the top object, its "entries", the entry.
constexpr int kEntryDepth = 2;

std::string Text(const json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end()) return {};
  if (found->is_string()) return found->get<std::string>();
  // An id written as a number is still the same id.
  if (found->is_number_unsigned()) return std::to_string(found->get<uint64_t>());
  return {};
}

std::string FirstText(const json& object, const char* key, const char* otherKey) {
  std::string text = Text(object, key);
  return text.empty() ? Text(object, otherKey) : text;
}

bool IsHttpAddress(const std::string& url) {
  const std::string lead = AsciiLower(url.substr(0, 8));
  return lead.starts_with("http://") || lead.starts_with("https://");
}

// The top object's fields that are read; the rest (a video's formats,
// thumbnails, subtitles) is dropped while parsing.
bool IsKeptTopKey(const std::string& key) {
  static constexpr std::string_view kKept[] = {"_type",          "id",     "title", "extractor_key",
                                               "playlist_count", "entries"};
  return std::find(std::begin(kKept), std::end(kKept), key) != std::end(kKept);
}

// A flat entry only points at its page; any other was resolved in place.
bool IsFlatEntry(const json& entry) {
  const std::string type = Text(entry, "_type");
  return type == "url" || type == "url_transparent" || type == "playlist" || type == "multi_video";
}

TYtDlpEntry ReadEntry(const json& entry) {
  TYtDlpEntry read;
  // A resolved entry's "url" is its media file, not its page.
  const bool flat = IsFlatEntry(entry);
  const std::string url = flat ? FirstText(entry, "url", "webpage_url") : Text(entry, "webpage_url");
  if (IsHttpAddress(url)) read.Url = url;
  read.Id = Text(entry, "id");
  read.Extractor = FirstText(entry, "ie_key", "extractor_key");
  read.Title = ValidUtf8(Text(entry, "title"));
  if (!flat) read.Answer = entry.dump(-1, ' ', false, json::error_handler_t::replace);
  return read;
}

size_t Count(const json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_number()) return 0;
  const double number = found->get<double>();
  return std::isfinite(number) && number > 0 && number < 1e15 ? static_cast<size_t>(number) : 0;
}

}  // namespace

TYtDlpPage ParseYtDlpPage(std::string_view text, size_t limit) {
  TYtDlpPage page;
  if (text.size() > kMaxYtDlpAnswerBytes) return page;
  std::string mended;
  text = WithoutLoneSurrogates(text, mended);

  std::string topKey;
  size_t entries = 0;
  const json::parser_callback_t keep = [&](int depth, json::parse_event_t event, json& parsed) {
    const bool opens =
        event == json::parse_event_t::object_start || event == json::parse_event_t::array_start;
    if (opens && depth >= static_cast<int>(kMaxYtDlpDepth)) return false;
    if (depth == 1 && event == json::parse_event_t::key) {
      topKey = parsed.get<std::string>();
      return IsKeptTopKey(topKey);
    }
    // Entries past the limit are counted, never built.
    if (depth == kEntryDepth && topKey == "entries" && event == json::parse_event_t::object_start) {
      ++entries;
      return limit == 0 || entries <= limit;
    }
    return true;
  };
  const json root = json::parse(text.begin(), text.end(), keep, false);
  if (!root.is_object()) return page;

  page.Valid = true;
  const std::string type = Text(root, "_type");
  page.Playlist = type == "playlist" || type == "multi_video";
  page.Id = Text(root, "id");
  page.Extractor = Text(root, "extractor_key");
  page.Title = ValidUtf8(Text(root, "title"));
  if (!page.Playlist) return page;
  const auto list = root.find("entries");
  if (list != root.end() && list->is_array()) {
    for (const json& entry : *list)
      if (entry.is_object()) page.Entries.push_back(ReadEntry(entry));
  }
  // What was passed over past the limit counts as entries too.
  page.EntryCount = page.Entries.size() + (limit != 0 && entries > limit ? entries - limit : 0);
  page.Total = std::max(page.EntryCount, Count(root, "playlist_count"));
  return page;
}

std::string PlaylistItemsArgument(size_t limit) {
  return limit == 0 ? std::string() : "1:" + std::to_string(limit + 1);
}

}  // namespace mediaconv::download
