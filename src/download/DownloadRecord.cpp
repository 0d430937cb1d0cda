#include "download/DownloadRecord.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "download/AsciiText.h"

namespace mediaconv::download {
namespace {

// Ends every whole line: a piece left by a writer that was killed (or by a
// lost power) lacks it, and is not read as a key once a later line break
// closes it. Keys never hold it: it is escaped.
constexpr char kLineEnd = '\t';

// Line breaks, blanks and the escape itself are written as %XX: a key is
// always one line, and reads back as it was given.
std::string Escaped(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F || c == '%') {
      escaped += '%';
      escaped += kHex[byte >> 4];
      escaped += kHex[byte & 15];
    } else {
      escaped += c;
    }
  }
  return escaped;
}

std::string SystemError(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

// The descriptor of one open of the record, closed when it goes (which also
// drops its lock).
class TFile {
 public:
  explicit TFile(int fd) : fd_(fd) {}
  ~TFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  TFile(const TFile&) = delete;
  TFile& operator=(const TFile&) = delete;
  int Get() const { return fd_; }

 private:
  int fd_;
};

bool WriteAll(int fd, const std::string& text) {
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t got = ::write(fd, text.data() + written, text.size() - written);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    written += static_cast<size_t>(got);
  }
  return true;
}

// Whether the file's last byte ends a line (or the file is empty): a
// writer killed mid-line left one that must not swallow the next key.
bool EndsWithLineBreak(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0 || status.st_size == 0) return true;
  char last = 0;
  return ::pread(fd, &last, 1, status.st_size - 1) == 1 && last == '\n';
}

}  // namespace

std::string YtDlpRecordKey(const std::string& extractor, const std::string& id) {
  if (extractor.empty() || id.empty()) return {};
  return Escaped(AsciiLower(extractor)) + " " + Escaped(id);
}

std::string LinkRecordKey(const std::string& url) {
  return url.empty() ? std::string() : "url " + Escaped(url);
}

bool TDownloadRecord::Load(std::string& error) {
  const TFile file(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.Get() < 0) {
    if (errno == ENOENT) return true;
    error = SystemError("cannot read the record of stored links", path_);
    return false;
  }
  struct stat status {};
  if (::fstat(file.Get(), &status) != 0) {
    error = SystemError("cannot read the record of stored links", path_);
    return false;
  }
  // Lines are only appended: a shorter file was edited or replaced.
  if (static_cast<uint64_t>(status.st_size) < loaded_) {
    keys_.clear();
    loaded_ = 0;
  }
  std::string pending;
  char buffer[65536];
  uint64_t offset = loaded_;
  for (;;) {
    const ssize_t got = ::pread(file.Get(), buffer, sizeof buffer, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = SystemError("cannot read the record of stored links", path_);
      return false;
    }
    if (got == 0) break;
    offset += static_cast<uint64_t>(got);
    for (ssize_t i = 0; i < got; ++i) {
      if (buffer[i] != '\n') {
        pending += buffer[i];
        continue;
      }
      loaded_ += pending.size() + 1;
      if (pending.size() > 1 && pending.back() == kLineEnd)
        keys_.insert(pending.substr(0, pending.size() - 1));
      pending.clear();
    }
  }
  // An unfinished last line is read again next time, when it may be whole.
  return true;
}

bool TDownloadRecord::Add(const std::string& key, std::string& error) {
  if (key.empty()) return true;
  if (key.find_first_of("\t\n") != std::string::npos) {
    error = "a key of the record of stored links is one line";
    return false;
  }
  const TFile file(::open(path_.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (file.Get() < 0) {
    error = SystemError("cannot write the record of stored links", path_);
    return false;
  }
  while (::flock(file.Get(), LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    error = SystemError("cannot lock the record of stored links", path_);
    return false;
  }
  const std::string line = (EndsWithLineBreak(file.Get()) ? "" : "\n") + key + kLineEnd + "\n";
  if (!WriteAll(file.Get(), line) || ::fsync(file.Get()) != 0) {
    error = SystemError("cannot write the record of stored links", path_);
    return false;
  }
  keys_.insert(key);
  return true;
}

}  // namespace mediaconv::download
