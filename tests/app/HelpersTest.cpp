/*
 * Checks the file name, path, time text and busy cursor helpers against tables of inputs and
 * expected outputs. The UniqueFileName cases create real files in a fresh temporary folder first,
 * because the helper looks at what the folder holds. The busy counter cases record cursor calls as
 * text, so both their order and their count can be compared.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <vector>

#include "TestFiles.h"
#include "app/BusyCounter.h"
#include "app/FileNameHelpers.h"
#include "app/TimeText.h"
#include "support/Fixtures.h"

namespace mediaconv::app {
namespace {

TEST(WithTrailingSeparator, AppendsOneSeparatorWhereMissing) {
  // A backslash does not count as a separator, so "/a\\" still gains a "/", and an empty path
  // stays empty.
  const std::pair<const char*, const char*> cases[] = {
      {"/out", "/out/"}, {"/out/", "/out/"}, {"/", "/"}, {"a b", "a b/"}, {"", ""}, {"/a\\", "/a\\/"},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(WithTrailingSeparator(path), expected) << path;
}

struct TUniqueCase {
  std::vector<std::string> taken;
  std::string name;
  std::string expected;
};

// Only a lone "~" or a leading "~/" is expanded. A home that already ends in "/" is not doubled.
TEST(ExpandHomeFolder, TildeStartsAtHomeAndOtherTextStays) {
  const struct {
    const char* typed;
    const char* home;
    const char* expanded;
  } cases[] = {
      {"~", "/home/ana", "/home/ana"},
      {"~/Videos/out", "/home/ana", "/home/ana/Videos/out"},
      {"~/Videos", "/home/ana/", "/home/ana/Videos"},
      {"~/", "/", "/"},
      {"~ana/Videos", "/home/ana", "~ana/Videos"},  // another user's home is not guessed
      {"~x", "/home/ana", "~x"},
      {"/srv/~/media", "/home/ana", "/srv/~/media"},
      {"Videos/~", "/home/ana", "Videos/~"},
      {"~/Videos", "", "~/Videos"},  // no home known: left to be refused as relative
      {"", "/home/ana", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ExpandHomeFolder(c.typed, c.home), c.expanded) << c.typed;
}

TEST(UniqueFileName, FirstFreeNumberBeforeTheLastExtension) {
  // The number goes before the last extension and takes the lowest free value, so a gap at (1) is
  // filled before (3). A name that starts with a dot counts wholly as an extension, and the
  // comparison is case-sensitive.
  const TUniqueCase cases[] = {
      {{}, "movie.mp4", "movie.mp4"},
      {{"movie.mp4", "movie(1).mp4"}, "movie.mp4", "movie(2).mp4"},
      {{"movie.mp4", "movie(2).mp4"}, "movie.mp4", "movie(1).mp4"},
      {{"archive.tar.gz"}, "archive.tar.gz", "archive.tar(1).gz"},
      {{"clip"}, "clip", "clip(1)"},
      {{".hidden"}, ".hidden", "(1).hidden"},
      {{"Movie.mp4"}, "movie.mp4", "movie.mp4"},  // names differ in case on Linux
  };
  for (const auto& c : cases) {
    // Each case gets its own folder, because each case's taken set differs.
    const std::string folder = test::TempFolder("unique");
    for (const auto& name : c.taken) test::WriteFile(folder + "/" + name, "x");
    EXPECT_EQ(UniqueFileName(c.name, folder), c.expected) << c.name;
    // Asking with and without a trailing "/" on the folder must give the same name.
    EXPECT_EQ(UniqueFileName(c.name, folder + "/"), c.expected) << c.name;
  }
}

TEST(UniqueFileName, FoldersAndDanglingLinksCountAsTaken) {
  const std::string folder = test::TempFolder("unique");
  std::filesystem::create_directory(folder + "/out.mp4");
  // The link points at nothing, yet its name still counts as taken.
  std::filesystem::create_symlink(folder + "/nowhere", folder + "/out(1).mp4");
  EXPECT_EQ(UniqueFileName("out.mp4", folder), "out(2).mp4");
}

// Writes 32768 numbered files, so the answer needs a number beyond the 16-bit signed range.
TEST(UniqueFileName, KeepsCountingPastNumber32767AndNeverHandsOutATakenName) {
  const std::string folder = test::TempFolder("unique");
  test::WriteFile(folder + "/a.txt", "");
  for (int n = 1; n <= 32768; ++n) test::WriteFile(folder + "/a(" + std::to_string(n) + ").txt", "");
  EXPECT_EQ(UniqueFileName("a.txt", folder), "a(32769).txt");
}

TEST(UniqueFileName, CutsLongNamesAtACharacterKeepingExtensionAndNumber) {
  const std::string folder = test::TempFolder("unique");
  // 100 three-byte characters: 300 bytes before ".mp3".
  std::string base;
  for (int i = 0; i < 100; ++i) base += "\xe2\x82\xac";
  // 300 bytes of base plus ".mp3" is 304, over 255. The base is cut to 249 bytes, which is 83
  // whole three-byte characters: 249 + 4 = 253, while 84 characters would give 256.
  const std::string free = UniqueFileName(base + ".mp3", folder);
  ASSERT_LE(free.size(), 255u);
  EXPECT_EQ(free, base.substr(0, 249) + ".mp3");
  test::WriteFile(folder + "/" + free, "");
  const std::string next = UniqueFileName(base + ".mp3", folder);
  // "(1)" adds 3 bytes, so the base drops one more character to 246: 246 + 3 + 4 = 253.
  EXPECT_EQ(next, base.substr(0, 246) + "(1).mp3");
  EXPECT_TRUE(std::filesystem::exists(folder + "/" + free));
}

TEST(SafeFileName, ReplacesEachForbiddenCharacter) {
  const std::pair<std::string, std::string> cases[] = {
      {"a/b:c", "a_b_c"},
      {"Plain name (2009) - part 1.mp4", "Plain name (2009) - part 1.mp4"},
      {"\\/:*?\"<>|", "_________"},
      {std::string("nul\0byte", 8), "nul_byte"},
      {"", ""},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(SafeFileName(text), expected) << text;
}

TEST(ExecutableFolder, IsTheFolderOfThisTest) {
  const std::string folder = ExecutableFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  // The test binary's own name proves the folder is where the executable lives.
  EXPECT_TRUE(std::filesystem::exists(folder + "test_app_HelpersTest")) << folder;
}

TEST(SecondsText, HoursMinutesSecondsWithoutWrapping) {
  const std::pair<int32_t, const char*> cases[] = {
      {3725, "01:02:05"},    {0, "00:00:00"},   {59, "00:00:59"},     {3599, "00:59:59"},
      {360000, "100:00:00"}, {-5, "-00:00:05"}, {-3725, "-01:02:05"}, {INT32_MIN, "-596523:14:08"},
  };
  for (const auto& [seconds, expected] : cases) EXPECT_EQ(SecondsText(seconds), expected) << seconds;
}

TEST(MicrosecondsText, TruncatesToMilliseconds) {
  const std::pair<int64_t, const char*> cases[] = {
      {3723456789, "01:02:03.456"},    {0, "00:00:00.000"},         {999, "00:00:00.000"},
      {1000, "00:00:00.001"},          {999999, "00:00:00.999"},    {59999999, "00:00:59.999"},
      {360000000000, "100:00:00.000"}, {-1500000, "-00:00:01.500"}, {INT64_MIN, "-2562047788:00:54.775"},
  };
  for (const auto& [t, expected] : cases) EXPECT_EQ(MicrosecondsText(t), expected) << t;
}

TEST(ParseDuration, ClockTextsCountsAndUnits) {
  const std::pair<const char*, int32_t> cases[] = {
      {"4:00:00", 14400}, {"1:30", 90},        {"0", 0},
      {"90", 90},         {"90s", 90},         {"30m", 1800},
      {"4h", 14400},      {"8784h", 31622400}, {"100:00:00", 360000},
      {"", -1},           {"4x", -1},          {"-5", -1},
      {"1:60", -1},       {"1::00", -1},       {":30", -1},
      {"1:2:3:4", -1},    {"h", -1},           {"8785h", -1},
      {"9999999999", -1}, {" 5", -1},          {"5 m", -1},
  };
  for (const auto& [text, expected] : cases) {
    // The output is checked only when parsing succeeds; its value after a refusal is not tested.
    int32_t seconds = -1;
    EXPECT_EQ(ParseDuration(text, seconds), expected >= 0) << text;
    if (expected >= 0) {
      EXPECT_EQ(seconds, expected) << text;
    }
  }
}

class TRecordingCursor : public TBusyCursor {
 public:
  void ShowBusy() override { calls += "show "; }
  void RestoreDefault() override { calls += "restore "; }
  std::string calls;
};

// Only the first Begin shows the busy cursor, and only the End that returns depth to zero restores
// it.
TEST(BusyCounter, NestedSectionsShowAndRestoreOnce) {
  TRecordingCursor cursor;
  TBusyCounter counter;
  counter.SetCursor(&cursor);
  counter.Begin();
  counter.Begin();
  counter.End();
  EXPECT_EQ(cursor.calls, "show ");
  EXPECT_EQ(counter.Depth(), 1);
  counter.End();
  EXPECT_EQ(cursor.calls, "show restore ");
  EXPECT_EQ(counter.Depth(), 0);
}

// An End at depth zero neither calls the cursor nor drives the depth below zero.
TEST(BusyCounter, EndWithoutBeginLeavesTheCursorAlone) {
  TRecordingCursor cursor;
  TBusyCounter counter;
  counter.SetCursor(&cursor);
  counter.End();
  counter.End();
  EXPECT_EQ(cursor.calls, "");
  EXPECT_EQ(counter.Depth(), 0);
  // The stray ends did not go below zero: one Begin makes it busy again.
  counter.Begin();
  EXPECT_EQ(cursor.calls, "show ");
}

// BusyCounter() is the process-wide counter behind BeginBusy and EndBusy. The stray EndBusy calls
// before and after the pair are ignored.
TEST(BusyCounter, BeginBusyAndEndBusyShareTheProcessCounter) {
  TRecordingCursor cursor;
  BusyCounter().SetCursor(&cursor);
  EndBusy();
  BeginBusy();
  BeginBusy();
  EndBusy();
  EndBusy();
  EndBusy();
  // The cursor is a local, so the shared counter must not keep pointing at it after this test.
  BusyCounter().SetCursor(nullptr);
  EXPECT_EQ(cursor.calls, "show restore ");
  EXPECT_EQ(BusyCounter().Depth(), 0);
}

}  // namespace
}  // namespace mediaconv::app
