// The one value a run ends with: for each way a transfer ends, what it
// says, raised once after the other events of the end.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <optional>

#include "WinHTTPTestSupport.h"
#include "support/Fixtures.h"

namespace mediaconv::test {
namespace {

using http::TTransferOutcome;

std::string Pattern(size_t size) {
  std::string text(size, '\0');
  for (size_t i = 0; i < size; ++i) text[i] = char('a' + i % 26);
  return text;
}

class TransferOutcomeTest : public THttpTest {
 protected:
  void SetUp() override {
    THttpTest::SetUp();
    http_.OnEnded = [this](http::TCustomWinHTTP&, const TTransferOutcome& outcome) {
      ++ended_;
      outcome_ = outcome;
      eventsBefore_ = log_.events.size();
      body_ = outcome.Stream ? outcome.Stream->ToString() : "";
    };
  }
  void Reset() {
    log_.Clear();
    ended_ = 0;
    outcome_.reset();
  }
  // Runs to the end; the outcome came once, after every other event.
  void RunAndCheckOnce(const std::string& name) {
    ASSERT_TRUE(http_.StartTransfer()) << name;
    ASSERT_TRUE(RunToEnd(8s)) << name;
    EXPECT_EQ(ended_, 1) << name;
    EXPECT_EQ(eventsBefore_, log_.events.size()) << name << ": an event came after the outcome";
    ASSERT_TRUE(outcome_) << name;
  }

