// Whole download runs over pages that only yt-dlp reads: a stand-in script
// put first on PATH answers like yt-dlp, with formats on the loopback
// server; one test asks the real yt-dlp about a loopback page.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "app/QueueMainThread.h"
#include "download/DownloadRun.h"
#include "support/Fixtures.h"
#include "support/HttpTestServer.h"

namespace mediaconv::download {
namespace {

namespace fs = std::filesystem;
using mediaconv::test::THttpRequest;
using mediaconv::test::THttpResponse;
using mediaconv::test::THttpTestServer;

// Records what a run shows: each row by its index, the panel's quality text, the last summary and
// every log line. onPanel lets a test act on a panel, for example cancelling once enough bytes
// have arrived.
class TView : public TDownloadView {
 public:
  void DownloadRowAdded(int index, const TDownloadRow& row) override {
    // Rows may be added at any index; resize makes room so the assignment stays in range.
    rows.resize(index + 1);
    rows[index] = row;
  }
  // at throws for a row that was never added, instead of writing past the end.
  void DownloadRowChanged(int index, const TDownloadRow& row) override { rows.at(index) = row; }
  void StatusPanelChanged(const TDownloadPanel& panel) override {
    const std::string quality = PanelTexts(panel).Quality;
    // Repeats in a row collapse into one, so qualities reads as the sequence of distinct texts
    // shown.
    if (qualities.empty() || qualities.back() != quality) qualities.push_back(quality);
    if (onPanel) onPanel(panel);
  }
  void DownloadListCleared() override {}
  void ShowDownloadSummary(const TDownloadSummary& shown) override { summary = shown; }
  void AppendLog(const std::string& line) override { log.push_back(line); }

  std::vector<TDownloadRow> rows;
  std::vector<std::string> qualities;
  std::vector<std::string> log;
  TDownloadSummary summary;
  std::function<void(const TDownloadPanel&)> onPanel;
};

// Reads the whole file as bytes; a file that cannot be opened reads as empty.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::string& text) {
  // Overwrites the file. The temporary stream is closed at the end of the statement, so the text
  // is on disk before the next line runs.
  std::ofstream(path, std::ios::binary) << text;
}

// True when any line contains part as a substring.
bool Has(const std::vector<std::string>& lines, const std::string& part) {
  for (const std::string& line : lines)
    if (line.find(part) != std::string::npos) return true;
  return false;
}

class YtDlpRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // PATH is saved here and restored in TearDown, because tests put the script folder, or other
    // folders, first on it.
    oldPath_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    // Nothing goes through a proxy: every address here is the loopback server.
    for (const char* name :
         {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
      ::unsetenv(name);
    ::setenv("no_proxy", "127.0.0.1", 1);
    bin_ = mediaconv::test::TempFolder("ytdlp-bin");
    folder_ = mediaconv::test::TempFolder("ytdlp-out");
    settings_.OutputURLDir = folder_ + "/";
    // With ranked quality preferred and the default ranking stored, format ids such as 18 and 22
    // take part in the choice. Tests that want plain best-file picking turn this off.
    settings_.PreferYouTubeQuality = true;
    StoreRanking(settings_, kDefaultRanking);
    // The page names no media address, so the only way to a file is through yt-dlp's answer.
    server_.Handle("/page", [](const THttpRequest&) {
      return THttpTestServer::Text(200,
                                   "<html><head><title>A page</title></head><body>no address</body></html>");
    });
    run_.SetStallTime(5);
  }
  void TearDown() override { ::setenv("PATH", oldPath_.c_str(), 1); }

  // A yt-dlp that notes its arguments and its pid, says a warning and then
  // runs the given shell lines.
  void StandIn(const std::string& body) {
    const std::string script = bin_ + "/yt-dlp";
    // The script writes each argument on its own line to args, its pid to pid and a warning to
    // stderr, then runs the body. Tests read args to check the command line and pid to check that
    // the process ended.
    WriteFile(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + bin_ + "/args\"\necho $$ > \"" + bin_ +
                          "/pid\"\necho 'WARNING: a stand-in answers' >&2\n" + body + "\n");
    ::chmod(script.c_str(), 0755);
    ::setenv("PATH", (bin_ + ":/usr/bin:/bin").c_str(), 1);
  }
  // The stand-in answers this JSON; "{base}" becomes the server's address.
  void Answer(std::string json) {
    // Every "{base}" is replaced; 6 is the length of "{base}".
    for (size_t at; (at = json.find("{base}")) != std::string::npos;) json.replace(at, 6, server_.BaseUrl());
    WriteFile(bin_ + "/answer.json", json);
    // The scripted yt-dlp then prints the answer file unchanged on stdout.
    StandIn("cat \"" + bin_ + "/answer.json\"");
  }

  std::string PageLink() const { return server_.Url("/page"); }

  // Starts a run over the single page link and serves the main queue until the run finishes.
  void Run() {
    run_.Start(std::vector<std::string>{PageLink()}, settings_);
    ServeUntilFinished();
  }
  // Serves in 20 ms slices until the run finishes or limit passes. The ASSERT ends only this
  // helper, and ServePending delivers anything still queued, so the view is complete before the
  // test reads it.
  void ServeUntilFinished(std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!run_.Finished() && std::chrono::steady_clock::now() < end)
      main_.WaitAndServe(std::chrono::milliseconds(20));
    ASSERT_TRUE(run_.Finished());
    main_.ServePending();
  }
  // The paths asked of the server, in the order they came, that start with prefix.
  std::vector<std::string> Requested(const std::string& prefix) {
    std::vector<std::string> paths;
    for (const THttpRequest& request : server_.Requests())
      if (request.path.starts_with(prefix)) paths.push_back(request.path);
    return paths;
  }
  // Sorted so that comparisons do not depend on the order of the directory listing.
  std::vector<std::string> FolderNames() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string oldPath_;
  std::string bin_;
  std::string folder_;
  THttpTestServer server_;
  app::TQueueMainThread main_;
  TView view_;
  app::AppSettings settings_;
  // Declared last so that it is destroyed first, before the view and main queue it was given.
  TDownloadRun run_{view_, main_};
};

TEST_F(YtDlpRunTest, RankedCodesAreFormatIdsAndFallBackWithTheSameTexts) {
  server_.Handle("/v/22", [](const THttpRequest&) { return THttpTestServer::Text(200, "the 720p file"); });
  // [HQ18] is offered but its address answers 404; [HQ35] is not offered.
  Answer(R"({"title": "Caf\u00e9 clip", "formats": [
    {"format_id": "hls-1", "url": "{base}/v/hls.m3u8", "protocol": "m3u8_native", "height": 1080},
    {"format_id": "22", "url": "{base}/v/22", "ext": "webm", "protocol": "http", "height": 720,
     "http_headers": {"User-Agent": "Agent/From-yt-dlp", "X-Token": "abc"}},
    {"format_id": "18", "url": "{base}/v/18", "ext": "mp4", "protocol": "http", "height": 360}]})");
  Run();
  // Only the two ranked ids are asked, in rank order. The 1080 HLS format is never fetched, even
  // though its picture is higher.
  EXPECT_EQ(Requested("/v/"), (std::vector<std::string>{"/v/18", "/v/22"}));
  EXPECT_TRUE(Has(view_.qualities, "[HQ18] failed, try next: [HQ22]"));
  // The stored name is the title plus the format's ext, webm here, even though the url has no
  // extension.
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"Caf\xC3\xA9 clip.webm"});
  EXPECT_EQ(ReadAll(folder_ + "/Caf\xC3\xA9 clip.webm"), "the 720p file");
  EXPECT_EQ(view_.summary.SucceededCount, 1);
  // The format's own headers go with its request, and only with its.
  for (const THttpRequest& request : server_.Requests()) {
    const bool hd = request.path == "/v/22";
    EXPECT_EQ(request.Header("x-token"), hd ? "abc" : "") << request.path;
    // Requests without the format's own User-Agent carry the run's default agent instead.
    EXPECT_EQ(request.Header("user-agent"), hd ? "Agent/From-yt-dlp" : "[Vostrel]") << request.path;
  }
  // The failed attempt is logged with the same [HQ18] code the quality text shows, followed by its
  // address and HTTP status.
  EXPECT_TRUE(Has(view_.log, "Download error: [HQ18] " + server_.Url("/v/18") + ": HTTP 404"));
  // Each stderr line of yt-dlp is logged with a "yt-dlp: " prefix.
  EXPECT_TRUE(Has(view_.log, "yt-dlp: WARNING: a stand-in answers"));
  // The arguments ask for one JSON answer and a flat playlist, limit the items to 1 to 201 for the
  // limit of 200, skip any config and cache, and pass "--" so the link can never be read as an
  // option.
  EXPECT_EQ(ReadAll(bin_ + "/args"),
            "-J\n--flat-playlist\n-I\n1:201\n--ignore-config\n--no-cache-dir\n--\n" + PageLink() + "\n");
}

