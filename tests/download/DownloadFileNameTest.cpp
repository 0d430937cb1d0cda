/*
 * Exercises the download naming and storing code through Google Test. DownloadFileName turns a
 * title and extension into a free name in a folder, and CutAtCharacter shortens text on UTF-8
 * boundaries. TPartialDownload holds bytes in a part file until one of three things happens: Store
 * moves them to the final name, Discard or destruction removes them, or Keep leaves them with a
 * validator record for a later Open under the same key. Each test works in its own folder from
 * test::TempFolder. Several tests plant hard links, symbolic links or folders at names the code
 * uses, and then check that the user's files keep their text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "download/DownloadFileName.h"
#include "download/DownloadStore.h"
#include "support/Fixtures.h"

namespace mediaconv::download {
namespace {

namespace fs = std::filesystem;

// Creates or truncates the file and writes text. The temporary stream is closed at the end of the
// statement, so the file is complete before the next line checks it.
void Touch(const std::string& path, const std::string& text = "x") { std::ofstream(path) << text; }

// Sorted because directory_iterator gives no fixed order, so a whole-folder listing can be
// compared with a vector literal.
std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Reads the whole file through stream iterators. A missing file gives an empty string rather than
// an error.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Checks only the shape of UTF-8: each lead byte sets a length of 1 to 4, and each following byte
// must match 10xxxxxx. Overlong forms and surrogates are not rejected. Example: é is C3 A9; C3 >>
// 5 is 6, giving length 2, and A9 & 0xC0 is 0x80.
bool IsUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // Two cases fail: a lead byte that matches no pattern, such as a lone continuation byte, and a
    // sequence that runs past the end. The second is what a cut inside a character would leave.
    if (length == 0 || i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}

// One row of the parameterised naming test: the title and extension passed in, and the exact name
// expected.
struct TNameCase {
  std::string title;
  std::string extension;
  std::string name;
};
// Labels each case by its title alone. PrintToString escapes the control characters and the NUL
// instead of printing them raw.
void PrintTo(const TNameCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.title); }

class DownloadFileNameTest : public ::testing::TestWithParam<TNameCase> {};

// The folder is new and empty, so no case here is numbered: every expected name is the first free
// one.
TEST_P(DownloadFileNameTest, MakesTheTitleASafeVisibleName) {
  const std::string folder = test::TempFolder("dl-name");
  EXPECT_EQ(DownloadFileName(GetParam().title, GetParam().extension, folder), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadFileNameTest,
    ::testing::Values(TNameCase{"Tom & Jerry", ".flv", "Tom & Jerry.flv"},
                      TNameCase{"a/b: c?", ".flv", "a_b_ c_.flv"},
                      TNameCase{"\\*\"<>|", ".mp4", "______.mp4"}, TNameCase{"", ".flv", "video.flv"},
                      TNameCase{".", ".flv", "video.flv"}, TNameCase{"..", ".3gp", "video.3gp"},
                      TNameCase{".x", ".flv", "video.flv"}, TNameCase{"a.b", ".flv", "a.b.flv"},
                      TNameCase{std::string("tab\there\nnl\x7f", 12) + std::string(1, '\0'), ".flv",
                                "tab_here_nl__.flv"},
                      TNameCase{"  spaced  ", ".flv", "  spaced  .flv"}));

// 200 copies of the two-byte é make a 400-byte title, longer than the size checks allow. The name
// must fit kMaxFileNameBytes, keep .mp4 whole and end on a character boundary.
TEST(DownloadFileNameCutTest, LongTitlesAreCutAtACharacterKeepingTheExtension) {
  const std::string folder = test::TempFolder("dl-long");
  std::string title;
  for (int i = 0; i < 200; ++i) title += "é";  // 400 bytes
  const std::string name = DownloadFileName(title, ".mp4", folder);
  EXPECT_LE(name.size(), kMaxFileNameBytes);
  // One byte of slack is allowed: if the room left for the title is odd, the last é cannot fit and
  // is dropped whole.
  EXPECT_GE(name.size(), kMaxFileNameBytes - 1);
  EXPECT_EQ(name.substr(name.size() - 4), ".mp4");
  EXPECT_TRUE(IsUtf8(name));
  // The name can be created, and a second one is numbered within the limit too.
  Touch(folder + "/" + name);
  ASSERT_TRUE(fs::exists(folder + "/" + name));
  // With the first name taken, the second is numbered. The checks require the (1) suffix to fit
  // inside the same limit, so the title part must be shorter still.
  const std::string second = DownloadFileName(title, ".mp4", folder);
  EXPECT_NE(second, name);
  EXPECT_LE(second.size(), kMaxFileNameBytes);
  EXPECT_EQ(second.substr(second.size() - 7), "(1).mp4");
  EXPECT_TRUE(IsUtf8(second));
  Touch(folder + "/" + second);
  EXPECT_TRUE(fs::exists(folder + "/" + second));
}

// The limit is in bytes, and any sequence it would split is dropped. é is two bytes, so aé cut at
// 2 leaves a. 日 is three bytes, so a limit of 3 keeps only a, while 4 fits both.
TEST(DownloadFileNameCutTest, CutNeverSplitsASequence) {
  EXPECT_EQ(CutAtCharacter("aé", 2), "a");
  EXPECT_EQ(CutAtCharacter("a日", 3), "a");
  EXPECT_EQ(CutAtCharacter("a日", 4), "a日");
  EXPECT_EQ(CutAtCharacter("abc", 2), "ab");
}

// Reports the errno text through strerror when creation fails. It still returns the null pointer,
// so each caller follows with ASSERT_TRUE to stop the test.
std::unique_ptr<TPartialDownload> NewPartial(const std::string& folder) {
  int errorNumber = 0;
  auto partial = TPartialDownload::Create(folder, errorNumber);
  EXPECT_TRUE(partial) << std::strerror(errorNumber);
  return partial;
}

// Each Store takes the first free name, so the second file with the same title gets (1) before its
// extension. The contents read back show that neither file overwrote the other, and both part
// paths are gone after the moves.
TEST(DownloadStoreTest, SameTitleTwiceIsNumberedAndNothingIsReplaced) {
  const std::string folder = test::TempFolder("dl-store");
  std::string error;
  auto partial = NewPartial(folder);
  ASSERT_TRUE(partial);
  const std::string first = partial->Path();
  EXPECT_TRUE(TPartialDownload::IsPartialName(fs::path(first).filename().string())) << first;
  Touch(first, "first");
  EXPECT_EQ(partial->Store("a/b: c?", ".flv", error), folder + "/a_b_ c_.flv");
  // Reassigning destroys the first object after its Store, and the first stored file is still read
  // back as first below.
  partial = NewPartial(folder);
  ASSERT_TRUE(partial);
  Touch(partial->Path(), "second");
  EXPECT_EQ(partial->Store("a/b: c?", ".flv", error), folder + "/a_b_ c_(1).flv");
  EXPECT_EQ(ReadAll(folder + "/a_b_ c_.flv"), "first");
  EXPECT_EQ(ReadAll(folder + "/a_b_ c_(1).flv"), "second");
  EXPECT_FALSE(fs::exists(first));
  EXPECT_FALSE(fs::exists(partial->Path()));
  // A stored file stays when its object goes.
  partial.reset();
  EXPECT_TRUE(fs::exists(folder + "/a_b_ c_(1).flv"));
}

TEST(DownloadStoreTest, AFolderOfTheSameNameCountsAsTaken) {
  const std::string folder = test::TempFolder("dl-store-dir");
  // Any entry at the name counts as taken, not just a regular file, so the directory named
  // clip.mp4 pushes the result to clip(1).mp4.
  fs::create_directory(folder + "/clip.mp4");
  std::string error;
  auto partial = NewPartial(folder);
  ASSERT_TRUE(partial);
  Touch(partial->Path());
  EXPECT_EQ(partial->Store("clip", ".mp4", error), folder + "/clip(1).mp4");
}

TEST(DownloadStoreTest, AFailedStoreSaysWhyAndAPartialNotStoredIsRemoved) {
  const std::string folder = test::TempFolder("dl-store-fail");
  std::string error;
  // A part path that was never created makes StoreDownload return an empty path and fill error.
  EXPECT_EQ(StoreDownload(folder + "/.missing.part", "clip", ".mp4", folder, error), "");
  EXPECT_FALSE(error.empty());
  auto partial = NewPartial(folder);
  ASSERT_TRUE(partial);
  const std::string path = partial->Path();
  Touch(path);
  partial->Discard();
  EXPECT_FALSE(fs::exists(path));
  partial->Discard();  // already gone: nothing happens
  // An object dropped without Store or Keep removes its part in its destructor, although nothing
  // was written to it here.
  partial = NewPartial(folder);
  ASSERT_TRUE(partial);
  const std::string dropped = partial->Path();
  partial.reset();
  EXPECT_FALSE(fs::exists(dropped));
}

TEST(DownloadStoreTest, APartialCannotBeCreatedInAMissingFolder) {
  int errorNumber = 0;
  // Failure comes back through the errorNumber out-parameter: ENOENT here, because the gone folder
  // was never made.
  EXPECT_FALSE(TPartialDownload::Create(test::TempFolder("dl-store-missing") + "/gone", errorNumber));
  EXPECT_EQ(errorNumber, ENOENT);
}

TEST(DownloadStoreTest, OnlyPartialFilesThatNoRunHoldsAreRemovedAsStale) {
  const std::string folder = test::TempFolder("dl-store-stale");
  // A stale name is a leading dot, the prefix, 16 lowercase hex digits and .part, with no live
  // object holding it. The near misses kept below differ by length, by a non-hex g, by a missing
  // dot, or by another name entirely.
  const std::string stale = folder + "/.mediaconv-download-0123456789abcdef.part";
  Touch(stale);
  // live holds its part throughout, so the sweep must skip it. Exactly one removal is expected,
  // the stale file.
  auto live = NewPartial(folder);
  ASSERT_TRUE(live);
  // Not ours: other names, a folder and a link with our kind of name.
  const std::vector<std::string> kept = {
      folder + "/.mediaconv-download-0123.part", folder + "/.mediaconv-download-0123456789abcdeg.part",
      folder + "/mediaconv-download-0123456789abcdef.part", folder + "/clip.part"};
  for (const std::string& path : kept) Touch(path);
  fs::create_directory(folder + "/.mediaconv-download-1111111111111111.part");
  Touch(folder + "/target");
  // Only regular files are removed: the directory and the symbolic link share the pattern yet
  // stay, and the link's target is untouched.
  fs::create_symlink(folder + "/target", folder + "/.mediaconv-download-2222222222222222.part");

  EXPECT_EQ(TPartialDownload::RemoveStale(folder), 1);
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(live->Path()));
  for (const std::string& path : kept) EXPECT_TRUE(fs::exists(path)) << path;
  EXPECT_TRUE(fs::is_directory(folder + "/.mediaconv-download-1111111111111111.part"));
  EXPECT_TRUE(fs::is_symlink(folder + "/.mediaconv-download-2222222222222222.part"));
  EXPECT_TRUE(fs::exists(folder + "/target"));
}


// Open looks a part up by key, and a key may hold a newline yet must still map to a name that
// IsPartialName accepts.
TEST(DownloadStoreTest, AKeptPartIsFoundAgainByItsKeyWithItsValidator) {
  const std::string folder = test::TempFolder("dl-store-keep");
  int errorNumber = 0;
  std::string path;
  {
    auto part = TPartialDownload::Open(folder, "http://a/clip\nfile", errorNumber);
    ASSERT_TRUE(part);
    path = part->Path();
    EXPECT_TRUE(TPartialDownload::IsPartialName(fs::path(path).filename().string())) << path;
    Touch(path, "first half");
    ASSERT_TRUE(part->SetValidator("\"v1\""));
    // Keep is called before the scope closes so that the part and its record outlive the object.
    part->Keep();
  }
  auto again = TPartialDownload::Open(folder, "http://a/clip\nfile", errorNumber);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Path(), path);
  // 10 is the length of first half, the bytes written before Keep.
  EXPECT_EQ(again->Size(), 10u);
  EXPECT_EQ(again->Validator(), "\"v1\"");
  // Another step of the link, or another link, has a part of its own.
  auto other = TPartialDownload::Open(folder, "http://a/clip\nformat 22", errorNumber);
  ASSERT_TRUE(other);
  EXPECT_NE(other->Path(), path);
  EXPECT_EQ(other->Size(), 0u);
  // Stored, neither it nor its validator stays.
  std::string error;
  EXPECT_EQ(again->Store("clip", ".mp4", error), folder + "/clip.mp4");
  // Dropping other, which was never kept, removes its part. The folder then holds only the stored
  // file, with no record beside it.
  other.reset();
  EXPECT_EQ(FolderNames(folder), std::vector<std::string>{"clip.mp4"});
}

// Bytes that cannot be resumed (no validator, or one that is no header
// value) are never kept, and never continued.
TEST(DownloadStoreTest, BytesWithoutAValidatorAreNotKept) {
  const std::string folder = test::TempFolder("dl-store-novalidator");
  int errorNumber = 0;
  {
    auto part = TPartialDownload::Open(folder, "k", errorNumber);
    ASSERT_TRUE(part);
    Touch(part->Path(), "bytes");
    // SetValidator returns true for a value containing CR LF yet stores nothing. Keep with an
    // empty validator then leaves no file behind.
    EXPECT_TRUE(part->SetValidator("bad\r\nInjected: yes"));
    EXPECT_EQ(part->Validator(), "");
    part->Keep();
  }
  EXPECT_TRUE(FolderNames(folder).empty());
  // A part whose validator went missing starts empty.
  std::string path;
  {
    auto part = TPartialDownload::Open(folder, "k", errorNumber);
    ASSERT_TRUE(part);
    path = part->Path();
    Touch(path, "bytes");
    ASSERT_TRUE(part->SetValidator("v"));
    part->Keep();
  }
  // Removing only the record, the part path plus kResumeSuffix, makes the next Open reuse the
  // keyed path but start at zero bytes, since the kept bytes have nothing to be checked against.
  fs::remove(path + kResumeSuffix);
  auto part = TPartialDownload::Open(folder, "k", errorNumber);
  ASSERT_TRUE(part);
  EXPECT_EQ(part->Path(), path);
  EXPECT_EQ(part->Size(), 0u);
}

// The key's name held by a running run, or taken by a link or a folder:
// a part of a new name, and the entry is left as it is.
TEST(DownloadStoreTest, ABusyOrForeignKeyNameGivesANewPart) {
  const std::string folder = test::TempFolder("dl-store-busy");
  int errorNumber = 0;
  auto holder = TPartialDownload::Open(folder, "busy", errorNumber);
  ASSERT_TRUE(holder);
  // A second Open of a key that holder still has gets a different path rather than sharing the
  // file.
  auto second = TPartialDownload::Open(folder, "busy", errorNumber);
  ASSERT_TRUE(second);
  EXPECT_NE(second->Path(), holder->Path());
  const std::string keyedLink = holder->Path();
  holder.reset();
  second.reset();
  Touch(folder + "/target", "not ours");
  // With both objects gone, the keyed name becomes a symbolic link to a user file. Open must
  // choose another path, and writing the new part and its validator must leave both the target's
  // text and the link unchanged.
  fs::create_symlink(folder + "/target", keyedLink);
  auto third = TPartialDownload::Open(folder, "busy", errorNumber);
  ASSERT_TRUE(third);
  EXPECT_NE(third->Path(), keyedLink);
  Touch(third->Path(), "data");
  ASSERT_TRUE(third->SetValidator("v"));
  EXPECT_EQ(ReadAll(folder + "/target"), "not ours");
  EXPECT_TRUE(fs::is_symlink(keyedLink));
}

TEST(DownloadStoreTest, KeptPartsStayForAWeekThenGo) {
  const std::string folder = test::TempFolder("dl-store-week");
  int errorNumber = 0;
  std::vector<std::string> paths;
  for (const char* key : {"fresh", "old"}) {
    auto part = TPartialDownload::Open(folder, key, errorNumber);
    ASSERT_TRUE(part);
    paths.push_back(part->Path());
    Touch(part->Path(), "data");
    ASSERT_TRUE(part->SetValidator("v"));
    part->Keep();
  }
  // Age comes from the part's last write time, so backdating old by eight days makes it stale.
  // last_write_time needs the file clock's time_point, hence fs::file_time_type::clock.
  const auto eightDaysAgo = fs::file_time_type::clock::now() - std::chrono::hours(24 * 8);
  fs::last_write_time(paths[1], eightDaysAgo);
  // A validator whose part is gone.
  Touch(folder + "/.mediaconv-download-00000000000000aa.part" + kResumeSuffix, "v");
  // The expected return is 1, although old, its record and the orphan record all go, while fresh
  // and its record stay.
  EXPECT_EQ(TPartialDownload::RemoveStale(folder), 1);
  EXPECT_EQ(FolderNames(folder),
            (std::vector<std::string>{fs::path(paths[0]).filename().string(),
                                      fs::path(paths[0]).filename().string() + kResumeSuffix}));
}

// The edges of the week: 6 days 23 hours is kept, 7 days 1 hour is not.
TEST(DownloadStoreTest, KeptPartsStayExactlySevenDays) {
  const std::string folder = test::TempFolder("dl-store-7days");
  int errorNumber = 0;
  std::vector<std::string> paths;
  for (const int hours : {24 * 7 - 1, 24 * 7 + 1}) {
    // Each age gets its own key, so the parts have distinct paths.
    auto part = TPartialDownload::Open(folder, "age " + std::to_string(hours), errorNumber);
    ASSERT_TRUE(part);
    paths.push_back(part->Path());
    Touch(part->Path(), "data");
    ASSERT_TRUE(part->SetValidator("v"));
    part->Keep();
    // The time is set after the data, validator and Keep, so none of those writes can leave a
    // fresh time behind.
    fs::last_write_time(part->Path(), fs::file_time_type::clock::now() - std::chrono::hours(hours));
  }
  EXPECT_EQ(TPartialDownload::RemoveStale(folder), 1);
  EXPECT_TRUE(fs::exists(paths[0]));
  EXPECT_TRUE(fs::exists(paths[0] + kResumeSuffix));
  EXPECT_FALSE(fs::exists(paths[1]));
  EXPECT_FALSE(fs::exists(paths[1] + kResumeSuffix));
}

// A second name of a user's file where the part would be is never written:
// the part gets a name of its own and the file keeps its text.
TEST(DownloadStoreTest, APartNameThatIsASecondNameOfAFileIsNeverWritten) {
  const std::string folder = test::TempFolder("dl-store-hardlink");
  int errorNumber = 0;
  std::string keyed;
  {
    // This scope only learns the keyed path for the key; the part object is gone before the hard
    // link is planted.
    auto part = TPartialDownload::Open(folder, "linked", errorNumber);
    ASSERT_TRUE(part);
    keyed = part->Path();
  }
  Touch(folder + "/mine.txt", "the user's own text");
  fs::create_hard_link(folder + "/mine.txt", keyed);
  auto part = TPartialDownload::Open(folder, "linked", errorNumber);
  ASSERT_TRUE(part);
  // A keyed name that is a second hard link to a user file is not reused. Open gives an unkeyed
  // part, and the link count of 2 shows the name was neither written through nor unlinked, even
  // after the part is destroyed.
  EXPECT_NE(part->Path(), keyed);
  EXPECT_FALSE(part->Keyed());
  Touch(part->Path(), "downloaded");
  ASSERT_TRUE(part->SetValidator("\"v\""));
  part.reset();
  EXPECT_EQ(ReadAll(folder + "/mine.txt"), "the user's own text");
  EXPECT_EQ(fs::hard_link_count(keyed), 2u);
}

// The record beside a part is read and written as the part is: a second
// name of a user's file there is neither sent as If-Range nor written into.
TEST(DownloadStoreTest, TheResumeRecordIsNeverAnotherNameOfAFile) {
  const std::string folder = test::TempFolder("dl-store-record");
  int errorNumber = 0;
  std::string path;
  {
    auto part = TPartialDownload::Open(folder, "rec", errorNumber);
    ASSERT_TRUE(part);
    path = part->Path();
    Touch(path, "kept bytes");
    ASSERT_TRUE(part->SetValidator("\"v1\""));
    part->Keep();
  }
  Touch(folder + "/notes.txt", "secret");
  fs::remove(path + kResumeSuffix);
  // The record is swapped for a hard link to notes.txt. Open must ignore it and start with no
  // validator and an empty part.
  fs::create_hard_link(folder + "/notes.txt", path + kResumeSuffix);
  auto part = TPartialDownload::Open(folder, "rec", errorNumber);
  ASSERT_TRUE(part);
  EXPECT_EQ(part->Validator(), "");
  EXPECT_EQ(part->Size(), 0u);
  // The link is planted again after Open. SetValidator must put a new file in its place, leaving
  // notes.txt with its text and a single link.
  fs::create_hard_link(folder + "/notes.txt", path + kResumeSuffix);
  ASSERT_TRUE(part->SetValidator("\"v2\""));
  EXPECT_EQ(ReadAll(folder + "/notes.txt"), "secret");
  // The record holds the validator followed by a newline.
  EXPECT_EQ(ReadAll(path + kResumeSuffix), "\"v2\"\n");
  EXPECT_EQ(fs::hard_link_count(folder + "/notes.txt"), 1u);
  // A symbolic link there is replaced, not followed.
  fs::remove(path + kResumeSuffix);
  fs::create_symlink(folder + "/notes.txt", path + kResumeSuffix);
  ASSERT_TRUE(part->SetValidator("\"v3\""));
  EXPECT_EQ(ReadAll(folder + "/notes.txt"), "secret");
  EXPECT_FALSE(fs::is_symlink(path + kResumeSuffix));
  EXPECT_EQ(ReadAll(path + kResumeSuffix), "\"v3\"\n");
}

// A new answer empties the part before its validator is written: old bytes
// never stand under a new validator.
TEST(DownloadStoreTest, ARestartEmptiesThePartBeforeTheNewValidator) {
  const std::string folder = test::TempFolder("dl-store-restart");
  int errorNumber = 0;
  auto part = TPartialDownload::Open(folder, "restart", errorNumber);
  ASSERT_TRUE(part);
  Touch(part->Path(), "old version's bytes");
  ASSERT_TRUE(part->SetValidator("\"old\""));
  // Afterwards Size, Validator and the record on disk all reflect the restart: zero bytes and the
  // new value.
  ASSERT_TRUE(part->Restart("\"new\""));
  EXPECT_EQ(part->Size(), 0u);
  EXPECT_EQ(part->Validator(), "\"new\"");
  EXPECT_EQ(ReadAll(part->Path() + kResumeSuffix), "\"new\"\n");
}

// A sweep that removes a stale part between a claim's open and its lock:
// the claim never writes a part that is gone from the folder.
TEST(DownloadStoreTest, APartClaimedWhileASweepRemovesItIsNeverUsed) {
  const std::string folder = test::TempFolder("dl-store-race");
  int errorNumber = 0;
  std::string path;
  {
    auto part = TPartialDownload::Open(folder, "race", errorNumber);
    ASSERT_TRUE(part);
    path = part->Path();
  }
  Touch(path);  // stale: no validator, no run holds it
  int sweeps = 0;
  // The hook runs inside Open. Its first call sweeps the folder and removes the stale part that
  // Open is claiming. At least two calls are expected, so Open must go round again, and the result
  // must still be the keyed path.
  TPartialDownload::SetOpenHook([&] {
    if (sweeps++ == 0) {
      EXPECT_EQ(TPartialDownload::RemoveStale(folder), 1);
    }
  });
  auto part = TPartialDownload::Open(folder, "race", errorNumber);
  // Cleared at once, because the lambda captures this test's locals by reference, and later Opens
  // must not run it.
  TPartialDownload::SetOpenHook(nullptr);
  ASSERT_TRUE(part);
  EXPECT_GE(sweeps, 2);
  // The transfer writes by name: the part must be the file of that name.
  std::ofstream(part->Path(), std::ios::binary | std::ios::app) << "x";
  EXPECT_EQ(part->Size(), 1u);
  EXPECT_EQ(part->Path(), path);
}

}  // namespace
}  // namespace mediaconv::download
