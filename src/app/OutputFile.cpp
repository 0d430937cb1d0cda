/*
 * Writes outputs under hidden, locked temporary names and moves them to free final names without
 * ever replacing an entry. TPartFile::Create first clears temporaries of the same output left by
 * killed runs (RemoveUnlockedFiles), then makes a new one through CreateLockedFile; Claim hands it
 * to ClaimFileName, which walks numbered names through RenameNoReplace until one is free. The
 * flock held on each temporary's descriptor is what tells a living run's file from a stale one, so
 * the descriptor must stay open until the file is claimed or discarded.
 */
#include "app/OutputFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

namespace mediaconv::app {
namespace {

constexpr const char* kPartSuffix = ".part";
constexpr size_t kRandomDigits = 8;
// "." before the name, "." and the digits after it, then ".part".
constexpr size_t kPartOverhead = 1 + 1 + kRandomDigits + 5;

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The first bytes of text, at most limit of them, ending on a character boundary.
std::string CutAtCharacter(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text;
  size_t cut = limit;
  while (cut > 0 && IsContinuationByte(text[cut])) --cut;
  return text.substr(0, cut);
}

struct TNameParts {
  std::string Base;
  std::string Extension;  // from the last ".", dot included
};

TNameParts SplitName(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return {name, {}};
  return {name.substr(0, dot), name.substr(dot)};
}

// "base(7)" gives base and 7; anything else itself and 0.
std::pair<std::string, long long> SplitNumber(const std::string& base) {
  if (base.size() < 3 || base.back() != ')') return {base, 0};
  const size_t open = base.rfind('(');
  // At least one character must lie between the brackets: "clip()" stays as it is.
  if (open == std::string::npos || open + 2 > base.size() - 1) return {base, 0};
  long long number = 0;
  for (size_t i = open + 1; i + 1 < base.size(); ++i) {
    // The cap stops the number before it can overflow a long long.
    if (base[i] < '0' || base[i] > '9' || number > 1000000000000LL) return {base, 0};
    number = number * 10 + (base[i] - '0');
  }
  return {base.substr(0, open), number};
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string RandomDigits() {
  static constexpr char kHex[] = "0123456789abcdef";
  std::random_device device;
  std::string digits;
  // Each of the 8 characters is one of 16 hex digits, which IsPartOf checks.
  for (size_t i = 0; i < kRandomDigits; ++i) digits += kHex[device() % 16];
  return digits;
}

std::string PartPrefix(const std::string& finalName) {
  return "." + CutAtCharacter(finalName, kMaxFileNameBytes - kPartOverhead) + ".";
}

}  // namespace

std::string NumberedFileName(const std::string& name, long long number) {
  const TNameParts parts = SplitName(name);
  const std::string suffix =
      (number > 0 ? "(" + std::to_string(number) + ")" : std::string()) + parts.Extension;
  // When the suffix alone fills the name, the whole name is cut, so the cut reaches into the
  // suffix.
  if (suffix.size() >= kMaxFileNameBytes) return CutAtCharacter(parts.Base + suffix, kMaxFileNameBytes);
  return CutAtCharacter(parts.Base, kMaxFileNameBytes - suffix.size()) + suffix;
}

int RenameNoReplace(const std::string& from, const std::string& to) {
  // The flag value 1 asks the kernel to fail with EEXIST when to exists.
  if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 1 /* RENAME_NOREPLACE */) == 0)
    return 0;
  // Only "not supported" answers fall through; EEXIST and any other failure go straight back to
  // the caller.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
  // The file system cannot rename without replacing: a hard link can only be made to a free name.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return 0;
  }
  if (errno != EPERM && errno != ENOTSUP && errno != ENOSYS) return errno;
  // Neither (FAT and the like): reserve the name, then replace only that reservation.
  const int reserved = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (reserved < 0) return errno;
  ::close(reserved);
  if (::rename(from.c_str(), to.c_str()) == 0) return 0;
  const int error = errno;
  ::unlink(to.c_str());
  return error;
}

std::string ClaimFileName(const std::string& from, const std::string& path, std::string& error) {
  const std::string folder = FolderOf(path);
  const std::string name = NameOf(path);
  const TNameParts parts = SplitName(name);
  const auto [root, number] = SplitNumber(parts.Base);
  const std::string unnumbered = root + parts.Extension;
  // "/out/clip(3).mp4" tries itself first, then "clip(4).mp4", "clip(5).mp4"…; "/out/clip.mp4"
  // tries itself, then "clip(1).mp4". The loop ends only on success or on an error other than
  // EEXIST.
  for (long long n = number > 0 ? number : 0;; ++n) {
    const std::string candidate =
        folder + NumberedFileName(n == number ? name : unnumbered, n == number ? 0 : n);
    const int result = RenameNoReplace(from, candidate);
    if (result == 0) return candidate;
    if (result != EEXIST) {
      error = candidate + ": " + std::strerror(result);
      return {};
    }
  }
}