// No id is in the ranking, so BestFormatIndex picks hd. It matches hd-low at 720 but has the
// higher tbr (2500 against 1200). The 1080 picture-only and DASH formats are passed over.
TEST_F(YtDlpRunTest, WithoutARankedIdTheBestSingleFileIsTaken) {
  server_.HandleOthers([](const THttpRequest& request) { return THttpTestServer::Text(200, request.path); });
  Answer(R"({"title": "Best", "formats": [
    {"format_id": "sd", "url": "{base}/v/sd", "ext": "mp4", "height": 360, "tbr": 800},
    {"format_id": "hd", "url": "{base}/v/hd", "ext": "mp4", "height": 720, "tbr": 2500},
    {"format_id": "hd-low", "url": "{base}/v/hd-low", "ext": "mp4", "height": 720, "tbr": 1200},
    {"format_id": "video-only", "url": "{base}/v/vo", "height": 1080, "vcodec": "avc1", "acodec": "none"},
    {"format_id": "dash", "url": "{base}/v/d.mpd", "protocol": "http_dash_segments", "height": 1080}]})");
  Run();
  EXPECT_EQ(Requested("/v/"), std::vector<std::string>{"/v/hd"});
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"Best.mp4"});
  EXPECT_EQ(view_.summary.SucceededCount, 1);
}

TEST_F(YtDlpRunTest, WithoutPreferenceTheBestSingleFileIsTakenEvenWhenARankedIdIsOffered) {
  // With ranked quality off, 18 is not chosen even though it is ranked.
  settings_.PreferYouTubeQuality = false;
  server_.HandleOthers([](const THttpRequest& request) { return THttpTestServer::Text(200, request.path); });
  Answer(R"({"title": "Plain", "formats": [
    {"format_id": "18", "url": "{base}/v/18", "ext": "mp4", "height": 360},
    {"format_id": "hd", "url": "{base}/v/hd", "ext": "mkv", "height": 720}]})");
  Run();
  EXPECT_EQ(Requested("/v/"), std::vector<std::string>{"/v/hd"});
  // hd wins at 720, and its mkv ext names the file.
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"Plain.mkv"});
}

TEST_F(YtDlpRunTest, AnswersThatGiveNothingToFetchFailTheLinkWithTheirReason) {
  struct TCase {
    const char* name;
    std::string script;
    std::string logged;
  };
  // Each script fails in its own way: a DASH-only answer, an error and a non-zero exit, text that
  // is not JSON, death by SIGSEGV, and endless output that the run cuts off at 64 MiB.
  const std::vector<TCase> cases = {
      {"only a DASH stream",
       R"(echo '{"title": "T", "formats": [{"url": "http://127.0.0.1:1/a.mpd", "protocol": "http_dash_segments"}]}')",
       "yt-dlp offers no format that is a file or an HLS stream over http(s)"},
      {"an error", "echo 'ERROR: Unsupported URL: somewhere' >&2; exit 1", ": Unsupported URL: somewhere"},
      {"no JSON", "echo 'hello'", "yt-dlp's answer is not a JSON object"},
      {"a crash", "kill -SEGV $$", "yt-dlp was killed by signal 11"},
      {"an answer without end", "exec cat /dev/zero", "yt-dlp's answer is larger than 64 MiB"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    StandIn(c.script);
    // The view is reset for each case, so the counts and log come from that case only. The
    // server's requests add up across cases, and none may be under /v/.
    view_ = {};
    Run();
    EXPECT_EQ(view_.summary.FailedCount, 1);
    // Every failure is logged against the page link, and the script's own reason shows in the log
    // too.
    EXPECT_TRUE(Has(view_.log, "Download error: page " + PageLink() + ": ") && Has(view_.log, c.logged))
        << ::testing::PrintToString(view_.log);
    EXPECT_TRUE(Requested("/v/").empty());
  }
  EXPECT_TRUE(FolderNames().empty());
}

// Media made once per process by the ffmpeg CLI: a picture-only and a
// sound-only file in the codecs of a site's separate formats.
std::string SeparateMedia(const std::string& name, const std::string& arguments) {
  // static, so the folder is made once per process; a file that already exists is reused, so each
  // medium is encoded only once.
  static const std::string folder = mediaconv::test::TempFolder("ytdlp-media");
  const std::string path = folder + "/" + name;
  if (!fs::exists(path)) {
    const auto made = mediaconv::test::RunCommand("ffmpeg -nostdin -y -v error " + arguments + " " +
                                                  mediaconv::test::ShellQuote(path));
    // The ffmpeg output is printed when making a file fails.
    EXPECT_EQ(made.exitCode, 0) << made.output;
  }
  return path;
}

// Two seconds of test picture at 320x180 without sound; the callers append the codec options.
constexpr const char* kPicture = "-f lavfi -i testsrc2=size=320x180:rate=25 -t 2 -an ";
// Two seconds of a 440 Hz tone without picture; the callers append the codec options.
constexpr const char* kSound = "-f lavfi -i sine=frequency=440 -t 2 -vn ";

// Higher pictures given apart from the sound are downloaded as two files
// and joined without re-encoding: MP4 for H.264 with AAC, MKV for VP9 with Opus.
TEST_F(YtDlpRunTest, APictureAndASoundGivenApartAreJoinedIntoOneFile) {
  struct TCase {
    const char* name;
    std::string video, audio;  // files
    const char* vcodec;
    const char* acodec;
    const char* stored;
    const char* videoCodec;  // as ffprobe names it
    const char* audioCodec;
  };
  // The first case expects H.264 with AAC to be joined into MP4. The second expects VP9 with Opus
  // to be joined into MKV, because MP4 is not used for that pair.
  const std::vector<TCase> cases = {
      {"H.264 and AAC", SeparateMedia("v.mp4", std::string(kPicture) + "-c:v libx264 -preset ultrafast"),
       SeparateMedia("a.m4a", std::string(kSound) + "-c:a aac"), "avc1.64000d", "mp4a.40.2", "Pair.mp4",
       "h264", "aac"},
      {"VP9 and Opus", SeparateMedia("v.webm", std::string(kPicture) + "-c:v libvpx-vp9 -deadline realtime"),
       SeparateMedia("a.webm", std::string(kSound) + "-c:a libopus"), "vp09.00.10.08", "opus", "Pair.mkv",
       "vp9", "opus"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty output folder, so FolderNames shows only that case's file.
    fs::remove_all(folder_);
    fs::create_directory(folder_);
    const std::string video = ReadAll(c.video), audio = ReadAll(c.audio);
    // The media bytes are read once and captured by value, so the handler serves them without
    // touching the file again.
    server_.Handle("/v/picture", [video](const THttpRequest& r) {
      return THttpTestServer::Ranged(r, video, "application/octet-stream", "\"p\"");
    });
    server_.Handle("/v/sound", [audio](const THttpRequest& r) {
      return THttpTestServer::Ranged(r, audio, "application/octet-stream", "\"s\"");
    });
    server_.Handle("/v/small", [](const THttpRequest&) { return THttpTestServer::Text(200, "small"); });
    Answer(std::string(R"({"title": "Pair", "formats": [
      {"format_id": "small", "url": "{base}/v/small", "ext": "mp4", "height": 144, "vcodec": "avc1", "acodec": "mp4a"},
      {"format_id": "sound", "url": "{base}/v/sound", "ext": "m4a", "vcodec": "none", "acodec": ")") +
           c.acodec + R"(", "abr": 128},
      {"format_id": "picture", "url": "{base}/v/picture", "ext": "mp4", "height": 180, "vcodec": ")" +
           c.vcodec + R"(", "acodec": "none", "tbr": 300}]})");
    view_ = {};
    Run();
    // Exactly one file is left, so no part of the pair remains beside the joined result.
    ASSERT_EQ(FolderNames(), std::vector<std::string>{c.stored}) << ::testing::PrintToString(view_.log);
    const std::string stored = folder_ + "/" + c.stored;
    EXPECT_EQ(mediaconv::test::ProbeStream(stored, "v:0")["codec_name"], c.videoCodec);
    EXPECT_EQ(mediaconv::test::ProbeStream(stored, "a:0")["codec_name"], c.audioCodec);
    // The picture keeps its 320 width, which it would not do if the small 144 format had been
    // stored.
    EXPECT_EQ(mediaconv::test::ProbeStream(stored, "v:0")["width"], "320");
    // Copied, not encoded again: every picture of the source is there.
    EXPECT_EQ(mediaconv::test::CountFrames(stored, "v:0"), mediaconv::test::CountFrames(c.video, "v:0"));
    // The joined file must play through without decoding errors.
    EXPECT_TRUE(mediaconv::test::PlaysCleanly(stored));
    EXPECT_EQ(view_.summary.SucceededCount, 1);
  }
  const std::vector<std::string> requested = Requested("/v/");
  // The single 144 format is lower than the 180 picture, so the pair wins and the single file is
  // never requested.
  EXPECT_EQ(std::count(requested.begin(), requested.end(), "/v/small"), 0);
}

