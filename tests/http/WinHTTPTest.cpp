#include <dlfcn.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "WinHTTPTestSupport.h"
#include "http/FileAttributes.h"
#include "support/Fixtures.h"

namespace mediaconv::test {

// Name lookups of "slow.test" hang for up to 10 s, as a resolver that gets no
// answer does, until a test releases them; other names go to the C library.
struct TSlowLookups {
  std::mutex mutex;
  std::condition_variable released;
  int generation = 0;
  std::atomic<int> started{0};

  void ReleaseAll() {
    {
      std::scoped_lock lock(mutex);
      ++generation;
    }
    released.notify_all();
  }
};

TSlowLookups& SlowLookups() {
  static TSlowLookups lookups;
  return lookups;
}

}  // namespace mediaconv::test

extern "C" int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints,
                           struct addrinfo** result) {
  using TGetAddrInfo = int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
  static const auto real = reinterpret_cast<TGetAddrInfo>(dlsym(RTLD_NEXT, "getaddrinfo"));
  if (node && std::strcmp(node, "slow.test") == 0) {
    mediaconv::test::TSlowLookups& lookups = mediaconv::test::SlowLookups();
    std::unique_lock lock(lookups.mutex);
    const int generation = lookups.generation;
    ++lookups.started;
    lookups.released.wait_for(lock, std::chrono::seconds(10),
                              [&] { return lookups.generation != generation; });
    return EAI_NONAME;
  }
  return real(node, service, hints, result);
}

