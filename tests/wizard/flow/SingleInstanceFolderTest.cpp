// The folder of the window's hand-over socket and the lock that says who is
// the window. The tests run as one user, so another owner is either made
// with chown (as root) or stood in for by telling the check to expect
// another uid.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "support/Fixtures.h"
#include "wizard/SingleInstanceFolder.h"

using namespace mediaconv::wizard;
namespace fs = std::filesystem;

namespace {

// A uid that the root-only case hands to a folder with chown so that the folder belongs to someone
// other than the expected owner; it only has to differ from the running uid.
constexpr uid_t kStranger = 4242;

// lstat reports a link itself, not its target. Masking with 07777 keeps the permission, setuid,
// setgid and sticky bits and drops the file type. A missing path gives 0, which never matches the
// 0700 or 0600 the tests expect.
mode_t ModeOf(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// The chmod is needed because mkdir's mode is cut by the umask: 0777 under a umask of 022 would
// give 0755, and chmod brings it back to 0777.
void MakeFolder(const std::string& path, mode_t mode) {
  ASSERT_EQ(::mkdir(path.c_str(), mode), 0) << path;
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

// One row of the folder table: a name for the test, a setup step, and the folder the search should
// settle on.
struct TFolderCase {
  const char* name;
  // Prepares the runtime folder and the temporary folder; may set the
  // runtime folder in the place or leave it empty.
  std::function<void(TInstancePlace&, const std::string& root)> prepare;
  // Any "<uid>" in the text is replaced with place.Owner only after prepare has run, so a case
  // that changes the owner is checked against its own uid.
  const char* expected;  // relative to root; "" = none fits
};

// Lets gtest show a case by its name in messages instead of dumping the struct's bytes.
void PrintTo(const TFolderCase& c, std::ostream* out) { *out << c.name; }

// The path starts with "/tmp" so that root plus this path lands inside the test's own tmp folder.
// For example, Owner 1000 and suffix ".1" give "/tmp/mediaconv-1000.1".
std::string Own(const TInstancePlace& place, const char* suffix = "") {
  return "/tmp/mediaconv-" + std::to_string(place.Owner) + suffix;
}

class InstanceFolderTable : public testing::TestWithParam<TFolderCase> {};

// Each case gets a fresh root that holds a private tmp folder. The owner and the peer both start
// as the running uid, so a case only changes what it needs.
TEST_P(InstanceFolderTable, SettlesOnAPrivateFolderOrNone) {
  const std::string root = mediaconv::test::TempFolder("instance");
  ASSERT_FALSE(root.empty());
  ASSERT_EQ(::mkdir((root + "/tmp").c_str(), 0700), 0);
  TInstancePlace place;
  place.TempFolder = root + "/tmp";
  place.Owner = place.Peer = ::getuid();
  GetParam().prepare(place, root);
  // GTEST_SKIP inside the lambda only returns from the lambda, so the test has to check for the
  // skip here itself.
  if (testing::Test::IsSkipped()) return;
  std::string why;
  const std::string folder = InstanceFolder(place, &why);
  std::string expected = GetParam().expected;
  // When a folder fits, it must be exactly the expected path, have mode 0700, and pass
  // PrivateFolderFault with an empty fault text. When none fits, the reason must not be empty.
  if (!expected.empty()) {
    if (expected.find("<uid>") != std::string::npos)
      expected.replace(expected.find("<uid>"), 5, std::to_string(place.Owner));
    EXPECT_EQ(folder, root + expected) << why;
    EXPECT_EQ(ModeOf(folder), mode_t(0700));
    EXPECT_EQ(PrivateFolderFault(folder, place.Owner), "");
  } else {
    EXPECT_EQ(folder, "");
    EXPECT_FALSE(why.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InstanceFolderTable,
    testing::Values(TFolderCase{"RuntimeFolderOfTheUser",
                                [](TInstancePlace& place, const std::string& root) {
                                  // A private runtime folder of our own is used as it is.
                                  MakeFolder(root + "/run", 0700);
                                  place.RuntimeFolder = root + "/run";
                                },
                                "/run"},
                    TFolderCase{"NoRuntimeFolderMakesOneInTmp", [](TInstancePlace&, const std::string&) {},
                                "/tmp/mediaconv-<uid>"},
                    TFolderCase{"RuntimeFolderOpenToOthers",
                                [](TInstancePlace& place, const std::string& root) {
                                  // A runtime folder that others can read and enter is refused, so
                                  // the search falls back to the tmp folder.
                                  MakeFolder(root + "/run", 0755);
                                  place.RuntimeFolder = root + "/run";
                                },
                                "/tmp/mediaconv-<uid>"},
                    TFolderCase{"RuntimeFolderThatIsALink",
                                [](TInstancePlace& place, const std::string& root) {
                                  // The link points at a private folder, yet it is still refused.
                                  MakeFolder(root + "/run", 0700);
                                  fs::create_directory_symlink(root + "/run", root + "/link");
                                  place.RuntimeFolder = root + "/link";
                                },
                                "/tmp/mediaconv-<uid>"},
                    TFolderCase{"RuntimeFolderOfAnotherUser",
                                [](TInstancePlace& place, const std::string& root) {
                                  if (::geteuid() != 0) GTEST_SKIP() << "chown needs root";
                                  MakeFolder(root + "/run", 0700);
                                  place.RuntimeFolder = root + "/run";
                                  // Another owner expected: the folder is then a stranger's.
                                  place.Owner = place.Peer = ::getuid() + 1;
                                  MakeFolder(root + Own(place), 0700);
                                  ASSERT_EQ(::chown((root + Own(place)).c_str(), place.Owner, gid_t(-1)), 0);
                                },
                                "/tmp/mediaconv-<uid>"},
                    TFolderCase{
                        "RelativeRuntimeFolder",
                        [](TInstancePlace& place, const std::string&) { place.RuntimeFolder = "run"; },
                        "/tmp/mediaconv-<uid>"},
                    TFolderCase{"TmpFolderOfAnotherUserIsPassedOver",
                                [](TInstancePlace& place, const std::string& root) {
                                  // Needs root, because only root may give the first tmp name to
                                  // kStranger. The search then moves on to the ".1" name.
                                  if (::geteuid() != 0) GTEST_SKIP() << "chown needs root";
                                  MakeFolder(root + Own(place), 0700);
                                  ASSERT_EQ(::chown((root + Own(place)).c_str(), kStranger, kStranger), 0);
                                },
                                "/tmp/mediaconv-<uid>.1"},
                    TFolderCase{"TmpFolderOpenToOthersIsPassedOver",
                                [](TInstancePlace& place, const std::string& root) {
                                  // The first name is taken by a folder open to everyone, so it is
                                  // passed over for ".1".
                                  MakeFolder(root + Own(place), 0777);
                                },
                                "/tmp/mediaconv-<uid>.1"},
                    TFolderCase{"TmpLinkToAPrivateFolderIsPassedOver",
                                [](TInstancePlace& place, const std::string& root) {
                                  // The first name is a link to a private folder. It is passed
                                  // over even though its target would pass.
                                  MakeFolder(root + "/elsewhere", 0700);
                                  fs::create_directory_symlink(root + "/elsewhere", root + Own(place));
                                },
                                "/tmp/mediaconv-<uid>.1"},
                    TFolderCase{"TmpFileInThePlaceIsPassedOver",
                                [](TInstancePlace& place, const std::string& root) {
                                  ::close(::open((root + Own(place)).c_str(), O_CREAT | O_WRONLY, 0600));
                                  MakeFolder(root + Own(place, ".1"), 0755);
                                },
                                "/tmp/mediaconv-<uid>.2"},
                    TFolderCase{"EveryNameTakenLeavesNone",
                                [](TInstancePlace& place, const std::string& root) {
                                  // The base name and ".1" through ".7" are all taken by open
                                  // folders. The expected empty result shows that the search tries
                                  // no name past ".7".
                                  MakeFolder(root + Own(place), 0755);
                                  for (int index = 1; index < 8; ++index)
                                    MakeFolder(root + Own(place, ("." + std::to_string(index)).c_str()),
                                               0755);
                                },
                                ""},
                    TFolderCase{"TmpThatOthersMayWriteWithoutStickyBit",
                                [](TInstancePlace& place, const std::string&) {
                                  // Without the sticky bit, others who can write to tmp could
                                  // rename or remove the folder, so no folder is made there.
                                  ASSERT_EQ(::chmod(place.TempFolder.c_str(), 0777), 0);
                                },
                                ""},
                    TFolderCase{"StickyTmpThatOthersMayWrite",
                                [](TInstancePlace& place, const std::string&) {
                                  // With the sticky bit, only the owner can remove or rename its
                                  // entries, so the shared tmp is accepted.
                                  ASSERT_EQ(::chmod(place.TempFolder.c_str(), 01777), 0);
                                },
                                "/tmp/mediaconv-<uid>"}),
    [](const testing::TestParamInfo<TFolderCase>& info) { return std::string(info.param.name); });

// Here tmp is the root itself, so the expected name has no "/tmp" part.
TEST(InstanceFolder, AFolderMadeUnderANarrowUmaskStillLetsTheUserIn) {
  const std::string root = mediaconv::test::TempFolder("instance");
  TInstancePlace place;
  place.TempFolder = root;
  place.Owner = place.Peer = ::getuid();
  // A umask of 0277 would strip write and search from the owner, so a folder made 0700 would come
  // out 0400. Getting 0700 here means the mode is set beyond the umask. The old umask is put back
  // before the checks so that later tests are unaffected.
  const mode_t old = ::umask(0277);
  const std::string folder = InstanceFolder(place);
  ::umask(old);
  EXPECT_EQ(folder, root + "/mediaconv-" + std::to_string(place.Owner));
  EXPECT_EQ(ModeOf(folder), mode_t(0700));
}

TEST(InstanceLock, OneHolderAtATimeAndFreeOnceItLetsGo) {
  const std::string lock = mediaconv::test::TempFolder("instance") + "/window.lock";
  TInstanceLock window, second;
  // The second holder gets lrHeld and does not count itself as locked. Once the first lets go, the
  // same call succeeds, and the lock file is left readable and writable only by its owner.
  ASSERT_EQ(window.TryLock(lock, ::getuid()), TInstanceLock::lrTaken);
  EXPECT_EQ(second.TryLock(lock, ::getuid()), TInstanceLock::lrHeld);
  EXPECT_FALSE(second.Locked());
  window.Unlock();
  EXPECT_EQ(second.TryLock(lock, ::getuid()), TInstanceLock::lrTaken);
  EXPECT_EQ(ModeOf(lock), mode_t(0600));
}

// A converter or downloader the window started lives on after it; the lock
// must not live on with it.
TEST(InstanceLock, AChildProcessDoesNotKeepTheLock) {
  const std::string lock = mediaconv::test::TempFolder("instance") + "/window.lock";
  TInstanceLock window;
  ASSERT_EQ(window.TryLock(lock, ::getuid()), TInstanceLock::lrTaken);
  pid_t child = 0;
  char program[] = "/bin/sleep", seconds[] = "5";
  char* arguments[] = {program, seconds, nullptr};
  // The child is started while the lock is held. If it kept a copy of the lock's descriptor, the
  // lock would stay held for as long as sleep runs, and the five seconds outlast the check below.
  ASSERT_EQ(::posix_spawn(&child, program, nullptr, nullptr, arguments, environ), 0);
  window.Unlock();
  TInstanceLock next;
  // Killing and reaping the child afterwards leaves no stray process behind the test.
  EXPECT_EQ(next.TryLock(lock, ::getuid()), TInstanceLock::lrTaken);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

// One way of finding the lock path that TryLock must refuse.
struct TLockCase {
  const char* name;
  std::function<void(const std::string& lock)> prepare;
  // An offset of 1 makes TryLock expect a uid other than ours. A file we made then stands for a
  // file owned by someone else.
  uid_t ownerOffset;  // the owner expected, as an offset from ours
};

void PrintTo(const TLockCase& c, std::ostream* out) { *out << c.name; }

class RefusedLockTable : public testing::TestWithParam<TLockCase> {};

TEST_P(RefusedLockTable, IsNeitherTakenNorChanged) {
  const std::string folder = mediaconv::test::TempFolder("instance");
  const std::string lock = folder + "/window.lock";
  ::close(::open((folder + "/target").c_str(), O_CREAT | O_WRONLY, 0600));
  GetParam().prepare(lock);
  TInstanceLock taker;
  // Every prepared path must end in lrFailed with nothing held.
  EXPECT_EQ(taker.TryLock(lock, ::getuid() + GetParam().ownerOffset), TInstanceLock::lrFailed);
  EXPECT_FALSE(taker.Locked());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedLockTable,
    testing::Values(TLockCase{"SymbolicLink",
                              [](const std::string& lock) {
                                fs::create_symlink(fs::path(lock).parent_path() / "target", lock);
                              },
                              0},
                    TLockCase{"SecondName",
                              [](const std::string& lock) {
                                // A hard link makes the lock path a second name of "target", so
                                // the file has two links.
                                fs::create_hard_link(fs::path(lock).parent_path() / "target", lock);
                              },
                              0},
                    TLockCase{"Folder", [](const std::string& lock) { fs::create_directory(lock); }, 0},
                    TLockCase{"AnotherOwner",
                              [](const std::string& lock) {
                                ::close(::open(lock.c_str(), O_CREAT | O_WRONLY, 0600));
                              },
                              1}),
    [](const testing::TestParamInfo<TLockCase>& info) { return std::string(info.param.name); });

// Both ends of the socket pair belong to this process, so the peer of one end is our own uid. A
// descriptor of -1 gives no uid at all.
TEST(PeerUid, IsTheUidAtTheOtherEnd) {
  int ends[2] = {-1, -1};
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  const TFd first(ends[0]), second(ends[1]);
  EXPECT_EQ(PeerUid(first.Get()), std::optional<uid_t>(::getuid()));
  EXPECT_EQ(PeerUid(-1), std::nullopt);
}

}  // namespace