// A format is shown by its own id and note; without "ext" its container
// names the stored file.
TEST_F(YtDlpRunTest, AFormatIsShownByItsIdAndNoteAndStoredByItsContainer) {
  server_.HandleOthers([](const THttpRequest& request) { return THttpTestServer::Text(200, request.path); });
  Answer(R"({"title": "Noted", "formats": [
    {"format_id": "hd", "format_note": "720p", "url": "{base}/v/hd", "container": "webm_dash", "height": 720}]})");
  Run();
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"Noted.webm"}) << ::testing::PrintToString(view_.log);
  // The quality text shows the format's own label, not the default text.
  EXPECT_TRUE(Has(view_.qualities, "[hd - 720p]")) << ::testing::PrintToString(view_.qualities);
  EXPECT_FALSE(Has(view_.qualities, "Default Quality")) << ::testing::PrintToString(view_.qualities);
  // A failure names the format the same way.
  server_.HandleOthers([](const THttpRequest&) { return THttpTestServer::Text(404, "gone"); });
  view_ = {};
  Run();
  // The failed download is logged under the same label as the quality text.
  EXPECT_TRUE(Has(view_.log, "Download error: [hd - 720p] " + server_.Url("/v/hd") + ": HTTP 404"))
      << ::testing::PrintToString(view_.log);
}

// The answer of a pair in which the picture (or the sound) is no media:
// the join fails; neither download is lost.
std::string PairAnswer() {
  // The sound is listed before the picture; the pair is still found by codec, not by position.
  return R"({"title": "Pair", "formats": [
    {"format_id": "sound", "url": "{base}/v/sound", "ext": "m4a", "vcodec": "none", "acodec": "mp4a.40.2", "abr": 128},
    {"format_id": "picture", "url": "{base}/v/picture", "ext": "mp4", "height": 180, "vcodec": "avc1.64000d",
     "acodec": "none", "tbr": 300}]})";
}

TEST_F(YtDlpRunTest, AJoinThatFailsKeepsBothPartsAndSaysSo) {
  server_.Handle("/v/picture", [](const THttpRequest& r) {
    // Neither body is media, so both downloads succeed and the join has nothing it can read.
    return THttpTestServer::Ranged(r, std::string(50000, 'P'), "application/octet-stream", "\"p\"");
  });
  server_.Handle("/v/sound", [](const THttpRequest& r) {
    return THttpTestServer::Ranged(r, std::string(30000, 'S'), "application/octet-stream", "\"s\"");
  });
  Answer(PairAnswer());
  Run();
  EXPECT_EQ(view_.summary.FailedCount, 1);
  EXPECT_TRUE(Has(view_.log, "Download error: join " + PageLink())) << ::testing::PrintToString(view_.log);
  // 80000 bytes is the two parts together: 50000 of picture and 30000 of sound.
  EXPECT_TRUE(
      Has(view_.log, PageLink() + ": the join failed; the finished parts of the pair (80000 bytes) are kept"))
      << ::testing::PrintToString(view_.log);
  const std::vector<std::string> left = FolderNames();
  // Every file kept starts with kPartialPrefix; none has the finished name.
  ASSERT_EQ(left.size(), 4u) << ::testing::PrintToString(left);
  for (const std::string& name : left) EXPECT_EQ(name.rfind(kPartialPrefix, 0), 0u) << name;
}

// Ctrl+C while the sound of a pair comes keeps the finished picture as
// well as the sound so far; the next run asks for what is missing of each.
TEST_F(YtDlpRunTest, StoppingInTheSoundOfAPairKeepsBothHalves) {
  const std::string picture(50000, 'P');
  server_.Handle("/v/picture", [&](const THttpRequest& r) {
    return THttpTestServer::Ranged(r, picture, "application/octet-stream", "\"p\"");
  });
  server_.Handle("/v/sound", [](const THttpRequest& r) {
    THttpResponse response =
        THttpTestServer::Ranged(r, std::string(2000000, 'S'), "application/octet-stream", "\"s\"");
    // The sound is sent 16384 bytes every 10 ms, so its 2000000 bytes take about 1.2 s, which
    // leaves time to cancel in the middle.
    response.paceBytes = 16384;
    response.paceMs = 10;
    return response;
  });
  Answer(PairAnswer());
  view_.onPanel = [&](const TDownloadPanel& panel) {
    // Cancel once the panel shows 200000 bytes. The Cancelled() check keeps it to one call while
    // later panels keep coming.
    if (panel.Bytes >= 200000 && !run_.Cancelled()) run_.Cancel();
  };
  Run();
  // Cleared so that the second run is not cancelled.
  view_.onPanel = nullptr;
  ASSERT_TRUE(view_.summary.Cancelled);
  EXPECT_TRUE(Has(view_.log, "stopped; the finished parts of the pair (50000 bytes) are kept"))
      << ::testing::PrintToString(view_.log);
  EXPECT_TRUE(Has(view_.log, "bytes kept for the next run of the link"))
      << ::testing::PrintToString(view_.log);
  ASSERT_EQ(FolderNames().size(), 4u) << ::testing::PrintToString(FolderNames());
  Run();
  std::vector<std::string> ranges;
  for (const THttpRequest& request : server_.Requests())
    if (request.path.starts_with("/v/")) ranges.push_back(request.path + " " + request.Header("range"));
  // Two requests per run: picture then sound, first in the cancelled run and again in the resumed
  // one.
  ASSERT_EQ(ranges.size(), 4u) << ::testing::PrintToString(ranges);
  // The resumed picture is asked from byte 50000, its full size, so the picture already held is
  // not fetched again.
  EXPECT_EQ(ranges[2], "/v/picture bytes=50000-");
  EXPECT_TRUE(ranges[3].starts_with("/v/sound bytes=")) << ranges[3];
}

// Closing the window in the sound of a pair keeps both halves too.
TEST_F(YtDlpRunTest, ClosingInTheSoundOfAPairKeepsBothHalves) {
  server_.Handle("/v/picture", [](const THttpRequest& r) {
    return THttpTestServer::Ranged(r, std::string(50000, 'P'), "application/octet-stream", "\"p\"");
  });
  server_.Handle("/v/sound", [](const THttpRequest& r) {
    THttpResponse response =
        THttpTestServer::Ranged(r, std::string(2000000, 'S'), "application/octet-stream", "\"s\"");
    response.paceBytes = 16384;
    response.paceMs = 10;
    return response;
  });
  Answer(PairAnswer());
  {
    TView view;
    TDownloadRun run(view, main_);
    bool closing = false;
    // This only notes that the threshold is passed; the loop below then leaves, and the end of the
    // block destroys the run.
    view.onPanel = [&](const TDownloadPanel& panel) { closing = closing || panel.Bytes >= 200000; };
    run.Start(std::vector<std::string>{PageLink()}, settings_);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!closing && std::chrono::steady_clock::now() < end)
      main_.WaitAndServe(std::chrono::milliseconds(20));
    ASSERT_TRUE(closing);
  }
  // Delivers whatever the destroyed run posted, before the folder is checked.
  main_.ServePending();
  EXPECT_EQ(FolderNames().size(), 4u) << ::testing::PrintToString(FolderNames());
}

