#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mediaconv::download {

// The engine's HLS reader follows every playlist a master playlist names,
// and the playlists those name, without end: a tree that loops or nests
// deeper than this is refused before the engine sees it.
inline constexpr int kMaxPlaylistDepth = 4;
inline constexpr int kMaxPlaylistCount = 64;
inline constexpr size_t kMaxPlaylistBytes = 4u << 20;

// The playlists an HLS playlist's text names (variant streams and
// renditions, not segments), resolved against the address it came from; in
// the order of the text. Empty for a media playlist or any other text.
std::vector<std::string> NestedPlaylists(const std::string& text, const std::string& base);

struct TPlaylistFetch {
  std::string Headers;      // "Name: value" lines ended by CR LF
  int64_t Timeout = 15000;  // milliseconds without data before a fetch fails
  const std::atomic<bool>* Cancel = nullptr;
};

struct TPlaylistTree {
  // Why the tree cannot be read (it references itself, nests deeper than
  // kMaxPlaylistDepth, names more than kMaxPlaylistCount playlists); empty
  // when it can, or when it is left to the engine.
  std::string Error;
  // The first media playlist has no end (#EXT-X-ENDLIST): a live stream.
  bool Live = false;
};

// Walks the playlist tree of an HLS link over http(s). A playlist that
// cannot be fetched, or that is no HLS text (DASH), is left to the engine,
// which reports its own reason.
TPlaylistTree CheckPlaylistTree(const std::string& url, const TPlaylistFetch& fetch);

}  // namespace mediaconv::download
