#include "download/DownloadStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "app/FileNameHelpers.h"
#include "app/OutputFile.h"
#include "download/DownloadFileName.h"

namespace mediaconv::download {
namespace {

// Stores taken by another writer between the name check and the rename.
constexpr int kStoreAttempts = 64;
constexpr size_t kRandomDigits = 16;

std::string RandomName() {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  char number[kRandomDigits + 1];
  std::snprintf(number, sizeof number, "%016llx", static_cast<unsigned long long>(random()));
  return std::string(kPartialPrefix) + number + kPartialSuffix;
}

// The folder's own entry is written too, so that a stored name survives a
// crash as the data does.
void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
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

TPartialDownload::~TPartialDownload() {
  if (!done_) Discard();
  if (fd_ >= 0) ::close(fd_);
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
  SyncFolder(folder_);
  return path;
}

void TPartialDownload::Discard() {
  done_ = true;
  ::unlink(path_.c_str());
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
  return app::RemoveUnlockedFiles(app::WithTrailingSeparator(folder), IsPartialName);
}

}  // namespace mediaconv::download