// An HLS playlist that yt-dlp finds is saved by the engine, as a playlist link is.
TEST_F(YtDlpRunTest, AnHlsFormatIsSavedWhenNoFileIsOffered) {
  const std::string hls = mediaconv::test::TempFolder("ytdlp-hls");
  // Three seconds split into one-second segments. With -g 25 at 25 fps there is a keyframe every
  // second, so every segment can begin one. The playlist is a complete VOD list.
  const auto made = mediaconv::test::RunCommand(
      "ffmpeg -nostdin -y -v error -f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine=frequency=440 "
      "-t 3 -c:v libx264 -preset ultrafast -g 25 -c:a aac -f hls -hls_time 1 -hls_list_size 0 "
      "-hls_playlist_type vod " +
      mediaconv::test::ShellQuote(hls + "/show.m3u8"));
  ASSERT_EQ(made.exitCode, 0) << made.output;
  server_.HandleOthers(THttpTestServer::ServeFolder(hls));
  Answer(R"({"title": "Live show", "formats": [
    {"format_id": "hls-720", "url": "{base}/show.m3u8", "protocol": "m3u8_native", "height": 240,
     "http_headers": {"Referer": "https://site.example/show"}}]})");
  Run();
  ASSERT_EQ(FolderNames(), std::vector<std::string>{"Live show.mp4"}) << ::testing::PrintToString(view_.log);
  // The playlist and every segment are asked with the headers yt-dlp gave.
  size_t segments = 0;
  for (const THttpRequest& request : server_.Requests()) {
    // The page is not asked with yt-dlp's headers, so it is left out of the check.
    if (request.path == "/page") continue;
    EXPECT_EQ(request.Header("referer"), "https://site.example/show") << request.path;
    segments += request.path.ends_with(".ts");
  }
  // At least the three one-second segments.
  EXPECT_GE(segments, 3u);
  EXPECT_EQ(mediaconv::test::ProbeStream(folder_ + "/Live show.mp4", "v:0")["codec_name"], "h264");
  // The saved stream ends within 0.2 s of the 3 s source, so no segment is lost or repeated.
  EXPECT_NEAR(mediaconv::test::StreamEnd(folder_ + "/Live show.mp4", "v:0"), 3.0, 0.2);
  // The save takes the page's step too: its title is the file's.
  EXPECT_EQ(mediaconv::test::ProbeFormat(folder_ + "/Live show.mp4")["TAG:title"], "Live show");
}

// A joined pair keeps what the page gives: its tags, chapters, a WebP
// thumbnail made JPEG, and the subtitles the settings name (an uploaded
// language and an automatic one), each in its language.
TEST_F(YtDlpRunTest, AJoinedPairKeepsThePagesTagsChaptersThumbnailAndChosenSubtitles) {
  const std::string video =
      ReadAll(SeparateMedia("v.mp4", std::string(kPicture) + "-c:v libx264 -preset ultrafast"));
  const std::string audio = ReadAll(SeparateMedia("a.m4a", std::string(kSound) + "-c:a aac"));
  const std::string thumbnail =
      ReadAll(SeparateMedia("thumb.webp", "-f lavfi -i testsrc2=size=64x48 -frames:v 1 -c:v libwebp"));
  server_.Handle("/v/picture", [video](const THttpRequest&) { return THttpTestServer::Text(200, video); });
  server_.Handle("/v/sound", [audio](const THttpRequest&) { return THttpTestServer::Text(200, audio); });
  server_.Handle("/t/thumb.webp", [thumbnail](const THttpRequest&) {
    return THttpTestServer::Text(200, thumbnail, "image/webp");
  });
  // A subtitle path /s/xx.vtt gives one cue naming its two-letter language. Every other unhandled
  // path answers 404, including the missing thumbnail.
  server_.HandleOthers([](const THttpRequest& request) {
    if (!request.path.starts_with("/s/")) return THttpTestServer::Text(404, "missing");
    const std::string language = request.path.substr(3, 2);
    return THttpTestServer::Text(200, "WEBVTT\n\n00:00.000 --> 00:01.000\nIn " + language + "\n", "text/vtt");
  });
  // en matches an uploaded subtitle and es an automatic caption. de, fr and it are offered but not
  // named, so they are never asked.
  settings_.SubtitleLanguages = "en, es";
  Answer(R"({"title": "Pair", "uploader": "Someone", "upload_date": "20240517",
    "description": "About the pair", "webpage_url": "https://site.example/pair",
    "chapters": [{"start_time": 0, "end_time": 1, "title": "One"}, {"start_time": 1, "title": "Two"}],
    "thumbnails": [{"url": "{base}/t/thumb.webp"}, {"url": "{base}/t/missing.jpg"}],
    "subtitles": {"en": [{"ext": "vtt", "url": "{base}/s/en.vtt"}], "de": [{"ext": "vtt", "url": "{base}/s/de.vtt"}],
                  "fr": [{"ext": "vtt", "url": "{base}/s/fr.vtt"}]},
    "automatic_captions": {"es": [{"ext": "vtt", "url": "{base}/s/es.vtt"}],
                           "it": [{"ext": "vtt", "url": "{base}/s/it.vtt"}]},
    "formats": [
      {"format_id": "sound", "url": "{base}/v/sound", "ext": "m4a", "vcodec": "none", "acodec": "mp4a.40.2"},
      {"format_id": "picture", "url": "{base}/v/picture", "ext": "mp4", "height": 180, "vcodec": "avc1.64000d",
       "acodec": "none"}]})");
  Run();
  ASSERT_EQ(FolderNames(), std::vector<std::string>{"Pair.mp4"}) << ::testing::PrintToString(view_.log);
  const std::string stored = folder_ + "/Pair.mp4";
  auto format = mediaconv::test::ProbeFormat(stored);
  EXPECT_EQ(format["TAG:title"], "Pair");
  EXPECT_EQ(format["TAG:artist"], "Someone");
  // upload_date's eight digits are stored with dashes between year, month and day.
  EXPECT_EQ(format["TAG:date"], "2024-05-17");
  EXPECT_EQ(format["TAG:description"], "About the pair");
  // The page address is stored in the comment tag.
  EXPECT_EQ(format["TAG:comment"], "https://site.example/pair");
  // Both chapters are kept, including the second one, which has no end_time.
  EXPECT_EQ(mediaconv::test::ProbeCsv(stored, "-show_entries chapter_tags=title"),
            (std::vector<std::vector<std::string>>{{"One"}, {"Two"}}));
  // The subtitles are stored as mov_text, which MP4 can hold, with three-letter language tags: en
  // becomes eng and es becomes spa.
  EXPECT_EQ(mediaconv::test::ProbeCsv(
                stored, "-select_streams s -show_entries stream=codec_name:stream_tags=language"),
            (std::vector<std::vector<std::string>>{{"mov_text", "eng"}, {"mov_text", "spa"}}));
  // The WebP thumbnail is attached as a JPEG cover (mjpeg, attached_pic 1) after the video stream.
  EXPECT_EQ(mediaconv::test::ProbeCsv(
                stored, "-select_streams v -show_entries stream=codec_name:stream_disposition=attached_pic"),
            (std::vector<std::vector<std::string>>{{"h264", "0"}, {"mjpeg", "1"}}));
  // The best thumbnail (listed last) is missing, which is said; the next is taken.
  EXPECT_TRUE(
      Has(view_.log, "Page " + PageLink() + ": thumbnail " + server_.Url("/t/missing.jpg") + ": HTTP 404"))
      << ::testing::PrintToString(view_.log);
  const std::vector<std::string> asked = Requested("/s/");
  // Only the chosen languages are fetched, in the order the settings name them.
  EXPECT_EQ(asked, (std::vector<std::string>{"/s/en.vtt", "/s/es.vtt"}));
}

