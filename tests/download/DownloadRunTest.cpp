#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "FakeVideoService.h"
#include "app/QueueMainThread.h"
#include "download/DownloadRun.h"
#include "download/DownloadStore.h"
#include "support/Fixtures.h"

namespace mediaconv::download {
namespace {

namespace fs = std::filesystem;
using mediaconv::test::THttpRequest;
using mediaconv::test::THttpResponse;
using mediaconv::test::THttpTestServer;
using test::TFakeVideoService;
using test::TMediaAnswer;
using test::TVideo;

// Keeps everything the run shows.
class TRecordingView : public TLinkListView, public TDownloadView {
 public:
  bool ConfirmLinkMessage(const std::string& text) override {
    messages.push_back(text);
    return true;
  }
  void DownloadRowAdded(int index, const TDownloadRow& row) override {
    rows.resize(index + 1);
    rows[index] = row;
    statuses.resize(index + 1);
    statuses[index].push_back(row.Status);
  }
  void DownloadRowChanged(int index, const TDownloadRow& row) override {
    rows.at(index) = row;
    if (statuses.at(index).back() != row.Status) {
      statuses[index].push_back(row.Status);
      events.push_back(std::to_string(index) + " " + row.Status);
    }
  }
  void StatusPanelChanged(const TDownloadPanel& changed) override {
    panel = changed;
    if (qualities.empty() || qualities.back() != changed.Quality) qualities.push_back(changed.Quality);
    if (changed.Speed.find("inf") != std::string::npos || changed.Speed.find("nan") != std::string::npos)
      badSpeed = changed.Speed;
    if (onPanel) onPanel(changed);
  }
  void DownloadListCleared() override { cleared = true; }
  void ShowDownloadSummary(const TDownloadSummary& shown) override {
    summary = shown;
    ++summaries;
  }
  void AppendLog(const std::string& line) override {
    log.push_back(line);
    if (onLog) onLog(line);
  }

  std::vector<std::string> messages;
  std::vector<TDownloadRow> rows;
  std::vector<std::vector<std::string>> statuses;
  std::vector<std::string> events;
  std::vector<std::string> qualities;
  std::vector<std::string> log;
  TDownloadPanel panel;
  std::string badSpeed;
  bool cleared = false;
  TDownloadSummary summary;
  int summaries = 0;
  std::function<void(const TDownloadPanel&)> onPanel;
  std::function<void(const std::string&)> onLog;
};

std::string Body(size_t size, char seed) {
  std::string body(size, '\0');
  for (size_t i = 0; i < size; ++i) body[i] = static_cast<char>(seed + i * 7 % 251);
  return body;
}

// A video of the fake service.
TVideo Video(const std::string& title, const std::string& token, std::map<int, TMediaAnswer> media = {},
             int pageStatus = 200) {
  TVideo video;
  video.Title = title;
  video.Token = token;
  video.Media = std::move(media);
  video.PageStatus = pageStatus;
  return video;
}

TMediaAnswer Media(const std::string& body, int64_t cutAfter = -1, int pieceDelayMs = 0) {
  TMediaAnswer answer;
  answer.Body = body;
  answer.CutAfter = cutAfter;
  answer.PieceDelay = std::chrono::milliseconds(pieceDelayMs);
  return answer;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

int CountWith(const std::vector<std::string>& texts, const std::string& part) {
  return static_cast<int>(std::count_if(
      texts.begin(), texts.end(), [&](const std::string& t) { return t.find(part) != std::string::npos; }));
}

// A loopback port with a socket bound to it that does not listen: a
// connection there is refused.
class TRefusingPort {
 public:
  TRefusingPort() {
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~TRefusingPort() { ::close(socket_); }
  int Port() const { return port_; }

 private:
  int socket_ = -1;
  int port_ = 0;
};

class DownloadRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every request goes to the fake service: nothing leaves the machine.
    ::setenv("http_proxy", service_.ProxyAddress().c_str(), 1);
    ::unsetenv("no_proxy");
    ::unsetenv("NO_PROXY");
    folder_ = mediaconv::test::TempFolder("dl-run");
    settings_.OutputURLDir = folder_ + "/";
    settings_.PreferYouTubeQuality = false;
    StoreRanking(settings_, kDefaultRanking);
    // Retries wait 10, 20 and 40 ms here.
    run_.SetRetryDelay(10);
    // No yt-dlp on PATH: a page it would be asked about fails at once.
    oldPath_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", mediaconv::test::TempFolder("dl-nopath").c_str(), 1);
  }
  void TearDown() override { ::setenv("PATH", oldPath_.c_str(), 1); }

  void Start(const std::vector<std::string>& ids) {
    for (const std::string& id : ids) links_.AddLink(TFakeVideoService::PageLink(id));
    run_.Start(links_, settings_);
  }

  void ServeUntilFinished() {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!run_.Finished() && std::chrono::steady_clock::now() < limit)
      main_.WaitAndServe(std::chrono::milliseconds(20));
    ASSERT_TRUE(run_.Finished());
    main_.ServePending();
  }

  void RunLinks(const std::vector<std::string>& ids) {
    Start(ids);
    ServeUntilFinished();
  }

  // The names in the download folder.
  std::vector<std::string> FolderNames() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  TFakeVideoService service_;
  std::string oldPath_;
  app::TQueueMainThread main_;
  TRecordingView view_;
  TLinkList links_{view_};
  app::AppSettings settings_;
  std::string folder_;
  TDownloadRun run_{view_, main_};
};

TEST_F(DownloadRunTest, DefaultQualityStoresTheDecodedTitleAsFlvWithoutFormatParameter) {
  const std::string body = Body(100000, 'a');
  service_.AddVideo("tom", Video("Tom &amp; Jerry", "tok1", {{0, Media(body)}}));
  RunLinks({"tom"});
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"Tom & Jerry.flv"});
  EXPECT_EQ(ReadAll(folder_ + "/Tom & Jerry.flv"), body);
  EXPECT_EQ(run_.DownloadedFiles(), std::vector<std::string>{folder_ + "/Tom & Jerry.flv"});
  const std::vector<std::string> media = service_.TargetsWith("/get_video?");
  ASSERT_EQ(media.size(), 1u);
  EXPECT_EQ(media[0], "http://youtube.com/get_video?video_id=tom&&t=tok1&");
  EXPECT_EQ(CountWith(media, "&fmt="), 0);
  // Both requests say who asks and take anything.
  for (const test::TRecordedRequest& request : service_.Requests()) {
    EXPECT_EQ(request.UserAgent, "[Vostrel]");
    EXPECT_EQ(request.Accept, "*/*");
  }
  EXPECT_EQ(view_.rows[0].Caption, "Tom & Jerry");
  EXPECT_EQ(view_.rows[0].URL, "http://youtube.com/get_video?video_id=tom&&t=tok1&");
  EXPECT_EQ(view_.rows[0].Size, "0.10MB");
  EXPECT_EQ(view_.rows[0].Progress, "100%");
  EXPECT_EQ(view_.statuses[0], (std::vector<std::string>{
                                   "Waiting...", "Getting real YouTube URLs, please wait...",
                                   "Analyzing finished, ready to download...", "Downloading...", "Finish."}));
  EXPECT_EQ(view_.qualities, (std::vector<std::string>{"...", "[Default Quality - HQ5]", "..."}));
  EXPECT_TRUE(view_.badSpeed.empty()) << view_.badSpeed;
  EXPECT_EQ(view_.summaries, 1);
  EXPECT_EQ(view_.summary.TotalFiles, 1);
  EXPECT_EQ(view_.summary.SucceededCount, 1);
  EXPECT_EQ(view_.summary.FailedCount, 0);
}

// The page's answer says Latin-1: the accents are kept in the stored name.
TEST_F(DownloadRunTest, ALatin1PageTitleKeepsItsAccents) {
  const TVideo video = Video("Caf\xE9 cr\xE8me", "t1", {{0, Media("latin")}});
  service_.AddVideo("lat", video);
  service_.HandleOther("/latin", [video](const THttpRequest&) {
    return THttpTestServer::Text(200, TFakeVideoService::PageText("lat", video),
                                 "text/html; charset=ISO-8859-1");
  });
  run_.Start(std::vector<std::string>{"http://pages.example.org/latin"}, settings_);
  ServeUntilFinished();
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"Caf\xC3\xA9 cr\xC3\xA8me.flv"})
      << ::testing::PrintToString(view_.log);
}

TEST_F(DownloadRunTest, FinishClearsTheListsAndResetsThePanel) {
  service_.AddVideo("v", Video("v", "t", {{0, Media("x")}}));
  RunLinks({"v"});
  EXPECT_TRUE(links_.Empty());
  EXPECT_TRUE(view_.cleared);
  EXPECT_TRUE(run_.Rows().empty());
  const TDownloadPanel reset;
  for (const std::string* value : {&view_.panel.CurrentFile, &view_.panel.Status, &view_.panel.Speed,
                                   &view_.panel.Elapsed, &view_.panel.Left, &view_.panel.Quality})
    EXPECT_EQ(*value, "...");
  EXPECT_EQ(view_.panel.BarPosition, 0);
  EXPECT_EQ(view_.panel.PercentText, "0%");
}

