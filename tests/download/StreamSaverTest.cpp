// Streaming playlists saved as one MP4 by the engine, from a loopback server.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/QueueMainThread.h"
#include "download/DownloadRun.h"
#include "download/StreamSaver.h"
#include "support/Fixtures.h"
#include "support/HttpTestServer.h"

namespace mediaconv::download {
namespace {

namespace fs = std::filesystem;
using test::THttpHandler;
using test::THttpRequest;
using test::THttpResponse;
using test::THttpTestServer;

// Length of the HLS fixture in seconds, matching its -t 6. Duration checks below allow 0.3 s
// either way.
constexpr double kClipSeconds = 6.0;

// An HLS playlist "clip.m3u8" of 1 s segments (H.264 and AAC in MPEG-TS),
// made once per process.
const std::string& HlsFolder() {
  // The static lambda runs ffmpeg only on the first call, and every later test reuses the same
  // folder. Setting -g 25 at 25 fps gives one keyframe a second, so each 1 s segment can open on a
  // keyframe. With -hls_list_size 0 and the vod type, all six segments are listed and the playlist
  // is closed, which LivePlaylist later undoes.
  static const std::string folder = [] {
    const std::string made = test::TempFolder("hls");
    const test::TCommandResult result = test::RunCommand(
        "ffmpeg -nostdin -y -v error -f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i "
        "sine=frequency=440 "
        "-t 6 -c:v libx264 -preset ultrafast -g 25 -c:a aac -f hls -hls_time 1 -hls_list_size 0 "
        "-hls_playlist_type vod -hls_segment_filename " +
        test::ShellQuote(made + "/clip%03d.ts") + " " + test::ShellQuote(made + "/clip.m3u8"));
    // A failed ffmpeg run marks only the test that first asked for the folder. The folder is still
    // returned, so later tests fail on their own checks instead.
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return made;
  }();
  return folder;
}

// A DASH manifest "clip.mpd" of the same kind, 4 s, in the same folder.
const std::string& DashFolder() {
  // Same one-time pattern for DASH: 4 s of picture and sound cut into 1 s segments. The folder is
  // made by its own TempFolder call, so a test must hand it to the server with HandleOthers.
  static const std::string folder = [] {
    const std::string made = test::TempFolder("dash");
    const test::TCommandResult result = test::RunCommand(
        "ffmpeg -nostdin -y -v error -f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i "
        "sine=frequency=440 "
        "-t 4 -c:v libx264 -preset ultrafast -g 25 -c:a aac -f dash -seg_duration 1 " +
        test::ShellQuote(made + "/clip.mpd"));
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return made;
  }();
  return folder;
}

// Creates or truncates the file and writes text. Write errors are not checked.
void WriteText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// Record of what the saver reported. done turns true only inside OnDone, and ServeUntilDone waits
// on it.
struct TSaveResult {
  bool done = false;
  bool completed = false;
  bool cancelled = false;
  std::string error;
  std::vector<TStreamProgress> progress;
};

class StreamSaverTest : public ::testing::Test {
 protected:
  // Each test starts with a server that answers any path from the HLS folder, an empty output file
  // (so a test can check that it stays at zero bytes), and callbacks that record into result_.
  void SetUp() override {
    // Straight to the loopback server, whatever the machine's proxy.
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy"})
      ::unsetenv(name);
    server_.HandleOthers(THttpTestServer::ServeFolder(HlsFolder()));
    output_ = test::TempFolder("saved") + "/out.part";
    WriteText(output_, "");
    // The tests see these callbacks only while they pump main_, so results are read only after
    // ServeUntilDone or ServeFor.
    saver_.OnProgress = [this](const TStreamProgress& progress) { result_.progress.push_back(progress); };
    saver_.OnDone = [this](bool completed, bool cancelled, const std::string& error) {
      result_.done = true;
      result_.completed = completed;
      result_.cancelled = cancelled;
      result_.error = error;
    };
  }

  // Pumps the main thread in 20 ms waits until OnDone has fired or the limit passes. It returns
  // whether OnDone fired, and tests assert on that so they never read a half-filled result.
  bool ServeUntilDone(std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!result_.done && std::chrono::steady_clock::now() < end)
      main_.WaitAndServe(std::chrono::milliseconds(20));
    return result_.done;
  }