// A cancel while the page's files are fetched stores the finished download
// as it is, and ends the run.
TEST_F(YtDlpRunTest, ACancelWhileThePagesFilesComeStoresTheFinishedDownload) {
  std::atomic<bool> asked{false};
  server_.Handle("/v/hd", [](const THttpRequest&) { return THttpTestServer::Text(200, "the video"); });
  server_.Handle("/t/slow.jpg", [&asked](const THttpRequest&) {
    asked = true;
    THttpResponse response = THttpTestServer::Text(200, "picture", "image/jpeg");
    // The thumbnail takes 3 s to answer, which leaves time to cancel while it is being fetched.
    response.delayMs = 3000;
    return response;
  });
  Answer(R"({"title": "Stopped", "thumbnail": "{base}/t/slow.jpg",
    "formats": [{"format_id": "hd", "url": "{base}/v/hd", "ext": "mp4"}]})");
  run_.Start(std::vector<std::string>{PageLink()}, settings_);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!asked && std::chrono::steady_clock::now() < end) main_.WaitAndServe(std::chrono::milliseconds(10));
  ASSERT_TRUE(asked);
  run_.Cancel();
  ServeUntilFinished(std::chrono::seconds(10));
  // The finished video is stored as it came, even though the page step was cut short.
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"Stopped.mp4"});
  EXPECT_EQ(ReadAll(folder_ + "/Stopped.mp4"), "the video");
  EXPECT_TRUE(view_.summary.Cancelled);
  // The run reports both the cancel and one success.
  EXPECT_EQ(view_.summary.SucceededCount, 1);
}

// A download the engine cannot read stays as it came, and the log says so.
TEST_F(YtDlpRunTest, AFileThatCannotBeRewrittenIsStoredAsItCame) {
  // Every path answers with text that is no media, so the file cannot be rewritten.
  server_.HandleOthers([](const THttpRequest&) { return THttpTestServer::Text(200, "not a video"); });
  Answer(
      R"({"title": "Odd", "description": "Words", "formats": [{"format_id": "hd", "url": "{base}/v/hd", "ext": "mp4"}]})");
  Run();
  ASSERT_EQ(FolderNames(), std::vector<std::string>{"Odd.mp4"}) << ::testing::PrintToString(view_.log);
  EXPECT_EQ(ReadAll(folder_ + "/Odd.mp4"), "not a video");
  EXPECT_EQ(view_.summary.SucceededCount, 1);
  // The log names the page and gives the reason the file was left unchanged.
  EXPECT_TRUE(Has(view_.log, "Page " + PageLink() + ": the file stays as it was downloaded: "))
      << ::testing::PrintToString(view_.log);
}

// The settings may name the yt-dlp to use in place of the one on PATH.
TEST_F(YtDlpRunTest, TheSettingsNameTheYtDlpToUse) {
  server_.HandleOthers([](const THttpRequest& request) { return THttpTestServer::Text(200, request.path); });
  Answer(R"({"title": "Chosen", "formats": [{"format_id": "hd", "url": "{base}/v/hd", "ext": "mp4"}]})");
  // PATH leads to Debian's yt-dlp (when installed), not to the stand-in.
  ::setenv("PATH", "/usr/bin:/bin", 1);
  // The setting points straight at the scripted yt-dlp, which is no longer reachable through PATH.
  settings_.YtDlpProgram = bin_ + "/yt-dlp";
  Run();
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"Chosen.mp4"}) << ::testing::PrintToString(view_.log);
  // args exists only when the scripted program has run.
  EXPECT_TRUE(fs::exists(bin_ + "/args"));

  // A path with no file behind it must fail the link with a message, not run anything else.
  settings_.YtDlpProgram = bin_ + "/missing-yt-dlp";
  view_ = {};
  Run();
  EXPECT_EQ(view_.summary.FailedCount, 1);
  EXPECT_TRUE(
      Has(view_.log, "the yt-dlp of the settings (YtDlpProgram) is no program: " + bin_ + "/missing-yt-dlp"))
      << ::testing::PrintToString(view_.log);
}

bool ProcessGone(const std::string& pidFile) {
  // An empty or unreadable pid file gives 0 here, and that makes the result false.
  const int pid = std::atoi(ReadAll(pidFile).c_str());
  // Signal 0 only checks whether the process exists; ESRCH means there is no such process.
  return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Gone or dead: a child whose parent was killed may wait as a zombie for
// a reaper that never comes in a container.
bool ProcessEnded(const std::string& pidFile,
                  std::chrono::milliseconds wait = std::chrono::milliseconds(2000)) {
  // The file holds the pid written by echo, with a trailing newline that atoi ignores.
  const std::string pid = ReadAll(pidFile);
  const int number = std::atoi(pid.c_str());
  if (number <= 0) return false;
  const auto end = std::chrono::steady_clock::now() + wait;
  do {
    // A process that is gone has no stat file, so it reads as empty.
    const std::string stat = ReadAll("/proc/" + std::to_string(number) + "/stat");
    // The state field follows the command name in parentheses, and that name may itself hold ')'
    // and spaces, so the last ')' marks its end.
    const size_t close = stat.rfind(')');
    // " Z " right after the name is the zombie state, which counts as ended.
    if (stat.empty() || (close != std::string::npos && stat.compare(close + 1, 3, " Z ") == 0)) return true;
    // Polls every 20 ms until wait has passed.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

// Cancel and the time limit end what yt-dlp started too, not yt-dlp alone.
TEST_F(YtDlpRunTest, CancelAndTheLimitEndYtDlpsWholeGroup) {
  // First ended by Cancel with a long 20 s timeout, then by a 1.5 s resolver timeout with no
  // cancel.
  for (const bool cancel : {true, false}) {
    SCOPED_TRACE(cancel ? "cancel" : "limit");
    fs::remove(bin_ + "/pid");
    fs::remove(bin_ + "/child");
    // The script starts a 30 s sleep in the background, writes its pid to child, and waits, so
    // both the script and its child are alive.
    StandIn("sleep 30 & echo $! > \"" + bin_ + "/child\"\nwait");
    run_.SetResolverTimeout(std::chrono::milliseconds(cancel ? 20000 : 1500));
    run_.Start(std::vector<std::string>{PageLink()}, settings_);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Waits for the child file, so both processes exist before the run is ended.
    while (!fs::exists(bin_ + "/child") && std::chrono::steady_clock::now() < end)
      main_.WaitAndServe(std::chrono::milliseconds(20));
    ASSERT_TRUE(fs::exists(bin_ + "/child"));
    if (cancel) run_.Cancel();
    ServeUntilFinished(std::chrono::seconds(10));
    EXPECT_EQ(view_.summary.Cancelled, cancel);
    EXPECT_TRUE(ProcessEnded(bin_ + "/pid"));
    // The child must end too, not only the script it belongs to.
    EXPECT_TRUE(ProcessEnded(bin_ + "/child"));
  }
}

// A yt-dlp that warns without end: the log takes a bounded share of it, in
// few hand-overs, and the time limit holds.
TEST_F(YtDlpRunTest, EndlessWarningsStayBoundedAndTheLimitHolds) {
  // The script writes the same warning to stderr without end and never answers.
  StandIn("while :; do echo 'WARNING: [generic] the same warning once more, and again'; done >&2");
  run_.SetResolverTimeout(std::chrono::milliseconds(2000));
  const auto started = std::chrono::steady_clock::now();
  Run();
  // The 2 s timeout plus a margin, far below a run that never ends.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(6));
  EXPECT_EQ(view_.summary.FailedCount, 1);
  EXPECT_TRUE(Has(view_.log, "yt-dlp gave no answer within 2 s"));
  size_t bytes = 0;
  for (const std::string& line : view_.log) bytes += line.size();
  // The logged text stays below kMaxLogBytes plus 64 KiB, however much was written.
  EXPECT_LT(bytes, TYtDlpResolver::kMaxLogBytes + (64u << 10));
  // The lines that were dropped are summed up in one line of the log.
  EXPECT_TRUE(Has(view_.log, "more lines left out of the log")) << view_.log.size();
}

// yt-dlp has answered and ended; a child of its keeps the output open. The
// answer is taken then, and the child ended with its group.
TEST_F(YtDlpRunTest, AChildHoldingTheOutputDoesNotHoldTheAnswer) {
  server_.HandleOthers([](const THttpRequest& request) { return THttpTestServer::Text(200, request.path); });
  Answer(R"({"title": "Held", "formats": [{"format_id": "hd", "url": "{base}/v/hd", "ext": "mp4"}]})");
  // The script prints the answer, leaves a 30 s sleep in the background that inherits its stdout,
  // and exits.
  StandIn("cat \"" + bin_ + "/answer.json\"\nsleep 30 & echo $! > \"" + bin_ + "/child\"\nexit 0");
  run_.SetResolverTimeout(std::chrono::milliseconds(15000));
  const auto started = std::chrono::steady_clock::now();
  Run();
  // Under 5 s: the answer is taken when yt-dlp exits, not when the 30 s child closes the output.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"Held.mp4"}) << ::testing::PrintToString(view_.log);
  // The leftover child is ended along with yt-dlp's group.
  EXPECT_TRUE(ProcessEnded(bin_ + "/child"));
}

// "YtDlpProgram=yt-dlp" names the one on PATH; a program of that name in
// the current folder is never run.
TEST_F(YtDlpRunTest, ABareProgramNameIsLookedUpOnPathOnly) {
  server_.HandleOthers([](const THttpRequest& request) { return THttpTestServer::Text(200, request.path); });
  Answer(R"({"title": "OnPath", "formats": [{"format_id": "hd", "url": "{base}/v/hd", "ext": "mp4"}]})");
  const std::string here = mediaconv::test::TempFolder("ytdlp-cwd");
  // A yt-dlp in the current folder that would leave a file named ran and fail.
  WriteFile(here + "/yt-dlp", "#!/bin/sh\ntouch \"" + here + "/ran\"\nexit 1\n");
  ::chmod((here + "/yt-dlp").c_str(), 0755);
  const fs::path before = fs::current_path();
  // The current folder is changed for both runs and restored before the checks below.
  fs::current_path(here);
  settings_.YtDlpProgram = "yt-dlp";
  Run();
  // The bare name finds the scripted yt-dlp through PATH, not the one in the current folder.
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"OnPath.mp4"}) << ::testing::PrintToString(view_.log);

  ::setenv("PATH", "/nonexistent", 1);
  view_ = {};
  Run();
  fs::current_path(before);
  EXPECT_EQ(view_.summary.FailedCount, 1);
  EXPECT_TRUE(Has(view_.log, "the yt-dlp of the settings (YtDlpProgram) is not on PATH: yt-dlp"))
      << ::testing::PrintToString(view_.log);
  // ran never appears, so the program in the current folder was never started.
  EXPECT_FALSE(fs::exists(here + "/ran"));
}

TEST_F(YtDlpRunTest, CancelKillsYtDlpAndEndsTheRun) {
  // exec makes the sleep take over the script's pid, so the pid file names the very process that
  // must be killed.
  StandIn("exec sleep 30");
  // Two links; the cancel comes while the first one is being resolved, and both links count as
  // failed.
  run_.Start(std::vector<std::string>{PageLink(), PageLink()}, settings_);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!fs::exists(bin_ + "/pid") && std::chrono::steady_clock::now() < end)
    main_.WaitAndServe(std::chrono::milliseconds(20));
  ASSERT_TRUE(fs::exists(bin_ + "/pid"));
  const auto cancelled = std::chrono::steady_clock::now();
  run_.Cancel();
  ServeUntilFinished(std::chrono::seconds(5));
  // Cancel ends the run within 2 s, without waiting out the 30 s sleep.
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::seconds(2));
  EXPECT_TRUE(view_.summary.Cancelled);
  EXPECT_EQ(view_.summary.FailedCount, 2);
  EXPECT_TRUE(ProcessGone(bin_ + "/pid"));
}

