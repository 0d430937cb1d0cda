/*
 * Walks an HLS playlist tree from a link to find loops, too deep or too many playlists, and
 * whether the stream is live. TTreeWalk recurses through Visit, fetching each playlist with Fetch
 * and listing its child playlists with NestedPlaylists; the count of fetches and the live flag are
 * shared across the whole walk, while the path of ancestors is pushed and popped around each
 * level. Fetch runs curl through a multi handle so the caller's cancel flag is looked at between
 * waits. The first error stops the walk and is returned as text; failed fetches and non-playlists
 * are not errors.
 */
#include "download/PlaylistCheck.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <sstream>

#include "http/CurlHandles.h"

namespace mediaconv::download {
namespace {

// ref resolved against base the way a browser would; empty when either is no URL.
std::string Resolve(const std::string& base, const std::string& ref) {
  // Setting the base and then the reference makes curl resolve the reference against the base; an
  // absolute reference replaces it.
  http::TCurlUrl url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_URL, ref.c_str(), 0) != CURLUE_OK)
    return {};
  char* text = nullptr;
  if (curl_url_get(url.get(), CURLUPART_URL, &text, 0) != CURLUE_OK) return {};
  std::string resolved(text);
  curl_free(text);
  return resolved;
}

// The value of URI="..." in a tag's attribute list.
std::string UriAttribute(const std::string& line) {
  const size_t key = line.find("URI=\"");
  if (key == std::string::npos) return {};
  // 5 is the length of URI=".
  const size_t start = key + 5;
  const size_t end = line.find('"', start);
  return end == std::string::npos ? std::string() : line.substr(start, end - start);
}

std::string Trimmed(std::string line) {
  // Trailing "\r" is trimmed too, so CRLF playlists read like LF ones.
  const size_t end = line.find_last_not_of(" \t\r");
  line.erase(end == std::string::npos ? 0 : end + 1);
  const size_t start = line.find_first_not_of(" \t");
  return start == std::string::npos ? std::string() : line.substr(start);
}

bool IsHlsText(const std::string& text) {
  // A UTF-8 byte order mark before #EXTM3U is skipped.
  const size_t start = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  return text.compare(start, 7, "#EXTM3U") == 0;
}

struct TFetched {
  bool ok = false;
  std::string text;
  std::string finalUrl;  // after redirects
};

size_t Collect(char* data, size_t size, size_t count, void* target) {
  auto* text = static_cast<std::string*>(target);
  const size_t bytes = size * count;
  // Returning fewer bytes than given makes curl abort the transfer, so the fetch is not ok.
  if (text->size() + bytes > kMaxPlaylistBytes) return 0;  // too large for a playlist: leave it to the engine
  text->append(data, bytes);
  return bytes;
}

bool Cancelled(const TPlaylistFetch& options) { return options.Cancel && *options.Cancel; }

// Runs the transfer, looking at the cancel flag every few milliseconds.
bool Perform(CURL* handle, const TPlaylistFetch& options) {
  http::TCurlMulti multi(curl_multi_init());
  if (!multi || curl_multi_add_handle(multi.get(), handle) != CURLM_OK) return false;
  int running = 1;
  while (running > 0 && !Cancelled(options)) {
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK) break;
    // Waits at most 50 ms for activity before checking the cancel flag again.
    if (running > 0) curl_multi_poll(multi.get(), nullptr, 0, 50, nullptr);
  }
  bool done = false;
  int left = 0;
  // Only the last done message decides the result; a transfer that never finished leaves done
  // false.
  while (CURLMsg* message = curl_multi_info_read(multi.get(), &left))
    if (message->msg == CURLMSG_DONE) done = message->data.result == CURLE_OK;
  curl_multi_remove_handle(multi.get(), handle);
  // A cancel that arrives after the transfer finished still counts as failure.
  return done && !Cancelled(options);
}

