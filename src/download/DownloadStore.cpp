#include "download/DownloadStore.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <string_view>

#include "app/FileNameHelpers.h"
#include "app/OutputFile.h"
#include "download/DownloadFileName.h"

namespace mediaconv::download {
namespace {

// Stores taken by another writer between the name check and the rename.
constexpr int kStoreAttempts = 64;
constexpr size_t kRandomDigits = 16;

// A validator is a header value: one short line of visible characters.
constexpr size_t kMaxValidatorBytes = 1024;
// The record's name while it is written.
constexpr const char* kRecordTemporarySuffix = ".new";

std::string PartialName(uint64_t number) {
  char digits[kRandomDigits + 1];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(number));
  return std::string(kPartialPrefix) + digits + kPartialSuffix;
}

std::string RandomName() {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  return PartialName(random());
}

// FNV-1a: the same key gives the same name in every run.
std::string KeyedName(const std::string& key) {
  uint64_t hash = 14695981039346656037ULL;
  for (const char c : key) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ULL;
  }
  return PartialName(hash);
}

std::function<void()>& OpenHook() {
  static std::function<void()> hook;
  return hook;
}

bool IsValidatorText(const std::string& text) {
  return !text.empty() && text.size() <= kMaxValidatorBytes && std::all_of(text.begin(), text.end(), [](char c) {
           const auto byte = static_cast<unsigned char>(c);
           return byte >= 0x20 && byte != 0x7F;
         });
}

// A part may be written into only when it is a plain file of ours with no
// other name: never a file that a link elsewhere shares.
bool IsOwnPlainFile(const struct stat& info) {
  return S_ISREG(info.st_mode) && info.st_nlink == 1 && info.st_uid == ::geteuid();
}