  int ended_ = 0;
  size_t eventsBefore_ = 0;
  std::optional<TTransferOutcome> outcome_;
  std::string body_;
};

int ClosedPort() {
  THttpTestServer server;
  return server.Port();
}

TEST_F(TransferOutcomeTest, EachFailureKindSaysWhatHappened) {
  struct TCase {
    const char* Name;
    std::optional<THttpResponse> Response;  // none: a port nothing listens on
    std::string Output;                     // the output file; empty: memory
    http::TTransferFailure Failure;
    int Status;
    uint64_t DataSize;
    uint64_t BytesRead;
    std::string Text;
  };
  THttpResponse stall = THttpTestServer::Text(200, Pattern(100000));
  stall.stallAfter = 1000;
  THttpResponse cut = THttpTestServer::Text(200, Pattern(20000));
  cut.cutAfter = 6000;
  std::vector<TCase> cases = {
      {"refused", std::nullopt, "", http::tfHostUnreachable, -1, 0, 0, ""},
      {"stalled", stall, "", http::tfStalled, 200, 100000, 1000, "stalled: under 1 KiB/s for 1 s"},
      {"404", THttpTestServer::Text(404, "no such page"), "", http::tfHTTPStatus, 404, 12, 12, "HTTP 404"},
      {"503", THttpTestServer::Text(503, "busy"), "", http::tfHTTPStatus, 503, 4, 4, "HTTP 503"},
      {"cut midway", cut, "", http::tfConnLost, 200, 20000, 6000, ""},
  };
  struct stat info {};
  if (stat("/dev/full", &info) == 0 && S_ISCHR(info.st_mode) && access("/dev/full", W_OK) == 0)
    cases.push_back({"disk full", THttpTestServer::Text(200, Pattern(200000)), "/dev/full",
                     http::tfLocalWrite, 200, 200000, 0,
                     std::string("could not be written: ") + std::strerror(ENOSPC)});
  for (const TCase& test : cases) {
    Reset();
    if (test.Response) {
      server_.Handle("/x", [response = *test.Response](const THttpRequest&) { return response; });
      http_.URL = server_.Url("/x");
    } else {
      http_.URL = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x";
    }
    http_.OutputFileName = test.Output;
    http_.OutputFileAttributes.Complete = {http::atrArchive};
    http_.OutputFileAttributes.Incomplete = {http::atrArchive};
    http_.Limits.LowSpeedLimit = 1024;
    http_.Limits.LowSpeedTime = 1;
    RunAndCheckOnce(test.Name);
    if (!outcome_) continue;
    EXPECT_EQ(outcome_->End, TTransferOutcome::teFailed) << test.Name;
    EXPECT_EQ(outcome_->Failure, test.Failure) << test.Name;
    EXPECT_EQ(outcome_->Status, test.Status) << test.Name;
    EXPECT_EQ(outcome_->DataSize, test.DataSize) << test.Name;
    EXPECT_EQ(outcome_->BytesRead, test.BytesRead) << test.Name;
    // The component's own words, the same as it gives beside its events.
    EXPECT_EQ(outcome_->Text, http_.LastErrorText()) << test.Name;
    if (!test.Text.empty()) {
      EXPECT_EQ(outcome_->Text, test.Text) << test.Name;
    }
    EXPECT_FALSE(outcome_->Text.empty()) << test.Name;
    // An error page comes with its body and the headers it was sent with.
    if (test.Status >= 400) {
      EXPECT_EQ(body_, test.Response->body) << test.Name;
      EXPECT_NE(outcome_->RawHeaders.find("HTTP/1.1 " + std::to_string(test.Status)), std::string::npos)
          << test.Name << ": " << outcome_->RawHeaders;
    }
  }
}

TEST_F(TransferOutcomeTest, ADoneRunCarriesTheBodyHeadersAndAStrongValidatorOnly) {
  struct TCase {
    const char* ETag;
    const char* Validator;
  };
  const char* const lastModified = "Tue, 01 Dec 2026 10:00:00 GMT";
  for (const TCase& test : {TCase{"\"v1\"", "\"v1\""}, TCase{"W/\"weak\"", lastModified}}) {
    Reset();
    server_.Handle("/v", [&](const THttpRequest&) {
      return THttpTestServer::Text(200, "the body", "video/mp4")
          .Header("ETag", test.ETag)
          .Header("Last-Modified", lastModified);
    });
    http_.URL = server_.Url("/v");
    http_.OutputFileName.clear();
    RunAndCheckOnce(test.ETag);
    if (!outcome_) continue;
    EXPECT_EQ(outcome_->End, TTransferOutcome::teDone);
    EXPECT_EQ(outcome_->Failure, http::tfNone);
    EXPECT_EQ(outcome_->Status, 200);
    EXPECT_EQ(outcome_->BytesRead, 8u);
    EXPECT_EQ(outcome_->ContentType, "video/mp4");
    EXPECT_EQ(outcome_->Validator, test.Validator) << test.ETag;
    EXPECT_EQ(body_, "the body");
    EXPECT_NE(outcome_->RawHeaders.find("ETag: " + std::string(test.ETag)), std::string::npos);
  }
}

TEST_F(TransferOutcomeTest, ACancelledRunEndsAborted) {
  THttpResponse late = THttpTestServer::Text(200, "late");
  late.delayMs = 3000;
  server_.Handle("/late", [late](const THttpRequest&) { return late; });
  http_.URL = server_.Url("/late");
  ASSERT_TRUE(http_.StartTransfer());
  ASSERT_TRUE(ServeUntil([&] { return server_.RequestCount() == 1; }));
  http_.AbortTransfer();
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(ended_, 1);
  ASSERT_TRUE(outcome_);
  EXPECT_EQ(outcome_->End, TTransferOutcome::teAborted);
  EXPECT_EQ(outcome_->Failure, http::tfAborted);
  EXPECT_EQ(log_.events, (TEvents{"OnAborted"}));
}

TEST_F(TransferOutcomeTest, AnAnswerLeftUnreadEndsInterruptedWithItsHeaders) {
  server_.Handle("/media", [](const THttpRequest&) {
    return THttpTestServer::Text(200, Pattern(50000), "video/mp4").Header("ETag", "\"m\"");
  });
  http_.URL = server_.Url("/media");
  http_.OnHeaderInfo = [](http::TCustomWinHTTP&, const http::TWinHTTPHeaderInfo&, bool& go) { go = false; };
  RunAndCheckOnce("interrupted");
  ASSERT_TRUE(outcome_);
  EXPECT_EQ(outcome_->End, TTransferOutcome::teInterrupted);
  EXPECT_EQ(outcome_->Status, 200);
  EXPECT_EQ(outcome_->DataSize, 50000u);
  EXPECT_EQ(outcome_->Validator, "\"m\"");
}

}  // namespace
}  // namespace mediaconv::test
