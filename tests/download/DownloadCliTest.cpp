/*
 * Runs the mediaconv-cli download command as a child process against a fake video service that it
 * reaches as its HTTP proxy, and checks exit codes, printed lines, JSON events, the files in the
 * output folder and the requests the service saw. SetUp gives each test its own settings home and
 * output folder. Run waits for the command through a shell, while Spawn starts it in the
 * background so a test can interrupt or kill it mid-download and look at the hidden partial files
 * it leaves behind.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "FakeVideoService.h"
#include "app/EditionProfile.h"
#include "app/FileNameHelpers.h"
#include "download/DownloadRecord.h"
#include "support/Fixtures.h"
#include "support/JsonLines.h"

// posix_spawn passes on the test's own environment; the command's own variables are added by env
// inside the shell line.
extern char** environ;

namespace mediaconv::download {
namespace {

namespace fs = std::filesystem;
using mediaconv::test::BinDir;
using mediaconv::test::ShellQuote;
using mediaconv::test::TCommandResult;
using test::TFakeVideoService;
using test::TMediaAnswer;
using test::TVideo;

// Every video gets the same token; a page status other than 200 makes the page itself fail.
TVideo Video(const std::string& title, std::map<int, TMediaAnswer> media, int pageStatus = 200) {
  TVideo video;
  video.Title = title;
  video.Token = "tk";
  video.Media = std::move(media);
  video.PageStatus = pageStatus;
  return video;
}

// PieceDelay slows the body so a test can catch the download while it is still writing.
TMediaAnswer Media(const std::string& body, int pieceDelayMs = 0) {
  TMediaAnswer answer;
  answer.Body = body;
  answer.PieceDelay = std::chrono::milliseconds(pieceDelayMs);
  return answer;
}

// Binary mode keeps every byte for the byte-for-byte comparisons; a missing file reads as an empty
// string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class DownloadCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config_ = mediaconv::test::TempFolder("dl-cli-config");
    out_ = mediaconv::test::TempFolder("dl-cli-out");
  }

  // The environment of the command: its own settings home, the fake service as the proxy.
  std::string Environment() const {
    // The empty no_proxy and NO_PROXY clear any inherited exclusions, so requests to other hosts
    // such as media.example.org also go through the fake service; the trailing space keeps the
    // assignments apart from the command.
    return "XDG_CONFIG_HOME=" + ShellQuote(config_) + " HOME=" + ShellQuote(config_) +
           " http_proxy=" + service_.ProxyAddress() + " no_proxy= NO_PROXY= ";
  }

  TCommandResult Run(const std::string& arguments) {
    // The braces keep the prefix assignments and the command in one shell command, so the
    // variables apply to it alone; the JSON tests add 2>/dev/null to keep stderr out of the parsed
    // output.
    return mediaconv::test::RunCommand("{ " + Environment() + ShellQuote(BinDir() + "/mediaconv-cli") + " " +
                                       arguments + "; }");
  }

  std::vector<std::string> OutNames() const {
    std::vector<std::string> names;
    // Sorted so that comparisons with expected name lists do not depend on directory order.
    for (const auto& entry : fs::directory_iterator(out_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // The hidden partial files in the output folder.
  std::vector<std::string> PartNames() const {
    std::vector<std::string> names;
    for (const std::string& name : OutNames())
      if (name.rfind(".mediaconv-download-", 0) == 0) names.push_back(name);
    return names;
  }

  // Starts the command without waiting; its output goes to outputFile.
  pid_t Spawn(const std::string& arguments, const std::string& outputFile) {
    // exec makes the shell replace itself with env, which then runs the command, so the pid
    // returned is the command's own and SIGINT or SIGKILL reach it rather than a waiting shell.
    const std::string command = "exec env " + Environment() + ShellQuote(BinDir() + "/mediaconv-cli") + " " +
                                arguments + " > " + ShellQuote(outputFile) + " 2>&1";
    pid_t pid = 0;
    const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value;
    // on failure pid stays 0.
    EXPECT_EQ(::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    return pid;
  }

  // Waits up to 15 s for a partial file in the folder.
  bool WaitForPart() {
    // 1500 tries of 10 ms make the 15 s limit; the check comes before the sleep, so a part already
    // there is seen at once.
    for (int i = 0; i < 1500; ++i) {
      if (!PartNames().empty()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  void WriteSettings(const std::string& lines) {
    // system.dat goes into a subfolder named after the edition read from beside the binary, or
    // straight into the settings home when that name is empty.
    const app::EditionProfile edition = app::ReadEditionProfile(app::EditionFilePath(BinDir()));
    std::string folder = app::WithTrailingSeparator(config_);
    if (!edition.Name.empty()) folder += edition.Name + "/";
    fs::create_directories(folder);
    // Each call replaces the whole file, so an empty argument leaves only the [System] section.
    std::ofstream(folder + "system.dat") << "[System]\n" << lines;
  }

  TFakeVideoService service_;
  std::string config_, out_;
};

// Reuses the fixture, so each bad argument list gets its own settings home and fake service.
class DownloadUsageTest : public DownloadCliTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(DownloadUsageTest, ExitsTwoWithAMessage) {
  const TCommandResult result = Run(GetParam());
  EXPECT_EQ(result.exitCode, 2) << result.output;
  EXPECT_NE(result.output.find("mediaconv-cli: "), std::string::npos) << result.output;
  // The arguments are rejected before any request: no request may reach the service.
  EXPECT_TRUE(service_.Requests().empty());
}

// Each list is malformed: a missing URL or value, clashing flags, or a value that is not a valid
// format, number, duration or flag form.
INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadUsageTest,
    ::testing::Values("download", "download --prefer --no-prefer http://youtube.com/watch?v=a",
                      "download --out", "download --format MP4 http://youtube.com/watch?v=a",
                      "download --prefer=yes http://youtube.com/watch?v=a",
                      "download --live-limit soon http://youtube.com/watch?v=a",
                      "download --live-limit -1 http://youtube.com/watch?v=a", "download --live-limit",
                      "download --playlist-limit -1 http://youtube.com/watch?v=a",
                      "download --playlist-limit many http://youtube.com/watch?v=a",
                      "download --playlist-limit 99999999999 http://youtube.com/watch?v=a",
                      "download --audio-only=yes http://youtube.com/watch?v=a"));

TEST_F(DownloadCliTest, HelpListsTheOptions) {
  const TCommandResult result = Run("download --help");
  EXPECT_EQ(result.exitCode, 0);
  for (const char* text :
       {"URL...", "--out DIR", "--prefer", "--no-prefer", "--quiet", "--log FILE", "--live-limit DURATION",
        "--playlist-limit N", "--audio-only", "--no-skip-downloaded"})
    EXPECT_NE(result.output.find(text), std::string::npos) << text;
  EXPECT_NE(Run("--help").output.find("download"), std::string::npos);
}

TEST_F(DownloadCliTest, EveryLinkStoredExitsZeroWithTheSummary) {
  // The first title holds an HTML entity and the second holds path characters: the stored names
  // show the entity decoded and /, : and ? each turned into an underscore.
  service_.AddVideo("a", Video("Tom &amp; Jerry", {{0, Media("first")}}));
  service_.AddVideo("b", Video("a/b: c?", {{0, Media("second")}}));
  const TCommandResult result =
      Run("download --no-prefer --out " + ShellQuote(out_) + " " + TFakeVideoService::PageLink("a") + " " +
          TFakeVideoService::PageLink("b"));
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(OutNames(), (std::vector<std::string>{"Tom & Jerry.flv", "a_b_ c_.flv"}));
  EXPECT_EQ(ReadAll(out_ + "/a_b_ c_.flv"), "second");
  for (const std::string& line :
       std::vector<std::string>{"[1/2] Tom & Jerry: Finish.\n", "Total files: 2\n", "Successed: 2\n",
                                "Failed: 0\n", "Stored: " + out_ + "/Tom & Jerry.flv\n"})
    EXPECT_NE(result.output.find(line), std::string::npos) << line << result.output;
  // With --no-prefer no request carries &fmt=.
  EXPECT_TRUE(service_.TargetsWith("&fmt=").empty());
  // Nothing is written to the settings; the stored links are recorded.
  std::vector<std::string> written;
  // Walks the whole settings home: the download record must be its only file, so the run writes no
  // settings file.
  for (const auto& entry : fs::recursive_directory_iterator(config_))
    if (entry.is_regular_file()) written.push_back(entry.path().filename().string());
  EXPECT_EQ(written, std::vector<std::string>{mediaconv::download::kDownloadRecordFileName});
  // A second run skips both.
  const TCommandResult again = Run("download --no-prefer --out " + ShellQuote(out_) + " " +
                                   TFakeVideoService::PageLink("a") + " " + TFakeVideoService::PageLink("b"));
  EXPECT_EQ(again.exitCode, 0) << again.output;
  // The second run finds both links in the record, stores nothing new and still exits 0.
  EXPECT_NE(again.output.find("Skipped, already downloaded: 2"), std::string::npos) << again.output;
  EXPECT_EQ(OutNames().size(), 2u);
}

TEST_F(DownloadCliTest, AFailedOrRefusedLinkExitsOne) {
  service_.AddVideo("ok", Video("Fine", {{0, Media("x")}}));
  // example.com/clip is refused as not a YouTube link while the other link is still stored; one
  // refused link is enough for exit code 1.
  TCommandResult result = Run("download --no-prefer --out " + ShellQuote(out_) + " " +
                              TFakeVideoService::PageLink("ok") + " example.com/clip");
  EXPECT_EQ(result.exitCode, 1) << result.output;
  EXPECT_NE(result.output.find("example.com/clip: This is not a YouTube video link."), std::string::npos)
      << result.output;
  EXPECT_EQ(OutNames(), std::vector<std::string>{"Fine.flv"});

  result =
      Run("download --no-prefer --out " + ShellQuote(out_) + " " + TFakeVideoService::PageLink("missing"));
  EXPECT_EQ(result.exitCode, 1) << result.output;
  // The service knows no video "missing", so its page fails with HTTP 404, and the line shows the
  // link because no title was read.
  EXPECT_NE(result.output.find("[1/1] " + TFakeVideoService::PageLink("missing") + ": Failed. (page "),
            std::string::npos)
      << result.output;
  EXPECT_NE(result.output.find("HTTP 404"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("Failed: 1\n"), std::string::npos) << result.output;
}

TEST_F(DownloadCliTest, JsonGivesOneObjectPerLineForEachEvent) {
  // A 64 KiB body gives the run progress to report; 2>/dev/null keeps only the JSON lines.
  service_.AddVideo("ok", Video("Fine", {{0, Media(std::string(64 << 10, 'x'))}}));
  const TCommandResult result =
      Run("download --json --no-prefer --out " + ShellQuote(out_) + " " + TFakeVideoService::PageLink("ok") +
          " " + TFakeVideoService::PageLink("missing") + " example.com/clip 2>/dev/null");
  EXPECT_EQ(result.exitCode, 1);
  const std::vector<QJsonObject> events = mediaconv::test::ParseJsonLines(result.output);
  using mediaconv::test::Events;
  using mediaconv::test::Text;
  // The refused link gets a refused event and no added one, so only the two accepted links are
  // numbered and the failed one is index 2.
  ASSERT_EQ(Events(events, "refused").size(), 1u);
  EXPECT_EQ(Text(Events(events, "refused")[0], "link"), "example.com/clip");
  const auto added = Events(events, "added");
  ASSERT_EQ(added.size(), 2u);
  EXPECT_EQ(Text(added[1], "link"), TFakeVideoService::PageLink("missing"));
  const auto ended = Events(events, "ended");
  ASSERT_EQ(ended.size(), 2u);
  EXPECT_EQ(Text(ended[0], "title"), "Fine");
  EXPECT_EQ(Text(ended[0], "status"), "finished");
  EXPECT_TRUE(ended[0].value("error").isNull());
  EXPECT_EQ(ended[1].value("index").toInt(), 2);
  EXPECT_EQ(Text(ended[1], "status"), "failed");
  EXPECT_NE(Text(ended[1], "error").find("HTTP 404"), std::string::npos) << result.output;
  ASSERT_FALSE(Events(events, "progress").empty());
  EXPECT_EQ(Events(events, "progress").back().value("percent").toInt(), 100);
  ASSERT_EQ(Text(events.back(), "event"), "summary");
  EXPECT_EQ(events.back().value("succeeded").toInt(), 1);
  EXPECT_EQ(events.back().value("failed").toInt(), 1);
  ASSERT_EQ(events.back().value("files").toArray().size(), 1);
  EXPECT_EQ(events.back().value("files").toArray()[0].toString().toStdString(), out_ + "/Fine.flv");
  // toInt(-1) returns -1 when the key is absent or not a number, so the expected 0 also proves
  // that skipped is present.
  EXPECT_EQ(events.back().value("skipped").toInt(-1), 0);
  // Stored now, the link is counted as skipped.
  const TCommandResult again = Run("download --json --no-prefer --out " + ShellQuote(out_) + " " +
                                   TFakeVideoService::PageLink("ok") + " 2>/dev/null");
  EXPECT_EQ(again.exitCode, 0) << again.output;
  const std::vector<QJsonObject> second = mediaconv::test::ParseJsonLines(again.output);
  ASSERT_FALSE(second.empty());
  EXPECT_EQ(second.back().value("skipped").toInt(), 1) << again.output;
  // leftOutByLimit must be present with 0 even when no limit left anything out.
  EXPECT_EQ(second.back().value("leftOutByLimit").toInt(-1), 0) << again.output;
}

TEST_F(DownloadCliTest, WithoutFlagsTheSettingsChooseFolderAndQuality) {
  // Only code 35 exists for this video, so a stored file shows that the preference from the
  // settings reached the request.
  service_.AddVideo("hq", Video("Clip", {{35, Media("hq35")}}));
  WriteSettings("OutputURLDir=" + out_ + "/\nPreferYouTubeQuality=1\nPreferYouTube1=2\nPreferYouTube2=1\n");
  // No --out or --prefer: the output folder and the preference come from system.dat.
  const TCommandResult result = Run(TFakeVideoService::PageLink("hq").insert(0, "download "));
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(OutNames(), std::vector<std::string>{"Clip.flv"});
  const std::vector<std::string> media = service_.TargetsWith("/get_video?");
  ASSERT_EQ(media.size(), 1u);
  // The one media request asked for &fmt=35.
  EXPECT_NE(media[0].find("&fmt=35"), std::string::npos);
  // --no-prefer overrides the settings: the default quality, which this video lacks.
  const TCommandResult plain =
      Run("download --no-prefer --no-skip-downloaded " + TFakeVideoService::PageLink("hq"));
  EXPECT_EQ(plain.exitCode, 1) << plain.output;
}

TEST_F(DownloadCliTest, FallbackLinesAndQuietOutput) {
  service_.AddVideo("v", Video("V", {{18, Media("eighteen")}}));
  TCommandResult result = Run("download --prefer --out " + ShellQuote(out_) + " --log " +
                              ShellQuote(config_ + "/dl.log") + " " + TFakeVideoService::PageLink("v"));
  // The default ranking starts with [HQ18]: no fallback.
  ASSERT_EQ(result.exitCode, 0) << result.output;
  // Code 18 exists and is tried first, so no fallback line is printed.
  EXPECT_EQ(result.output.find(" failed, try next: "), std::string::npos);
  service_.AddVideo("w", Video("W", {{22, Media("twenty-two")}}));
  // Only code 22 exists: --quiet prints nothing although two codes before it fail, and the file
  // takes the .mp4 extension.
  result = Run("download --prefer --quiet --out " + ShellQuote(out_) + " --log " +
               ShellQuote(config_ + "/dl.log") + " " + TFakeVideoService::PageLink("w"));
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(ReadAll(out_ + "/W.mp4"), "twenty-two");
  // The log file says why the first two codes were passed over.
  const std::string log = ReadAll(config_ + "/dl.log");
  // The log keeps each passed-over attempt with its label, its link and its HTTP status.
  EXPECT_NE(
      log.find("Download error: [HQ18] http://youtube.com/get_video?video_id=w&&t=tk&&fmt=18: HTTP 404"),
      std::string::npos)
      << log;
  EXPECT_NE(log.find("[HQ35]"), std::string::npos) << log;
}

TEST_F(DownloadCliTest, CtrlCStopsTheRunAndLeavesNoPartialFile) {
  // A 4 MiB body with a delay per piece keeps the first download running long enough to interrupt.
  service_.AddVideo("slow", Video("Slow", {{0, Media(std::string(4 << 20, 's'), 5)}}));
  service_.AddVideo("next", Video("Next", {{0, Media("n")}}));
  const std::string outputFile = config_ + "/ctrl-c.txt";
  const std::string command = "exec env " + Environment() + ShellQuote(BinDir() + "/mediaconv-cli") +
                              " download --no-prefer --out " + ShellQuote(out_) + " " +
                              TFakeVideoService::PageLink("slow") + " " +
                              TFakeVideoService::PageLink("next") + " > " + ShellQuote(outputFile) + " 2>&1";
  pid_t pid = 0;
  const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
  ASSERT_EQ(::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  // Wait for the hidden partial file: the body is coming in.
  bool partialSeen = false;
  // Polls for up to 15 s in 10 ms steps, sleeping before each look.
  for (int i = 0; i < 1500 && !partialSeen; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (const std::string& name : OutNames()) partialSeen |= name.rfind(".mediaconv-download-", 0) == 0;
  }
  EXPECT_TRUE(partialSeen);
  ::kill(pid, SIGINT);
  int status = 0;
  // waitpid reaps the command itself, since exec left no shell in between.
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  // Interrupted, the command still exits normally with 1, counting both links as failed and
  // leaving no partial file.
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_TRUE(OutNames().empty());
  const std::string output = ReadAll(outputFile);
  EXPECT_NE(output.find("Download stopped.\n"), std::string::npos) << output;
  EXPECT_NE(output.find("Failed: 2\n"), std::string::npos) << output;
  // The second link's page was never asked for: the interrupt ends the whole run, not only the
  // current link.
  EXPECT_TRUE(service_.TargetsWith("watch?v=next").empty());
}

// A live stream (a playlist without an end) stops at the limit that
// --live-limit or the settings give, and is stored as a playable file.
TEST_F(DownloadCliTest, ALiveStreamIsStoredAtItsLimit) {
  const std::string hls = mediaconv::test::TempFolder("dl-cli-live");
  // ffmpeg cuts 4 s of test picture and tone into 1 s HLS segments; the playlist is then copied
  // without its end tag so that it reads as a live stream still growing.
  const TCommandResult made = mediaconv::test::RunCommand(
      "ffmpeg -nostdin -y -v error -f lavfi -i testsrc2=size=160x120:rate=25 -f lavfi -i sine -t 4 -c:v "
      "libx264 "
      "-preset ultrafast -g 25 -c:a aac -f hls -hls_time 1 -hls_list_size 0 -hls_segment_filename " +
      ShellQuote(hls + "/seg%03d.ts") + " " + ShellQuote(hls + "/full.m3u8"));
  ASSERT_EQ(made.exitCode, 0) << made.output;
  std::ifstream full(hls + "/full.m3u8");
  std::string live;
  for (std::string line; std::getline(full, line);)
    if (line != "#EXT-X-ENDLIST") live += line + "\n";
  std::ofstream(hls + "/live.m3u8") << live;
  const mediaconv::test::THttpHandler files = mediaconv::test::THttpTestServer::ServeFolder(hls);
  for (const char* name : {"/live.m3u8", "/seg000.ts", "/seg001.ts", "/seg002.ts", "/seg003.ts"})
    service_.HandleOther(name, files);

  // The limit comes once from --live-limit 0:01 and once from LiveRecordLimit; the first case
  // writes empty settings so that no limit from the settings applies.
  const std::pair<const char*, const char*> cases[] = {{"--live-limit 0:01 ", ""},
                                                       {"", "LiveRecordLimit=1\n"}};
  for (const auto& [option, settings] : cases) {
    SCOPED_TRACE(option);
    WriteSettings(settings);
    // The file is removed before each case, and --no-skip-downloaded keeps the record of the first
    // case from skipping the second.
    fs::remove(out_ + "/live.mp4");
    const TCommandResult result = Run("download --no-skip-downloaded " + std::string(option) + "--out " +
                                      ShellQuote(out_) + " http://media.example.org/live.m3u8");
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(OutNames(), std::vector<std::string>{"live.mp4"}) << result.output;
    const double duration = std::atof(mediaconv::test::ProbeFormat(out_ + "/live.mp4")["duration"].c_str());
    // Between 0.8 and 2.0 s: about one second of the four-second stream, with room for segment
    // boundaries.
    EXPECT_GE(duration, 0.8);
    EXPECT_LT(duration, 2.0);
  }
}

TEST_F(DownloadCliTest, AMediaLinkOfAnotherSiteIsStoredUnderItsName) {
  // A link on another host answered with an audio content type is stored under the name from its
  // path, without the query.
  service_.HandleOther("/files/talk.ogg", [](const mediaconv::test::THttpRequest&) {
    return mediaconv::test::THttpTestServer::Text(200, "ogg data", "audio/ogg");
  });
  const TCommandResult result =
      Run("download --out " + ShellQuote(out_) + " http://media.example.org/files/talk.ogg?x=1");
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(OutNames(), std::vector<std::string>{"talk.ogg"});
  EXPECT_NE(result.output.find("Stored: " + out_ + "/talk.ogg\n"), std::string::npos) << result.output;
}

TEST_F(DownloadCliTest, ALinkThatIsNotHttpIsRefused) {
  // Quoted so the shell passes it whole: the http text in its query does not make it an http link,
  // and no request reaches the service.
  const TCommandResult result =
      Run("download --no-prefer --out " + ShellQuote(out_) + " 'file:///etc/passwd?http://youtube.com'");
  EXPECT_EQ(result.exitCode, 1) << result.output;
  EXPECT_NE(result.output.find("file:///etc/passwd?http://youtube.com: "), std::string::npos)
      << result.output;
  EXPECT_EQ(result.output.find("root:"), std::string::npos) << result.output;
  EXPECT_TRUE(OutNames().empty());
  EXPECT_TRUE(service_.Requests().empty());
}

// A killed run leaves its partial file behind; when the server gave nothing
// to resume it by, the next run into the folder removes it, but not the one
// a run still going is writing.
TEST_F(DownloadCliTest, AKilledRunsPartialFileIsRemovedByTheNextRun) {
  // Two slow 8 MiB bodies keep both background runs writing, while the quick one finishes at once.
  service_.AddVideo("slow", Video("Slow", {{0, Media(std::string(8 << 20, 's'), 5)}}));
  service_.AddVideo("other", Video("Other", {{0, Media(std::string(8 << 20, 'o'), 5)}}));
  service_.AddVideo("quick", Video("Quick", {{0, Media("q")}}));
  const std::string killedRun =
      "download --no-prefer --out " + ShellQuote(out_) + " " + TFakeVideoService::PageLink("slow");
  const std::string slow =
      "download --no-prefer --out " + ShellQuote(out_) + " " + TFakeVideoService::PageLink("other");
  const pid_t killed = Spawn(killedRun, config_ + "/killed.txt");
  ASSERT_TRUE(WaitForPart());
  // The killed run's partial file, which SIGKILL leaves no chance to remove.
  const std::vector<std::string> left = PartNames();
  ::kill(killed, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(killed, &status, 0), killed);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(PartNames(), left);

  // The next run removes it as it starts, and writes its own.
  const pid_t live = Spawn(slow, config_ + "/live.txt");
  std::vector<std::string> liveParts;
  // Waits up to 15 s for exactly one partial file that is not the killed run's: the new run has
  // removed the old one and begun its own.
  for (int i = 0; i < 1500; ++i) {
    liveParts = PartNames();
    if (liveParts.size() == 1 && liveParts != left) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A run beside it leaves that one alone.
  const TCommandResult quick =
      Run("download --no-prefer --out " + ShellQuote(out_) + " " + TFakeVideoService::PageLink("quick"));
  const std::vector<std::string> afterQuick = PartNames();
  ::kill(live, SIGINT);
  ASSERT_EQ(::waitpid(live, &status, 0), live);
  // Checked only after the live run is stopped and reaped, so a failed assertion cannot leave it
  // running.
  ASSERT_EQ(liveParts.size(), 1u);
  EXPECT_NE(liveParts, left);
  EXPECT_EQ(quick.exitCode, 0) << quick.output;
  EXPECT_EQ(ReadAll(out_ + "/Quick.flv"), "q");
  EXPECT_EQ(afterQuick, liveParts);
  // The stopped run removed its own.
  EXPECT_TRUE(PartNames().empty());
}

// Killed mid-body, the run leaves what came; the next run of the link asks
// the server for the rest and stores the file the server has.
TEST_F(DownloadCliTest, AKilledDownloadIsResumedByTheNextRun) {
  // Six MiB of varied bytes, so a resumed file with a misplaced or repeated range cannot compare
  // equal.
  std::string body(6 << 20, '\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>((i * 131 + i / 4096) & 0xFF);
  std::atomic<bool> slow{true};
  // Ranged builds the answer from the request's range with the tag "n-1"; while slow is set it is
  // paced at 16 KiB every 5 ms so that the first run can be killed midway.
  service_.HandleOther("/films/night.mkv", [&](const mediaconv::test::THttpRequest& request) {
    auto response = mediaconv::test::THttpTestServer::Ranged(request, body, "video/x-matroska", "\"n-1\"");
    if (slow) {
      response.paceBytes = 16384;
      response.paceMs = 5;
    }
    return response;
  });
  const std::string download =
      "download --out " + ShellQuote(out_) + " http://films.example.org/films/night.mkv";
  const pid_t killed = Spawn(download, config_ + "/killed.txt");
  ASSERT_TRUE(WaitForPart());
  const std::string part = out_ + "/" + PartNames()[0];
  // Waits until at least 1 MiB has arrived, so the resume starts well inside the body.
  for (int i = 0; i < 1500 && (!fs::exists(part) || fs::file_size(part) < (1u << 20)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ::kill(killed, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(killed, &status, 0), killed);
  ASSERT_TRUE(WIFSIGNALED(status));
  const uint64_t keptBytes = fs::file_size(part);
  ASSERT_GE(keptBytes, 1u << 20);
  ASSERT_LT(keptBytes, body.size());

  // The second run is served without pacing.
  slow = false;
  const TCommandResult result = Run(download);
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(OutNames(), std::vector<std::string>{"night.mkv"});
  EXPECT_TRUE(ReadAll(out_ + "/night.mkv") == body);
  const auto requests = service_.RequestsFor("/films/night.mkv");
  // Exactly two requests: the first with no range, the second from the kept size onward with
  // If-Range carrying the tag, so nothing already kept is fetched again.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Header("range"), "");
  EXPECT_EQ(requests[1].Header("range"), "bytes=" + std::to_string(keptBytes) + "-");
  EXPECT_EQ(requests[1].Header("if-range"), "\"n-1\"");
}

TEST_F(DownloadCliTest, AFullDiskFailsTheLinkAtOnceWithItsReason) {
  // A 64 KiB tmpfs fills up during a 1 MiB body; the test is skipped where no tmpfs can be
  // mounted.
  test::TTmpfsFolder small("64k");
  if (!small.Mounted()) GTEST_SKIP() << small.Error();
  service_.AddVideo(
      "big", Video("Big", {{18, Media(std::string(1 << 20, 'b'))}, {35, Media(std::string(1 << 20, 'c'))}}));
  const TCommandResult result =
      Run("download --prefer --out " + ShellQuote(small.Path()) + " " + TFakeVideoService::PageLink("big"));
  EXPECT_EQ(result.exitCode, 1) << result.output;
  EXPECT_NE(result.output.find("[1/1] Big: Failed. ("), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("could not be written: No space left on device"), std::string::npos)
      << result.output;
  // A failed write does not lead to the next code: there is only one media request, and the folder
  // is left empty.
  EXPECT_EQ(result.output.find(" failed, try next: "), std::string::npos) << result.output;
  EXPECT_EQ(service_.TargetsWith("/get_video").size(), 1u);
  EXPECT_TRUE(fs::is_empty(small.Path()));
}

// Titles and texts from the server cannot act on the terminal; a page
// without a title shows its link.
TEST_F(DownloadCliTest, TitlesAreShownSafely) {
  // The title holds escape and bell control bytes: the output must show them as escaped text, and
  // the file name has them replaced by underscores.
  const std::string evil = "Evil\x1b]0;owned\x07 \x1b[31mred";
  service_.AddVideo("evil", Video(evil, {{0, Media("e")}}));
  service_.AddVideo("gone", Video(evil + " gone", {}));
  TVideo untitled = Video("", {{0, Media("u")}});
  // A page with no title: its line shows the link, and the file is stored as video.flv.
  untitled.Page = "<html>video_id=untitled&t=tk&</html>";
  service_.AddVideo("untitled", untitled);
  const TCommandResult result =
      Run("download --no-prefer --out " + ShellQuote(out_) + " " + TFakeVideoService::PageLink("evil") + " " +
          TFakeVideoService::PageLink("gone") + " " + TFakeVideoService::PageLink("untitled"));
  EXPECT_EQ(result.exitCode, 1) << result.output;
  EXPECT_EQ(result.output.find('\x1b'), std::string::npos) << result.output;
  EXPECT_EQ(result.output.find('\x07'), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("[1/3] Evil\\x1B]0;owned\\x07 \\x1B[31mred: Finish.\n"), std::string::npos)
      << result.output;
  EXPECT_NE(result.output.find("[2/3] Evil\\x1B]0;owned\\x07 \\x1B[31mred gone: Failed."), std::string::npos)
      << result.output;
  EXPECT_NE(result.output.find("[3/3] " + TFakeVideoService::PageLink("untitled") + ": Finish.\n"),
            std::string::npos)
      << result.output;
  EXPECT_EQ(OutNames(), (std::vector<std::string>{"Evil_]0;owned_ _[31mred.flv", "video.flv"}));
}

// Gives the fallback when the value is null, missing or not a number, so null and absent fields
// can be told apart from zero.
double NumberOr(const QJsonValue& value, double fallback) {
  return value.isDouble() ? value.toDouble() : fallback;
}

// Percent, bytes, size, speed, elapsed and left as numbers (null when not
// known); 100 percent only for the stored file.
TEST_F(DownloadCliTest, JsonProgressGivesNumbers) {
  // 1 MiB sent in pieces 2 ms apart; the chunked copy sends no length, so its size and percent
  // stay unknown until the end.
  TMediaAnswer sized = Media(std::string(1 << 20, 'x'), 2);
  TMediaAnswer chunked = sized;
  chunked.SendLength = false;
  service_.AddVideo("sized", Video("Sized", {{0, sized}}));
  service_.AddVideo("chunked", Video("Chunked", {{0, chunked}}));
  const TCommandResult result = Run("download --json --no-prefer --out " + ShellQuote(out_) + " " +
                                    TFakeVideoService::PageLink("sized") + " " +
                                    TFakeVideoService::PageLink("chunked") + " 2>/dev/null");
  ASSERT_EQ(result.exitCode, 0) << result.output;
  const std::vector<QJsonObject> events = mediaconv::test::ParseJsonLines(result.output);
  // Index 1 is the sized link, 2 the chunked one.
  for (int index : {1, 2}) {
    std::vector<QJsonObject> progress;
    for (const QJsonObject& event : mediaconv::test::Events(events, "progress"))
      if (event.value("index").toInt() == index) progress.push_back(event);
    ASSERT_GE(progress.size(), 2u) << result.output;
    for (size_t i = 0; i < progress.size(); ++i) {
      const QJsonObject& event = progress[i];
      const bool last = i + 1 == progress.size();
      EXPECT_TRUE(event.value("elapsed").isDouble()) << result.output;
      EXPECT_GE(NumberOr(event.value("elapsed"), -1), 0);
      EXPECT_TRUE(event.value("speed").isDouble() || event.value("speed").isNull());
      EXPECT_GE(NumberOr(event.value("speed"), 0), 0);
      EXPECT_TRUE(event.value("left").isDouble() || event.value("left").isNull());
      EXPECT_GT(NumberOr(event.value("bytes"), 0), 0);
      // A figure from the first milliseconds is no speed: not known yet.
      if (NumberOr(event.value("bytes"), 0) < 256 * 1024 && NumberOr(event.value("elapsed"), 0) < 1) {
        EXPECT_TRUE(event.value("speed").isNull()) << result.output;
        EXPECT_TRUE(event.value("left").isNull()) << result.output;
      }
      // The last event is the stored file, at 100 percent with bytes and size equal to the body;
      // before it, a sized download stays at or below 99, and an unsized one has null percent,
      // size and time left.
      if (last) {
        EXPECT_EQ(NumberOr(event.value("percent"), -1), 100);
        EXPECT_EQ(NumberOr(event.value("bytes"), -1), 1 << 20);
        EXPECT_EQ(NumberOr(event.value("size"), -1), 1 << 20);
      } else if (index == 1) {
        EXPECT_LE(NumberOr(event.value("percent"), 100), 99) << result.output;
        EXPECT_EQ(NumberOr(event.value("size"), -1), 1 << 20);
      } else {
        EXPECT_TRUE(event.value("percent").isNull()) << result.output;
        EXPECT_TRUE(event.value("size").isNull()) << result.output;
        EXPECT_TRUE(event.value("left").isNull()) << result.output;
      }
    }
    // By the end of each download a positive speed has been reported.
    EXPECT_GT(NumberOr(progress.back().value("speed"), 0), 0);
  }
}

}  // namespace
}  // namespace mediaconv::download
