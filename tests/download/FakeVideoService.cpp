/*
 * Plays a video service on a loopback HTTP test server and mounts small tmpfs folders for
 * disk-error tests. The constructor routes /watch to Page and /get_video to Media. Both find the
 * video by a query value read with QueryValue, under the mutex that AddVideo also takes, so videos
 * can be added while requests are being answered. Page answers with the stored page or a generated
 * one whose script carries the id and token. Media checks that token, picks the answer by format
 * code and passes on its cut, stall, length and pacing settings.
 */
#include "FakeVideoService.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "support/Fixtures.h"

namespace mediaconv::download::test {

using mediaconv::test::THttpRequest;
using mediaconv::test::THttpResponse;
using mediaconv::test::THttpTestServer;

// If the process is not root, nothing is mounted and Error() says why, so a test checks Mounted()
// before using Path(). A size of "1M" gives the options "size=1M,mode=0777"; the mode lets any
// user write to the mounted folder.
TTmpfsFolder::TTmpfsFolder(const std::string& size, bool readOnly)
    : path_(mediaconv::test::TempFolder("dl-tmpfs")) {
  if (::geteuid() != 0) {
    error_ = "mounting a tmpfs needs root";
    return;
  }
  const std::string options = "size=" + size + ",mode=0777";
  if (::mount("tmpfs", path_.c_str(), "tmpfs", readOnly ? MS_RDONLY : 0, options.c_str()) != 0) {
    error_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
    return;
  }
  mounted_ = true;
}

// Unmounts only what the constructor mounted. MNT_DETACH detaches the mount even while files in it
// are still open. A failure is only printed, because the destructor does not throw.
TTmpfsFolder::~TTmpfsFolder() {
  if (mounted_ && ::umount2(path_.c_str(), MNT_DETACH) != 0)
    std::fprintf(stderr, "cannot unmount %s: %s\n", path_.c_str(), std::strerror(errno));
}

// Takes "name=" only at the start of the query or right after '&'. For "xv=1&v=2" and "v", the
// match at 1 follows 'x' and is skipped, and the one at 5 gives "2". A missing name and an empty
// value both give an empty string.
std::string QueryValue(const std::string& query, const std::string& name) {
  const std::string key = name + "=";
  for (size_t at = query.find(key); at != std::string::npos; at = query.find(key, at + 1)) {
    if (at > 0 && query[at - 1] != '&') continue;
    const size_t start = at + key.size();
    // With no '&' after the value, find returns npos, so the count runs past the end and substr
    // takes the rest of the query.
    return query.substr(start, query.find('&', start) - start);
  }
  return {};
}

TFakeVideoService::TFakeVideoService() {
  // The lambdas capture this, so the server must stop before the object goes; server_ is declared
  // last, which makes it the first member destroyed.
  server_.Handle("/watch", [this](const THttpRequest& request) { return Page(request); });
  server_.Handle("/get_video", [this](const THttpRequest& request) { return Media(request); });
}

std::string TFakeVideoService::PageLink(const std::string& id) {
  return "http://www.youtube.com/watch?v=" + id;
}

// Puts the id into "video_id=" and the token into "t=", which Media later reads back from the
// media request. The title goes in unescaped.
std::string TFakeVideoService::PageText(const std::string& id, const TVideo& video) {
  return "<html><head>\n<meta name=\"title\" content=\"" + video.Title +
         "\">\n</head><body><script>var swfArgs = \"video_id=" + id + "&l=60&t=" + video.Token +
         "&hl=en\";</script></body></html>\n";
}

// An id that is already there has its video replaced.
void TFakeVideoService::AddVideo(const std::string& id, TVideo video) {
  std::scoped_lock lock(mutex_);
  videos_[id] = std::move(video);
}

// Reduces the server's log to each request's target and its User-Agent and Accept headers, in log
// order.
std::vector<TRecordedRequest> TFakeVideoService::Requests() {
  std::vector<TRecordedRequest> recorded;
  for (const THttpRequest& request : server_.Requests())
    recorded.push_back({request.target, request.Header("user-agent"), request.Header("accept")});
  return recorded;
}

void TFakeVideoService::HandleOther(const std::string& path, mediaconv::test::THttpHandler handler) {
  server_.Handle(path, std::move(handler));
}

std::vector<THttpRequest> TFakeVideoService::RequestsFor(const std::string& path) {
  std::vector<THttpRequest> found;
  for (const THttpRequest& request : server_.Requests())
    if (request.path == path) found.push_back(request);
  return found;
}

std::vector<std::string> TFakeVideoService::TargetsWith(const std::string& text) {
  std::vector<std::string> targets;
  for (const TRecordedRequest& request : Requests())
    if (request.Target.find(text) != std::string::npos) targets.push_back(request.Target);
  return targets;
}

// The checks run in order: an unknown id gives 404, then a PageStatus other than 200 wins even
// over a redirect, then a redirect, then the page. With a delay set, the body is sent in 4096-byte
// pieces with that pause between them.
THttpResponse TFakeVideoService::Page(const THttpRequest& request) {
  std::scoped_lock lock(mutex_);
  const std::string id = QueryValue(request.query, "v");
  const auto found = videos_.find(id);
  if (found == videos_.end()) return THttpTestServer::Text(404, "<html>No such video</html>");
  const TVideo& video = found->second;
  if (video.PageStatus != 200) return THttpTestServer::Text(video.PageStatus, "<html>Gone</html>");
  if (!video.PageRedirect.empty()) return THttpTestServer::Redirect(302, video.PageRedirect);
  THttpResponse response = THttpTestServer::Text(200, video.Page.empty() ? PageText(id, video) : video.Page);
  if (video.PagePieceDelay.count() > 0) {
    response.paceBytes = 4096;
    response.paceMs = static_cast<int>(video.PagePieceDelay.count());
  }
  return response;
}

// The token must match exactly, so a request without "t=" matches only an empty token. Without
// "fmt=" the answer is looked up under code 0.
THttpResponse TFakeVideoService::Media(const THttpRequest& request) {
  std::scoped_lock lock(mutex_);
  const auto found = videos_.find(QueryValue(request.query, "video_id"));
  if (found == videos_.end()) return THttpTestServer::Text(404, "<html>No such video</html>");
  if (QueryValue(request.query, "t") != found->second.Token)
    return THttpTestServer::Text(403, "<html>Bad token</html>");
  const std::string format = QueryValue(request.query, "fmt");
  const auto media = found->second.Media.find(format.empty() ? 0 : std::stoi(format));
  if (media == found->second.Media.end()) return THttpTestServer::Text(404, "<html>No such format</html>");
  THttpResponse response = THttpTestServer::Text(media->second.Status, media->second.Body, "video/x-flv");
  // A negative CutAfter or StallAfter leaves the response whole; otherwise the server is told
  // where to close or stop.
  if (media->second.CutAfter >= 0) response.cutAfter = static_cast<uint64_t>(media->second.CutAfter);
  if (media->second.StallAfter >= 0) response.stallAfter = static_cast<uint64_t>(media->second.StallAfter);
  response.sendLength = media->second.SendLength;
  if (media->second.PieceDelay.count() > 0) {
    response.paceBytes = 4096;
    response.paceMs = static_cast<int>(media->second.PieceDelay.count());
  }
  return response;
}

}  // namespace mediaconv::download::test