TEST_F(DownloadRunTest, SecondPageUnreachableFailsItsRowAndTheRunGoesOn) {
  service_.AddVideo("one", Video("One", "a", {{0, Media("1")}}));
  service_.AddVideo("three", Video("Three", "c", {{0, Media("3")}}));
  // A loopback port that refuses connections, reached without the proxy.
  TRefusingPort refusing;
  ::setenv("no_proxy", "127.0.0.1", 1);
  const std::string unreachable =
      "http://127.0.0.1:" + std::to_string(refusing.Port()) + "/youtube.com/watch?v=two";
  links_.AddLink(TFakeVideoService::PageLink("one"));
  links_.AddLink(unreachable);
  links_.AddLink(TFakeVideoService::PageLink("three"));
  run_.Start(links_, settings_);
  ServeUntilFinished();
  EXPECT_EQ(view_.summary.TotalFiles, 3);
  EXPECT_EQ(view_.summary.SucceededCount, 2);
  EXPECT_EQ(view_.summary.FailedCount, 1);
  EXPECT_EQ(view_.statuses[1].back(), "Failed.");
  // Failed at once, before the third started.
  const auto failed = std::find(view_.events.begin(), view_.events.end(), "1 Failed.");
  const auto third =
      std::find(view_.events.begin(), view_.events.end(), "2 Getting real YouTube URLs, please wait...");
  EXPECT_LT(failed, third);
  EXPECT_NE(third, view_.events.end());
  EXPECT_EQ(FolderNames(), (std::vector<std::string>{"One.flv", "Three.flv"}));
  EXPECT_EQ(CountWith(view_.log, "Download error: page " + unreachable), 1);
}

TEST_F(DownloadRunTest, APageWhoseCertificateCannotBeVerifiedFails) {
  const std::string keys = mediaconv::test::TempFolder("dl-tls");
  // openssl makes the certificate; the page has the address, so yt-dlp is not asked.
  ::setenv("PATH", oldPath_.c_str(), 1);
  ASSERT_TRUE(mediaconv::test::THttpTestServer::MakeCertificate(keys + "/cert.pem", keys + "/key.pem",
                                                                "127.0.0.1", "IP:127.0.0.1"));
  mediaconv::test::THttpTestServer tls(keys + "/cert.pem", keys + "/key.pem");
  tls.HandleOthers([](const mediaconv::test::THttpRequest&) {
    return mediaconv::test::THttpTestServer::Text(200, TFakeVideoService::PageText("v", Video("V", "t")));
  });
  ::setenv("no_proxy", "127.0.0.1", 1);
  links_.AddLink(tls.Url("/watch?v=v&from=youtube.com"));
  run_.Start(links_, settings_);
  ServeUntilFinished();
  EXPECT_EQ(view_.summary.FailedCount, 1);
  EXPECT_EQ(tls.RequestCount(), 0u);
  EXPECT_TRUE(service_.TargetsWith("/get_video?").empty());
}

TEST_F(DownloadRunTest, APageAnsweringNotFoundFailsWithoutFallback) {
  settings_.PreferYouTubeQuality = true;
  service_.AddVideo("gone", Video("Gone", "a", {}, 404));
  RunLinks({"gone"});
  EXPECT_EQ(view_.summary.FailedCount, 1);
  EXPECT_TRUE(service_.TargetsWith("/get_video?").empty());
  EXPECT_EQ(CountWith(view_.log, "HTTP 404"), 1);
}

TEST_F(DownloadRunTest, EveryCodeFailingShowsSevenFallbacksAndFailsAfterTheEighth) {
  settings_.PreferYouTubeQuality = true;
  service_.AddVideo("none", Video("None", "t"));
  RunLinks({"none"});
  const std::vector<std::string> media = service_.TargetsWith("/get_video?");
  ASSERT_EQ(media.size(), 8u);
  const char* codes[] = {"18", "35", "22", "6", "13", "17", "34", "37"};
  for (size_t i = 0; i < media.size(); ++i)
    EXPECT_EQ(media[i], "http://youtube.com/get_video?video_id=none&&t=t&&fmt=" + std::string(codes[i]));
  EXPECT_EQ(CountWith(view_.qualities, " failed, try next: "), 7);
  EXPECT_EQ(std::count(view_.qualities.begin(), view_.qualities.end(), "[HQ18] failed, try next: [HQ35]"), 1);
  EXPECT_EQ(std::count(view_.qualities.begin(), view_.qualities.end(), "[HQ34] failed, try next: [HQ37]"), 1);
  EXPECT_EQ(view_.statuses[0].back(), "Failed.");
  EXPECT_EQ(view_.summary.FailedCount, 1);
  EXPECT_EQ(CountWith(view_.log, "HTTP 404"), 8);
  EXPECT_TRUE(FolderNames().empty());
}

TEST_F(DownloadRunTest, SecondRankedCodeSucceedingStoresWithItsExtension) {
  settings_.PreferYouTubeQuality = true;
  StoreRanking(settings_, {2, 1, 3, 0, 4, 5, 6, 7});  // [HQ35] .flv, then [HQ18] .mp4
  const std::string body = Body(9000, 'm');
  service_.AddVideo("hq", Video("Clip", "t", {{0, Media("default")}, {18, Media(body)}}));
  RunLinks({"hq"});
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"Clip.mp4"});
  EXPECT_EQ(ReadAll(folder_ + "/Clip.mp4"), body);
  EXPECT_EQ(CountWith(view_.qualities, "[HQ35] failed, try next: [HQ18]"), 1);
  EXPECT_EQ(CountWith(view_.qualities, "[HQ18] - Format: MP4; Video: 480x360; Audio: Sterro"), 1);
  EXPECT_EQ(view_.summary.SucceededCount, 1);
}

TEST_F(DownloadRunTest, SameTitleTwiceIsStoredUnderTheTitleAndNumbered) {
  service_.AddVideo("x1", Video("a/b: c?", "t", {{0, Media("first")}}));
  service_.AddVideo("x2", Video("a/b: c?", "t", {{0, Media("second")}}));
  RunLinks({"x1", "x2"});
  EXPECT_EQ(FolderNames(), (std::vector<std::string>{"a_b_ c_(1).flv", "a_b_ c_.flv"}));
  EXPECT_EQ(ReadAll(folder_ + "/a_b_ c_.flv"), "first");
  EXPECT_EQ(ReadAll(folder_ + "/a_b_ c_(1).flv"), "second");
}

TEST_F(DownloadRunTest, APageWithoutTitleStoresAsVideo) {
  service_.AddVideo("dot", Video("..", "t", {{0, Media("x")}}));
  RunLinks({"dot"});
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"video.flv"});
}

TEST_F(DownloadRunTest, APageWithoutTheAddressAndWithoutYtDlpSaysHowToGetIt) {
  TVideo video = Video("Lost", "t", {{0, Media("x")}});
  video.Page = "<html><meta name=\"title\" content=\"Lost\"></html>";
  service_.AddVideo("lost", video);
  RunLinks({"lost"});
  EXPECT_TRUE(service_.TargetsWith("/get_video").empty());
  EXPECT_EQ(view_.summary.FailedCount, 1);
  EXPECT_EQ(view_.statuses[0].back(), "Failed.");
  EXPECT_EQ(CountWith(view_.log, "Download error: page " + TFakeVideoService::PageLink("lost") +
                                     ": this page needs yt-dlp: install it (apt install yt-dlp) or put a "
                                     "newer one on PATH"),
            1);
  EXPECT_TRUE(FolderNames().empty());
}

TEST_F(DownloadRunTest, ABodyCutShortStoresNothing) {
  service_.AddVideo("cut", Video("Cut", "t", {{0, Media(Body(200000, 'c'), 50000)}}));
  RunLinks({"cut"});
  EXPECT_EQ(view_.summary.FailedCount, 1);
  EXPECT_TRUE(FolderNames().empty());
  // Tried again three times, each from the start: the answer names no
  // validator to resume by.
  EXPECT_EQ(CountWith(view_.log, "connection lost after 50000 of 200000 bytes"), 4);
  EXPECT_EQ(CountWith(view_.log, ": retry "), 3) << ::testing::PrintToString(view_.log);
  EXPECT_EQ(service_.TargetsWith("/get_video").size(), 4u);
  for (const auto& request : service_.RequestsFor("/get_video")) EXPECT_EQ(request.Header("range"), "");
}

TEST_F(DownloadRunTest, ABodyCutShortFallsBackToTheNextCode) {
  settings_.PreferYouTubeQuality = true;
  const std::string body = Body(30000, 'n');
  service_.AddVideo("cut", Video("Cut", "t", {{18, Media(Body(200000, 'c'), 70000)}, {35, Media(body)}}));
  RunLinks({"cut"});
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"Cut.flv"});
  EXPECT_EQ(ReadAll(folder_ + "/Cut.flv"), body);
}