  // Serves the main thread for that long, or until the server was asked for
  // path after its first `since` requests.
  void ServeFor(std::chrono::milliseconds time, const std::string& path = {}, size_t since = 0) {
    // Scans only requests from index since onward, so a request for the same path made by an
    // earlier run does not end the wait.
    auto asked = [&] {
      const std::vector<THttpRequest> requests = server_.Requests();
      for (size_t i = since; i < requests.size(); ++i)
        if (requests[i].path == path) return true;
      return false;
    };
    const auto end = std::chrono::steady_clock::now() + time;
    // An empty path never counts as asked, so the loop then runs for the whole time.
    while (std::chrono::steady_clock::now() < end && (path.empty() || !asked()))
      main_.WaitAndServe(std::chrono::milliseconds(20));
  }

  // Order matters: saver_ is built from main_, which is declared above it. Members are destroyed
  // in reverse order, so the saver goes before the server and the main thread.
  app::TQueueMainThread main_;
  THttpTestServer server_;
  std::string output_;
  TStreamSaver saver_{main_};
  TSaveResult result_;
};

// The cases show that query and fragment do not decide, the extension matches in any case, and
// percent escapes are decoded. A master or index file is named after its folder when it has one
// ("a", "concert 2026") and by its own name at the root ("master"). Links that are not playlists
// still get a name ("watch", "video", "clip.m3u8" from clip.m3u8.html), and a bare host gives an
// empty name.
TEST(PlaylistLinkTest, PathDecidesAndNamesThePlaylist) {
  struct TCase {
    const char* url;
    bool playlist;
    const char* name;
  } cases[] = {
      {"http://host/live/clip.m3u8", true, "clip"},
      {"https://host/a/Master.M3U8?token=x.mp4", true, "a"},
      {"https://host/live/concert%202026/index.m3u8", true, "concert 2026"},
      {"https://host/master.m3u8", true, "master"},
      {"http://host/dash/my%20show.mpd#t=3", true, "my show"},
      {"http://host/clip.m3u8.html", false, "clip.m3u8"},
      {"http://host/watch?v=clip.m3u8", false, "watch"},
      {"http://host.m3u8", false, ""},
      {"http://host/video.mp4", false, "video"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(IsPlaylistLink(c.url), c.playlist) << c.url;
    EXPECT_EQ(PlaylistName(c.url), c.name) << c.url;
  }
}

TEST_F(StreamSaverTest, CopiesBothStreamsIntoOneMp4WithRisingProgress) {
  std::string error;
  // Start only launches the save; the outcome arrives later through OnDone.
  ASSERT_TRUE(saver_.Start(server_.Url("/clip.m3u8"), output_, error)) << error;
  ASSERT_TRUE(ServeUntilDone());
  ASSERT_TRUE(result_.completed) << result_.error;
  EXPECT_FALSE(result_.cancelled);

  // Copied, not re-encoded: the codecs of the segments, in an MP4.
  EXPECT_EQ(test::ProbeFormat(output_)["format_name"], "mov,mp4,m4a,3gp,3g2,mj2");
  EXPECT_EQ(test::ProbeStream(output_, "v:0")["codec_name"], "h264");
  EXPECT_EQ(test::ProbeStream(output_, "a:0")["codec_name"], "aac");
  EXPECT_NEAR(std::atof(test::ProbeFormat(output_)["duration"].c_str()), kClipSeconds, 0.3);
  EXPECT_NEAR(test::StreamEnd(output_, "v:0"), kClipSeconds, 0.3);
  EXPECT_NEAR(test::StreamEnd(output_, "a:0"), kClipSeconds, 0.3);
  EXPECT_TRUE(test::PlaysCleanly(output_));

  // Percent and Bytes never fall from one report to the next. The last report lands between 90 and
  // 99, so the saver's own reports do not reach 100.
  ASSERT_FALSE(result_.progress.empty());
  for (size_t i = 1; i < result_.progress.size(); ++i) {
    EXPECT_GE(result_.progress[i].Percent, result_.progress[i - 1].Percent);
    EXPECT_GE(result_.progress[i].Bytes, result_.progress[i - 1].Bytes);
  }
  const TStreamProgress& last = result_.progress.back();
  // The last report's TotalSeconds carries the playlist's length.
  EXPECT_NEAR(last.TotalSeconds, kClipSeconds, 0.3);
  EXPECT_GE(last.Percent, 90);
  EXPECT_LE(last.Percent, 99);
  EXPECT_GT(last.Bytes, 0u);
}

// One sound-copy case: the fixture's file name and the ffmpeg arguments that make it, the
// container handed to the copy, and the extension, ffprobe format name and codec expected
// afterwards.
struct TSoundCopyCase {
  const char* name;
  const char* fixture;
  const char* ffmpegArgs;
  const char* container;  // given to the copy; empty: the codec's own
  const char* extension;
  const char* formatName;
  const char* codec;
};

// Reuses the saver set-up, including output_ and the recording callbacks, and takes its parameters
// from WithParamInterface.
class SoundCopyTest : public StreamSaverTest, public ::testing::WithParamInterface<TSoundCopyCase> {};

// The sound alone, copied: one stream of the source's codec, in that
// codec's own container, without any picture or cover.
TEST_P(SoundCopyTest, KeepsTheSoundAloneInItsCodecsContainer) {
  const TSoundCopyCase& c = GetParam();
  // The input is a local media file built from the case's arguments, not a served link.
  const std::string input = test::MediaFixture(c.fixture, c.ffmpegArgs);
  std::string error;
  ASSERT_TRUE(saver_.StartSoundCopy(input, output_, c.container, error)) << error;
  ASSERT_TRUE(ServeUntilDone());
  ASSERT_TRUE(result_.completed) << result_.error;
  EXPECT_EQ(saver_.SoundExtension(), c.extension);
  EXPECT_EQ(test::ProbeFormat(output_)["format_name"], c.formatName);
  EXPECT_EQ(test::ProbeFormat(output_)["nb_streams"], "1");
  EXPECT_EQ(test::ProbeStream(output_, "a:0")["codec_name"], c.codec);
  // Every fixture is 2 s long (-t 2), checked to within 0.2 s.
  EXPECT_NEAR(std::atof(test::ProbeFormat(output_)["duration"].c_str()), 2.0, 0.2);
}

// With an empty container the codec decides: AAC out of an MP4 gives ".m4a" and Opus out of WebM
// gives ".opus" in Ogg. GivenContainer passes "mp3" for MP3 sound taken from a Matroska file that
// also holds an MPEG-4 picture.
INSTANTIATE_TEST_SUITE_P(
    Codecs, SoundCopyTest,
    ::testing::Values(
        TSoundCopyCase{"AacOutOfAVideo", "soundcopy_aac.mp4",
                       "-f lavfi -i testsrc2=size=160x120:rate=10 -f lavfi -i sine -t 2 -c:v libx264 -preset "
                       "ultrafast -c:a aac",
                       "", ".m4a", "mov,mp4,m4a,3gp,3g2,mj2", "aac"},
        TSoundCopyCase{"OpusOutOfWebm", "soundcopy_opus.webm", "-f lavfi -i sine -t 2 -c:a libopus", "",
                       ".opus", "ogg", "opus"},
        TSoundCopyCase{
            "GivenContainer", "soundcopy_mp3.mkv",
            "-f lavfi -i testsrc2=size=160x120:rate=10 -f lavfi -i sine -t 2 -c:v mpeg4 -c:a libmp3lame",
            "mp3", ".mp3", "mp3", "mp3"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StreamSaverTest, ASoundCopyOfAFileWithoutSoundFails) {
  const std::string input = test::MediaFixture(
      "soundcopy_mute.mp4", "-f lavfi -i testsrc2=size=160x120:rate=10 -t 1 -c:v libx264 -preset ultrafast");
  std::string error;
  // StartSoundCopy still returns true for a file without sound. The failure only comes through
  // OnDone, with this exact text, and SoundExtension stays empty.
  ASSERT_TRUE(saver_.StartSoundCopy(input, output_, "", error)) << error;
  ASSERT_TRUE(ServeUntilDone());
  EXPECT_FALSE(result_.completed);
  EXPECT_EQ(result_.error, "the download has no sound");
  EXPECT_EQ(saver_.SoundExtension(), "");
}

TEST_F(StreamSaverTest, CopiesADashManifest) {
  // Replaces the HLS handler set in SetUp, so only the DASH folder is served.
  server_.HandleOthers(THttpTestServer::ServeFolder(DashFolder()));
  std::string error;
  ASSERT_TRUE(saver_.Start(server_.Url("/clip.mpd"), output_, error)) << error;
  ASSERT_TRUE(ServeUntilDone());
  ASSERT_TRUE(result_.completed) << result_.error;
  EXPECT_EQ(test::ProbeStream(output_, "v:0")["codec_name"], "h264");
  EXPECT_EQ(test::ProbeStream(output_, "a:0")["codec_name"], "aac");
  // Four seconds, matching DashFolder's -t 4.
  EXPECT_NEAR(std::atof(test::ProbeFormat(output_)["duration"].c_str()), 4.0, 0.3);
  EXPECT_TRUE(test::PlaysCleanly(output_));
}

TEST_F(StreamSaverTest, CancelStopsTheSaveMidway) {
  // Segments come slowly, so the save is still running when cancelled.
  const THttpHandler files = THttpTestServer::ServeFolder(HlsFolder());
  // Wraps the folder handler so that each .ts answer is held for 300 ms, while playlists are
  // answered at once.
  server_.HandleOthers([files](const THttpRequest& request) {
    THttpResponse response = files(request);
    if (request.path.ends_with(".ts")) response.delayMs = 300;
    return response;
  });
  auto cancelled = std::chrono::steady_clock::now();
  // Replaces SetUp's OnProgress and calls Cancel from inside the first report, so the test also
  // covers a cancel made from within the saver's own callback.
  saver_.OnProgress = [&](const TStreamProgress& progress) {
    result_.progress.push_back(progress);
    if (result_.progress.size() == 1) {
      saver_.Cancel();
      cancelled = std::chrono::steady_clock::now();
    }
  };
  std::string error;
  ASSERT_TRUE(saver_.Start(server_.Url("/clip.m3u8"), output_, error)) << error;
  // Running is already true when Start returns.
  EXPECT_TRUE(saver_.Running());
  ASSERT_TRUE(ServeUntilDone());
  ASSERT_FALSE(result_.progress.empty());
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::seconds(3));
  EXPECT_TRUE(result_.cancelled);
  EXPECT_FALSE(result_.completed);
  EXPECT_FALSE(saver_.Running());
  // Fewer segments asked for than the playlist has.
  size_t segments = 0;
  for (const THttpRequest& request : server_.Requests()) segments += request.path.ends_with(".ts");
  // The clip has six segments, so fewer than six .ts requests shows that the copy stopped part
  // way.
  EXPECT_LT(segments, 6u);
}

// The playlist is read off the main thread, and a cancel while it is read
// ends the save before any copy starts.
TEST_F(StreamSaverTest, StartDoesNotWaitForTheServerAndACancelDuringTheOpenEndsIt) {
  // Playlist answers are held for 1 s, so a Start that waited for the playlist could not return
  // within the 500 ms checked below.
  const THttpHandler files = THttpTestServer::ServeFolder(HlsFolder());
  server_.HandleOthers([files](const THttpRequest& request) {
    THttpResponse response = files(request);
    if (request.path.ends_with(".m3u8")) response.delayMs = 1000;
    return response;
  });
  const auto before = std::chrono::steady_clock::now();
  std::string error;
  ASSERT_TRUE(saver_.Start(server_.Url("/clip.m3u8"), output_, error)) << error;
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(500));
  // This cancel comes while the delayed playlist request is still pending.
  saver_.Cancel();
  ASSERT_TRUE(ServeUntilDone());
  EXPECT_TRUE(result_.cancelled);
  EXPECT_FALSE(result_.completed);
  // No progress and a zero-byte output, which SetUp left empty, show that no copy began.
  EXPECT_TRUE(result_.progress.empty());
  EXPECT_EQ(fs::file_size(output_), 0u);
}

// A network input reaches the web only: neither a local name nor a
// playlist that points at local files is read.
TEST_F(StreamSaverTest, RefusesLocalFilesInAndBehindTheLink) {
  const std::string secret = HlsFolder() + "/secret.ts";
  fs::copy_file(HlsFolder() + "/clip000.ts", secret, fs::copy_options::overwrite_existing);
  const std::string header = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\n";
  WriteText(HlsFolder() + "/local.m3u8", header + "file://" + secret + "\n#EXT-X-ENDLIST\n");
  WriteText(HlsFolder() + "/plain.m3u8", header + secret + "\n#EXT-X-ENDLIST\n");

  // A bare local path, a file: link, and two served playlists that point at local files. Start
  // returns true for each, so the refusal and its reason come through OnDone.
  for (const std::string& url : {HlsFolder() + "/clip.m3u8", "file:" + HlsFolder() + "/clip.m3u8",
                                 server_.Url("/local.m3u8"), server_.Url("/plain.m3u8")}) {
    // Clears the record; otherwise done would still be true from the previous input and
    // ServeUntilDone would return at once.
    result_ = {};
    std::string error;
    ASSERT_TRUE(saver_.Start(url, output_, error)) << error;
    ASSERT_TRUE(ServeUntilDone());
    EXPECT_FALSE(result_.completed) << url;
    EXPECT_FALSE(result_.error.empty()) << url;
  }
}

// A server that goes silent fails the save after the time-out, not never.
TEST_F(StreamSaverTest, SilentServerFailsAfterTheTimeout) {
  const THttpHandler files = THttpTestServer::ServeFolder(HlsFolder());
  server_.HandleOthers([files](const THttpRequest& request) {
    THttpResponse response = files(request);
    // This is a plain string comparison. "/clip.m3u8" sorts before "/clip002.ts" ('.' before '0'),
    // as do clip000 and clip001, so those are served whole while clip002 and later segments stall.
    if (request.path >= "/clip002.ts") response.stallAfter = 1000;
    return response;
  });
  saver_.Timeout = 1000000;
  const auto started = std::chrono::steady_clock::now();
  std::string error;
  ASSERT_TRUE(saver_.Start(server_.Url("/clip.m3u8"), output_, error)) << error;
  ASSERT_TRUE(ServeUntilDone(std::chrono::seconds(20)));
  EXPECT_FALSE(result_.completed);
  EXPECT_FALSE(result_.cancelled);
  error = result_.error;
  EXPECT_FALSE(error.empty());
  // The failure must come on its own, within 15 s of Start, with this Timeout value; no cancel is
  // made.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15)) << error;
}

// The engine's reader follows nested playlists without end: a tree that
// loops or nests too deep fails with its reason after a few requests, and a
// plain master playlist still saves.
TEST_F(StreamSaverTest, LoopingOrDeepPlaylistTreesFailWithTheirReason) {
  // A master playlist with one variant; the line after it is that variant's URI.
  const std::string variant = "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=100000\n";
  WriteText(HlsFolder() + "/self.m3u8", variant + "self.m3u8\n");
  // ring-a and ring-b point at each other, ring-b by a root-relative path, so the loop runs
  // through two different spellings of the same link.
  WriteText(HlsFolder() + "/ring-a.m3u8", variant + "ring-b.m3u8\n");
  WriteText(HlsFolder() + "/ring-b.m3u8", variant + "/ring-a.m3u8\n");
  // rendition.m3u8 names itself in an EXT-X-MEDIA URI attribute rather than a variant line, next
  // to a valid variant.
  WriteText(HlsFolder() + "/rendition.m3u8",
            "#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"x\",URI=\"rendition.m3u8\"\n" + variant +
                "clip.m3u8\n");
  // Builds the chain nest1 through nest5, then clip.m3u8. From nest1 that is six playlists, and
  // from nest2 five; both are expected to fail.
  for (int level = 1; level <= 4; ++level)
    WriteText(HlsFolder() + "/nest" + std::to_string(level) + ".m3u8",
              variant + "nest" + std::to_string(level + 1) + ".m3u8\n");
  WriteText(HlsFolder() + "/nest5.m3u8", variant + "clip.m3u8\n");
  // One master over the clip, which must save.
  WriteText(HlsFolder() + "/master.m3u8", variant + "clip.m3u8\n");

  const struct {
    const char* path;
    const char* reason;  // empty: saved
  } cases[] = {
      {"/self.m3u8", "references itself"},          {"/ring-a.m3u8", "references itself"},
      {"/rendition.m3u8", "references itself"},     {"/nest1.m3u8", "nest deeper than 4 levels"},
      {"/nest2.m3u8", "nest deeper than 4 levels"}, {"/master.m3u8", ""},
  };
  for (const auto& c : cases) {
    result_ = {};
    const size_t before = server_.Requests().size();
    std::string error;
    ASSERT_TRUE(saver_.Start(server_.Url(c.path), output_, error)) << error;
    ASSERT_TRUE(ServeUntilDone(std::chrono::seconds(15))) << c.path;
    // An empty reason expects completion. find("") always matches, so for the master case the
    // error check passes whatever the error holds, while every other case must name its reason.
    EXPECT_EQ(result_.completed, *c.reason == 0) << c.path << ": " << result_.error;
    EXPECT_NE(result_.error.find(c.reason), std::string::npos) << c.path << ": " << result_.error;
    if (*c.reason) {
      // Fewer than ten requests shows that a looping or deep tree is stopped early instead of
      // being followed.
      EXPECT_LT(server_.Requests().size() - before, 10u) << c.path;
    }
  }
  // The master case runs last, so output_ holds its save, and a six-second file shows that it went
  // through to the clip.
  EXPECT_NEAR(std::atof(test::ProbeFormat(output_)["duration"].c_str()), kClipSeconds, 0.3);
}

// The playlist check passes, then the engine's open meets a silent server:
// the cancel reaches it there, long before the time-out.
TEST_F(StreamSaverTest, CancelReachesTheEngineInsideItsOpen) {
  const THttpHandler files = THttpTestServer::ServeFolder(HlsFolder());
  // The count is shared through a shared_ptr so that the copied handler and the test loop see one
  // counter. It is atomic because both of them touch it.
  auto asked = std::make_shared<std::atomic<int>>(0);
  server_.HandleOthers([files, asked](const THttpRequest& request) {
    THttpResponse response = files(request);
    // The first playlist request, the saver's own check, is served normally. Every later one
    // stalls, which is where the engine's open waits.
    if (request.path == "/clip.m3u8" && ++*asked > 1) response.stallAfter = 10;
    return response;
  });
  std::string error;
  ASSERT_TRUE(saver_.Start(server_.Url("/clip.m3u8"), output_, error)) << error;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (*asked < 2 && std::chrono::steady_clock::now() < limit)
    main_.WaitAndServe(std::chrono::milliseconds(10));
  // Exactly two playlist requests before the cancel: the check and the engine's open.
  ASSERT_EQ(*asked, 2);
  // Gives the engine 200 ms to settle inside its stalled open before Cancel.
  main_.WaitAndServe(std::chrono::milliseconds(200));
  const auto cancelled = std::chrono::steady_clock::now();
  saver_.Cancel();
  ASSERT_TRUE(ServeUntilDone());
  // Done must follow within 2 s of the cancel.
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::seconds(2));
  EXPECT_TRUE(result_.cancelled);
  EXPECT_FALSE(result_.completed);
}

// A live playlist: the VOD clip without its end, so the reader waits for
// segments that never come. Its segments come as a live server's do, a
// while apart, not all at once.
std::string LivePlaylist(THttpTestServer& server) {
  // Replaces the server's handler: every segment is held for 250 ms.
  const THttpHandler files = THttpTestServer::ServeFolder(HlsFolder());
  server.HandleOthers([files](const THttpRequest& request) {
    THttpResponse response = files(request);
    if (request.path.ends_with(".ts")) response.delayMs = 250;
    return response;
  });
  std::ifstream in(HlsFolder() + "/clip.m3u8");
  std::string text;
  for (std::string line; std::getline(in, line);)
    if (line != "#EXT-X-ENDLIST" && !line.starts_with("#EXT-X-PLAYLIST-TYPE")) text += line + "\n";
  // live.m3u8 is rewritten on every call, and the path returned is relative to the server.
  WriteText(HlsFolder() + "/live.m3u8", text);
  return "/live.m3u8";
}

TEST_F(StreamSaverTest, LiveStreamStopsAtItsLimitAsAPlayableFile) {
  // The limit is 1.5 s. The expected duration of 1.5 s to under 3.5 s leaves room for whole 1 s
  // segments past the limit.
  saver_.LiveLimitSeconds = 1.5;
  std::string error;
  ASSERT_TRUE(saver_.Start(server_.Url(LivePlaylist(server_)), output_, error)) << error;
  ASSERT_TRUE(ServeUntilDone(std::chrono::seconds(15)));
  EXPECT_TRUE(result_.completed) << result_.error;
  EXPECT_FALSE(result_.cancelled);
  const double duration = std::atof(test::ProbeFormat(output_)["duration"].c_str());
  EXPECT_GE(duration, 1.5);
  EXPECT_LT(duration, 3.5);
  EXPECT_EQ(test::ProbeStream(output_, "v:0")["codec_name"], "h264");
  EXPECT_TRUE(test::PlaysCleanly(output_));
}

// The reader has taken every segment there is and waits for more: Cancel
// ends the recording with what it has, as a playable file.
TEST_F(StreamSaverTest, CancelledLiveStreamKeepsWhatWasRecorded) {
  // Zero here leaves the recording running until Cancel, as the check that it is not yet done
  // expects.
  saver_.LiveLimitSeconds = 0;
  std::string error;
  ASSERT_TRUE(saver_.Start(server_.Url(LivePlaylist(server_)), output_, error)) << error;
  // Waits until the last segment, clip005, has been asked for, then 800 ms more so that its 250 ms
  // delay has passed and the reader sits waiting for more.
  ServeFor(std::chrono::seconds(10), "/clip005.ts");
  ServeFor(std::chrono::milliseconds(800));
  ASSERT_FALSE(result_.done);
  saver_.Cancel();
  ASSERT_TRUE(ServeUntilDone(std::chrono::seconds(5)));
  EXPECT_TRUE(result_.cancelled);
  // A cancelled live recording is reported both as cancelled and as completed.
  EXPECT_TRUE(result_.completed) << result_.error;
  // Every report carries Percent -1, because a live stream gives no total.
  for (const TStreamProgress& progress : result_.progress) EXPECT_EQ(progress.Percent, -1);
  EXPECT_NEAR(std::atof(test::ProbeFormat(output_)["duration"].c_str()), 3.0, 0.3);
  EXPECT_TRUE(test::PlaysCleanly(output_));
}

// A view that records calls. Each row change also stores the row's status and progress texts, so
// tests can check every state a row passed through, not just the last. It keeps every log line and
// the last panel and summary.
class RecordingDownloadView : public TDownloadView {
 public:
  void DownloadRowAdded(int, const TDownloadRow& row) override { rows.push_back(row); }
  void DownloadRowChanged(int index, const TDownloadRow& row) override {
    // at() throws for a change to a row that was never added.
    rows.at(index) = row;
    statuses.push_back(RowStateText(row.State));
    progress.push_back(RowTexts(row).Progress);
  }
  void StatusPanelChanged(const TDownloadPanel& changed) override { panel = changed; }
  void DownloadListCleared() override {}
  void ShowDownloadSummary(const TDownloadSummary& shown) override { summary = shown; }
  void AppendLog(const std::string& line) override { log.push_back(line); }

