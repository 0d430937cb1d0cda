#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace mediaconv::download {

// Prefix of the hidden file that receives a media body while it downloads.
inline constexpr const char* kPartialPrefix = ".mediaconv-download-";
inline constexpr const char* kPartialSuffix = ".part";

// Gives the received file its name in the folder (DownloadFileName of the
// title and extension) without replacing anything: when the name is taken
// meanwhile, the next free one is used. Returns the full path, or an empty
// text with the reason in error; the partial file then stays for the caller
// to remove.
std::string StoreDownload(const std::string& partialPath, const std::string& title,
                          const std::string& extension, const std::string& folder, std::string& error);

// The hidden file of a download in progress,
// ".mediaconv-download-<16 hex digits>.part" in the download folder. The run
// creates it itself (never through a link, never an existing entry) and
// holds a lock on it for as long as it lives, so that another run never
// takes it for a stale one; the transfer then writes it by name. Removed
// unless stored.
class TPartialDownload {
 public:
  // A new, empty one in the folder; null with the errno when it cannot be
  // created.
  static std::unique_ptr<TPartialDownload> Create(const std::string& folder, int& errorNumber);
  ~TPartialDownload();
  TPartialDownload(const TPartialDownload&) = delete;
  TPartialDownload& operator=(const TPartialDownload&) = delete;

  const std::string& Path() const { return path_; }
  // Bytes in the file now.
  uint64_t Size() const;

  // Puts the data on the disk, then gives the file its name (StoreDownload).
  // The path used, or empty with the reason in error (the file is then
  // removed).
  std::string Store(const std::string& title, const std::string& extension, std::string& error);
  void Discard();

  // Whether a name in a folder is one of these files.
  static bool IsPartialName(const std::string& name);
  // Removes the partial files in the folder that no living run holds (left
  // by a killed one); how many.
  static int RemoveStale(const std::string& folder);

 private:
  TPartialDownload(std::string folder, std::string path, int fd)
      : folder_(std::move(folder)), path_(std::move(path)), fd_(fd) {}

  std::string folder_;
  std::string path_;
  int fd_ = -1;
  bool done_ = false;
};

}  // namespace mediaconv::download