TEST_F(YtDlpRunTest, AYtDlpThatTakesTooLongIsKilledAndTheLinkFails) {
  StandIn("exec sleep 30");
  // A 1 s limit for yt-dlp's answer, against a sleep of 30 s.
  run_.SetResolverTimeout(std::chrono::milliseconds(1000));
  const auto started = std::chrono::steady_clock::now();
  Run();
  // Not waiting out the 30 s sleep.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_EQ(view_.summary.FailedCount, 1);
  // A timeout fails the link but is not a cancel.
  EXPECT_FALSE(view_.summary.Cancelled);
  EXPECT_TRUE(Has(view_.log, "Download error: page " + PageLink() + ": yt-dlp gave no answer within 1 s"));
  EXPECT_TRUE(ProcessGone(bin_ + "/pid"));
}

TEST_F(YtDlpRunTest, DestroyingTheRunWhileYtDlpRunsKillsIt) {
  StandIn("exec sleep 30");
  {
    TView view;
    TDownloadRun run(view, main_);
    run.Start(std::vector<std::string>{PageLink()}, settings_);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(bin_ + "/pid") && std::chrono::steady_clock::now() < end)
      main_.WaitAndServe(std::chrono::milliseconds(20));
    ASSERT_TRUE(fs::exists(bin_ + "/pid"));
  }
  // Delivers anything the destroyed run posted before the process is checked.
  main_.ServePending();
  EXPECT_TRUE(ProcessGone(bin_ + "/pid"));
}

// The real program's generic reader on a loopback page with an HTML5 video.
TEST_F(YtDlpRunTest, TheRealYtDlpReadsAnHtml5VideoPage) {
  ::setenv("PATH", "/usr/bin:/bin", 1);
  // Only the system folders are on PATH, so this finds an installed yt-dlp or nothing.
  if (FindYtDlp().empty()) GTEST_SKIP() << "yt-dlp is not installed";
  const std::string body(50000, 'v');
  server_.Handle("/clip.mp4", [body](const THttpRequest&) {
    // 50000 bytes that are no real MP4; only the bytes are compared, and the file is stored as it
    // came.
    THttpResponse response = THttpTestServer::Text(200, body, "video/mp4");
    return response;
  });
  server_.Handle("/video.html", [](const THttpRequest&) {
    return THttpTestServer::Text(200,
                                 "<html><head><title>Loopback clip</title></head><body>"
                                 "<video src=\"/clip.mp4\" controls></video></body></html>");
  });
  settings_.PreferYouTubeQuality = false;
  // Ranked quality is off, because the generic reader's format ids are not ranking codes.
  run_.Start(std::vector<std::string>{server_.Url("/video.html")}, settings_);
  ServeUntilFinished(std::chrono::seconds(60));
  EXPECT_EQ(view_.summary.SucceededCount, 1) << ::testing::PrintToString(view_.log);
  ASSERT_EQ(FolderNames().size(), 1u) << ::testing::PrintToString(view_.log);
  // The stored file holds the served bytes unchanged.
  EXPECT_EQ(ReadAll(folder_ + "/" + FolderNames()[0]), body);
  // Named by yt-dlp's title ("Loopback clip (1)" from 2023.03.04).
  EXPECT_TRUE(FolderNames()[0].starts_with("Loopback clip")) << FolderNames()[0];
  EXPECT_EQ(fs::path(FolderNames()[0]).extension(), ".mp4");
  // The file was asked with the headers yt-dlp gave for it.
  const std::vector<THttpRequest> requests = server_.Requests();
  const auto clip = std::find_if(requests.begin(), requests.end(),
                                 [](const THttpRequest& request) { return request.path == "/clip.mp4"; });
  ASSERT_NE(clip, requests.end());
  // The Referer yt-dlp gave for the clip is its page.
  EXPECT_EQ(clip->Header("referer"), server_.Url("/video.html"));
  // Nothing but this server was asked.
  for (const THttpRequest& request : server_.Requests()) EXPECT_FALSE(request.viaProxy);
}