  std::vector<TDownloadRow> rows;
  std::vector<std::string> statuses;
  std::vector<std::string> progress;
  std::vector<std::string> log;
  TDownloadPanel panel;
  TDownloadSummary summary;
};

class StreamDownloadRunTest : public StreamSaverTest {
 protected:
  // Each test gets its own output folder. OutputURLDir is given with a trailing slash.
  void SetUp() override {
    StreamSaverTest::SetUp();
    folder_ = test::TempFolder("dl-hls");
    settings_.OutputURLDir = folder_ + "/";
  }
  // Like ServeUntilDone, but it waits on the run and fails the test if the run never finishes
  // within 30 s.
  void ServeUntilFinished() {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!run_.Finished() && std::chrono::steady_clock::now() < limit)
      main_.WaitAndServe(std::chrono::milliseconds(20));
    ASSERT_TRUE(run_.Finished());
  }
  // Sorted so that comparisons do not depend on directory order.
  std::vector<std::string> FolderNames() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  RecordingDownloadView view_;
  app::AppSettings settings_;
  std::string folder_;
  // Built from view_ and main_, both declared above it.
  TDownloadRun run_{view_, main_};
};

TEST_F(StreamDownloadRunTest, PlaylistLinkIsStoredAsNamedMp4WithoutAPage) {
  // The query string stays out of the name: the file is clip.mp4 and the caption is clip.
  run_.Start(std::vector<std::string>{server_.Url("/clip.m3u8?session=1")}, settings_);
  ServeUntilFinished();
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"clip.mp4"});
  EXPECT_EQ(run_.Summary().SucceededCount, 1);
  EXPECT_EQ(run_.DownloadedFiles(), std::vector<std::string>{folder_ + "/clip.mp4"});
  EXPECT_EQ(test::ProbeStream(folder_ + "/clip.mp4", "v:0")["codec_name"], "h264");
  EXPECT_EQ(test::ProbeStream(folder_ + "/clip.mp4", "a:0")["codec_name"], "aac");
  EXPECT_EQ(view_.rows.at(0).Caption, "clip");
  // The row must have shown Downloading at least once, and it must end on Finished at 100%.
  EXPECT_NE(std::find(view_.statuses.begin(), view_.statuses.end(), kStatusDownloading),
            view_.statuses.end());
  EXPECT_EQ(view_.statuses.back(), kStatusFinished);
  EXPECT_EQ(view_.progress.back(), "100%");
  // Only playlist and segment requests reach the server, so no page is fetched for a playlist
  // link.
  for (const THttpRequest& request : server_.Requests())
    EXPECT_TRUE(request.path.ends_with(".m3u8") || request.path.ends_with(".ts")) << request.path;
}