TEST_F(DownloadRunTest, AServerThatFallsSilentMidBodyFailsItsLinkAndTheRunGoesOn) {
  // Stored before the silent one: kept.
  service_.AddVideo("first", Video("First", "t", {{0, Media(Body(20000, 'f'))}}));
  TMediaAnswer silent = Media(Body(200000, 's'));
  // Early in the body: libcurl's average speed would hide a stall after a
  // large burst for several seconds, and each of the four tries waits it.
  silent.StallAfter = 500;
  service_.AddVideo("silent", Video("Silent", "t", {{0, silent}}));
  service_.AddVideo("last", Video("Last", "t", {{0, Media(Body(1000, 'l'))}}));
  run_.SetStallTime(1);
  RunLinks({"first", "silent", "last"});
  EXPECT_EQ(view_.summary.SucceededCount, 2);
  EXPECT_EQ(view_.summary.FailedCount, 1);
  EXPECT_EQ(FolderNames(), (std::vector<std::string>{"First.flv", "Last.flv"}));
  EXPECT_EQ(ReadAll(folder_ + "/First.flv"), Body(20000, 'f'));
  // Tried again as a lost connection is, then failed with the stall's own words.
  EXPECT_EQ(
      CountWith(view_.log, "retry 3 of 3 in 40 ms: stalled: under 1 KiB/s for 1 s after 500 of 200000 bytes"),
      1)
      << ::testing::PrintToString(view_.log);
  EXPECT_EQ(CountWith(view_.log, "connection lost"), 0) << ::testing::PrintToString(view_.log);
  EXPECT_TRUE(view_.rows[1].Error.ends_with(": stalled: under 1 KiB/s for 1 s after 500 of 200000 bytes"))
      << view_.rows[1].Error;
}

// A server that falls silent after 7 bytes stalled, it did not drop the
// connection; the next try continues from byte 7.
TEST_F(DownloadRunTest, AStallIsItsOwnFailureAndIsResumedLikeALostConnection) {
  const std::string body = Body(1000, 'q');
  std::atomic<int> served{0};
  service_.HandleOther("/slow.mp4", [&](const THttpRequest& request) {
    THttpResponse response = THttpTestServer::Ranged(request, body, "video/mp4", "\"s1\"");
    if (served++ == 0) response.stallAfter = 7;
    return response;
  });
  run_.SetStallTime(1);
  run_.Start(std::vector<std::string>{"http://files.example.org/slow.mp4"}, settings_);
  ServeUntilFinished();
  ASSERT_EQ(FolderNames(), std::vector<std::string>{"slow.mp4"}) << ::testing::PrintToString(view_.log);
  EXPECT_EQ(ReadAll(folder_ + "/slow.mp4"), body);
  const auto requests = service_.RequestsFor("/slow.mp4");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].Header("range"), "bytes=7-");
  EXPECT_EQ(CountWith(view_.log,
                      "file http://files.example.org/slow.mp4: retry 1 of 3 in 10 ms: stalled: under "
                      "1 KiB/s for 1 s after 7 of 1000 bytes"),
            1)
      << ::testing::PrintToString(view_.log);
}

TEST_F(DownloadRunTest, TransfersGiveUpOnASilentOrTricklingServerByDefault) {
  for (const http::TWinHTTP* transfer : {&run_.PageFetcher(), &run_.Downloader()}) {
    EXPECT_EQ(transfer->Limits.LowSpeedLimit, 1024u);
    EXPECT_EQ(transfer->Limits.LowSpeedTime, 60u);
    EXPECT_GT(transfer->Timeouts.ConnectTimeout, 0u);
  }
  // A page has a time for the whole of it; a media file may take hours.
  EXPECT_EQ(run_.PageFetcher().Limits.TotalTimeout, 120000u);
  EXPECT_EQ(run_.Downloader().Limits.TotalTimeout, 0u);
}

TEST_F(DownloadRunTest, APageThatNeverEndsFailsAfterThePageTimeout) {
  TVideo endless = Video("Endless", "t", {{0, Media("x")}});
  endless.Page = TFakeVideoService::PageText("endless", endless) + std::string(4 << 20, ' ');
  // About 80 KB a second: no stall, but it would take most of a minute.
  endless.PagePieceDelay = std::chrono::milliseconds(50);
  service_.AddVideo("endless", endless);
  run_.SetPageTimeout(1000);
  const auto start = std::chrono::steady_clock::now();
  RunLinks({"endless"});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
  EXPECT_EQ(view_.summary.FailedCount, 1);
  EXPECT_TRUE(service_.TargetsWith("/get_video").empty());
  EXPECT_EQ(CountWith(view_.log, "timed out after 1 s"), 1) << ::testing::PrintToString(view_.log);
}

TEST_F(DownloadRunTest, CancelMidBodyLeavesNoFileAndCountsTheRestAsFailed) {
  service_.AddVideo("slow", Video("Slow", "t", {{0, Media(Body(1 << 20, 's'), -1, 4)}}));
  service_.AddVideo("next", Video("Next", "t", {{0, Media("n")}}));
  std::vector<std::string> namesMidBody;
  view_.onPanel = [&](const TDownloadPanel& panel) {
    if (panel.Status == kStatusDownloading && panel.BarPosition >= 10 && !run_.Cancelled()) {
      namesMidBody = FolderNames();
      run_.Cancel();
    }
  };
  RunLinks({"slow", "next"});
  // While it downloads only the hidden partial file is there.
  ASSERT_EQ(namesMidBody.size(), 1u);
  EXPECT_EQ(namesMidBody[0].rfind(kPartialPrefix, 0), 0u);
  EXPECT_TRUE(FolderNames().empty());
  EXPECT_TRUE(view_.summary.Cancelled);
  EXPECT_EQ(view_.summary.TotalFiles, 2);
  EXPECT_EQ(view_.summary.SucceededCount, 0);
  EXPECT_EQ(view_.summary.FailedCount, 2);
  EXPECT_TRUE(service_.TargetsWith("watch?v=next").empty());
}

// The link object ends in the state its run reached.
TEST_F(DownloadRunTest, EachLinkEndsDoneOrFailed) {
  service_.AddVideo("ok", Video("Ok", "t", {{0, Media("x")}}));
  service_.AddVideo("gone", Video("Gone", "t", {}, 404));
  RunLinks({"ok"});
  EXPECT_EQ(run_.CurrentLink().State, TLinkState::Done);
  RunLinks({"gone"});
  EXPECT_EQ(run_.CurrentLink().State, TLinkState::Failed);
  Start({"ok"});
  run_.Cancel();
  ServeUntilFinished();
  EXPECT_EQ(run_.CurrentLink().State, TLinkState::Failed);
}

TEST_F(DownloadRunTest, CancelBetweenTwoStepsEndsTheRunAtTheNextStep) {
  service_.AddVideo("v", Video("V", "t", {{0, Media("x")}}));
  Start({"v"});
  run_.Cancel();  // the first step is posted, no transfer runs yet
  ServeUntilFinished();
  EXPECT_TRUE(service_.Requests().empty());
  EXPECT_TRUE(view_.summary.Cancelled);
  EXPECT_EQ(view_.summary.FailedCount, 1);
}

TEST_F(DownloadRunTest, TransfersVerifyCertificatesAndKeepTheConnection) {
  for (const http::TWinHTTP* transfer : {&run_.PageFetcher(), &run_.Downloader()}) {
    EXPECT_FALSE(transfer->InternetOptions.Has(http::ioIgnoreCertificateInvalid));
    EXPECT_TRUE(transfer->InternetOptions.Has(http::ioKeepConnection));
    EXPECT_EQ(transfer->Agent, "[Vostrel]");
    EXPECT_EQ(transfer->AcceptTypes, "*/*");
    // Nothing but the web, redirects included; large blocks for large files.
    EXPECT_TRUE(transfer->Limits.HttpOnly);
    EXPECT_EQ(transfer->TransferBufferSize, 65536);
    EXPECT_EQ(transfer->Limits.MaxMemoryBody, 16u << 20);
  }
}