namespace mediaconv::test {
namespace {

using http::TWinHTTPFileAttributes;

std::string Pattern(size_t size) {
  std::string text(size, '\0');
  for (size_t i = 0; i < size; ++i) text[i] = char('a' + i % 26);
  return text;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Whether the folder's file system keeps user extended attributes.
bool KeepsXattrs(const std::string& folder) {
  const std::string probe = folder + "/xattr-probe";
  std::ofstream(probe) << "x";
  const bool kept = setxattr(probe.c_str(), "user.probe", "1", 1, 0) == 0;
  unlink(probe.c_str());
  return kept;
}

// A loopback port that nothing listens on.
int ClosedPort() {
  THttpTestServer server;
  return server.Port();
}

TEST(WinHTTPDefaultsTest, PublishedPropertiesStartAtTheirDefaults) {
  http::TWinHTTP http;
  EXPECT_EQ(http.URL, "");
  EXPECT_EQ(http.RequestMethod, http::rmAutoDetect);
  EXPECT_EQ(http.AcceptTypes, "text/html, */*");
  EXPECT_FALSE(http.Agent.empty());
  EXPECT_TRUE(http.AddHeaders.empty());
  EXPECT_EQ(http.Proxy.AccessType, http::atPreconfig);
  EXPECT_EQ(http.Proxy.ProxyPort, 8080u);
  EXPECT_EQ(http.Proxy.ProxyBypass, "127.0.0.1;");
  EXPECT_EQ(http.Range.StartRange, 0u);
  EXPECT_EQ(http.Range.EndRange, 0u);
  EXPECT_EQ(http.Timeouts.ConnectTimeout + http.Timeouts.ReceiveTimeout + http.Timeouts.SendTimeout, 0u);
  EXPECT_EQ(http.CacheOptions,
            (http::TCacheOptions{http::coReloadIfNoExpireInformation, http::coReloadUpdatedObjects,
                                 http::coCreateTempFilesIfCantCache}));
  EXPECT_EQ(http.InternetOptions, http::TInternetOptions{http::ioKeepConnection});
  EXPECT_EQ(http.OutputFileAttributes.Complete, TWinHTTPFileAttributes{http::atrArchive});
  EXPECT_EQ(http.OutputFileAttributes.Incomplete,
            (TWinHTTPFileAttributes{http::atrArchive, http::atrTemporary}));
  EXPECT_FALSE(http.ShowGoOnlineMessage);
  EXPECT_FALSE(http.WorkOffline);
  EXPECT_EQ(http.TransferBufferSize, 4096);
  EXPECT_EQ(http.ThreadPriority(), http::tpNormal);
  EXPECT_FALSE(http.WaitThread());
  EXPECT_EQ(http.WaitTimeout(), 0);
  EXPECT_FALSE(http.InProgress());

  http.Proxy.ProxyPort = 3128;
  http.Proxy.ProxyBypass = "";
  http.Proxy.Assign(nullptr);
  EXPECT_EQ(http.Proxy.ProxyPort, 8080u);
  EXPECT_EQ(http.Proxy.ProxyBypass, "127.0.0.1;");
}

TEST_F(THttpTest, MemoryDownloadReportsEachBlockThenDone) {
  server_.Handle(
      "/data", [](const THttpRequest&) { return THttpTestServer::Text(200, Pattern(10000), "video/x-flv"); });
  http_.URL = server_.Url("/data");
  ASSERT_TRUE(http_.StartTransfer());
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(log_.events, TEvents{"OnDone"});
  EXPECT_FALSE(log_.offMainThread);
  EXPECT_EQ(log_.body, Pattern(10000));
  EXPECT_EQ(log_.contentType, "video/x-flv");
  EXPECT_EQ(log_.received, 10000u);
  EXPECT_TRUE(log_.hadStream);
  EXPECT_EQ(log_.streamPosition, 0u);
  ASSERT_EQ(log_.progress.size(), 3u);  // 4096 + 4096 + 1808
  EXPECT_EQ(log_.progress[0].bytesRead, 4096u);
  EXPECT_EQ(log_.progress[0].percents, 41);
  EXPECT_EQ(log_.progress[1].bytesRead, 8192u);
  EXPECT_EQ(log_.progress[2].bytesRead, 10000u);
  EXPECT_EQ(log_.progress[2].percents, 100);
  EXPECT_EQ(log_.progress[2].dataSize, 10000u);
  EXPECT_EQ(log_.progress[2].streamSize, 10000u);
  EXPECT_EQ(http_.StatusCode(), 200);
  EXPECT_EQ(http_.Failure(), http::tfNone);
}

TEST_F(THttpTest, BlockSizeFollowsTransferBufferSize) {
  server_.Handle("/data", [](const THttpRequest&) { return THttpTestServer::Text(200, Pattern(5000)); });
  http_.URL = server_.Url("/data");
  http_.TransferBufferSize = 1000;
  ASSERT_TRUE(http_.StartTransfer());
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(log_.events, TEvents{"OnDone"});
  ASSERT_EQ(log_.progress.size(), 5u);
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(log_.progress[i].bytesRead, 1000 * (i + 1));
}

TEST_F(THttpTest, UrlWithoutSchemeIsFetchedOverHttp) {
  server_.Handle("/page", [](const THttpRequest&) { return THttpTestServer::Text(200, "hello"); });
  http_.URL = "127.0.0.1:" + std::to_string(server_.Port()) + "/page";
  ASSERT_TRUE(http_.StartTransfer());
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(log_.events, TEvents{"OnDone"});
  EXPECT_EQ(log_.body, "hello");
}

TEST_F(THttpTest, QueryIsSentEscapedAgain) {
  server_.Handle("/get_video", [](const THttpRequest&) { return THttpTestServer::Text(200, "ok"); });
  http_.URL = server_.Url("/get_video?a=b c&d=e+f&g=%3D&t=x%20y");
  ASSERT_TRUE(http_.StartTransfer());
  ASSERT_TRUE(RunToEnd());
  ASSERT_EQ(server_.RequestCount(), 1u);
  EXPECT_EQ(server_.Requests()[0].query, "a=b%20c&d=e%2Bf&g==&t=x%20y");
}

TEST_F(THttpTest, BodyWithoutLengthIsAcceptedWithZeroPercents) {
  server_.Handle("/nolength", [](const THttpRequest&) {
    THttpResponse response = THttpTestServer::Text(200, Pattern(9000));
    response.sendLength = false;
    return response;
  });
  http_.URL = server_.Url("/nolength");
  ASSERT_TRUE(http_.StartTransfer());
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(log_.events, TEvents{"OnDone"});
  EXPECT_EQ(log_.body, Pattern(9000));
  EXPECT_EQ(http_.DataSize(), 0u);
  ASSERT_FALSE(log_.progress.empty());
  for (const TProgressRecord& record : log_.progress) EXPECT_EQ(record.percents, 0);
}

TEST_F(THttpTest, NotFoundGivesTheErrorPageAndNoOutputFile) {
  const std::string file = TempFolder("http") + "/out.bin";
  http_.URL = server_.Url("/missing");
  http_.OutputFileName = file;
  ASSERT_TRUE(http_.StartTransfer());
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(log_.events, (TEvents{"OnHTTPError", "OnAnyError"}));
  EXPECT_EQ(log_.errorCode, 404);
  EXPECT_EQ(log_.body, "<html>Not found</html>");
  EXPECT_FALSE(Exists(file));
  EXPECT_EQ(http_.Failure(), http::tfHTTPStatus);
}

TEST_F(THttpTest, DroppedConnectionIsConnLostAndKeepsThePartialFileIncomplete) {
  const std::string folder = TempFolder("http");
  const std::string file = folder + "/part.flv";
  server_.Handle("/cut", [](const THttpRequest&) {
    THttpResponse response = THttpTestServer::Text(200, Pattern(20000));
    response.cutAfter = 6000;
    return response;
  });
  http_.URL = server_.Url("/cut");
  http_.OutputFileName = file;
  ASSERT_TRUE(http_.StartTransfer());
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(log_.events, (TEvents{"OnConnLost", "OnAnyError"}));
  EXPECT_EQ(log_.expected, 20000u);
  EXPECT_EQ(log_.received, 6000u);
  EXPECT_EQ(ReadFile(file), Pattern(6000));
  EXPECT_EQ(http_.Failure(), http::tfConnLost);
  if (KeepsXattrs(folder)) {
    EXPECT_EQ(http::GetFileAttributes(file), (TWinHTTPFileAttributes{http::atrArchive, http::atrTemporary}));
  }
}

TEST_F(THttpTest, LyingLengthsNeverOverrunTheMemoryStream) {
  server_.Handle("/short", [](const THttpRequest&) {
    THttpResponse response = THttpTestServer::Text(200, Pattern(3000));
    response.declaredLength = 50000;  // announces more than it sends
    return response;
  });
  server_.Handle("/long", [](const THttpRequest&) {
    THttpResponse response = THttpTestServer::Text(200, Pattern(30000));
    response.declaredLength = 1000;  // sends more than it announces
    return response;
  });
  http_.URL = server_.Url("/short");
  ASSERT_TRUE(http_.StartTransfer());
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(log_.events, (TEvents{"OnConnLost", "OnAnyError"}));
  EXPECT_EQ(log_.body, Pattern(3000));

  log_.Clear();
  http_.URL = server_.Url("/long");
  ASSERT_TRUE(http_.StartTransfer());
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(log_.events, TEvents{"OnDone"});
  EXPECT_EQ(log_.body, Pattern(1000));
}

TEST_F(THttpTest, FileDownloadEndsWithCompleteAttributesAndNoStream) {
  const std::string folder = TempFolder("http");
  const std::string file = folder + "/video.flv";
  std::ofstream(file) << "old content that is longer than the new one................................";
  server_.Handle("/v", [](const THttpRequest&) { return THttpTestServer::Text(200, Pattern(12345)); });
  http_.URL = server_.Url("/v");
  http_.OutputFileName = file;
  ASSERT_TRUE(http_.StartTransfer());
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(log_.events, TEvents{"OnDone"});
  EXPECT_FALSE(log_.hadStream);
  EXPECT_EQ(log_.received, 12345u);
  EXPECT_EQ(ReadFile(file), Pattern(12345));
  if (KeepsXattrs(folder)) {
    EXPECT_EQ(http::GetFileAttributes(file), TWinHTTPFileAttributes{http::atrArchive});
  }

  // Read-only is the write bits taken away.
  log_.Clear();
  http_.OutputFileAttributes.Complete = {http::atrReadOnly};
  ASSERT_TRUE(http_.StartTransfer());
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(log_.events, TEvents{"OnDone"});
  struct stat info {};
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH), 0u);
  EXPECT_TRUE(http::GetFileAttributes(file).Has(http::atrReadOnly));
}

TEST_F(THttpTest, OutputFileThatCannotBeCreatedIsReportedAndTheBodyIsNotRead) {
  server_.Handle("/v", [](const THttpRequest&) { return THttpTestServer::Text(200, Pattern(100000)); });
  http_.URL = server_.Url("/v");
  http_.OutputFileName = TempFolder("http") + "/no/such/folder/video.flv";
  ASSERT_TRUE(http_.StartTransfer());
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(log_.events, (TEvents{"OnAnyError", "OnOutputFileError"}));
  EXPECT_TRUE(log_.progress.empty());
  EXPECT_EQ(http_.LastErrorText().rfind("Cannot create file \"" + http_.OutputFileName + "\". ", 0), 0u)
      << http_.LastErrorText();
  EXPECT_EQ(http_.Failure(), http::tfLocalWrite);
}

TEST_F(THttpTest, StartTransferIsRefusedWhileInProgress) {
  server_.Handle("/slow", [](const THttpRequest&) {
    THttpResponse response = THttpTestServer::Text(200, "first");
    response.delayMs = 300;
    return response;
  });
  http_.URL = server_.Url("/slow");
  ASSERT_TRUE(http_.StartTransfer());
  http_.URL = server_.Url("/other");
  EXPECT_FALSE(http_.StartTransfer());
  EXPECT_TRUE(http_.InProgress());
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(log_.events, TEvents{"OnDone"});
  EXPECT_EQ(log_.body, "first");
  EXPECT_EQ(server_.RequestCount(), 1u);
}

TEST_F(THttpTest, AbortWhileWaitingForASlowResponseIsTheOnlyEnd) {
  server_.Handle("/slow", [](const THttpRequest&) {
    THttpResponse response = THttpTestServer::Text(200, "late");
    response.delayMs = 5000;
    return response;
  });
  http_.URL = server_.Url("/slow");
  ASSERT_TRUE(http_.StartTransfer());
  ASSERT_TRUE(ServeUntil([&] { return server_.RequestCount() == 1; }));
  const auto start = std::chrono::steady_clock::now();
  http_.AbortTransfer();
  ASSERT_TRUE(RunToEnd(3s));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  Settle(100ms);
  EXPECT_EQ(log_.events, TEvents{"OnAborted"});
  EXPECT_FALSE(log_.offMainThread);
  EXPECT_FALSE(http_.InProgress());
  EXPECT_EQ(http_.Failure(), http::tfAborted);
}

THttpResponse PacedBody(size_t size) {
  THttpResponse response = THttpTestServer::Text(200, Pattern(size));
  response.paceBytes = 4096;
  response.paceMs = 5;
  return response;
}

TEST_F(THttpTest, RequestedAbortKeepsThePartialFileIncomplete) {
  const std::string folder = TempFolder("http");
  const std::string file = folder + "/part.flv";
  server_.Handle("/paced", [](const THttpRequest&) { return PacedBody(400000); });
  http_.URL = server_.Url("/paced");
  http_.OutputFileName = file;
  ASSERT_TRUE(http_.StartTransfer());
  ASSERT_TRUE(ServeUntil([&] { return log_.progress.size() >= 3; }));
  http_.AbortTransfer(false, false);
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(log_.events, TEvents{"OnAborted"});
  ASSERT_TRUE(Exists(file));
  EXPECT_LT(ReadFile(file).size(), 400000u);
  if (KeepsXattrs(folder)) {
    EXPECT_TRUE(http::GetFileAttributes(file).Has(http::atrTemporary));
  }
}

TEST_F(THttpTest, ImmediateAbortReportsAtOnceAndDeletesThePartialFile) {
  const std::string file = TempFolder("http") + "/part.flv";
  server_.Handle("/paced", [](const THttpRequest&) { return PacedBody(400000); });
  http_.URL = server_.Url("/paced");
  http_.OutputFileName = file;
  ASSERT_TRUE(http_.StartTransfer());
  ASSERT_TRUE(ServeUntil([&] { return log_.progress.size() >= 3; }));
  http_.AbortTransfer(true, true);
  EXPECT_EQ(log_.events, TEvents{"OnAborted"});  // raised by the call itself
  EXPECT_FALSE(http_.InProgress());
  EXPECT_FALSE(Exists(file));
  EXPECT_EQ(http_.Failure(), http::tfAborted);
  const size_t progressSeen = log_.progress.size();
  Settle(200ms);
  EXPECT_EQ(log_.events, TEvents{"OnAborted"});
  EXPECT_EQ(log_.progress.size(), progressSeen);

  // The component starts the next run at once.
  log_.Clear();
  server_.Handle("/next", [](const THttpRequest&) { return THttpTestServer::Text(200, "next"); });
  http_.URL = server_.Url("/next");
  http_.OutputFileName.clear();
  ASSERT_TRUE(http_.StartTransfer());
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(log_.events, TEvents{"OnDone"});
  EXPECT_EQ(log_.body, "next");
}

TEST_F(THttpTest, DestroyingTheComponentMidRunStopsItWithoutEvents) {
  server_.Handle("/paced", [](const THttpRequest&) { return PacedBody(400000); });
  auto http = std::make_unique<http::TWinHTTP>();
  http->SetMainThread(&main_);
  http->Proxy.AccessType = http::atDirect;
  TEventLog log(&main_);
  log.Bind(*http, main_);
  http->URL = server_.Url("/paced");
  http->OutputFileName = TempFolder("http") + "/part.flv";
  ASSERT_TRUE(http->StartTransfer());
  ASSERT_TRUE(ServeUntil([&] { return log.progress.size() >= 2; }));
  const auto start = std::chrono::steady_clock::now();
  http.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  Settle(100ms);
  EXPECT_TRUE(log.events.empty());
}

TEST_F(THttpTest, AbortWhenIdleDoesNothing) {
  http_.AbortTransfer(true, true);
  http_.AbortTransfer();
  Settle();
  EXPECT_TRUE(log_.events.empty());
}

TEST_F(THttpTest, RangeHeaderAsksFromStartWithOptionalEnd) {
  // A server that ignores ranges: only the request is looked at here.
  server_.Handle("/r", [](const THttpRequest&) { return THttpTestServer::Text(200, "whole"); });
  http_.URL = server_.Url("/r");
  http_.Range.StartRange = 100;
  ASSERT_TRUE(http_.StartTransfer());
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(log_.events, TEvents{"OnDone"});
  EXPECT_EQ(server_.Requests().back().Header("range"), "bytes=100-");

  log_.Clear();
  http_.Range.EndRange = 199;
  ASSERT_TRUE(http_.StartTransfer());
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(server_.Requests().back().Header("range"), "bytes=100-199");

  // Past 4 GiB.
  http_.Range = {uint64_t(5) << 30, 0};
  ASSERT_TRUE(http_.StartTransfer());
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(server_.Requests().back().Header("range"), "bytes=5368709120-");

  http_.Range = {};
  ASSERT_TRUE(http_.StartTransfer());
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(server_.Requests().back().Header("range"), "");
}

struct TResumeCase {
  const char* name;
  bool resumeFile;
  const char* contentRange;  // of a 206 answer from 6000 on; null: the server ignores the range
  uint64_t kept;             // bytes in the file before the run
  bool succeeds;
  uint64_t fileFrom;  // the file after the run: Pattern(20000) from here on, or Pattern(kept) on failure
};

// A resumed file keeps what it holds up to the range and takes the rest from
// the answer; anything that would put bytes at the wrong place fails or
// starts over.
TEST_F(THttpTest, ARangeAnswerResumesTheOutputFileOnlyWhereItFits) {
  const TResumeCase cases[] = {
      {"resumed", true, "bytes 6000-19999/20000", 6000, true, 0},
      {"longer file cut at the range", true, "bytes 6000-19999/20000", 9000, true, 0},
      {"range ignored: over", true, nullptr, 6000, true, 0},
      {"not asked to resume: the range alone", false, "bytes 6000-19999/20000", 6000, true, 6000},
      {"range elsewhere", true, "bytes 5000-19999/20000", 6000, false, 0},
      {"file too short", true, "bytes 6000-19999/20000", 4000, false, 0},
  };
  const std::string full = Pattern(20000);
  for (const TResumeCase& c : cases) {
    SCOPED_TRACE(c.name);
    server_.Handle("/resume", [&](const THttpRequest&) {
      if (!c.contentRange) return THttpTestServer::Text(200, full, "video/mp4");
      THttpResponse response = THttpTestServer::Text(206, full.substr(6000), "video/mp4");
      response.Header("Content-Range", c.contentRange);
      return response;
    });
    const std::string file = TempFolder("http") + "/resume.mp4";
    {
      std::ofstream out(file, std::ios::binary);
      // What a lost connection left, then bytes that must not stay.
      out << full.substr(0, std::min<uint64_t>(c.kept, 6000))
          << std::string(c.kept > 6000 ? c.kept - 6000 : 0, '#');
    }
    const std::string before = ReadFile(file);
    log_.Clear();
    http_.URL = server_.Url("/resume");
    http_.OutputFileName = file;
    http_.Range = {6000, 0, c.resumeFile};
    ASSERT_TRUE(http_.StartTransfer());
    ASSERT_TRUE(RunToEnd());
    if (c.succeeds) {
      EXPECT_EQ(log_.events, TEvents{"OnDone"});
      EXPECT_EQ(ReadFile(file), full.substr(c.fileFrom));
    } else {
      EXPECT_EQ(log_.events.back(), "OnAnyError");
      EXPECT_EQ(ReadFile(file), before);
      EXPECT_NE(http_.Failure(), http::tfNone);
    }
  }
}

struct TPartialCase {
  const char* name;
  http::TWinHTTPRange asked;
  const char* contentRange;  // null: none
  size_t from, bytes;        // the body: Pattern(20000) from there, so many bytes
  bool sendLength;
  const char* error;  // null: stored
};

// A 206 answer is stored only when it is all of the range asked: a shorter
// one (by its range or by its body) would be taken for the whole file.
TEST_F(THttpTest, APartialAnswerIsTakenOnlyWhenItIsTheWholeRangeAsked) {
  const TPartialCase cases[] = {
      {"fresh, whole", {}, "bytes 0-19999/20000", 0, 20000, true, nullptr},
      {"fresh, half",
       {},
       "bytes 0-9999/20000",
       0,
       10000,
       true,
       "the answer's range ends at byte 9999, not at byte 19999 of 20000"},
      {"rest asked, part given",
       {6000, 0, true},
       "bytes 6000-12999/20000",
       6000,
       7000,
       true,
       "the answer's range ends at byte 12999, not at byte 19999 of 20000"},
      {"piece asked, piece given", {6000, 9999, false}, "bytes 6000-9999/20000", 6000, 4000, true, nullptr},
      {"piece past the end", {6000, 99999, false}, "bytes 6000-19999/20000", 6000, 14000, true, nullptr},
      {"no total",
       {6000, 0, true},
       "bytes 6000-19999/*",
       6000,
       14000,
       true,
       "the answer's range names no total length"},
      {"body shorter than its range",
       {6000, 0, true},
       "bytes 6000-19999/20000",
       6000,
       10000,
       true,
       "the answer's length (10000 bytes) does not match its range (14000 bytes)"},
      {"no range", {6000, 0, true}, nullptr, 6000, 14000, true, "the partial answer names no range of bytes"},
      {"garbage range",
       {6000, 0, true},
       "bytes 6000-5000/20000",
       6000,
       14000,
       true,
       "the partial answer names no range of bytes"},
  };
  const std::string full = Pattern(20000);
  for (const TPartialCase& c : cases) {
    SCOPED_TRACE(c.name);
    server_.Handle("/part", [&](const THttpRequest&) {
      THttpResponse response = THttpTestServer::Text(206, full.substr(c.from, c.bytes), "video/mp4");
      if (c.contentRange) response.Header("Content-Range", c.contentRange);
      response.sendLength = c.sendLength;
      return response;
    });
    const std::string file = TempFolder("http") + "/part.mp4";
    std::ofstream(file, std::ios::binary) << full.substr(0, 6000);
    log_.Clear();
    http_.URL = server_.Url("/part");
    http_.OutputFileName = file;
    http_.Range = c.asked;
    ASSERT_TRUE(http_.StartTransfer());
    ASSERT_TRUE(RunToEnd());
    if (!c.error) {
      EXPECT_EQ(log_.events, TEvents{"OnDone"});
      continue;
    }
    EXPECT_EQ(log_.events.back(), "OnAnyError");
    EXPECT_EQ(http_.Failure(), http::tfHTTPStatus);
    EXPECT_EQ(http_.LastErrorText(), c.error);
  }
}

// Without a length the range says how long the body is: one that ends early
// was cut short.
TEST_F(THttpTest, APartialBodyWithoutLengthThatEndsEarlyIsConnLost) {
  const std::string full = Pattern(20000);
  server_.Handle("/part", [&](const THttpRequest&) {
    THttpResponse response = THttpTestServer::Text(206, full.substr(6000, 10000), "video/mp4");
    response.Header("Content-Range", "bytes 6000-19999/20000");
    response.sendLength = false;
    return response;
  });
  const std::string file = TempFolder("http") + "/part.mp4";
  std::ofstream(file, std::ios::binary) << full.substr(0, 6000);
  http_.URL = server_.Url("/part");
  http_.OutputFileName = file;
  http_.Range = {6000, 0, true};
  ASSERT_TRUE(http_.StartTransfer());
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(log_.events.back(), "OnAnyError");
  EXPECT_EQ(http_.Failure(), http::tfConnLost);
}

TEST_F(THttpTest, RequestCarriesAgentRefererAcceptAndExtraHeaders) {
  server_.Handle("/h", [](const THttpRequest&) { return THttpTestServer::Text(200, "ok"); });
  http_.URL = server_.Url("/h");
  http_.Agent = "[Vostrel]";
  http_.AcceptTypes = "*/*";
  http_.Referer = "http://referer.example/";
  http_.AddHeaders = {"X-One: 1", "X-Two: 2\r\nX-Three: 3"};
  http_.CacheOptions.Include(http::coPragmaNoCache);
  ASSERT_TRUE(http_.StartTransfer());
  ASSERT_TRUE(RunToEnd());
  const THttpRequest request = server_.Requests().at(0);
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.Header("user-agent"), "[Vostrel]");
  EXPECT_EQ(request.Header("accept"), "*/*");
  EXPECT_EQ(request.Header("referer"), "http://referer.example/");
  EXPECT_EQ(request.Header("x-one"), "1");
  EXPECT_EQ(request.Header("x-two"), "2");
  EXPECT_EQ(request.Header("x-three"), "3");
  EXPECT_EQ(request.Header("pragma"), "no-cache");
}