TEST_F(StreamDownloadRunTest, FailureLogsTheEngineReasonAndCancelLeavesNothing) {
  // missing.m3u8 is not in the folder, so the server answers 404, which the log line must carry.
  run_.Start(std::vector<std::string>{server_.Url("/missing.m3u8")}, settings_);
  ServeUntilFinished();
  EXPECT_EQ(run_.Summary().FailedCount, 1);
  // Exactly one log line, made of "stream ", the link, ": " and the engine's reason.
  ASSERT_EQ(view_.log.size(), 1u);
  EXPECT_NE(view_.log[0].find("stream " + server_.Url("/missing.m3u8") + ": "), std::string::npos)
      << view_.log[0];
  EXPECT_NE(view_.log[0].find("404"), std::string::npos) << view_.log[0];
  // A failed download leaves no file in the folder.
  EXPECT_TRUE(FolderNames().empty());

  const THttpHandler files = THttpTestServer::ServeFolder(HlsFolder());
  server_.HandleOthers([files](const THttpRequest& request) {
    THttpResponse response = files(request);
    if (request.path.ends_with(".ts")) response.delayMs = 300;
    return response;
  });
  run_.Start(std::vector<std::string>{server_.Url("/clip.m3u8")}, settings_);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // statuses still holds the first run's entries, so back() always has an element. The 300 ms
  // segment delay keeps the row in Downloading long enough for the cancel.
  while (view_.statuses.back() != kStatusDownloading && std::chrono::steady_clock::now() < limit)
    main_.WaitAndServe(std::chrono::milliseconds(20));
  run_.Cancel();
  ServeUntilFinished();
  EXPECT_TRUE(run_.Summary().Cancelled);
  EXPECT_EQ(run_.Summary().SucceededCount, 0);
  // A cancelled playlist save that is not live leaves no file behind.
  EXPECT_TRUE(FolderNames().empty());
}

