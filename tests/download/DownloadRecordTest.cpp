#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "download/DownloadRecord.h"
#include "support/Fixtures.h"

namespace mediaconv::download {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TDownloadRecord Loaded(const std::string& path) {
  TDownloadRecord record(path);
  std::string error;
  EXPECT_TRUE(record.Load(error)) << error;
  return record;
}

class DownloadRecordTest : public ::testing::Test {
 protected:
  std::string path_ = mediaconv::test::TempFolder("record") + "/" + kDownloadRecordFileName;
  std::string error_;
};

TEST(DownloadRecordKeyTest, KeysAreOneLineAndNameTheirKind) {
  EXPECT_EQ(YtDlpRecordKey("Youtube", "dQw4w9WgXcQ"), "youtube dQw4w9WgXcQ");
  EXPECT_EQ(YtDlpRecordKey("Generic", "a b\nc%"), "generic a%20b%0Ac%25");
  EXPECT_EQ(YtDlpRecordKey("", "x"), "");
  EXPECT_EQ(YtDlpRecordKey("Youtube", ""), "");
  EXPECT_EQ(LinkRecordKey("http://127.0.0.1/a b.mp4"), "url http://127.0.0.1/a%20b.mp4");
  EXPECT_EQ(LinkRecordKey(""), "");
}

TEST_F(DownloadRecordTest, AKeyAddedIsFoundByALaterRun) {
  TDownloadRecord first = Loaded(path_);
  EXPECT_FALSE(first.Contains("youtube a"));
  ASSERT_TRUE(first.Add("youtube a", error_)) << error_;
  ASSERT_TRUE(first.Add(LinkRecordKey("http://x/a\n.mp4"), error_)) << error_;
  EXPECT_TRUE(first.Contains("youtube a"));
  const TDownloadRecord later = Loaded(path_);
  EXPECT_TRUE(later.Contains("youtube a"));
  EXPECT_TRUE(later.Contains(LinkRecordKey("http://x/a\n.mp4")));
  EXPECT_FALSE(later.Contains("youtube b"));
  EXPECT_EQ(Lines(ReadAll(path_)).size(), 2u);
  struct stat status {};
  ASSERT_EQ(::stat(path_.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(DownloadRecordTest, ALoadSeesWhatAnotherRunAddedSince) {
  TDownloadRecord mine = Loaded(path_);
  TDownloadRecord other = Loaded(path_);
  ASSERT_TRUE(other.Add("vimeo 1", error_));
  EXPECT_FALSE(mine.Contains("vimeo 1"));
  ASSERT_TRUE(mine.Load(error_));
  EXPECT_TRUE(mine.Contains("vimeo 1"));
}

// A writer killed mid-line leaves a piece without the end mark: it is no
// key, neither now nor once the next line closes it.
TEST_F(DownloadRecordTest, AnUnfinishedLineIsNeverAKey) {
  std::ofstream(path_, std::ios::binary) << "youtube a\t\nurl http://x/ab";
  TDownloadRecord record = Loaded(path_);
  EXPECT_TRUE(record.Contains("youtube a"));
  EXPECT_FALSE(record.Contains("url http://x/ab"));
  ASSERT_TRUE(record.Add("url http://x/a", error_));
  const TDownloadRecord later = Loaded(path_);
  EXPECT_TRUE(later.Contains("youtube a"));
  EXPECT_TRUE(later.Contains("url http://x/a"));
  EXPECT_FALSE(later.Contains("url http://x/ab"));
  EXPECT_FALSE(later.Contains("url http://x/abul http://x/a"));
}

TEST_F(DownloadRecordTest, AMissingRecordIsEmptyAndAnUnwritableOneSaysWhy) {
  const TDownloadRecord empty = Loaded(path_);
  EXPECT_FALSE(empty.Contains("youtube a"));
  TDownloadRecord nowhere("/proc/mediaconv-no-such-folder/" + std::string(kDownloadRecordFileName));
  EXPECT_FALSE(nowhere.Add("youtube a", error_));
  EXPECT_NE(error_.find("cannot write the record"), std::string::npos) << error_;
  EXPECT_FALSE(nowhere.Add("two\nlines", error_));
}

// Runs at once append without mixing their lines, and none is lost.
TEST_F(DownloadRecordTest, WritersAtOnceLoseAndMixNoLine) {
  constexpr int kWriters = 4;
  constexpr int kKeys = 150;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      TDownloadRecord record(path_);
      std::string error;
      // A long key, so a write that is not whole would show.
      for (int i = 0; i < kKeys; ++i)
        if (!record.Add("url http://x/" + std::string(2000, 'a' + w) + std::to_string(i), error)) ::_exit(1);
      ::_exit(0);
    }
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const TDownloadRecord record = Loaded(path_);
  for (int w = 0; w < kWriters; ++w)
    for (int i = 0; i < kKeys; ++i)
      ASSERT_TRUE(record.Contains("url http://x/" + std::string(2000, 'a' + w) + std::to_string(i)))
          << w << " " << i;
  EXPECT_EQ(Lines(ReadAll(path_)).size(), static_cast<size_t>(kWriters * kKeys));
}

// A writer killed at any moment leaves a record that reads: every key it
// finished is there, in order, and the next run adds to it.
TEST_F(DownloadRecordTest, AKilledWriterLeavesAReadableRecord) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TDownloadRecord record(path_);
    std::string error;
    for (int i = 0;; ++i)
      if (!record.Add("generic " + std::to_string(i), error)) ::_exit(1);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (Lines(ReadAll(path_)).size() < 50 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));

  TDownloadRecord record = Loaded(path_);
  const size_t lines = Lines(ReadAll(path_)).size();
  ASSERT_GE(lines, 50u);
  size_t found = 0;
  while (record.Contains("generic " + std::to_string(found))) ++found;
  EXPECT_GE(found + 1, lines);  // the last line may be the unfinished one
  ASSERT_TRUE(record.Add("generic after", error_));
  EXPECT_TRUE(Loaded(path_).Contains("generic after"));
  EXPECT_TRUE(Loaded(path_).Contains("generic " + std::to_string(found - 1)));
}

}  // namespace
}  // namespace mediaconv::download