TEST_F(THttpTest, PostDataMakesAFormPost) {
  server_.Handle("/form",
                 [](const THttpRequest& request) { return THttpTestServer::Text(200, request.body); });
  http_.URL = server_.Url("/form");
  http_.POSTData = "a=1&b=2";
  ASSERT_TRUE(http_.StartTransfer());
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(log_.body, "a=1&b=2");
  const THttpRequest request = server_.Requests().at(0);
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.Header("content-type"), "application/x-www-form-urlencoded");

  http_.RequestMethod = http::rmGET;
  ASSERT_TRUE(http_.StartTransfer());
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(server_.Requests().back().method, "GET");
}

TEST_F(THttpTest, RedirectIsFollowedAndReportedOnTheWorker) {
  server_.Handle("/a", [](const THttpRequest&) { return THttpTestServer::Redirect(302, "/b?x=1"); });
  server_.Handle("/b", [](const THttpRequest&) { return THttpTestServer::Text(200, "target"); });
  std::vector<std::string> redirects;
  std::vector<std::string> statuses;
  std::atomic<bool> redirectOnMain{false};
  http_.OnRedirected = [&](http::TCustomWinHTTP&, const std::string& url) {
    redirects.push_back(url);
    if (main_.IsMainThread()) redirectOnMain = true;
  };
  http_.OnStatus = [&](http::TCustomWinHTTP&, int, const std::string& text) { statuses.push_back(text); };
  http_.URL = server_.Url("/a");
  ASSERT_TRUE(http_.StartTransfer());
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(log_.events, TEvents{"OnDone"});
  EXPECT_EQ(log_.body, "target");
  EXPECT_EQ(redirects, std::vector<std::string>{server_.Url("/b?x=1")});
  EXPECT_FALSE(redirectOnMain);
  EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Redirect"), statuses.end());
  EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Connecting to server"), statuses.end());
  EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Response received"), statuses.end());
}