// Links that are not http(s) never reach a transfer, however they got into
// the list; a local page that would lead to a real download included.
TEST_F(DownloadRunTest, OnlyHttpLinksAreFetched) {
  service_.AddVideo("loc", Video("Local", "t", {{0, Media("stolen")}}));
  const std::string pages = mediaconv::test::TempFolder("dl-local");
  const std::string page = pages + "/http-youtube.com.html";
  std::ofstream(page) << TFakeVideoService::PageText("loc", Video("Local", "t"));
  const std::vector<std::string> links = {"file://" + page, "file:///etc/passwd?http://youtube.com",
                                          "ftp://www.youtube.com/watch?v=loc&http", "httpx://youtube.com/x",
                                          "http:/youtube.com/watch?v=loc"};
  run_.Start(links, settings_);
  ServeUntilFinished();
  EXPECT_EQ(view_.summary.FailedCount, static_cast<int>(links.size()));
  EXPECT_TRUE(service_.Requests().empty());
  EXPECT_TRUE(FolderNames().empty());
  for (const std::string& link : links)
    EXPECT_EQ(
        CountWith(view_.log, "Download error: page " + link + ": only http and https links are downloaded"),
        1)
        << link << ::testing::PrintToString(view_.log);
  for (size_t i = 0; i < links.size(); ++i) {
    EXPECT_EQ(view_.statuses[i].back(), "Failed.");
    EXPECT_NE(view_.rows[i].Error.find("only http and https links are downloaded"), std::string::npos);
  }
}

// "http:///dev/zero" would reach host "dev" through libcurl: nothing is asked.
TEST_F(DownloadRunTest, ALinkThatNamesNoHostIsRefusedBeforeAnyRequest) {
  service_.AddVideo("zero", Video("Zero", "t", {{0, Media("x")}}));
  const std::vector<std::string> links = {"http:///dev/zero?youtube.com", "https://#/zero.mp4",
                                          "http://:80/zero.flv"};
  run_.Start(links, settings_);
  ServeUntilFinished();
  EXPECT_EQ(view_.summary.FailedCount, 3);
  EXPECT_TRUE(service_.Requests().empty());
  EXPECT_TRUE(FolderNames().empty());
  for (size_t i = 0; i < links.size(); ++i)
    EXPECT_EQ(view_.rows[i].Error, "page " + links[i] + ": This is not a link: it names no host.");
}

TEST_F(DownloadRunTest, AnHttpsLinkInCapitalsIsALink) {
  // The check is on the scheme alone, whatever its case: the refusal is not
  // what fails it (the loopback server speaks no TLS here).
  ::setenv("no_proxy", "127.0.0.1", 1);
  run_.Start(std::vector<std::string>{"HTTPS://127.0.0.1:1/youtube.com"}, settings_);
  ServeUntilFinished();
  EXPECT_EQ(CountWith(view_.log, "Download error: page HTTPS://127.0.0.1:1/youtube.com"), 1);
  EXPECT_EQ(CountWith(view_.log, "only http and https"), 0) << ::testing::PrintToString(view_.log);
}

TEST_F(DownloadRunTest, ARedirectToAnotherSchemeOrInALoopFailsWithItsName) {
  struct TCase {
    const char* id;
    std::string redirect;
    const char* reason;
  };
  const TCase cases[] = {
      {"tofile", "file:///etc/passwd", "redirect to file: refused"},
      {"toftp", "ftp://youtube.com/x", "redirect to ftp: refused"},
      {"loop", TFakeVideoService::PageLink("loop"), "too many redirects"},
  };
  std::vector<std::string> ids;
  for (const TCase& c : cases) {
    TVideo moved = Video("Moved", "t", {{0, Media("x")}});
    moved.PageRedirect = c.redirect;
    service_.AddVideo(c.id, moved);
    ids.push_back(c.id);
  }
  RunLinks(ids);
  EXPECT_EQ(view_.summary.FailedCount, 3);
  EXPECT_TRUE(service_.TargetsWith("/get_video").empty());
  for (const TCase& c : cases)
    EXPECT_EQ(
        CountWith(view_.log, "Download error: page " + TFakeVideoService::PageLink(c.id) + ": " + c.reason),
        1)
        << c.id << ::testing::PrintToString(view_.log);
}

TEST_F(DownloadRunTest, APageLargerThan16MiBFailsItsLink) {
  settings_.PreferYouTubeQuality = true;
  TVideo huge = Video("Huge", "t", {{18, Media("x")}});
  huge.Page = TFakeVideoService::PageText("huge", huge) + std::string((16 << 20) + 1, ' ');
  service_.AddVideo("huge", huge);
  service_.AddVideo("next", Video("Next", "t", {{18, Media("n")}}));
  RunLinks({"huge", "next"});
  EXPECT_EQ(view_.summary.FailedCount, 1);
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"Next.mp4"});
  EXPECT_TRUE(service_.TargetsWith("video_id=huge").empty());
  EXPECT_EQ(CountWith(view_.log, "Download error: page " + TFakeVideoService::PageLink("huge") +
                                     ": the page is larger than 16 MiB"),
            1)
      << ::testing::PrintToString(view_.log);
  EXPECT_EQ(view_.rows[0].Error,
            "page " + TFakeVideoService::PageLink("huge") + ": the page is larger than 16 MiB");
}

TEST_F(DownloadRunTest, APageJustUnder16MiBIsParsed) {
  TVideo big = Video("Big", "t", {{0, Media("b")}});
  const std::string text = TFakeVideoService::PageText("big", big);
  big.Page = text + std::string((16 << 20) - text.size(), ' ');
  service_.AddVideo("big", big);
  RunLinks({"big"});
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"Big.flv"});
}

// An empty answer is no video: the quality is not there.
TEST_F(DownloadRunTest, AnEmptyAnswerIsAnUnavailableQuality) {
  service_.AddVideo("empty",
                    Video("Empty", "t", {{0, Media("")}, {18, Media("")}, {35, Media("thirty-five")}}));
  RunLinks({"empty"});
  EXPECT_EQ(view_.summary.FailedCount, 1);
  EXPECT_TRUE(FolderNames().empty());
  EXPECT_TRUE(run_.DownloadedFiles().empty());
  EXPECT_EQ(CountWith(view_.log, "the answer is empty"), 1) << ::testing::PrintToString(view_.log);

  settings_.PreferYouTubeQuality = true;
  view_ = {};
  RunLinks({"empty"});
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"Empty.flv"});
  EXPECT_EQ(ReadAll(folder_ + "/Empty.flv"), "thirty-five");
  EXPECT_EQ(CountWith(view_.qualities, "[HQ18] failed, try next: [HQ35]"), 1);
}

TEST_F(DownloadRunTest, APageWithoutTitleShowsItsLink) {
  TVideo untitled = Video("", "t", {{0, Media("u")}});
  untitled.Page = "<html><script>var a = \"video_id=untitled&t=t&\";</script></html>";
  service_.AddVideo("untitled", untitled);
  std::vector<std::string> analyzedCaptions;
  view_.onPanel = [&](const TDownloadPanel& panel) {
    if (panel.Status == kStatusAnalyzed) analyzedCaptions.push_back(panel.CurrentFile);
  };
  RunLinks({"untitled"});
  const std::string link = TFakeVideoService::PageLink("untitled");
  EXPECT_EQ(view_.rows[0].Caption, link);
  ASSERT_FALSE(analyzedCaptions.empty());
  EXPECT_EQ(analyzedCaptions.back(), link);
  // The file still takes no name from the link.
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"video.flv"});
}

TEST_F(DownloadRunTest, PercentReaches100OnlyOnceTheFileIsStored) {
  service_.AddVideo("p", Video("P", "t", {{0, Media(Body(300000, 'p'))}}));
  std::vector<bool> storedAt100;
  std::vector<int> percents;
  view_.onPanel = [&](const TDownloadPanel& panel) {
    if (panel.Status != kStatusDownloading) return;
    percents.push_back(panel.Percent);
    if (panel.BarPosition == 100 || panel.Percent == 100) {
      const std::vector<std::string> names = FolderNames();
      storedAt100.push_back(std::find(names.begin(), names.end(), "P.flv") != names.end());
    }
  };
  RunLinks({"p"});
  ASSERT_FALSE(storedAt100.empty());
  EXPECT_EQ(std::count(storedAt100.begin(), storedAt100.end(), false), 0);
  ASSERT_GE(percents.size(), 2u);
  EXPECT_EQ(percents.back(), 100);
  EXPECT_EQ(view_.rows[0].Progress, "100%");
}

// Without a length the received bytes are what a front end can show.
TEST_F(DownloadRunTest, AnAnswerWithoutLengthShowsTheBytesReceived) {
  TMediaAnswer chunked = Media(Body(300000, 'k'));
  chunked.SendLength = false;
  service_.AddVideo("k", Video("K", "t", {{0, chunked}}));
  std::vector<TDownloadPanel> downloading;
  view_.onPanel = [&](const TDownloadPanel& panel) {
    if (panel.Status == kStatusDownloading) downloading.push_back(panel);
  };
  RunLinks({"k"});
  EXPECT_EQ(ReadAll(folder_ + "/K.flv"), Body(300000, 'k'));
  ASSERT_GE(downloading.size(), 2u);
  for (size_t i = 0; i + 1 < downloading.size(); ++i) {
    EXPECT_EQ(downloading[i].TotalBytes, 0u);
    EXPECT_EQ(downloading[i].Percent, -1);
    EXPECT_GT(downloading[i].Bytes, 0u);
  }
  EXPECT_EQ(downloading.back().Bytes, 300000u);
  EXPECT_EQ(view_.rows[0].Size, SizeText(300000));
}