// The real program on a page with a description, a poster and English
// subtitles: the stored file holds them, as ffprobe reads it.
TEST_F(YtDlpRunTest, TheRealYtDlpsPageKeepsItsTitleDescriptionPosterAndSubtitles) {
  ::setenv("PATH", "/usr/bin:/bin", 1);
  if (FindYtDlp().empty()) GTEST_SKIP() << "yt-dlp is not installed";
  // A real clip with picture and sound, so the tags, cover and subtitles can be written into it.
  const std::string clip =
      mediaconv::test::MediaFixture("keep-clip.mp4",
                                    "-f lavfi -i testsrc2=size=96x64:rate=10 -f lavfi -i sine -t 2 -c:v "
                                    "libx264 -preset ultrafast -c:a aac");
  const std::string poster =
      mediaconv::test::MediaFixture("keep-poster.jpg", "-f lavfi -i testsrc2=size=96x64 -frames:v 1");
  server_.Handle("/clip.mp4", [clip](const THttpRequest&) {
    return THttpTestServer::Text(200, ReadAll(clip), "video/mp4");
  });
  server_.Handle("/poster.jpg", [poster](const THttpRequest&) {
    return THttpTestServer::Text(200, ReadAll(poster), "image/jpeg");
  });
  server_.Handle("/en.vtt", [](const THttpRequest&) {
    return THttpTestServer::Text(200, "WEBVTT\n\n00:00.000 --> 00:01.000\nHello\n", "text/vtt");
  });
  server_.Handle("/video.html", [](const THttpRequest&) {
    return THttpTestServer::Text(
        200,
        "<html><head><title>Loopback clip</title>"
        "<meta property=\"og:description\" content=\"A clip made for the test.\">"
        "<meta property=\"og:image\" content=\"/poster.jpg\"></head><body>"
        "<video src=\"/clip.mp4\" poster=\"/poster.jpg\" controls>"
        "<track kind=\"subtitles\" srclang=\"en\" src=\"/en.vtt\" label=\"English\"></video></body></html>");
  });
  settings_.PreferYouTubeQuality = false;
  run_.Start(std::vector<std::string>{server_.Url("/video.html")}, settings_);
  ServeUntilFinished(std::chrono::seconds(90));
  EXPECT_EQ(view_.summary.SucceededCount, 1) << ::testing::PrintToString(view_.log);
  ASSERT_EQ(FolderNames().size(), 1u) << ::testing::PrintToString(FolderNames());
  const std::string stored = folder_ + "/" + FolderNames()[0];
  EXPECT_EQ(fs::path(stored).extension(), ".mp4");
  // No line starting with "Page " means no problem was logged for the page's files.
  EXPECT_FALSE(Has(view_.log, "Page ")) << ::testing::PrintToString(view_.log);
  const auto format =
      mediaconv::test::ProbeCsv(stored, "-show_entries format_tags=title,description,comment");
  ASSERT_EQ(format.size(), 1u);
  // All three tags are present: the title, the page address and the description.
  ASSERT_EQ(format[0].size(), 3u) << ::testing::PrintToString(format);
  EXPECT_TRUE(format[0][0].starts_with("Loopback clip")) << format[0][0];
  // The columns follow the file's own tag order, not the order asked for: the page address (the
  // comment) comes before the description.
  EXPECT_EQ(format[0][1], server_.Url("/video.html"));
  EXPECT_EQ(format[0][2], "A clip made for the test.");
  // Picture, sound, the poster as cover and the English subtitles.
  const auto streams = mediaconv::test::ProbeCsv(
      stored,
      "-show_entries stream=codec_type,codec_name:stream_disposition=attached_pic:stream_tags=language");
  std::vector<std::string> lines;
  for (const auto& fields : streams) {
    std::string line;
    // Each stream's fields are joined with commas; the cover has no language field, so it has one
    // field fewer.
    for (const std::string& field : fields) line += (line.empty() ? "" : ",") + field;
    lines.push_back(line);
  }
  // The poster is stored as an mjpeg cover after the sound and subtitle streams, and the subtitle
  // keeps its English tag.
  EXPECT_EQ(lines, (std::vector<std::string>{"h264,video,0,und", "aac,audio,0,und", "mov_text,subtitle,0,eng",
                                             "mjpeg,video,1"}));
}

}  // namespace
}  // namespace mediaconv::download

namespace mediaconv::download {
namespace {

// Every video of a page: yt-dlp answers a page of two <video> elements as
// a playlist of two, and both are stored.
TEST_F(YtDlpRunTest, TheRealYtDlpStoresEachVideoOfAPageOfTwo) {
  ::setenv("PATH", "/usr/bin:/bin", 1);
  if (FindYtDlp().empty()) GTEST_SKIP() << "yt-dlp is not installed";
  for (const char* name : {"/first.mp4", "/second.mp4"})
    server_.Handle(name, [name](const THttpRequest&) {
      // Each body repeats the first letter after the slash, f or s, so the stored files can be
      // told apart.
      return THttpTestServer::Text(200, std::string(20000, name[1]), "video/mp4");
    });
  server_.Handle("/two.html", [](const THttpRequest&) {
    return THttpTestServer::Text(200,
                                 "<html><head><title>Two clips</title></head><body>"
                                 "<video src=\"/first.mp4\"></video><video src=\"/second.mp4\"></video>"
                                 "</body></html>");
  });
  settings_.PreferYouTubeQuality = false;
  run_.Start(std::vector<std::string>{server_.Url("/two.html")}, settings_);
  ServeUntilFinished(std::chrono::seconds(60));
  EXPECT_EQ(view_.summary.TotalFiles, 2) << ::testing::PrintToString(view_.log);
  EXPECT_EQ(view_.summary.SucceededCount, 2) << ::testing::PrintToString(view_.log);
  ASSERT_EQ(FolderNames().size(), 2u) << ::testing::PrintToString(FolderNames());
  std::string stored;
  // The first byte of each file, sorted, must be "fs": one file per video, neither of them
  // repeated.
  for (const std::string& name : FolderNames()) stored += ReadAll(folder_ + "/" + name).substr(0, 1);
  std::sort(stored.begin(), stored.end());
  EXPECT_EQ(stored, "fs");
  // Each entry of the page gets a row of its own.
  EXPECT_EQ(view_.rows.size(), 2u);
}

// A stand-in that answers the flat playlist when asked for one, and each
// entry's page ("{base}/v/<n>") with one format of that number.
class YtDlpPlaylistRunTest : public YtDlpRunTest {
 protected:
  void SetUp() override {
    YtDlpRunTest::SetUp();
    // /media/<n> answers "media <n>"; every other path answers 404.
    server_.HandleOthers([](const THttpRequest& request) {
      if (request.path.starts_with("/media/"))
        return THttpTestServer::Text(200, "media " + request.path.substr(7), "video/mp4");
      return THttpTestServer::Text(404, "no");
    });
    settings_.PreferYouTubeQuality = false;
    settings_.OutputURLDir = folder_ + "/";
    // The record lives in a folder of its own, so clearing the output folder leaves it in place.
    record_ = mediaconv::test::TempFolder("record") + "/" + kDownloadRecordFileName;
    run_.SetRecordFile(record_);
  }
  // The entries "e1".."e<entries>"; the one numbered failing fails.
  void Playlist(int entries, int failing = 0) {
    std::string list;
    for (int i = 1; i <= entries; ++i)
      list += std::string(i > 1 ? "," : "") + R"({"_type": "url", "ie_key": "Stand", "id": "e)" +
              std::to_string(i) + R"(", "url": ")" + server_.Url("/v/" + std::to_string(i)) +
              R"(", "title": "Entry )" + std::to_string(i) + "\"}";
    // playlist_count equals the number of entries, so Total and EntryCount agree.
    WriteFile(bin_ + "/list.json", R"({"_type": "playlist", "id": "L", "title": "List", "playlist_count": )" +
                                       std::to_string(entries) + R"(, "entries": [)" + list + "]}");
    // The entry's number is the last part of the link, the last argument.
    const std::string media = server_.BaseUrl() + "/media/";
    // The loop leaves the last argument in last, and n is the part after its final slash. Asked
    // with --flat-playlist, the script prints the list. The entry numbered failing gets an error
    // and exit 1, and any other entry gets one mp4 format at /media/<n>. A failing of 0 matches no
    // entry.
    StandIn("for last; do :; done\nn=${last##*/}\ncase \"$*\" in *--flat-playlist*) cat \"" + bin_ +
            "/list.json\"; exit 0;; esac\n[ \"$n\" = \"" + std::to_string(failing) +
            "\" ] && { echo 'ERROR: this one is gone' >&2; exit 1; }\n"
            "printf '{\"id\": \"e%s\", \"extractor_key\": \"Stand\", \"title\": \"Entry %s\", \"formats\": "
            "[{\"format_id\": \"0\", \"ext\": \"mp4\", \"url\": \"" +
            media + "%s\"}]}' \"$n\" \"$n\" \"$n\"");
  }
  std::string record_;
};

TEST_F(YtDlpPlaylistRunTest, AnEntryThatFailsInTheMiddleLeavesTheOthersStored) {
  Playlist(3, 2);
  Run();
  EXPECT_EQ(view_.summary.TotalFiles, 3) << ::testing::PrintToString(view_.log);
  EXPECT_EQ(view_.summary.SucceededCount, 2);
  EXPECT_EQ(view_.summary.FailedCount, 1);
  // Entry 2 is missing, while entries 1 and 3, on each side of it, are stored.
  EXPECT_EQ(FolderNames(), (std::vector<std::string>{"Entry 1.mp4", "Entry 3.mp4"}));
  EXPECT_EQ(ReadAll(folder_ + "/Entry 3.mp4"), "media 3");
  // The failing entry's own error reaches the log.
  EXPECT_TRUE(Has(view_.log, "this one is gone")) << ::testing::PrintToString(view_.log);
}

TEST_F(YtDlpPlaylistRunTest, ALongPlaylistStopsAtTheLimitAndSaysSo) {
  // 500 entries against the limit of 200 in the default settings.
  Playlist(500);
  run_.Start(std::vector<std::string>{PageLink()}, settings_);
  // The wait is long, because 200 entries are each resolved and downloaded in turn.
  ServeUntilFinished(std::chrono::seconds(240));
  EXPECT_EQ(view_.summary.TotalFiles, 200) << ::testing::PrintToString(view_.log);
  EXPECT_EQ(view_.summary.SucceededCount, 200);
  // 300 is the 500 given minus the 200 taken.
  EXPECT_EQ(view_.summary.LeftOutEntries, 300);
  EXPECT_EQ(FolderNames().size(), 200u);
  EXPECT_TRUE(Has(view_.log, "the playlist limit of 200 is reached; 300 videos left out"))
      << ::testing::PrintToString(view_.log);
}

TEST_F(YtDlpPlaylistRunTest, ALimitOfZeroTakesEveryVideo) {
  Playlist(5);
  // 0 means no limit, so all five entries are taken.
  settings_.PlaylistLimit = 0;
  Run();
  EXPECT_EQ(view_.summary.SucceededCount, 5);
  EXPECT_EQ(view_.summary.LeftOutEntries, 0);
}

TEST_F(YtDlpPlaylistRunTest, ASecondRunSkipsWhatIsStored) {
  Playlist(3);
  Run();
  ASSERT_EQ(view_.summary.SucceededCount, 3);
  // The files are removed, so only the record remembers that they were stored.
  for (const std::string& name : FolderNames()) fs::remove(folder_ + "/" + name);
  view_.log.clear();
  Run();
  // All three are skipped by the record, even though none of the files exists any more.
  EXPECT_EQ(view_.summary.SkippedCount, 3) << ::testing::PrintToString(view_.log);
  EXPECT_EQ(view_.summary.FailedCount, 0);
  EXPECT_TRUE(FolderNames().empty());
  EXPECT_TRUE(Has(view_.log, "already downloaded")) << ::testing::PrintToString(view_.log);
  // Turned off, they are fetched again.
  settings_.SkipDownloaded = false;
  Run();
  EXPECT_EQ(view_.summary.SucceededCount, 3);
  EXPECT_EQ(FolderNames().size(), 3u);
}

// The sound alone of a stored video is a download of its own, not skipped
// (the stand-in's media are no real files, so only the attempt shows).
TEST_F(YtDlpPlaylistRunTest, TheSoundOfAStoredVideoIsNotSkipped) {
  Playlist(2);
  Run();
  ASSERT_EQ(view_.summary.SucceededCount, 2);
  settings_.DownloadAudioOnly = true;
  view_.log.clear();
  Run();
  // Entries already stored as video are not skipped when only the sound is wanted.
  EXPECT_EQ(view_.summary.SkippedCount, 0) << ::testing::PrintToString(view_.log);
  EXPECT_FALSE(Has(view_.log, "already downloaded")) << ::testing::PrintToString(view_.log);
  // The log shows that the sound of format 0 is being copied out.
  EXPECT_TRUE(Has(view_.log, "the sound of [0] is copied out")) << ::testing::PrintToString(view_.log);
}

}  // namespace
}  // namespace mediaconv::download