TEST_F(THttpTest, AtMostTwentyRedirectsAreFollowed) {
  server_.Handle("/loop", [](const THttpRequest&) { return THttpTestServer::Redirect(302, "/loop"); });
  http_.URL = server_.Url("/loop");
  ASSERT_TRUE(http_.StartTransfer());
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(log_.events, (TEvents{"OnHTTPError", "OnAnyError"}));
  EXPECT_EQ(log_.errorCode, 302);
  EXPECT_EQ(server_.RequestCount(), 21u);
  EXPECT_EQ(http_.Failure(), http::tfTooManyRedirects);
  EXPECT_EQ(http_.LastErrorText(), "too many redirects");
}

TEST_F(THttpTest, NoAutoRedirectReportsTheRedirect) {
  server_.Handle("/a", [](const THttpRequest&) { return THttpTestServer::Redirect(301, "/b"); });
  http_.URL = server_.Url("/a");
  http_.InternetOptions.Include(http::ioNoAutoRedirect);
  ASSERT_TRUE(http_.StartTransfer());
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(log_.events, (TEvents{"OnHTTPError", "OnAnyError"}));
  EXPECT_EQ(log_.errorCode, 301);
  EXPECT_EQ(server_.RequestCount(), 1u);
}

TEST_F(THttpTest, PasswordRequestWithTryAgainSendsTheCredentials) {
  server_.Handle("/secret",
                 THttpTestServer::RequireBasic("ann", "pw", "Media Vault", [](const THttpRequest&) {
                   return THttpTestServer::Text(200, "inside");
                 }));
  std::vector<std::string> realms;
  http_.OnPasswordRequest = [&](http::TCustomWinHTTP& sender, const std::string& realm, bool& tryAgain) {
    realms.push_back(realm);
    auto& http = static_cast<http::TWinHTTP&>(sender);
    http.Username = "ann";
    http.Password = "pw";
    tryAgain = true;
  };
  http_.URL = server_.Url("/secret");
  ASSERT_TRUE(http_.StartTransfer());
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(log_.events, TEvents{"OnDone"});
  EXPECT_EQ(log_.body, "inside");
  EXPECT_EQ(realms, std::vector<std::string>{"Media Vault"});
  EXPECT_EQ(server_.RequestCount(), 2u);
}