TEST_F(DownloadRunTest, StalePartialFilesAreRemovedAndALiveRunsIsKept) {
  const std::string stale = folder_ + "/.mediaconv-download-00000000deadbeef.part";
  std::ofstream(stale) << "left by a killed run";
  int errorNumber = 0;
  const std::unique_ptr<TPartialDownload> live = TPartialDownload::Create(folder_, errorNumber);
  ASSERT_TRUE(live);
  service_.AddVideo("v", Video("V", "t", {{0, Media("v")}}));
  RunLinks({"v"});
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(live->Path()));
  EXPECT_TRUE(fs::exists(folder_ + "/V.flv"));
}

// A full disk or a folder that cannot be written ends the link at once: no
// other quality can help.
class DownloadRunWriteErrorTest : public DownloadRunTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DownloadRunWriteErrorTest, FailsTheLinkAtOnceWithItsReason) {
  const bool readOnly = GetParam();
  test::TTmpfsFolder small("64k", readOnly);
  if (!small.Mounted()) GTEST_SKIP() << small.Error();
  settings_.OutputURLDir = small.Path() + "/";
  settings_.PreferYouTubeQuality = true;
  service_.AddVideo("big",
                    Video("Big", "t", {{18, Media(Body(1 << 20, 'b'))}, {35, Media(Body(1 << 20, 'c'))}}));
  service_.AddVideo("next", Video("Next", "t", {{18, Media(Body(1 << 20, 'n'))}}));
  RunLinks({"big", "next"});
  EXPECT_EQ(view_.summary.FailedCount, 2);
  EXPECT_EQ(view_.statuses[0].back(), "Failed.");
  // The run went on to the next link, which failed the same way.
  EXPECT_EQ(service_.TargetsWith("watch?v=next").size(), 1u);
  const std::string reason = readOnly ? "could not be written: Read-only file system"
                                      : "could not be written: No space left on device";
  EXPECT_EQ(CountWith(view_.log, reason), 2) << ::testing::PrintToString(view_.log);
  EXPECT_NE(view_.rows[0].Error.find(reason), std::string::npos) << view_.rows[0].Error;
  EXPECT_EQ(CountWith(view_.qualities, " failed, try next: "), 0);
  EXPECT_EQ(CountWith(view_.log, "connection lost"), 0);
  // One attempt each on a full disk; none where nothing can be created.
  EXPECT_EQ(service_.TargetsWith("/get_video").size(), readOnly ? 0u : 2u);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(small.Path())) left.push_back(entry.path().filename());
  EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);
}

INSTANTIATE_TEST_SUITE_P(Folders, DownloadRunWriteErrorTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "ReadOnly" : "Full";
                         });

// Not known before a second or 256 KiB; then a step in speed shows by
// degrees, not at once.
TEST(DownloadTextsTest, TransferRateIsUnknownAtFirstThenSmoothed) {
  TTransferRate rate;
  rate.Update(65536, 0.002);
  rate.Update(200000, 0.9);
  EXPECT_FALSE(rate.Known());
  EXPECT_LT(rate.BytesPerSecond(), 0);
  rate.Update(262144, 0.5);
  ASSERT_TRUE(rate.Known());
  EXPECT_DOUBLE_EQ(rate.BytesPerSecond(), 524288);
  TTransferRate slow;
  slow.Update(1000, 1.0);
  EXPECT_DOUBLE_EQ(slow.BytesPerSecond(), 1000);
  // Ten times as fast for a tenth of a second: a small step up.
  slow.Update(2000, 1.1);
  EXPECT_GT(slow.BytesPerSecond(), 1000);
  EXPECT_LT(slow.BytesPerSecond(), 2000);
  // Kept up for ten seconds: there.
  for (int i = 2; i <= 100; ++i) slow.Update(1000 + 1000 * uint64_t(i), 1.0 + 0.1 * i);
  EXPECT_NEAR(slow.BytesPerSecond(), 10000, 500);
  slow.Reset();
  EXPECT_FALSE(slow.Known());
}

// The panel shows no speed and no time left until the rate is known.
TEST_F(DownloadRunTest, SpeedAndTimeLeftAreNotShownFromTheFirstMilliseconds) {
  service_.AddVideo("paced", Video("Paced", "t", {{0, Media(Body(5 * 65536, 'p'), -1, 20)}}));
  std::vector<TDownloadPanel> panels;
  view_.onPanel = [&](const TDownloadPanel& panel) {
    if (panel.Status == kStatusDownloading && panel.Bytes != 0) panels.push_back(panel);
  };
  RunLinks({"paced"});
  ASSERT_GE(panels.size(), 3u);
  bool known = false;
  for (const TDownloadPanel& panel : panels) {
    const bool early = panel.ElapsedSeconds < 1 && panel.Bytes < 256 * 1024;
    if (early) {
      EXPECT_LT(panel.BytesPerSecond, 0) << panel.ElapsedSeconds;
      EXPECT_LT(panel.LeftSeconds, 0) << panel.ElapsedSeconds;
      EXPECT_EQ(panel.Speed, kNoValue);
      EXPECT_EQ(panel.Left, kNoValue);
    } else if (panel.Percent < 100) {
      known = true;
      EXPECT_GT(panel.BytesPerSecond, 0);
      EXPECT_NE(panel.Speed, kNoValue);
    }
  }
  EXPECT_TRUE(known) << "no update after the first second";
}

TEST(DownloadTextsTest, SizeAndSpeed) {
  EXPECT_EQ(SizeText(1572864), "1.50MB");
  EXPECT_EQ(SizeText(0), "0.00MB");
  // In the first second the speed is the kilobytes received.
  EXPECT_EQ(SpeedText(2048, 0), "2.00 KB/s");
  EXPECT_EQ(SpeedText(10240, 2), "5.00 KB/s");
  EXPECT_EQ(SpeedText(0, 0), "0.00 KB/s");
}

// Links of other sites whose answer is the media file itself.

struct TDirectCase {
  const char* path;  // on files.example.org
  const char* query;
  const char* contentType;
  const char* disposition;  // null: none
  const char* stored;
  const char* served = nullptr;  // the path the server sees, when not the same
};

// Each is one request fewer when its path says it is a file: then no page
// fetch comes first.
TEST_F(DownloadRunTest, DirectLinksAreStoredUnderTheNameTheAnswerOrThePathGives) {
  const TDirectCase cases[] = {
      {"/get", "?id=7", "video/mp4", "attachment; filename=\"My Clip.mp4\"", "My Clip.mp4"},
      {"/media/a%20b%3Fc.webm", "?sig=x", "application/octet-stream", nullptr, "a b_c.webm"},
      {"/dl/track", "", "audio/mpeg", "attachment; filename*=UTF-8''%C3%A9t%C3%A9.mp3; filename=\"ete.mp3\"",
       "\xC3\xA9t\xC3\xA9.mp3"},
      {"/dl/noext", "", "video/mp4; codecs=\"avc1\"", nullptr, "noext.mp4"},
      {"/x/..%2F..%2Fevil.mp4", "", "video/mp4", nullptr, "evil.mp4", "/evil.mp4"},
      {"/dl/pw", "", "video/webm", "attachment; filename=\"/etc/passwd\"", "passwd.webm"},
      {"/dl/hidden", "", "application/octet-stream", "attachment; filename=\".profile.mkv\"", "video.mkv"},
  };
  std::vector<std::string> links;
  for (const TDirectCase& c : cases) {
    const std::string body = Body(3000, c.path[1]) + c.path;
    service_.HandleOther(c.served ? c.served : c.path, [c, body](const THttpRequest&) {
      THttpResponse response = THttpTestServer::Text(200, body, c.contentType);
      if (c.disposition) response.Header("Content-Disposition", c.disposition);
      return response;
    });
    links.push_back(std::string("http://files.example.org") + c.path + c.query);
  }
  run_.Start(links, settings_);
  ServeUntilFinished();
  EXPECT_EQ(view_.summary.SucceededCount, static_cast<int>(links.size()))
      << ::testing::PrintToString(view_.log);
  ASSERT_EQ(view_.summary.Files.size(), links.size());
  for (size_t i = 0; i < links.size(); ++i) {
    const TDirectCase& c = cases[i];
    SCOPED_TRACE(c.path);
    EXPECT_EQ(view_.summary.Files[i], folder_ + "/" + c.stored);
    EXPECT_EQ(ReadAll(folder_ + "/" + c.stored), Body(3000, c.path[1]) + c.path);
    EXPECT_EQ(view_.rows[i].Caption, c.stored);
    const bool byPath = HasMediaExtension(links[i]);
    EXPECT_EQ(service_.RequestsFor(c.served ? c.served : c.path).size(), byPath ? 1u : 2u);
  }
  EXPECT_TRUE(service_.TargetsWith("/get_video").empty());
}

