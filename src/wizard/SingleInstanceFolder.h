#pragma once
#include <sys/types.h>

#include <optional>
#include <string>

namespace mediaconv::wizard {

// Where one user's hand-over socket may live and who may speak on it. The
// program takes them from its environment; tests give folders and owners of
// their own, since they cannot be another user.
struct TInstancePlace {
  std::string RuntimeFolder;  // $XDG_RUNTIME_DIR, empty when unset
  std::string TempFolder;     // $TMPDIR, else /tmp
  uid_t Owner = 0;            // whose folders are trusted
  uid_t Peer = 0;             // who may be at the other end of the socket

  static TInstancePlace FromEnvironment();
};

// A descriptor closed with its owner.
class TFd {
 public:
  TFd() = default;
  explicit TFd(int fd) : fd_(fd) {}
  TFd(TFd&& other) noexcept : fd_(other.Release()) {}
  TFd& operator=(TFd&& other) noexcept;
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  ~TFd() { Reset(); }

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  int Release();
  void Reset();

 private:
  int fd_ = -1;
};

// Why the folder may not hold the socket: a symbolic link, not a folder,
// another owner, or open to others (anything but mode 0700). Empty when it
// may.
std::string PrivateFolderFault(const std::string& folder, uid_t owner);

// The runtime folder when it is private to the owner; else a folder of the
// owner's own in the temporary folder ("mediaconv-<uid>"), made when
// missing. A name taken by someone else is passed over for the next of a
// fixed row, so every start of the user settles on the same folder. Empty,
// with the reason, when none is fit.
std::string InstanceFolder(const TInstancePlace& place, std::string* why = nullptr);

// Whoever holds the lock is the window, for its whole life: a second start
// that finds it held waits for that window instead of replacing it. The lock
// dies with the process, so a crashed window leaves nothing that blocks.
class TInstanceLock {
 public:
  enum TResult { lrTaken, lrHeld, lrFailed };
  // A lock file that is no plain file of the owner's with one name is refused.
  TResult TryLock(const std::string& path, uid_t owner);
  bool Locked() const { return fd_.Valid(); }
  void Unlock() { fd_.Reset(); }

 private:
  TFd fd_;
};

// The user id of the process at the other end of a connected local socket.
std::optional<uid_t> PeerUid(int socket);

}  // namespace mediaconv::wizard