TEST_F(THttpTest, PasswordRequestWithoutTryAgainIsAnHttpError) {
  server_.Handle("/secret", THttpTestServer::RequireBasic("ann", "pw", "r", [](const THttpRequest&) {
                   return THttpTestServer::Text(200, "inside");
                 }));
  int asked = 0;
  http_.OnPasswordRequest = [&](http::TCustomWinHTTP&, const std::string&, bool&) { ++asked; };
  http_.URL = server_.Url("/secret");
  ASSERT_TRUE(http_.StartTransfer());
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(log_.events, (TEvents{"OnHTTPError", "OnAnyError"}));
  EXPECT_EQ(log_.errorCode, 401);
}

TEST_F(THttpTest, CredentialsComeFromTheUrlOrTheProperties) {
  server_.Handle("/secret", THttpTestServer::RequireBasic("ann", "p w", "r", [](const THttpRequest&) {
                   return THttpTestServer::Text(200, "inside");
                 }));
  http_.URL = "http://ann:p%20w@127.0.0.1:" + std::to_string(server_.Port()) + "/secret";
  http_.Username = "bob";
  http_.Password = "wrong";
  ASSERT_TRUE(http_.StartTransfer());
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(log_.events, TEvents{"OnDone"});

  log_.Clear();
  http_.URL = server_.Url("/secret");
  http_.Username = "ann";
  http_.Password = "p w";
  ASSERT_TRUE(http_.StartTransfer());
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(log_.events, TEvents{"OnDone"});

  log_.Clear();
  http_.InternetOptions.Include(http::ioNoAuthentication);
  ASSERT_TRUE(http_.StartTransfer());
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(log_.errorCode, 401);
}

TEST_F(THttpTest, NamedProxyCarriesTheRequestAndAsksForItsCredentials) {
  server_.Handle("/watch", THttpTestServer::RequireBasic(
                               "proxyuser", "proxypw", "proxy",
                               [](const THttpRequest& request) {
                                 return THttpTestServer::Text(200, "via " + request.host);
                               },
                               true));
  int asked = 0;
  http_.OnProxyAuthenticationRequest = [&](http::TCustomWinHTTP&, std::string& user, std::string& password,
                                           bool& tryAgain) {
    ++asked;
    user = "proxyuser";
    password = "proxypw";
    tryAgain = true;
  };
  http_.URL = "http://video.example/watch?v=abc";
  http_.Proxy.AccessType = http::atUseProxy;
  http_.Proxy.ProxyServer = "127.0.0.1";
  http_.Proxy.ProxyPort = uint32_t(server_.Port());
  ASSERT_TRUE(http_.StartTransfer());
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(log_.events, TEvents{"OnDone"});
  EXPECT_EQ(log_.body, "via video.example");
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(server_.Requests().back().viaProxy);
  EXPECT_EQ(server_.Requests().back().target, "http://video.example/watch?v=abc");
  EXPECT_EQ(http_.Proxy.ProxyUsername, "proxyuser");
}

TEST_F(THttpTest, PreconfiguredProxyIsTheEnvironmentsAndDirectIgnoresIt) {
  server_.Handle("/watch", [](const THttpRequest& request) {
    return THttpTestServer::Text(200, request.viaProxy ? "proxied" : "direct");
  });
  THttpTestServer site;
  site.Handle("/watch", [](const THttpRequest&) { return THttpTestServer::Text(200, "site"); });
  setenv("http_proxy", server_.BaseUrl().c_str(), 1);
  unsetenv("no_proxy");
  unsetenv("NO_PROXY");
  http_.URL = "http://localhost:" + std::to_string(site.Port()) + "/watch";
  http_.Proxy.AccessType = http::atPreconfig;
  ASSERT_TRUE(http_.StartTransfer());
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(log_.body, "proxied");

  log_.Clear();
  http_.Proxy.AccessType = http::atDirect;
  ASSERT_TRUE(http_.StartTransfer());
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(log_.body, "site");
  unsetenv("http_proxy");
}