TEST_F(DownloadRunTest, ADirectLinkLargerThanThePageCapIsStreamedToTheFile) {
  constexpr uint64_t kSize = (20u << 20) + 5;
  service_.HandleOther("/stream", [](const THttpRequest&) {
    THttpResponse response = THttpTestServer::Text(200, "", "video/x-matroska");
    response.generatedLength = kSize;
    return response;
  });
  run_.Start(std::vector<std::string>{"http://cdn.example.net/stream"}, settings_);
  ServeUntilFinished();
  ASSERT_EQ(FolderNames(), std::vector<std::string>{"stream.mkv"}) << ::testing::PrintToString(view_.log);
  const std::string stored = ReadAll(folder_ + "/stream.mkv");
  ASSERT_EQ(stored.size(), kSize);
  for (size_t i = 0; i < stored.size(); i += 4099) ASSERT_EQ(stored[i], static_cast<char>('a' + i % 26)) << i;
  EXPECT_EQ(view_.rows[0].Size, SizeText(kSize));
}

TEST_F(DownloadRunTest, AnOctetStreamWithoutMediaNameIsAPage) {
  service_.HandleOther("/blob", [](const THttpRequest&) {
    return THttpTestServer::Text(200, "<html>no video here</html>", "application/octet-stream");
  });
  run_.Start(std::vector<std::string>{"http://files.example.org/blob"}, settings_);
  ServeUntilFinished();
  EXPECT_EQ(view_.summary.FailedCount, 1);
  EXPECT_TRUE(FolderNames().empty());
  EXPECT_EQ(service_.RequestsFor("/blob").size(), 1u);
  EXPECT_EQ(CountWith(view_.log, "this page needs yt-dlp"), 1);
}

// A cut connection is resumed with a range request that names the first
// answer's validator; the stored file is the served one.
TEST_F(DownloadRunTest, ACutConnectionIsResumedWithARangeRequest) {
  const std::string body = Body(1000000, 'r');
  std::atomic<int> served{0};
  service_.HandleOther("/clip.mp4", [&](const THttpRequest& request) {
    THttpResponse response = THttpTestServer::Ranged(request, body, "video/mp4", "\"v1\"");
    if (served++ == 0) response.cutAfter = 300000;
    return response;
  });
  run_.Start(std::vector<std::string>{"http://files.example.org/clip.mp4"}, settings_);
  ServeUntilFinished();
  ASSERT_EQ(FolderNames(), std::vector<std::string>{"clip.mp4"}) << ::testing::PrintToString(view_.log);
  EXPECT_EQ(ReadAll(folder_ + "/clip.mp4"), body);
  const auto requests = service_.RequestsFor("/clip.mp4");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Header("range"), "");
  EXPECT_EQ(requests[1].Header("range"), "bytes=300000-");
  EXPECT_EQ(requests[1].Header("if-range"), "\"v1\"");
  EXPECT_EQ(CountWith(view_.log,
                      "file http://files.example.org/clip.mp4: retry 1 of 3 in 10 ms: connection lost "
                      "after 300000 of 1000000 bytes"),
            1)
      << ::testing::PrintToString(view_.log);
  EXPECT_EQ(view_.summary.SucceededCount, 1);
  EXPECT_EQ(view_.rows[0].Size, SizeText(1000000));
  EXPECT_EQ(view_.panel.Percent, -1);  // reset by the end of the run
}

// The same for the service's files, resumed by Last-Modified; a server that
// ignores ranges (or changed the file) sends all of it again, which replaces
// what came before.
TEST_F(DownloadRunTest, AServerWithoutRangesStartsOver) {
  const std::string body = Body(500000, 'o');
  std::atomic<int> served{0};
  service_.HandleOther("/plain.webm", [&](const THttpRequest&) {
    THttpResponse response = THttpTestServer::Text(200, body, "video/webm");
    response.Header("Last-Modified", "Sat, 12 Dec 2026 10:00:00 GMT");
    if (served++ == 0) response.cutAfter = 200000;
    return response;
  });
  run_.Start(std::vector<std::string>{"http://files.example.org/plain.webm"}, settings_);
  ServeUntilFinished();
  ASSERT_EQ(FolderNames(), std::vector<std::string>{"plain.webm"}) << ::testing::PrintToString(view_.log);
  EXPECT_EQ(ReadAll(folder_ + "/plain.webm"), body);
  const auto requests = service_.RequestsFor("/plain.webm");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].Header("range"), "bytes=200000-");
  EXPECT_EQ(requests[1].Header("if-range"), "Sat, 12 Dec 2026 10:00:00 GMT");
}

// A stopped download keeps what came, hidden, with its validator; the next
// run of the same link asks for the rest, or for all of it when the file
// changed meanwhile.
class DownloadRunKeptPartTest : public DownloadRunTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DownloadRunKeptPartTest, TheNextRunOfTheLinkContinuesIt) {
  const bool changed = GetParam();
  const std::string first = Body(2000000, 'k');
  const std::string second = changed ? Body(1500000, 'z') : first;
  std::atomic<int> served{0};
  service_.HandleOther("/kept.mp4", [&](const THttpRequest& request) {
    THttpResponse response =
        served++ == 0 ? THttpTestServer::Ranged(request, first, "video/mp4", "\"v1\"")
                      : THttpTestServer::Ranged(request, second, "video/mp4", changed ? "\"v2\"" : "\"v1\"");
    response.paceBytes = 16384;
    response.paceMs = 2;
    return response;
  });
  const std::string link = "http://files.example.org/kept.mp4";
  view_.onPanel = [&](const TDownloadPanel& panel) {
    if (panel.Status == kStatusDownloading && panel.Bytes >= 300000 && !run_.Cancelled()) run_.Cancel();
  };
  run_.Start(std::vector<std::string>{link}, settings_);
  ServeUntilFinished();
  view_.onPanel = nullptr;
  ASSERT_TRUE(view_.summary.Cancelled);
  std::vector<std::string> kept = FolderNames();
  ASSERT_EQ(kept.size(), 2u) << ::testing::PrintToString(kept);
  EXPECT_EQ(kept[0].rfind(kPartialPrefix, 0), 0u);
  EXPECT_EQ(kept[1], kept[0] + kResumeSuffix);
  const uint64_t keptBytes = fs::file_size(folder_ + "/" + kept[0]);
  EXPECT_GE(keptBytes, 300000u);
  EXPECT_LT(keptBytes, first.size());
  EXPECT_EQ(CountWith(view_.log, "file " + link + ": stopped; " + std::to_string(keptBytes) +
                                     " bytes kept for the next run of the link"),
            1)
      << ::testing::PrintToString(view_.log);

  // The moment the new validator is on the disk, the old bytes are gone.
  const std::string part = folder_ + "/" + kept[0];
  bool newValidatorSeen = false;
  view_.onPanel = [&](const TDownloadPanel&) {
    if (newValidatorSeen || ReadAll(part + kResumeSuffix) != "\"v2\"\n") return;
    newValidatorSeen = true;
    EXPECT_EQ(fs::file_size(part), 0u);
  };
  run_.Start(std::vector<std::string>{link}, settings_);
  ServeUntilFinished();
  view_.onPanel = nullptr;
  EXPECT_EQ(newValidatorSeen, changed);
  ASSERT_EQ(FolderNames(), std::vector<std::string>{"kept.mp4"}) << ::testing::PrintToString(view_.log);
  EXPECT_EQ(ReadAll(folder_ + "/kept.mp4"), second);
  const auto requests = service_.RequestsFor("/kept.mp4");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].Header("range"), "bytes=" + std::to_string(keptBytes) + "-");
  EXPECT_EQ(requests[1].Header("if-range"), "\"v1\"");
  EXPECT_EQ(CountWith(view_.log, "file " + link + ": resuming after " + std::to_string(keptBytes) + " bytes"),
            1)
      << ::testing::PrintToString(view_.log);
}

INSTANTIATE_TEST_SUITE_P(SameOrChangedFile, DownloadRunKeptPartTest, ::testing::Bool());

// A weak ETag never matches an If-Range: the Last-Modified date is sent.
TEST_F(DownloadRunTest, AWeakETagIsNeverSentAsIfRange) {
  const std::string body = Body(100000, 'e');
  std::atomic<int> served{0};
  service_.HandleOther("/weak.mp4", [&](const THttpRequest& request) {
    const bool first = served++ == 0;
    THttpResponse response = first ? THttpTestServer::Text(200, body, "video/mp4")
                                   : THttpTestServer::Ranged(request, body, "video/mp4", "");
    response.Header("ETag", "W/\"weak\"");
    response.Header("Last-Modified", "Fri, 11 Dec 2026 08:00:00 GMT");
    if (first) response.cutAfter = 40000;
    return response;
  });
  run_.Start(std::vector<std::string>{"http://files.example.org/weak.mp4"}, settings_);
  ServeUntilFinished();
  const auto requests = service_.RequestsFor("/weak.mp4");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].Header("if-range"), "Fri, 11 Dec 2026 08:00:00 GMT");
  EXPECT_EQ(requests[1].Header("range"), "bytes=40000-");
}