TFetched Fetch(const std::string& url, const TPlaylistFetch& options) {
  TFetched fetched;
  http::EnsureCurlGlobal();
  http::TCurlEasy curl(curl_easy_init());
  if (!curl) return fetched;
  http::TCurlSlist headers;
  std::istringstream lines(options.Headers);
  for (std::string line; std::getline(lines, line);)
    if (!(line = Trimmed(line)).empty()) headers.Append(line);
  // Milliseconds to whole seconds, at least 1: 2500 gives 2 and 400 gives 1.
  const long seconds = static_cast<long>(std::max<int64_t>(1, options.Timeout / 1000));
  CURL* handle = curl.get();
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
  // HTTP answers of 400 or more fail the transfer instead of handing back an error page.
  curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, seconds);
  // With the next option, a transfer slower than 1 byte per second for that many seconds is
  // aborted.
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, seconds);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.Get());
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &fetched.text);
  if (!Perform(handle, options)) return fetched;
  char* effective = nullptr;
  curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effective);
  // Falls back to the requested address when curl gives no effective one.
  fetched.finalUrl = effective ? effective : url;
  fetched.ok = true;
  return fetched;
}

class TTreeWalk {
 public:
  explicit TTreeWalk(const TPlaylistFetch& options) : options_(options) {}

  // path: the playlists from the link down to this one's parent.
  std::string Visit(const std::string& url, std::vector<std::string>& path) {
    if (Cancelled(options_)) return {};
    if (std::find(path.begin(), path.end(), url) != path.end())
      return "the playlist " + url + " references itself";
    if (static_cast<int>(path.size()) >= kMaxPlaylistDepth)
      return "the playlists nest deeper than " + std::to_string(kMaxPlaylistDepth) + " levels";
    // Counted before fetching, so failed fetches count toward the limit.
    if (++fetched_ > kMaxPlaylistCount)
      return "the playlist names more than " + std::to_string(kMaxPlaylistCount) + " playlists";
    const TFetched playlist = Fetch(url, options_);
    // A failed fetch or a text that is not a playlist ends this branch without an error.
    if (!playlist.ok || !IsHlsText(playlist.text)) return {};
    // A redirect back up the tree is a loop too.
    if (playlist.finalUrl != url && std::find(path.begin(), path.end(), playlist.finalUrl) != path.end())
      return "the playlist " + url + " references itself";
    const std::vector<std::string> nested = NestedPlaylists(playlist.text, playlist.finalUrl);
    // Only the first playlist met with no children decides whether the stream is live: live when
    // it lacks #EXT-X-ENDLIST.
    if (nested.empty() && !mediaSeen_) {
      mediaSeen_ = true;
      live_ = playlist.text.find("#EXT-X-ENDLIST") == std::string::npos;
    }
    // The requested address, not the redirected one, is what children compare against.
    path.push_back(url);
    std::string error;
    for (const std::string& child : nested)
      if (!(error = Visit(child, path)).empty()) break;
    path.pop_back();
    return error;
  }
  bool Live() const { return live_; }

 private:
  const TPlaylistFetch& options_;
  int fetched_ = 0;
  bool mediaSeen_ = false;
  bool live_ = false;
};

}  // namespace

std::vector<std::string> NestedPlaylists(const std::string& text, const std::string& base) {
  std::vector<std::string> playlists;
  if (!IsHlsText(text)) return playlists;
  auto add = [&](const std::string& ref) {
    if (ref.empty()) return;
    std::string resolved = Resolve(base, ref);
    if (!resolved.empty()) playlists.push_back(std::move(resolved));
  };
  std::istringstream lines(text);
  bool variantNext = false;
  for (std::string line; std::getline(lines, line);) {
    line = Trimmed(line);
    if (line.empty()) continue;
    // A variant's address is the next non-tag line after its #EXT-X-STREAM-INF.
    if (line.starts_with("#EXT-X-STREAM-INF")) {
      variantNext = true;
    } else if (line.starts_with("#EXT-X-MEDIA:")) {
      add(UriAttribute(line));
    } else if (line[0] != '#' && variantNext) {
      add(line);
      variantNext = false;
    }
  }
  return playlists;
}

TPlaylistTree CheckPlaylistTree(const std::string& url, const TPlaylistFetch& fetch) {
  TTreeWalk walk(fetch);
  std::vector<std::string> path;
  // Written as the resolved addresses of its children are, so a loop is seen.
  const std::string start = Resolve(url, url);
  TPlaylistTree tree;
  // The link as given is used when curl cannot parse it.
  tree.Error = walk.Visit(start.empty() ? url : start, path);
  tree.Live = walk.Live();
  return tree;
}

}  // namespace mediaconv::download