TEST_F(THttpTest, HeaderInfoCarriesTheHeadersAndParsedDates) {
  setenv("TZ", "UTC0", 1);
  tzset();
  server_.Handle("/h", [](const THttpRequest&) {
    THttpResponse response = THttpTestServer::Text(200, "body", "text/plain");
    response.Header("Date", "Sun, 06 Nov 1994 08:49:37 GMT")
        .Header("Last-Modified", "Sunday, 06-Nov-94 08:49:37 GMT")
        .Header("ETag", "\"v1\"")
        .Header("Content-Language", "en")
        .Header("Content-Encoding", "identity");
    return response;
  });
  http::TWinHTTPHeaderInfo seen;
  http_.OnHeaderInfo = [&](http::TCustomWinHTTP&, const http::TWinHTTPHeaderInfo& info, bool&) {
    log_.Add("OnHeaderInfo");
    seen = info;
  };
  http_.URL = server_.Url("/h");
  ASSERT_TRUE(http_.StartTransfer());
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(log_.events, (TEvents{"OnHeaderInfo", "OnDone"}));
  EXPECT_EQ(seen.ErrorCode, 200);
  EXPECT_EQ(seen.ContentType, "text/plain");
  EXPECT_EQ(seen.ContentLength, 4u);
  EXPECT_EQ(seen.ContentLanguage, "en");
  EXPECT_EQ(seen.ContentEncoding, "identity");
  EXPECT_EQ(seen.ETag, "\"v1\"");
  EXPECT_EQ(seen.Expires, 0);
  http::TDateTime expected = 0;
  ASSERT_TRUE(http::EncodeDateTime(1994, 11, 6, 8, 49, 37, expected));
  EXPECT_NEAR(seen.Date, expected, 1e-9);
  EXPECT_NEAR(seen.LastModified, expected, 1e-9);
  EXPECT_EQ(seen.RawHeadersCRLF.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  EXPECT_NE(seen.RawHeadersCRLF.find("ETag: \"v1\"\r\n"), std::string::npos);
}

TEST_F(THttpTest, ClearingContinueDownloadEndsWithDoneInterrupted) {
  const std::string file = TempFolder("http") + "/never.flv";
  server_.Handle("/h", [](const THttpRequest&) { return THttpTestServer::Text(200, Pattern(50000)); });
  http_.OnHeaderInfo = [&](http::TCustomWinHTTP&, const http::TWinHTTPHeaderInfo&, bool& continueDownload) {
    continueDownload = false;
  };
  http_.URL = server_.Url("/h");
  http_.OutputFileName = file;
  ASSERT_TRUE(http_.StartTransfer());
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(log_.events, TEvents{"OnDoneInterrupted"});
  EXPECT_TRUE(log_.progress.empty());
  EXPECT_FALSE(Exists(file));
}

TEST_F(THttpTest, ExceptionInAnEndHandlerIsOneAnyErrorAndTheComponentGoesIdle) {
  server_.Handle("/x", [](const THttpRequest&) { return THttpTestServer::Text(200, "x"); });
  int done = 0;
  http_.OnDone = [&](http::TCustomWinHTTP&, const std::string&, uint64_t, http::TStream*) {
    ++done;
    log_.Add("OnDone");
    if (done == 1) throw std::runtime_error("cannot store");
  };
  http_.URL = server_.Url("/x");
  ASSERT_TRUE(http_.StartTransfer());
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(log_.events, (TEvents{"OnDone", "OnAnyError"}));
  EXPECT_FALSE(http_.InProgress());

  log_.Clear();
  ASSERT_TRUE(http_.StartTransfer());
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(log_.events, TEvents{"OnDone"});
}

TEST_F(THttpTest, ExceptionInTheWorkAddsOneAnyErrorBeforeTheEnd) {
  http_.OnBeforeSendRequest = [](http::TCustomWinHTTP&, CURL*) { throw std::runtime_error("refused"); };
  http_.URL = server_.Url("/x");
  ASSERT_TRUE(http_.StartTransfer());
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(log_.events, (TEvents{"OnAnyError", "OnHostUnreachable", "OnAnyError"}));
  EXPECT_EQ(server_.RequestCount(), 0u);
}

TEST_F(THttpTest, NoResponseIsHostUnreachable) {
  http_.URL = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/";
  ASSERT_TRUE(http_.StartTransfer());
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(log_.events, (TEvents{"OnHostUnreachable", "OnAnyError"}));
  EXPECT_EQ(http_.StatusCode(), -1);
  EXPECT_EQ(http_.Failure(), http::tfHostUnreachable);

  for (const char* url : {"ftp://127.0.0.1/x", "http://127.0.0.1:notaport/"}) {
    log_.Clear();
    http_.URL = url;
    ASSERT_TRUE(http_.StartTransfer());
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(log_.events, (TEvents{"OnHostUnreachable", "OnAnyError"})) << url;
  }

  log_.Clear();
  http_.URL = server_.Url("/x");
  http_.WorkOffline = true;
  ASSERT_TRUE(http_.StartTransfer());
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(log_.events, (TEvents{"OnHostUnreachable", "OnAnyError"}));
  EXPECT_EQ(server_.RequestCount(), 0u);
}

TEST_F(THttpTest, ReceiveTimeoutEndsAWaitForAResponse) {
  server_.Handle("/slow", [](const THttpRequest&) {
    THttpResponse response = THttpTestServer::Text(200, "late");
    response.delayMs = 4000;
    return response;
  });
  http_.URL = server_.Url("/slow");
  http_.Timeouts.ReceiveTimeout = 300;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(http_.StartTransfer());
  ASSERT_TRUE(RunToEnd());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_EQ(log_.events, (TEvents{"OnHostUnreachable", "OnAnyError"}));
}

TEST_F(THttpTest, FileSchemeReadsALocalFile) {
  const std::string file = TempFolder("http") + "/local file.bin";
  std::ofstream(file, std::ios::binary) << Pattern(9000);
  http_.URL = "file://" + file;
  ASSERT_TRUE(http_.StartTransfer());
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(log_.events, TEvents{"OnDone"});
  EXPECT_EQ(log_.body, Pattern(9000));
  EXPECT_EQ(log_.progress.size(), 3u);
  EXPECT_EQ(log_.progress.back().percents, 100);

  log_.Clear();
  http_.URL = "file://" + file + ".missing";
  ASSERT_TRUE(http_.StartTransfer());
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(log_.events, (TEvents{"OnHTTPError", "OnAnyError"}));
  EXPECT_EQ(log_.errorCode, 404);
}

TEST_F(THttpTest, WaitThreadReturnsAfterTheRunWhileServingTheMainThread) {
  server_.Handle("/x", [](const THttpRequest&) { return THttpTestServer::Text(200, Pattern(10000)); });
  http_.URL = server_.Url("/x");
  http_.SetWaitThread(true);
  ASSERT_TRUE(http_.StartTransfer());
  EXPECT_EQ(log_.events, TEvents{"OnDone"});
  EXPECT_EQ(log_.progress.size(), 3u);
  EXPECT_FALSE(http_.InProgress());
}

TEST_F(THttpTest, WaitTimeoutStopsTheRunUnlessTheHandlerKeepsIt) {
  server_.Handle("/slow", [](const THttpRequest&) {
    THttpResponse response = THttpTestServer::Text(200, "late");
    response.delayMs = 400;
    return response;
  });
  http_.URL = server_.Url("/slow");
  http_.SetWaitThread(true);
  http_.SetWaitTimeout(100);
  int expired = 0;
  http_.OnWaitTimeoutExpired() = [&](http::TCustomWinThread&, bool&) { ++expired; };
  EXPECT_FALSE(http_.StartTransfer());
  EXPECT_EQ(expired, 1);
  EXPECT_EQ(log_.events, TEvents{"OnAborted"});
  EXPECT_FALSE(http_.InProgress());
  Settle(500ms);
  EXPECT_EQ(log_.events, TEvents{"OnAborted"});

  log_.Clear();
  http_.OnWaitTimeoutExpired() = [&](http::TCustomWinThread&, bool& terminate) { terminate = false; };
  EXPECT_TRUE(http_.StartTransfer());
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(log_.events, TEvents{"OnDone"});
  EXPECT_EQ(log_.body, "late");
}

TEST_F(THttpTest, ThreadPriorityReachesTheWorker) {
  server_.Handle("/x", [](const THttpRequest&) { return THttpTestServer::Text(200, Pattern(5000)); });
  http_.URL = server_.Url("/x");
  http_.SetThreadPriority(http::tpLower);
  std::vector<http::TThreadPriority> seen;
  http_.OnProgress = [&](http::TCustomWinHTTP& sender, const std::string&, uint64_t, uint64_t, int64_t,
                         int64_t, uint8_t, float,
                         http::TStream*) { seen.push_back(sender.ThreadPriority()); };
  ASSERT_TRUE(http_.StartTransfer());
  ASSERT_TRUE(RunToEnd());
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), http::tpLower);
  EXPECT_EQ(http_.ThreadPriority(), http::tpLower);
}