// The validator kept beside a part; empty when there is none that can be
// sent. Read only from a file of the part's kind: another name of a user's
// file would send that file's text to the server.
std::string ReadValidator(const std::string& recordPath) {
  const int fd = ::open(recordPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat info {};
  std::string text;
  if (::fstat(fd, &info) == 0 && IsOwnPlainFile(info) && info.st_size <= off_t(kMaxValidatorBytes + 1)) {
    text.resize(kMaxValidatorBytes + 1);
    const ssize_t count = ::read(fd, text.data(), text.size());
    text.resize(count > 0 ? size_t(count) : 0);
  }
  ::close(fd);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return IsValidatorText(text) ? text : std::string();
}

// Errors of a name that is something else than a file we may open.
bool NameIsTakenByOther(int error) { return error == ELOOP || error == EISDIR || error == ENXIO || error == ETXTBSY; }

// The folder's own entry is written too, so that a stored name survives a
// crash as the data does.
void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Writes the record under a new name, then renames it over the old one:
// never into a file the name already has (another name of a user's file,
// a link), and a kill leaves the old record or the new, whole.
bool WriteRecord(const std::string& recordPath, const std::string& text) {
  const std::string temporary = recordPath + kRecordTemporarySuffix;
  int fd = -1;
  for (int attempt = 0; attempt < 2 && fd < 0; ++attempt) {
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    // One a killed run left: its name only goes.
    if (fd < 0 && errno == EEXIST) ::unlink(temporary.c_str());
  }
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size()) && ::fsync(fd) == 0;
  ::close(fd);
  if (!written || ::rename(temporary.c_str(), recordPath.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace

std::string StoreDownload(const std::string& partialPath, const std::string& title,
                          const std::string& extension, const std::string& folder, std::string& error) {
  const std::string prefix = app::WithTrailingSeparator(folder);
  int code = EEXIST;
  for (int attempt = 0; attempt < kStoreAttempts && code == EEXIST; ++attempt) {
    const std::string path = prefix + DownloadFileName(title, extension, folder);
    code = app::RenameNoReplace(partialPath, path);
    if (code == 0) return path;
  }
  error = std::strerror(code);
  return {};
}

std::unique_ptr<TPartialDownload> TPartialDownload::Create(const std::string& folder, int& errorNumber) {
  const std::string prefix = app::WithTrailingSeparator(folder);
  const app::TLockedFile file = app::CreateLockedFile([&] { return prefix + RandomName(); }, errorNumber);
  if (file.fd < 0) return nullptr;
  return std::unique_ptr<TPartialDownload>(new TPartialDownload(prefix, file.path, file.fd));
}

std::unique_ptr<TPartialDownload> TPartialDownload::Open(const std::string& folder, const std::string& key,
                                                        int& errorNumber) {
  const std::string prefix = app::WithTrailingSeparator(folder);
  const std::string path = prefix + KeyedName(key);
  // Another run may remove it as stale between the open and the lock.
  constexpr int kAttempts = 4;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (NameIsTakenByOther(errno)) break;
      errorNumber = errno;
      return nullptr;
    }
    struct stat opened {}, named{};
    const bool plain = ::fstat(fd, &opened) == 0 && IsOwnPlainFile(opened);
    if (plain && OpenHook()) OpenHook()();
    if (!plain || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      break;
    }
    if (::lstat(path.c_str(), &named) != 0 || named.st_ino != opened.st_ino || named.st_dev != opened.st_dev) {
      ::close(fd);
      continue;
    }
    std::unique_ptr<TPartialDownload> partial(new TPartialDownload(prefix, path, fd));
    partial->keyed_ = true;
    partial->validator_ = ReadValidator(partial->RecordPath());
    // Bytes without a validator could be spliced to another version of the file.
    if (partial->validator_.empty()) {
      ::unlink(partial->RecordPath().c_str());
      if (opened.st_size != 0 && ::ftruncate(fd, 0) != 0) {
        errorNumber = errno;
        return nullptr;
      }
    }
    return partial;
  }
  return Create(folder, errorNumber);
}

void TPartialDownload::SetOpenHook(std::function<void()> hook) { OpenHook() = std::move(hook); }

bool TPartialDownload::SetValidator(const std::string& validator) {
  validator_ = IsValidatorText(validator) ? validator : std::string();
  if (validator_.empty()) {
    ::unlink(RecordPath().c_str());
    return true;
  }
  if (!WriteRecord(RecordPath(), validator_ + "\n")) {
    ::unlink(RecordPath().c_str());
    validator_.clear();
    return false;
  }
  return true;
}

bool TPartialDownload::Restart(const std::string& validator) {
  // Emptied first: old bytes must never stand under the new validator, not
  // even when the run is killed in between.
  if (::ftruncate(fd_, 0) != 0) {
    SetValidator({});
    return false;
  }
  return SetValidator(validator);
}

void TPartialDownload::Keep() {
  if (done_) return;
  if (!keyed_ || validator_.empty() || Size() == 0) return Discard();
  done_ = true;
}

TPartialDownload::~TPartialDownload() {
  if (!done_) Discard();
  if (fd_ >= 0) ::close(fd_);
}

bool TPartialDownload::Reopen(int& errorNumber) {
  const int fd = ::open(path_.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    errorNumber = errno;
    if (fd >= 0) ::close(fd);
    return false;
  }
  ::close(fd_);
  fd_ = fd;
  return true;
}

uint64_t TPartialDownload::Size() const {
  struct stat info {};
  return ::fstat(fd_, &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
}

std::string TPartialDownload::Store(const std::string& title, const std::string& extension,
                                    std::string& error) {
  // The data must be on the disk before the file shows under its name: a
  // full disk or a failing device is found here, not by the user later.
  if (::fsync(fd_) != 0) {
    error = std::strerror(errno);
    Discard();
    return {};
  }
  std::string path = StoreDownload(path_, title, extension, folder_, error);
  if (path.empty()) {
    Discard();
    return {};
  }
  done_ = true;
  ::unlink(RecordPath().c_str());
  SyncFolder(folder_);
  return path;
}

void TPartialDownload::Discard() {
  done_ = true;
  ::unlink(path_.c_str());
  ::unlink(RecordPath().c_str());
  ::unlink((RecordPath() + kRecordTemporarySuffix).c_str());
}

bool TPartialDownload::IsPartialName(const std::string& name) {
  const size_t prefix = std::strlen(kPartialPrefix);
  const size_t suffix = std::strlen(kPartialSuffix);
  if (name.size() != prefix + kRandomDigits + suffix || name.compare(0, prefix, kPartialPrefix) != 0 ||
      name.compare(prefix + kRandomDigits, suffix, kPartialSuffix) != 0)
    return false;
  for (size_t i = prefix; i < prefix + kRandomDigits; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

int TPartialDownload::RemoveStale(const std::string& folder) {
  const std::time_t oldest = std::time(nullptr) - std::time_t(kKeptPartDays) * 24 * 60 * 60;
  const auto expired = [oldest](const std::string& path, const struct stat& info) {
    const std::string record = path + kResumeSuffix;
    if (!ReadValidator(record).empty() && info.st_mtime >= oldest) return false;
    ::unlink(record.c_str());
    ::unlink((record + kRecordTemporarySuffix).c_str());
    return true;
  };
  const std::string prefix = app::WithTrailingSeparator(folder);
  const int removed = app::RemoveUnlockedFiles(prefix, IsPartialName, expired);
  RemoveOrphanRecords(prefix);
  return removed;
}

void TPartialDownload::RemoveOrphanRecords(const std::string& prefix) {
  DIR* dir = ::opendir(prefix.empty() ? "." : prefix.c_str());
  if (!dir) return;
  const std::string temporary = std::string(kResumeSuffix) + kRecordTemporarySuffix;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    const std::string_view suffix = name.ends_with(kResumeSuffix) ? std::string_view(kResumeSuffix)
                                    : name.ends_with(temporary)   ? std::string_view(temporary)
                                                                  : std::string_view();
    if (suffix.empty() || name.size() <= suffix.size()) continue;
    const std::string part = name.substr(0, name.size() - suffix.size());
    struct stat info {};
    if (IsPartialName(part) && ::lstat((prefix + part).c_str(), &info) != 0 && errno == ENOENT)
      ::unlink((prefix + name).c_str());
  }
  ::closedir(dir);
}

}  // namespace mediaconv::download