// A live stream ends at the settings' limit, or at Cancel, and is stored
// under its name either way; the cancel still ends the run.
TEST_F(StreamDownloadRunTest, LiveStreamIsStoredAtTheLimitAndWhenCancelled) {
  // A 1 s limit, so the stored file is expected to be 0.8 s to under 2.5 s long.
  settings_.LiveRecordLimit = 1;
  run_.Start(std::vector<std::string>{server_.Url(LivePlaylist(server_))}, settings_);
  ServeUntilFinished();
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"live.mp4"});
  EXPECT_EQ(run_.Summary().SucceededCount, 1);
  EXPECT_FALSE(run_.Summary().Cancelled);
  const double limited = std::atof(test::ProbeFormat(folder_ + "/live.mp4")["duration"].c_str());
  EXPECT_GE(limited, 0.8);
  EXPECT_LT(limited, 2.5);
  // Removed so that the second run's live.mp4 and the folder check start from nothing.
  fs::remove(folder_ + "/live.mp4");

  settings_.LiveRecordLimit = 0;
  const size_t before = server_.Requests().size();
  // The live link comes first, then the plain clip. The cancel during the live recording ends the
  // whole run, so clip.m3u8 is never saved and the one success is the live file.
  run_.Start(std::vector<std::string>{server_.Url(LivePlaylist(server_)), server_.Url("/clip.m3u8")},
             settings_);
  // Starting at before skips the first run's requests for clip005.ts.
  ServeFor(std::chrono::seconds(10), "/clip005.ts", before);
  ServeFor(std::chrono::milliseconds(800));
  ASSERT_FALSE(run_.Finished());
  run_.Cancel();
  ServeUntilFinished();
  EXPECT_TRUE(run_.Summary().Cancelled);
  EXPECT_EQ(run_.Summary().SucceededCount, 1);
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"live.mp4"});
  // The file cut at Cancel is kept under its name, about 3 s long and playable.
  EXPECT_NEAR(std::atof(test::ProbeFormat(folder_ + "/live.mp4")["duration"].c_str()), 3.0, 0.3);
  EXPECT_TRUE(test::PlaysCleanly(folder_ + "/live.mp4"));
}

}  // namespace
}  // namespace mediaconv::download