TEST_F(THttpTest, RedirectToAnotherSchemeIsRefusedByName) {
  for (const std::string& target : {std::string("file:///etc/passwd"), std::string("ftp://127.0.0.1/x")}) {
    log_.Clear();
    server_.Handle("/away", [target](const THttpRequest&) { return THttpTestServer::Redirect(302, target); });
    http_.URL = server_.Url("/away");
    ASSERT_TRUE(http_.StartTransfer());
    ASSERT_TRUE(RunToEnd()) << target;
    EXPECT_EQ(log_.events, (TEvents{"OnHTTPError", "OnAnyError"})) << target;
    EXPECT_EQ(log_.errorCode, 302) << target;
    EXPECT_EQ(http_.Failure(), http::tfSchemeRefused) << target;
    const std::string scheme = target.substr(0, target.find(':'));
    EXPECT_EQ(http_.LastErrorText(), "redirect to " + scheme + ": refused");
  }
}

TEST_F(THttpTest, HttpOnlyRefusesOtherSchemesBeforeOpeningAnything) {
  const std::string file = TempFolder("http") + "/local.bin";
  std::ofstream(file) << "local";
  server_.Handle("/page", [](const THttpRequest&) { return THttpTestServer::Text(200, "page"); });
  http_.Limits.HttpOnly = true;
  for (const std::string& url : {"file://" + file, std::string("ftp://127.0.0.1/x")}) {
    log_.Clear();
    http_.URL = url;
    ASSERT_TRUE(http_.StartTransfer());
    ASSERT_TRUE(RunToEnd()) << url;
    EXPECT_EQ(log_.events, (TEvents{"OnHostUnreachable", "OnAnyError"})) << url;
    EXPECT_EQ(http_.Failure(), http::tfSchemeRefused) << url;
    EXPECT_EQ(http_.LastErrorText(), url.substr(0, url.find(':')) + ": links are refused");
  }
  // Without a scheme an address still means http.
  log_.Clear();
  http_.URL = "127.0.0.1:" + std::to_string(server_.Port()) + "/page";
  ASSERT_TRUE(http_.StartTransfer());
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(log_.events, TEvents{"OnDone"});
  EXPECT_EQ(log_.body, "page");
}

TEST_F(THttpTest, MemoryBodyPastItsCapStopsTheRun) {
  struct TCase {
    const char* name;
    uint64_t cap;
    THttpResponse response;
    TEvents events;
    const char* text;
  };
  auto unannounced = [](int status, uint64_t size) {
    THttpResponse response = THttpTestServer::Text(status, "");
    response.generatedLength = size;
    response.sendLength = false;
    return response;
  };
  auto announced = [](int status, uint64_t size) {
    THttpResponse response = THttpTestServer::Text(status, "");
    response.generatedLength = size;
    return response;
  };
  const TCase cases[] = {
      {"page without a length",
       16 << 10,
       unannounced(200, 100000),
       {"OnConnLost", "OnAnyError"},
       "the answer is larger than 16 KiB"},
      {"page with a length",
       16 << 10,
       announced(200, 100000),
       {"OnConnLost", "OnAnyError"},
       "the answer is larger than 16 KiB"},
      {"error body",
       16 << 10,
       unannounced(404, 100000),
       {"OnHTTPError", "OnAnyError"},
       "the answer is larger than 16 KiB"},
      {"default cap",
       16u << 20,
       unannounced(200, (16u << 20) + 4096),
       {"OnConnLost", "OnAnyError"},
       "the answer is larger than 16 MiB"},
  };
  for (const TCase& test : cases) {
    log_.Clear();
    server_.Handle("/big", [response = test.response](const THttpRequest&) { return response; });
    size_t largestCapacity = 0;
    http_.OnProgress = [&](http::TCustomWinHTTP&, const std::string&, uint64_t, uint64_t, int64_t, int64_t,
                           uint8_t, float, http::TStream* stream) {
      if (auto* memory = dynamic_cast<http::TMemoryStream*>(stream))
        largestCapacity = std::max(largestCapacity, memory->Capacity());
    };
    http::TMemoryStream* errorStream = nullptr;
    size_t errorCapacity = 0;
    http_.OnHTTPError = [&](http::TCustomWinHTTP&, int, http::TStream* stream) {
      log_.Add("OnHTTPError");
      errorStream = dynamic_cast<http::TMemoryStream*>(stream);
      if (errorStream) errorCapacity = errorStream->Capacity();
    };
    http_.Limits.MaxMemoryBody = test.cap;
    http_.URL = server_.Url("/big");
    ASSERT_TRUE(http_.StartTransfer());
    ASSERT_TRUE(RunToEnd(20s)) << test.name;
    EXPECT_EQ(log_.events, test.events) << test.name;
    EXPECT_EQ(http_.Failure(), http::tfTooLarge) << test.name;
    EXPECT_EQ(http_.LastErrorText(), test.text) << test.name;
    EXPECT_LE(largestCapacity, test.cap) << test.name;
    EXPECT_LE(errorCapacity, test.cap) << test.name;
    EXPECT_LE(http_.BytesRead(), test.cap) << test.name;
  }
}

TEST_F(THttpTest, AProgressIntervalSparesEventsButNotBytes) {
  // 64 blocks of 4096 bytes over about 640 ms.
  THttpResponse paced = THttpTestServer::Text(200, Pattern(64 * 4096));
  paced.paceBytes = 4096;
  paced.paceMs = 10;
  server_.Handle("/paced", [paced](const THttpRequest&) { return paced; });
  http_.URL = server_.Url("/paced");
  for (const uint32_t interval : {0u, 200u}) {
    log_.Clear();
    http_.ProgressInterval = interval;
    ASSERT_TRUE(http_.StartTransfer());
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(log_.events.back(), "OnDone");
    EXPECT_EQ(http_.BytesRead(), 64u * 4096);
    const size_t events = log_.progress.size();
    if (interval == 0) {
      EXPECT_EQ(events, 64u);
    } else {
      // The first block, then one per interval at most.
      EXPECT_GE(events, 2u);
      EXPECT_LE(events, 6u);
      EXPECT_EQ(log_.progress.front().bytesRead, 4096u);
    }
  }
}

TEST_F(THttpTest, BodyUpToTheCapIsKept) {
  server_.Handle("/fits", [](const THttpRequest&) { return THttpTestServer::Text(200, Pattern(16 << 10)); });
  http_.Limits.MaxMemoryBody = 16 << 10;
  http_.URL = server_.Url("/fits");
  ASSERT_TRUE(http_.StartTransfer());
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(log_.events, TEvents{"OnDone"});
  EXPECT_EQ(log_.body, Pattern(16 << 10));
  EXPECT_EQ(http_.Failure(), http::tfNone);
}