TLockedFile CreateLockedFile(const std::function<std::string()>& nextPath, int& errorNumber) {
  // Names taken by another run, or removed as stale before we locked them.
  constexpr int kAttempts = 16;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const std::string path = nextPath();
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      errorNumber = errno;
      return {};
    }
    if (::flock(fd, LOCK_EX) != 0) {
      errorNumber = errno;
      ::close(fd);
      ::unlink(path.c_str());
      return {};
    }
    // Another run may have taken it for stale between its creation and the lock.
    struct stat opened {
    }, named{};
    // Same inode and device: the locked file is still the one under path. Otherwise it was
    // unlinked as stale before the lock, and a new name is tried.
    if (::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && opened.st_ino == named.st_ino &&
        opened.st_dev == named.st_dev)
      return {fd, path};
    ::close(fd);
  }
  // Every attempt met a taken or vanished name.
  errorNumber = EEXIST;
  return {};
}

int RemoveUnlockedFiles(const std::string& folder, const std::function<bool(const std::string&)>& isTemporary,
                        const TExpiredTest& isExpired) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return 0;
  int removed = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (!isTemporary(entry->d_name)) continue;
    const std::string path = folder + entry->d_name;
    // O_NONBLOCK keeps a FIFO of a matching name from stalling the open; the regular-file check
    // then skips it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat info {};
    // Only our own kind of file, and only when no living run holds it.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        (!isExpired || isExpired(path, info)) && ::unlink(path.c_str()) == 0)
      ++removed;
    ::close(fd);
  }
  ::closedir(dir);
  // Closing each descriptor above releases the trial lock, whether or not the file was removed.
  return removed;
}

std::unique_ptr<TPartFile> TPartFile::Create(const std::string& finalPath, int& errorNumber) {
  RemoveStale(finalPath);
  // The temporary lives in the final file's folder, so Claim only renames within that folder.
  const std::string prefix = FolderOf(finalPath) + PartPrefix(NameOf(finalPath));
  const TLockedFile file = CreateLockedFile([&] { return prefix + RandomDigits() + kPartSuffix; }, errorNumber);
  if (file.fd < 0) return nullptr;
  return std::unique_ptr<TPartFile>(new TPartFile(finalPath, file.path, file.fd));
}

TPartFile::~TPartFile() {
  // An unclaimed temporary is removed before its descriptor and lock go.
  if (!done_) Discard();
  if (fd_ >= 0) ::close(fd_);
}

std::string TPartFile::OpenName() const {
  const std::string link = "/proc/self/fd/" + std::to_string(fd_);
  // The /proc link opens the file even after its name has gone; without /proc the path is used.
  return ::access(link.c_str(), F_OK) == 0 ? link : path_;
}

long long TPartFile::Size() const {
  struct stat info {};
  return ::fstat(fd_, &info) == 0 ? static_cast<long long>(info.st_size) : 0;
}

std::string TPartFile::Claim(std::string& error) {
  // Set before claiming, so the destructor never unlinks path_ afterwards; on failure the
  // temporary is removed right here.
  done_ = true;
  std::string claimed = ClaimFileName(path_, finalPath_, error);
  if (claimed.empty()) ::unlink(path_.c_str());
  return claimed;
}

void TPartFile::Discard() {
  done_ = true;
  ::unlink(path_.c_str());
}

bool TPartFile::IsPartOf(const std::string& name, const std::string& finalName) {
  const std::string prefix = PartPrefix(finalName);
  const size_t suffixLength = std::strlen(kPartSuffix);
  // The exact length shuts out names of other outputs that merely share the prefix.
  if (name.size() != prefix.size() + kRandomDigits + suffixLength ||
      name.compare(0, prefix.size(), prefix) != 0 ||
      name.compare(name.size() - suffixLength, suffixLength, kPartSuffix) != 0)
    return false;
  for (size_t i = prefix.size(); i < prefix.size() + kRandomDigits; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

int TPartFile::RemoveStale(const std::string& finalPath) {
  const std::string finalName = NameOf(finalPath);
  // No expiry test is passed: every unlocked matching temporary is removed, however recent.
  return RemoveUnlockedFiles(FolderOf(finalPath),
                             [&finalName](const std::string& name) { return IsPartOf(name, finalName); });
}

}  // namespace mediaconv::app
