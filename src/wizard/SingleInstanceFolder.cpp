/*
 * Finds a folder only the user can use for the hand-over socket and its lock, takes that lock, and
 * reads a socket peer's user id. InstanceFolder tries the runtime folder first, then a fixed row
 * of names under the temporary folder. Each candidate is made when missing and then checked by
 * PrivateFolderFault. TFd owns one descriptor. TryLock moves the locked descriptor into the lock,
 * so the flock lasts until Unlock or destruction.
 */
#include "wizard/SingleInstanceFolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace mediaconv::wizard {
namespace {

constexpr mode_t kPrivateMode = 0700;
constexpr mode_t kLockMode = 0600;
// Names tried in the temporary folder before going without one.
constexpr int kFolderCandidates = 8;

std::string AbsoluteOr(const char* value, const std::string& fallback) {
  // Only absolute values count: an unset, empty or relative TMPDIR gives the fallback.
  return value && value[0] == '/' ? std::string(value) : fallback;
}

// A folder where others may make names must be sticky, or another user could
// move ours away and put one of theirs in its place.
bool SafeParent(const std::string& folder, uid_t owner) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  // Only a parent owned by root or by the owner is accepted.
  if (info.st_uid != 0 && info.st_uid != owner) return false;
  // Example: /tmp with mode 1777 is writable by others but sticky, so true; a folder with mode
  // 0777 and no sticky bit gives false.
  return (info.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (info.st_mode & S_ISVTX) != 0;
}

std::string Candidate(const std::string& base, uid_t owner, int index) {
  std::string name = base + "/mediaconv-" + std::to_string(owner);
  // Example: owner 1000, index 0 gives "base/mediaconv-1000"; index 2 gives
  // "base/mediaconv-1000.2".
  return index == 0 ? name : name + "." + std::to_string(index);
}

// Makes the folder when it is missing; a folder of ours that the umask left
// narrower gets its mode back.
void MakePrivateFolder(const std::string& folder) {
  // An mkdir that fails, for example because the name exists, changes nothing; the caller's check
  // then judges what is there.
  if (::mkdir(folder.c_str(), kPrivateMode) != 0) return;
  const TFd made(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (made.Valid()) ::fchmod(made.Get(), kPrivateMode);
}

}  // namespace

TInstancePlace TInstancePlace::FromEnvironment() {
  TInstancePlace place;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  place.RuntimeFolder = runtime ? runtime : "";
  place.TempFolder = AbsoluteOr(std::getenv("TMPDIR"), "/tmp");
  // Both default to the real user id: the user trusts their own folders and talks only to their
  // own processes.
  place.Owner = place.Peer = ::getuid();
  return place;
}

TFd& TFd::operator=(TFd&& other) noexcept {
  if (this != &other) {
    // The self-move test keeps Reset from closing the descriptor that is about to be taken.
    Reset();
    fd_ = other.Release();
  }
  return *this;
}

int TFd::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void TFd::Reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::string PrivateFolderFault(const std::string& folder, uid_t owner) {
  // The checks run on the opened descriptor, so they concern the folder that was opened and not
  // whatever the name points at later.
  const TFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  // With O_NOFOLLOW a symbolic link as the last part gives ELOOP, and O_DIRECTORY on a non-folder
  // gives ENOTDIR.
  if (!fd.Valid())
    return errno == ELOOP || errno == ENOTDIR ? "is a symbolic link or no folder" : std::strerror(errno);
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0) return std::strerror(errno);
  if (info.st_uid != owner) return "belongs to another user";
  // Only the permission bits are compared, and only 0700 passes: 0750 and 0500 are both faults.
  if ((info.st_mode & 0777) != kPrivateMode) return "is open to others";
  return {};
}

std::string InstanceFolder(const TInstancePlace& place, std::string* why) {
  std::string fault = "is not set";
  // A relative or empty runtime folder is skipped, which leaves the reason "$XDG_RUNTIME_DIR is
  // not set".
  if (place.RuntimeFolder.starts_with('/')) {
    fault = PrivateFolderFault(place.RuntimeFolder, place.Owner);
    if (fault.empty()) return place.RuntimeFolder;
  }
  std::string reason = "$XDG_RUNTIME_DIR " + fault;
  const std::string base = place.TempFolder.starts_with('/') ? place.TempFolder : "/tmp";
  if (SafeParent(base, place.Owner)) {
    for (int index = 0; index < kFolderCandidates; ++index) {
      const std::string folder = Candidate(base, place.Owner, index);
      MakePrivateFolder(folder);
      fault = PrivateFolderFault(folder, place.Owner);
      if (fault.empty()) return folder;
      // Only the last candidate's fault is kept as the reason.
      reason = folder + " " + fault;
    }
  } else {
    reason = base + " lets others replace what is in it";
  }
  if (why) *why = reason;
  return {};
}

TInstanceLock::TResult TInstanceLock::TryLock(const std::string& path, uid_t owner) {
  // Not inherited: a converter or downloader started by the window must not
  // keep the lock after the window is gone.
  TFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kLockMode));
  if (!fd.Valid()) return lrFailed;
  struct stat info {};
  // Only a regular file owned by the owner with a single link is accepted, so a hard link to
  // another file is refused.
  if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != owner || info.st_nlink != 1)
    return lrFailed;
  // With LOCK_NB, a lock held elsewhere returns at once with EWOULDBLOCK (lrHeld); any other error
  // is lrFailed.
  if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) return errno == EWOULDBLOCK ? lrHeld : lrFailed;
  // On every earlier return the local descriptor closes, and nothing stays open.
  fd_ = std::move(fd);
  return lrTaken;
}

std::optional<uid_t> PeerUid(int socket) {
  struct ucred credentials {};
  socklen_t size = sizeof credentials;
  // A short answer is treated like a failed call.
  if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials)
    return std::nullopt;
  return credentials.uid;
}

}  // namespace mediaconv::wizard