namespace mediaconv::download {
namespace {

// One yt-dlp answer's formats, with the file name, ffprobe format name and sound codec expected
// when only the sound is wanted.
struct TSoundRunCase {
  const char* name;
  const char* formats;  // yt-dlp's list; "{base}" is the server
  const char* stored;
  const char* formatName;
  const char* codec;
};

class SoundRunTest : public YtDlpRunTest, public ::testing::WithParamInterface<TSoundRunCase> {};

// The sound alone: a sound-only format is stored under its codec's
// extension; a format with a picture has its sound copied out, not
// encoded. One stream, checked with ffprobe.
TEST_P(SoundRunTest, StoresTheSoundAloneInItsCodecsContainer) {
  const TSoundRunCase& c = GetParam();
  const std::string video =
      mediaconv::test::MediaFixture("sound_run_video.mp4",
                                    "-f lavfi -i testsrc2=size=160x120:rate=10 -f lavfi -i sine -t 2 -c:v "
                                    "libx264 -preset ultrafast -c:a aac");
  const std::string m4a =
      mediaconv::test::MediaFixture("sound_run_sound.m4a", "-f lavfi -i sine -t 2 -c:a aac");
  const std::string opus =
      mediaconv::test::MediaFixture("sound_run_sound.webm", "-f lavfi -i sine -t 2 -c:a libopus");
  // Each handler gets its body read once, when it is registered.
  for (const auto& [path, file] :
       {std::pair{"/video.mp4", video}, {"/sound.m4a", m4a}, {"/sound.webm", opus}})
    server_.Handle(path, [body = ReadAll(file)](const THttpRequest&) {
      return THttpTestServer::Text(200, body, "application/octet-stream");
    });
  Answer(std::string(R"({"title": "Song", "id": "s1", "extractor_key": "Stand", "formats": [)") + c.formats +
         "]}");
  settings_.DownloadAudioOnly = true;
  Run();
  ASSERT_EQ(view_.summary.SucceededCount, 1) << ::testing::PrintToString(view_.log);
  ASSERT_EQ(FolderNames(), std::vector<std::string>{c.stored});
  const std::string stored = folder_ + "/" + c.stored;
  EXPECT_EQ(mediaconv::test::ProbeFormat(stored)["format_name"], c.formatName);
  // One stream only: no picture is left in the stored file.
  EXPECT_EQ(mediaconv::test::ProbeFormat(stored)["nb_streams"], "1");
  EXPECT_EQ(mediaconv::test::ProbeStream(stored, "a:0")["codec_name"], c.codec);
}

// A sound-only m4a format is taken over the video, and Opus out of a WebM is stored as .opus in
// Ogg. A video alone has its AAC copied out into .m4a.
INSTANTIATE_TEST_SUITE_P(
    Formats, SoundRunTest,
    ::testing::Values(
        TSoundRunCase{
            "SoundOnlyM4a",
            R"({"format_id": "18", "url": "{base}/video.mp4", "ext": "mp4", "vcodec": "avc1", "acodec": "mp4a.40.2", "tbr": 500},
                         {"format_id": "140", "url": "{base}/sound.m4a", "ext": "m4a", "vcodec": "none", "acodec": "mp4a.40.2", "tbr": 128})",
            "Song.m4a", "mov,mp4,m4a,3gp,3g2,mj2", "aac"},
        TSoundRunCase{
            "OpusOutOfWebm",
            R"({"format_id": "251", "url": "{base}/sound.webm", "ext": "webm", "vcodec": "none", "acodec": "opus", "tbr": 130})",
            "Song.opus", "ogg", "opus"},
        TSoundRunCase{"CopiedOutOfAVideo", R"({"format_id": "0", "url": "{base}/video.mp4", "ext": "mp4"})",
                      "Song.m4a", "mov,mp4,m4a,3gp,3g2,mj2", "aac"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mediaconv::download
