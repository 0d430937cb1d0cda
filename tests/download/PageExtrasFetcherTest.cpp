// The files a download keeps beside its media, fetched from a loopback
// server: what does not come is a line, never a failure.
#include "download/PageExtrasFetcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/QueueMainThread.h"
#include "support/HttpTestServer.h"

namespace mediaconv::download {
namespace {

using test::THttpRequest;
using test::THttpResponse;
using test::THttpTestServer;

// Opens in binary so bytes compare exactly; a file that cannot be opened reads as an empty string
// rather than failing the test here.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each test gets its own loopback server and main-thread queue. The fetcher's completion is
// delivered through that queue, so it arrives only while Fetch pumps main_.
class PageExtrasFetcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name :
         {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
      ::unsetenv(name);
  }

  // Starts the fetch with one extra header and then serves the main thread in 20 ms waits until
  // the callback has run, for at most 30 seconds. On a timeout the failure is reported and a
  // default TFetchedExtras is returned.
  TFetchedExtras Fetch(const TPageInfo& page, const std::vector<TPageSubtitle>& subtitles) {
    TFetchedExtras fetched;
    bool done = false;
    fetcher_.Start(page, subtitles, {"X-Token: abc"}, [&](TFetchedExtras& result) {
      // Copying the result gives the caller its own hold on the folder, so the fetched files
      // outlive the callback until the returned value is destroyed.
      fetched = result;
      done = true;
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done && std::chrono::steady_clock::now() < end) main_.WaitAndServe(std::chrono::milliseconds(20));
    EXPECT_TRUE(done);
    return fetched;
  }

  THttpTestServer server_;
  app::TQueueMainThread main_;
  // Declared after main_ so that main_ is already constructed when the fetcher is given it.
  TPageExtrasFetcher fetcher_{main_};
};

TEST_F(PageExtrasFetcherTest, TheFirstThumbnailThatComesAndEachSubtitleAreKept) {
  server_.Handle("/best.webp", [](const THttpRequest&) { return THttpTestServer::Text(404, "gone"); });
  server_.Handle("/next.jpg",
                 [](const THttpRequest&) { return THttpTestServer::Text(200, "JPEG", "image/jpeg"); });
  server_.Handle("/en.vtt",
                 [](const THttpRequest&) { return THttpTestServer::Text(200, "WEBVTT\n", "text/vtt"); });
  server_.Handle("/de.vtt", [](const THttpRequest&) { return THttpTestServer::Text(500, "oops"); });
  TPageInfo page;
  page.Title = "Clip";
  // No handler exists for /never.png; the request loop below proves it is never asked for.
  page.Thumbnails = {server_.Url("/best.webp"), server_.Url("/next.jpg"), server_.Url("/never.png")};
  const std::vector<TPageSubtitle> subtitles = {{"en", server_.Url("/en.vtt"), "vtt", "English", false},
                                                {"de", server_.Url("/de.vtt"), "vtt", "", false}};
  // Kept outside the block so that the folder's removal can be checked after fetched, the last
  // hold, goes out of scope.
  std::string folder;
  {
    const TFetchedExtras fetched = Fetch(page, subtitles);
    ASSERT_TRUE(fetched.Folder);
    folder = fetched.Folder->Path();
    EXPECT_EQ(ReadAll(fetched.Extras.CoverPath), "JPEG");
    ASSERT_EQ(fetched.Extras.Subtitles.size(), 1u);
    EXPECT_EQ(fetched.Extras.Subtitles[0].Language, "en");
    EXPECT_EQ(fetched.Extras.Subtitles[0].Name, "English");
    EXPECT_EQ(ReadAll(fetched.Extras.Subtitles[0].Path), "WEBVTT\n");
    // One note per failed file, as kind (plus language for subtitles), URL, then "HTTP" and the
    // status. The thumbnail note comes before the subtitle note.
    EXPECT_EQ(fetched.Notes,
              (std::vector<std::string>{"thumbnail " + server_.Url("/best.webp") + ": HTTP 404",
                                        "subtitle de " + server_.Url("/de.vtt") + ": HTTP 500"}));
    // The page's tags come along; the third thumbnail was never asked.
    ASSERT_FALSE(fetched.Extras.Tags.empty());
    EXPECT_EQ(fetched.Extras.Tags.front(), (std::pair<std::string, std::string>{"title", "Clip"}));
    // Every request, for thumbnails and subtitles alike, must carry the header passed to Start. It
    // is looked up in lower case.
    for (const THttpRequest& request : server_.Requests()) {
      EXPECT_NE(request.path, "/never.png");
      EXPECT_EQ(request.Header("x-token"), "abc");
    }
    EXPECT_TRUE(std::filesystem::exists(folder));
  }
  // The files go with the last hold of their folder.
  EXPECT_FALSE(std::filesystem::exists(folder));
}

// Three ways a file fails to arrive: an answer one byte over kMaxThumbnailBytes, a refused
// connection on loopback port 1, and an empty subtitle. Each becomes a note, and nothing is kept.
TEST_F(PageExtrasFetcherTest, OversizedEmptyAndUnreachableFilesAreLinesOfTheNotes) {
  server_.Handle("/huge.jpg", [](const THttpRequest&) {
    THttpResponse response = THttpTestServer::Text(200, "", "image/jpeg");
    response.generatedLength = TPageExtrasFetcher::kMaxThumbnailBytes + 1;
    return response;
  });
  server_.Handle("/empty.vtt", [](const THttpRequest&) { return THttpTestServer::Text(200, ""); });
  TPageInfo page;
  page.Thumbnails = {server_.Url("/huge.jpg"), "http://127.0.0.1:1/refused.jpg"};
  const TFetchedExtras fetched = Fetch(page, {{"fr", server_.Url("/empty.vtt"), "vtt", "", false}});
  EXPECT_TRUE(fetched.Extras.CoverPath.empty());
  EXPECT_TRUE(fetched.Extras.Subtitles.empty());
  // For the first two notes only the prefix is checked, because the error text after the colon
  // comes from the transfer.
  ASSERT_EQ(fetched.Notes.size(), 3u) << ::testing::PrintToString(fetched.Notes);
  EXPECT_TRUE(fetched.Notes[0].starts_with("thumbnail " + server_.Url("/huge.jpg") + ": "))
      << fetched.Notes[0];
  EXPECT_TRUE(fetched.Notes[1].starts_with("thumbnail http://127.0.0.1:1/refused.jpg: ")) << fetched.Notes[1];
  EXPECT_EQ(fetched.Notes[2], "subtitle fr " + server_.Url("/empty.vtt") + ": the answer is empty");
}

// With no thumbnails and no subtitles nothing is fetched, so no folder is made. Only non-empty
// page fields become tags, so the empty title gives no tag.
TEST_F(PageExtrasFetcherTest, APageWithoutExtrasEndsAtOnceWithItsTags) {
  TPageInfo page;
  page.Description = "Only words";
  const TFetchedExtras fetched = Fetch(page, {});
  EXPECT_FALSE(fetched.Folder);
  EXPECT_TRUE(fetched.Notes.empty());
  EXPECT_EQ(fetched.Extras.Tags,
            (std::vector<std::pair<std::string, std::string>>{{"description", "Only words"}}));
}

}  // namespace
}  // namespace mediaconv::download
