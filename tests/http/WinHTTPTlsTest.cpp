/*
 * Tests how the HTTP transfer component handles TLS, using local HTTPS test servers.
 * Certificates() makes two certificate/key pairs once per process and caches them in a
 * function-local static. THttpsTest checks in SetUp that they exist. Its Fetch method clears the
 * event log, sets the URL and internet options, starts the transfer, runs it to the end and
 * returns the recorded events. Each test then varies the ioIgnore options to show which
 * certificate checks and which redirect directions are refused or allowed.
 */
#include "WinHTTPTestSupport.h"
#include "support/Fixtures.h"

namespace mediaconv::test {
namespace {

// Certificates made once per process: one naming 127.0.0.1, one naming
// another host.
struct TCertificates {
  // Paths of the PEM certificate and key files inside the temporary "tls" folder.
  std::string goodCert, goodKey, otherCert, otherKey;
  // True only when both MakeCertificate calls succeeded.
  bool made = false;
};

const TCertificates& Certificates() {
  // The lambda runs once, on the first call. Later calls return the same result, even a failed
  // one, and do not retry.
  static const TCertificates certificates = [] {
    TCertificates made;
    const std::string folder = TempFolder("tls");
    made.goodCert = folder + "/good.pem";
    made.goodKey = folder + "/good.key";
    made.otherCert = folder + "/other.pem";
    made.otherKey = folder + "/other.key";
    // The && short-circuits: if the first pair cannot be made, the second is not attempted and
    // made stays false.
    made.made =
        THttpTestServer::MakeCertificate(made.goodCert, made.goodKey, "127.0.0.1", "IP:127.0.0.1") &&
        THttpTestServer::MakeCertificate(made.otherCert, made.otherKey, "other.example", "DNS:other.example");
    return made;
  }();
  return certificates;
}

class THttpsTest : public THttpTest {
 protected:
  void SetUp() override {
    THttpTest::SetUp();
    // A fatal assertion in SetUp keeps the test body from running, so no test goes on without
    // certificate files.
    ASSERT_TRUE(Certificates().made) << "the openssl CLI could not make the test certificates";
  }

  // Fetches url and returns the events of the run.
  TEvents Fetch(const std::string& url, http::TInternetOptions options) {
    // Cleared so that events from an earlier Fetch in the same test do not mix into this run's
    // result.
    log_.Clear();
    http_.URL = url;
    http_.InternetOptions = options;
    // EXPECT rather than ASSERT, so the events are still returned and compared when starting or
    // running fails.
    EXPECT_TRUE(http_.StartTransfer());
    EXPECT_TRUE(RunToEnd());
    return log_.events;
  }
};

TEST_F(THttpsTest, SelfSignedCertificateIsRefusedUnlessTheAuthorityCheckIsWaived) {
  THttpTestServer secure(Certificates().goodCert, Certificates().goodKey);
  secure.Handle("/x", [](const THttpRequest&) { return THttpTestServer::Text(200, "secret"); });
  using http::ioIgnoreCertificateInvalid;
  using http::ioIgnoreUnknownCertificateAuthority;
  using http::ioKeepConnection;
  // The main window's own options waive only the name check.
  EXPECT_EQ(Fetch(secure.Url("/x"), {ioKeepConnection}), (TEvents{"OnHostUnreachable", "OnAnyError"}));
  // Waiving the name check alone still fails, because the self-signed certificate's authority is
  // unknown.
  EXPECT_EQ(Fetch(secure.Url("/x"), {ioIgnoreCertificateInvalid, ioKeepConnection}),
            (TEvents{"OnHostUnreachable", "OnAnyError"}));
  EXPECT_EQ(Fetch(secure.Url("/x"), {ioIgnoreUnknownCertificateAuthority}), TEvents{"OnDone"});
  EXPECT_EQ(log_.body, "secret");
  // The test expects the date waiver alone to let the self-signed certificate through as well.
  EXPECT_EQ(Fetch(secure.Url("/x"), {http::ioIgnoreCertificateDateInvalid}), TEvents{"OnDone"});
}

TEST_F(THttpsTest, HostNameIsCheckedUnlessWaived) {
  THttpTestServer secure(Certificates().otherCert, Certificates().otherKey);
  secure.Handle("/x", [](const THttpRequest&) { return THttpTestServer::Text(200, "secret"); });
  // This certificate names other.example, so trusting its authority alone still leaves a name
  // mismatch.
  EXPECT_EQ(Fetch(secure.Url("/x"), {http::ioIgnoreUnknownCertificateAuthority}),
            (TEvents{"OnHostUnreachable", "OnAnyError"}));
  EXPECT_EQ(
      Fetch(secure.Url("/x"), {http::ioIgnoreUnknownCertificateAuthority, http::ioIgnoreCertificateInvalid}),
      TEvents{"OnDone"});
}

TEST_F(THttpsTest, RedirectFromHttpsToHttpIsRefusedUnlessAllowed) {
  THttpTestServer secure(Certificates().goodCert, Certificates().goodKey);
  // The HTTPS handler answers with a 302 that points at the plain-HTTP fixture server.
  secure.Handle("/down",
                [&](const THttpRequest&) { return THttpTestServer::Redirect(302, server_.Url("/plain")); });
  server_.Handle("/plain", [](const THttpRequest&) { return THttpTestServer::Text(200, "plain"); });
  std::vector<std::string> redirects;
  // Records every redirect the component follows. A refused redirect must not appear here.
  http_.OnRedirected = [&](http::TCustomWinHTTP&, const std::string& url) { redirects.push_back(url); };

  // A refused downgrade surfaces as an HTTP error carrying the 302 code. The plain server is never
  // contacted and no redirect is reported.
  EXPECT_EQ(Fetch(secure.Url("/down"), {http::ioIgnoreUnknownCertificateAuthority}),
            (TEvents{"OnHTTPError", "OnAnyError"}));
  EXPECT_EQ(log_.errorCode, 302);
  EXPECT_EQ(server_.RequestCount(), 0u);
  EXPECT_TRUE(redirects.empty());
  EXPECT_EQ(http_.Failure(), http::tfSchemeRefused);
  EXPECT_EQ(http_.LastErrorText(), "redirect to http: refused");

  // With ioIgnoreRedirectToHTTP the same redirect is followed and reported exactly once.
  EXPECT_EQ(
      Fetch(secure.Url("/down"), {http::ioIgnoreUnknownCertificateAuthority, http::ioIgnoreRedirectToHTTP}),
      TEvents{"OnDone"});
  EXPECT_EQ(log_.body, "plain");
  EXPECT_EQ(redirects, std::vector<std::string>{server_.Url("/plain")});
}

TEST_F(THttpsTest, RedirectFromHttpToHttpsIsFollowed) {
  THttpTestServer secure(Certificates().goodCert, Certificates().goodKey);
  secure.Handle("/up", [](const THttpRequest&) { return THttpTestServer::Text(200, "secure"); });
  server_.Handle("/go",
                 [&](const THttpRequest&) { return THttpTestServer::Redirect(301, secure.Url("/up")); });
  // An upgrade from HTTP to HTTPS needs no redirect option, only the authority waiver for the
  // self-signed target.
  EXPECT_EQ(Fetch(server_.Url("/go"), {http::ioIgnoreUnknownCertificateAuthority}), TEvents{"OnDone"});
  EXPECT_EQ(log_.body, "secure");
}

}  // namespace
}  // namespace mediaconv::test