TEST_F(THttpTest, SlowTransferFailsAsStalled) {
  struct TCase {
    const char* name;
    THttpResponse response;
    TEvents events;
    uint32_t receiveTimeout;
  };
  THttpResponse late = THttpTestServer::Text(200, "late");
  late.delayMs = 8000;
  THttpResponse silent = THttpTestServer::Text(200, Pattern(100000));
  silent.stallAfter = 1000;
  // A byte now and then must not keep a crawling transfer alive.
  THttpResponse trickle = THttpTestServer::Text(200, Pattern(1000));
  trickle.paceBytes = 1;
  trickle.paceMs = 300;
  const TCase cases[] = {
      {"no answer", late, {"OnHostUnreachable", "OnAnyError"}, 0},
      {"silent mid-body", silent, {"OnConnLost", "OnAnyError"}, 0},
      // Each byte meets the receive time-out, and the transfer still stalls.
      {"a byte every 300 ms", trickle, {"OnConnLost", "OnAnyError"}, 1000},
  };
  for (const TCase& test : cases) {
    log_.Clear();
    server_.Handle("/slow", [response = test.response](const THttpRequest&) { return response; });
    http_.URL = server_.Url("/slow");
    http_.Limits.LowSpeedLimit = 1024;
    http_.Limits.LowSpeedTime = 1;
    http_.Timeouts.ReceiveTimeout = test.receiveTimeout;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(http_.StartTransfer());
    ASSERT_TRUE(RunToEnd(7s)) << test.name;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << test.name;
    EXPECT_EQ(log_.events, test.events) << test.name;
    EXPECT_EQ(http_.Failure(), http::tfStalled) << test.name;
    EXPECT_EQ(http_.LastErrorText(), "stalled: under 1 KiB/s for 1 s") << test.name;
  }
}

TEST_F(THttpTest, TotalTimeoutBoundsTheWholeRun) {
  server_.Handle("/paced", [](const THttpRequest&) {
    // 20 s of body without the limit: the bound below stays far from it
    // even on a loaded machine under a sanitizer.
    THttpResponse response = THttpTestServer::Text(200, Pattern(400000));
    response.paceBytes = 4096;
    response.paceMs = 200;
    return response;
  });
  http_.URL = server_.Url("/paced");
  http_.Limits.TotalTimeout = 300;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(http_.StartTransfer());
  ASSERT_TRUE(RunToEnd());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_EQ(log_.events, (TEvents{"OnConnLost", "OnAnyError"}));
  EXPECT_EQ(http_.Failure(), http::tfTimedOut);
  EXPECT_EQ(http_.LastErrorText(), "timed out: the run took longer than 300 ms");
  EXPECT_GT(http_.BytesRead(), 0u);
}

TEST_F(THttpTest, WriteErrorOfTheOutputFileFailsTheRun) {
  struct stat info {};
  if (stat("/dev/full", &info) != 0 || !S_ISCHR(info.st_mode) || access("/dev/full", W_OK) != 0)
    GTEST_SKIP() << "/dev/full is missing or not writable here";
  server_.Handle("/v", [](const THttpRequest&) { return THttpTestServer::Text(200, Pattern(200000)); });
  http_.URL = server_.Url("/v");
  http_.OutputFileName = "/dev/full";
  // No attributes to give: the device keeps its own.
  http_.OutputFileAttributes.Complete = {http::atrArchive};
  http_.OutputFileAttributes.Incomplete = {http::atrArchive};
  ASSERT_TRUE(http_.StartTransfer());
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(log_.events, (TEvents{"OnConnLost", "OnAnyError"}));
  EXPECT_EQ(http_.Failure(), http::tfLocalWrite);
  EXPECT_EQ(http_.LastErrorText(), std::string("could not be written: ") + std::strerror(ENOSPC));
  EXPECT_TRUE(log_.progress.empty());
}

TEST_F(THttpTest, OutputFileBehindASymbolicLinkIsRefused) {
  const std::string folder = TempFolder("http");
  const std::string target = folder + "/elsewhere.txt";
  const std::string link = folder + "/video.flv";
  std::ofstream(target) << "keep me";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  server_.Handle("/v", [](const THttpRequest&) { return THttpTestServer::Text(200, Pattern(5000)); });
  http_.URL = server_.Url("/v");
  http_.OutputFileName = link;
  ASSERT_TRUE(http_.StartTransfer());
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(log_.events, (TEvents{"OnAnyError", "OnOutputFileError"}));
  EXPECT_EQ(http_.Failure(), http::tfLocalWrite);
  EXPECT_EQ(ReadFile(target), "keep me");

  // Nor do attributes given by name reach the link's target.
  struct stat before {};
  ASSERT_EQ(stat(target.c_str(), &before), 0);
  EXPECT_FALSE(http::SetFileAttributes(link, {http::atrReadOnly}));
  struct stat after {};
  ASSERT_EQ(stat(target.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode, before.st_mode);

  // The file made beforehand by the caller is opened as it is.
  log_.Clear();
  const std::string made = folder + "/made.flv";
  std::ofstream(made) << "";
  http_.OutputFileName = made;
  ASSERT_TRUE(http_.StartTransfer());
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(log_.events, TEvents{"OnDone"});
  EXPECT_EQ(ReadFile(made), Pattern(5000));
}

class THttpSlowLookupTest : public THttpTest {
 protected:
  void TearDown() override { SlowLookups().ReleaseAll(); }

  // Starts a run on a host whose lookup hangs and waits until it does.
  void StartOnSlowHost(http::TWinHTTP& http) {
    const int before = SlowLookups().started;
    http.URL = "http://slow.test:" + std::to_string(server_.Port()) + "/";
    ASSERT_TRUE(http.StartTransfer());
    ASSERT_TRUE(ServeUntil([&] { return SlowLookups().started > before; }, 3s));
    Settle(100ms);
  }
};

TEST_F(THttpSlowLookupTest, AbortDuringANameLookupEndsAtOnce) {
  for (const bool immediate : {false, true}) {
    log_.Clear();
    StartOnSlowHost(http_);
    const auto start = std::chrono::steady_clock::now();
    http_.AbortTransfer(false, immediate);
    ASSERT_TRUE(RunToEnd(1s)) << immediate;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << immediate;
    EXPECT_EQ(log_.events, TEvents{"OnAborted"}) << immediate;
    EXPECT_EQ(http_.Failure(), http::tfAborted) << immediate;
  }
}

TEST_F(THttpSlowLookupTest, DestroyingTheComponentDuringANameLookupReturnsAtOnce) {
  auto http = std::make_unique<http::TWinHTTP>();
  http->SetMainThread(&main_);
  http->Proxy.AccessType = http::atDirect;
  TEventLog log(&main_);
  log.Bind(*http, main_);
  StartOnSlowHost(*http);
  const auto start = std::chrono::steady_clock::now();
  http.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  Settle(100ms);
  EXPECT_TRUE(log.events.empty());
}

}  // namespace
}  // namespace mediaconv::test
