#pragma once
#include <cstdint>
#include <string>
#include <unordered_set>

namespace mediaconv::download {

// The record of stored links, in the settings folder.
inline constexpr const char* kDownloadRecordFileName = "downloaded.txt";

// The record's key of a video yt-dlp named: its extractor, lower-cased, and
// its id ("youtube dQw4w9WgXcQ"); empty when either is missing.
std::string YtDlpRecordKey(const std::string& extractor, const std::string& id);
// The record's key of a direct link: its address.
std::string LinkRecordKey(const std::string& url);

// Every link stored, one key a line, so that a later run skips it. Lines
// are only ever appended, each by one write under an exclusive lock and
// then synced, so runs at once never mix their lines; a line is read only
// when whole (it ends with a mark), so what a killed writer left is never
// taken for a key, and the next line starts on a line of its own.
class TDownloadRecord {
 public:
  explicit TDownloadRecord(std::string path) : path_(std::move(path)) {}

  // Reads what was appended since the last read (everything at first, or
  // after the file shrank): another run's keys are seen too. A missing
  // file is an empty record. False with the reason when it cannot be read.
  bool Load(std::string& error);
  bool Contains(const std::string& key) const { return keys_.count(key) > 0; }
  // Appends key; false with the reason when it cannot be written. An
  // empty key is not recorded.
  bool Add(const std::string& key, std::string& error);
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  std::unordered_set<std::string> keys_;
  // Bytes read, up to the end of the last whole line.
  uint64_t loaded_ = 0;
};

}  // namespace mediaconv::download