// A fresh request answered with part of the file, or a resumed one answered
// with less than the rest, is not stored as the whole.
TEST_F(DownloadRunTest, APartialAnswerThatIsNotTheWholeRestIsNotStored) {
  service_.HandleOther("/half.mp4", [](const THttpRequest&) {
    THttpResponse response = THttpTestServer::Text(206, Body(1500, 'h'), "video/mp4");
    response.Header("Content-Range", "bytes 0-1499/3000");
    return response;
  });
  std::atomic<int> served{0};
  service_.HandleOther("/short.mp4", [&](const THttpRequest&) {
    if (served++ == 0) {
      THttpResponse response = THttpTestServer::Text(200, Body(30000, 's'), "video/mp4");
      response.Header("ETag", "\"s\"");
      response.cutAfter = 10000;
      return response;
    }
    THttpResponse response = THttpTestServer::Text(206, Body(30000, 's').substr(10000, 5000), "video/mp4");
    response.Header("Content-Range", "bytes 10000-14999/30000");
    return response;
  });
  run_.Start(
      std::vector<std::string>{"http://files.example.org/half.mp4", "http://files.example.org/short.mp4"},
      settings_);
  ServeUntilFinished();
  EXPECT_EQ(view_.summary.SucceededCount, 0);
  EXPECT_TRUE(FolderNames().empty()) << ::testing::PrintToString(FolderNames());
  EXPECT_EQ(view_.rows[0].Error,
            "file http://files.example.org/half.mp4: the answer's range ends at byte 1499, not at byte 2999 "
            "of 3000");
  EXPECT_EQ(
      view_.rows[1].Error,
      "file http://files.example.org/short.mp4: the answer's range ends at byte 14999, not at byte 29999 of "
      "30000");
}

// A user name and password in a link are used, never shown or logged.
TEST_F(DownloadRunTest, CredentialsInALinkAreNeverShown) {
  service_.HandleOther("/private.mp4", [](const THttpRequest& request) {
    if (request.Header("authorization").empty()) return THttpTestServer::Text(403, "no");
    return THttpTestServer::Text(200, "private clip", "video/mp4");
  });
  std::vector<std::string> shown;
  view_.onPanel = [&](const TDownloadPanel& panel) { shown.push_back(panel.CurrentFile); };
  view_.onLog = [&](const std::string& line) { shown.push_back(line); };
  run_.Start(std::vector<std::string>{"http://alice:pw1@files.example.org/private.mp4",
                                      "http://bob:pw2@files.example.org/missing.mp4"},
             settings_);
  ServeUntilFinished();
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"private.mp4"});
  for (const TDownloadRow& row : view_.rows) shown.insert(shown.end(), {row.Caption, row.URL, row.Error});
  EXPECT_EQ(view_.rows[1].Error, "file http://files.example.org/missing.mp4: HTTP 404");
  for (const std::string& text : shown) {
    EXPECT_EQ(text.find("pw1"), std::string::npos) << text;
    EXPECT_EQ(text.find("pw2"), std::string::npos) << text;
  }
}

// Signed links carry long queries: fetched as given.
TEST_F(DownloadRunTest, ALinkWithALongQueryIsFetched) {
  const std::string signature(2100, 's');
  service_.HandleOther("/signed.mp4", [](const THttpRequest&) {
    return THttpTestServer::Text(200, "signed clip", "video/mp4");
  });
  run_.Start(std::vector<std::string>{"http://cdn.example.net/signed.mp4?sig=" + signature}, settings_);
  ServeUntilFinished();
  ASSERT_EQ(FolderNames(), std::vector<std::string>{"signed.mp4"}) << ::testing::PrintToString(view_.log);
  const auto requests = service_.RequestsFor("/signed.mp4");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].query, "sig=" + signature);
}

// A full disk while a download is continued keeps what is already written:
// a later run goes on from there once there is room.
TEST_F(DownloadRunTest, AFullDiskWhileResumingKeepsTheValidPart) {
  test::TTmpfsFolder small("1m");
  if (!small.Mounted()) GTEST_SKIP() << small.Error();
  settings_.OutputURLDir = small.Path() + "/";
  const std::string body = Body(3000000, 'f');
  std::atomic<int> served{0};
  service_.HandleOther("/big.mp4", [&](const THttpRequest& request) {
    THttpResponse response = THttpTestServer::Ranged(request, body, "video/mp4", "\"f\"");
    if (served++ == 0) response.cutAfter = 300000;
    return response;
  });
  run_.Start(std::vector<std::string>{"http://files.example.org/big.mp4"}, settings_);
  ServeUntilFinished();
  EXPECT_EQ(view_.summary.FailedCount, 1);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(small.Path())) left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  ASSERT_EQ(left.size(), 2u) << ::testing::PrintToString(left) << ::testing::PrintToString(view_.log);
  EXPECT_EQ(left[1], left[0] + kResumeSuffix);
  const std::string kept = ReadAll(small.Path() + "/" + left[0]);
  EXPECT_GE(kept.size(), 300000u);
  EXPECT_EQ(kept, body.substr(0, kept.size()));
  EXPECT_EQ(CountWith(view_.log, "could not be written; " + std::to_string(kept.size()) +
                                     " bytes kept for the next run of the link"),
            1)
      << ::testing::PrintToString(view_.log);
}

// Two runs of one link at once: the second's part has a name no later run
// finds, so it says its bytes are not kept, and leaves nothing behind.
TEST_F(DownloadRunTest, ASecondOverlappingRunSaysItsBytesAreNotKept) {
  const std::string body = Body(2000000, 'o');
  service_.HandleOther("/both.mp4", [&](const THttpRequest& request) {
    THttpResponse response = THttpTestServer::Ranged(request, body, "video/mp4", "\"o\"");
    response.paceBytes = 16384;
    response.paceMs = 5;
    return response;
  });
  const std::vector<std::string> link = {"http://files.example.org/both.mp4"};
  TRecordingView secondView;
  TDownloadRun second(secondView, main_);
  view_.onPanel = [&](const TDownloadPanel& panel) {
    if (panel.Status == kStatusDownloading && panel.Bytes > 0 && !second.Running() && !second.Finished())
      second.Start(link, settings_);
  };
  secondView.onPanel = [&](const TDownloadPanel& panel) {
    if (panel.Status == kStatusDownloading && panel.Bytes >= 100000 && !second.Cancelled()) {
      second.Cancel();
      run_.Cancel();
    }
  };
  run_.Start(link, settings_);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!(run_.Finished() && second.Finished()) && std::chrono::steady_clock::now() < limit)
    main_.WaitAndServe(std::chrono::milliseconds(20));
  ASSERT_TRUE(run_.Finished() && second.Finished());
  main_.ServePending();
  EXPECT_EQ(CountWith(secondView.log, "bytes not kept: another run of the link holds its part"), 1)
      << ::testing::PrintToString(secondView.log);
  EXPECT_EQ(CountWith(secondView.log, "kept for the next run"), 0)
      << ::testing::PrintToString(secondView.log);
  EXPECT_EQ(CountWith(view_.log, "kept for the next run of the link"), 1)
      << ::testing::PrintToString(view_.log);
  // The first run's part and its record only.
  EXPECT_EQ(FolderNames().size(), 2u) << ::testing::PrintToString(FolderNames());
}

// Without a validator the bytes could not be joined to the rest safely.
TEST_F(DownloadRunTest, AStoppedDownloadWithoutValidatorLeavesNothing) {
  service_.HandleOther("/plain.mp4", [&](const THttpRequest&) {
    THttpResponse response = THttpTestServer::Text(200, Body(1000000, 'p'), "video/mp4");
    response.paceBytes = 16384;
    response.paceMs = 2;
    return response;
  });
  view_.onPanel = [&](const TDownloadPanel& panel) {
    if (panel.Status == kStatusDownloading && panel.Bytes >= 100000 && !run_.Cancelled()) run_.Cancel();
  };
  run_.Start(std::vector<std::string>{"http://files.example.org/plain.mp4"}, settings_);
  ServeUntilFinished();
  EXPECT_TRUE(view_.summary.Cancelled);
  EXPECT_TRUE(FolderNames().empty()) << ::testing::PrintToString(FolderNames());
}

