#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mediaconv::download {

// Entries of one page taken by a run unless the settings or the command
// line say otherwise; 0 there takes them all.
inline constexpr size_t kDefaultPlaylistLimit = 200;

// One video of a playlist as "yt-dlp -J --flat-playlist" lists it.
struct TYtDlpEntry {
  // The entry's own page ("url", else "webpage_url"); empty unless http(s).
  std::string Url;
  std::string Id;
  std::string Extractor;  // "ie_key", else "extractor_key"
  std::string Title;      // valid UTF-8
  // The entry's whole answer when yt-dlp resolved it already (the videos of
  // a plain page come with their formats): read with ParseYtDlpJson in
  // place of asking yt-dlp again. Empty for a flat entry.
  std::string Answer;
};

// What yt-dlp answered about a link: one video, or a playlist of entries.
struct TYtDlpPage {
  bool Valid = false;  // the answer was a JSON object
  bool Playlist = false;
  std::string Id;                    // of the video or of the playlist
  std::string Extractor;             // "extractor_key"
  std::string Title;                 // valid UTF-8
  std::vector<TYtDlpEntry> Entries;  // the first ones, up to the limit
  size_t EntryCount = 0;             // entries in the answer, also past the limit
  size_t Total = 0;                  // "playlist_count" when given, else EntryCount

  bool LimitReached() const { return EntryCount > Entries.size(); }
};

// Reads the answer of "yt-dlp -J --flat-playlist". Any bytes are taken: an
// answer that is not a JSON object gives Valid false; a field of the wrong
// type counts as missing; entries that are not objects are passed over.
// limit 0 keeps every entry. Only what the entries need is kept: the
// fields of the top object past those above are dropped as they are read,
// and so is nesting deeper than kMaxYtDlpDepth.
TYtDlpPage ParseYtDlpPage(std::string_view text, size_t limit);

// The entry count of "--playlist-items" that tells a reached limit: one
// past it; empty for no limit.
std::string PlaylistItemsArgument(size_t limit);

}  // namespace mediaconv::download