// A kept part as long as the file: the server cannot serve "the rest", and
// the whole file is asked for again.
TEST_F(DownloadRunTest, AKeptPartTheFileNoLongerReachesPastIsFetchedAgain) {
  const std::string body = Body(100000, 'w');
  service_.HandleOther("/whole.mp4", [&](const THttpRequest& request) {
    if (!request.Header("range").empty()) return THttpTestServer::Text(416, "", "text/plain");
    return THttpTestServer::Ranged(request, body, "video/mp4", "\"w1\"");
  });
  const std::string link = "http://files.example.org/whole.mp4";
  int errorNumber = 0;
  {
    auto part = TPartialDownload::Open(folder_, link + "\nfile", errorNumber);
    ASSERT_TRUE(part);
    std::ofstream(part->Path(), std::ios::binary) << Body(200000, 'x');
    ASSERT_TRUE(part->SetValidator("\"w1\""));
    part->Keep();
  }
  run_.Start(std::vector<std::string>{link}, settings_);
  ServeUntilFinished();
  ASSERT_EQ(FolderNames(), std::vector<std::string>{"whole.mp4"}) << ::testing::PrintToString(view_.log);
  EXPECT_EQ(ReadAll(folder_ + "/whole.mp4"), body);
  const auto requests = service_.RequestsFor("/whole.mp4");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Header("range"), "bytes=200000-");
  EXPECT_EQ(requests[1].Header("range"), "");
}

TEST_F(DownloadRunTest, ThreeRetriesThenTheLinkFailsWithTheReason) {
  service_.HandleOther("/always.mp4", [](const THttpRequest& request) {
    THttpResponse response = THttpTestServer::Ranged(request, Body(100000, 'a'), "video/mp4", "\"e\"");
    response.cutAfter = 1000;
    return response;
  });
  service_.AddVideo("next", Video("Next", "t", {{0, Media("n")}}));
  const auto start = std::chrono::steady_clock::now();
  run_.Start(
      std::vector<std::string>{"http://files.example.org/always.mp4", TFakeVideoService::PageLink("next")},
      settings_);
  ServeUntilFinished();
  const auto spent = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(view_.summary.SucceededCount, 1);
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"Next.flv"});
  EXPECT_EQ(service_.RequestsFor("/always.mp4").size(), 4u);
  // Each try resumed where the last one stopped.
  for (const char* line : {"retry 1 of 3 in 10 ms: connection lost after 1000 of 100000 bytes",
                           "retry 2 of 3 in 20 ms: connection lost after 2000 of 100000 bytes",
                           "retry 3 of 3 in 40 ms: connection lost after 3000 of 100000 bytes"})
    EXPECT_EQ(CountWith(view_.log, line), 1) << line << ::testing::PrintToString(view_.log);
  EXPECT_EQ(view_.statuses[0].back(), "Failed.");
  EXPECT_EQ(view_.rows[0].Error.rfind(
                "file http://files.example.org/always.mp4: connection lost after 4000 of 100000 bytes", 0),
            0u)
      << view_.rows[0].Error;
  // The waits were waited: 10 + 20 + 40 ms.
  EXPECT_GE(spent, std::chrono::milliseconds(70));
}

TEST_F(DownloadRunTest, A5xxAnswerIsTriedAgainNotA4xx) {
  std::atomic<int> served{0};
  service_.HandleOther("/busy.mp3", [&](const THttpRequest&) {
    if (served++ < 2) return THttpTestServer::Text(503, "<html>busy</html>");
    return THttpTestServer::Text(200, "mp3 data", "audio/mpeg");
  });
  service_.HandleOther("/gone.mp3",
                       [](const THttpRequest&) { return THttpTestServer::Text(404, "<html>no</html>"); });
  run_.Start(
      std::vector<std::string>{"http://files.example.org/busy.mp3", "http://files.example.org/gone.mp3"},
      settings_);
  ServeUntilFinished();
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"busy.mp3"});
  EXPECT_EQ(ReadAll(folder_ + "/busy.mp3"), "mp3 data");
  EXPECT_EQ(CountWith(view_.log, "retry 1 of 3 in 10 ms: HTTP 503"), 1)
      << ::testing::PrintToString(view_.log);
  EXPECT_EQ(CountWith(view_.log, "retry 2 of 3 in 20 ms: HTTP 503"), 1);
  EXPECT_EQ(service_.RequestsFor("/gone.mp3").size(), 1u);
  EXPECT_EQ(view_.rows[1].Error, "file http://files.example.org/gone.mp3: HTTP 404");
}

TEST_F(DownloadRunTest, CancelDuringARetryWaitEndsTheRunAtOnce) {
  service_.HandleOther("/cut.mp4", [](const THttpRequest& request) {
    THttpResponse response = THttpTestServer::Ranged(request, Body(100000, 'c'), "video/mp4", "\"c\"");
    response.cutAfter = 5000;
    return response;
  });
  run_.SetRetryDelay(10000);
  std::chrono::steady_clock::time_point cancelled{};
  view_.onLog = [&](const std::string& line) {
    if (line.find("retry 1 of 3 in 10 s") != std::string::npos) {
      cancelled = std::chrono::steady_clock::now();
      run_.Cancel();
    }
  };
  run_.Start(
      std::vector<std::string>{"http://files.example.org/cut.mp4", "http://files.example.org/next.mp4"},
      settings_);
  ServeUntilFinished();
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::seconds(2));
  EXPECT_TRUE(view_.summary.Cancelled);
  EXPECT_EQ(view_.summary.FailedCount, 2);
  EXPECT_EQ(view_.summaries, 1);
  // What came is kept, hidden, for a later run of the link.
  const std::vector<std::string> names = FolderNames();
  ASSERT_EQ(names.size(), 2u) << ::testing::PrintToString(names);
  EXPECT_EQ(names[0].rfind(kPartialPrefix, 0), 0u);
  EXPECT_EQ(fs::file_size(folder_ + "/" + names[0]), 5000u);
  EXPECT_EQ(service_.RequestsFor("/cut.mp4").size(), 1u);
  EXPECT_TRUE(service_.RequestsFor("/next.mp4").empty());
}

// A server that answers one request with the start of a body, then is gone:
// its port refuses every further connection.
class TOneAnswerServer {
 public:
  TOneAnswerServer() {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listen_, 1);
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      const int connection = ::accept(listen_, nullptr, nullptr);
      ::close(listen_);
      if (connection < 0) return;
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        request.append(buffer, static_cast<size_t>(got));
      }
      const std::string answer =
          "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nContent-Length: 10000\r\nETag: \"g\"\r\n\r\n" +
          std::string(3000, 'g');
      ::send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
      ::close(connection);
    });
  }
  ~TOneAnswerServer() { thread_.join(); }
  int Port() const { return port_; }

 private:
  int listen_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// A host that answered and then cannot be reached lost its connection: tried
// again. A host never reached is not.
TEST_F(DownloadRunTest, AHostGoneAfterItsAnswerIsTriedAgainOneNeverReachedIsNot) {
  ::setenv("no_proxy", "127.0.0.1", 1);
  TRefusingPort refusing;
  std::string gone;
  {
    TOneAnswerServer server;
    gone = "http://127.0.0.1:" + std::to_string(server.Port()) + "/gone.mp4";
    const std::string never = "http://127.0.0.1:" + std::to_string(refusing.Port()) + "/never.mp4";
    run_.Start(std::vector<std::string>{gone, never}, settings_);
    ServeUntilFinished();
  }
  EXPECT_EQ(view_.summary.FailedCount, 2);
  EXPECT_TRUE(FolderNames().empty());
  EXPECT_EQ(
      CountWith(view_.log, "file " + gone + ": retry 1 of 3 in 10 ms: connection lost after 3000 of 10000"),
      1)
      << ::testing::PrintToString(view_.log);
  EXPECT_EQ(CountWith(view_.log, "file " + gone + ": retry 3 of 3"), 1)
      << ::testing::PrintToString(view_.log);
  EXPECT_EQ(CountWith(view_.log, "never.mp4: retry"), 0) << ::testing::PrintToString(view_.log);
  EXPECT_EQ(CountWith(view_.log, "Download error: file http://127.0.0.1:" + std::to_string(refusing.Port())),
            1);
}

// A range answer that starts elsewhere than asked would put bytes at the
// wrong place: the link fails with that reason, nothing is stored.
TEST_F(DownloadRunTest, ARangeAnswerAtTheWrongPlaceFailsTheLink) {
  std::atomic<int> served{0};
  const std::string body = Body(50000, 'w');
  service_.HandleOther("/wrong.mp4", [&](const THttpRequest&) {
    if (served++ == 0) {
      THttpResponse response = THttpTestServer::Text(200, body, "video/mp4");
      response.Header("ETag", "\"w\"");
      response.cutAfter = 20000;
      return response;
    }
    THttpResponse response = THttpTestServer::Text(206, body, "video/mp4");
    response.Header("Content-Range", "bytes 0-49999/50000");
    return response;
  });
  run_.Start(std::vector<std::string>{"http://files.example.org/wrong.mp4"}, settings_);
  ServeUntilFinished();
  EXPECT_TRUE(FolderNames().empty());
  EXPECT_EQ(view_.summary.FailedCount, 1);
  EXPECT_EQ(service_.RequestsFor("/wrong.mp4").size(), 2u);
  EXPECT_EQ(view_.rows[0].Error,
            "file http://files.example.org/wrong.mp4: the answer's range does not start at byte 20000");
}

}  // namespace
}  // namespace mediaconv::download
