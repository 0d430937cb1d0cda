#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace mediaconv::download {

// Prefix of the hidden file that receives a media body while it downloads.
inline constexpr const char* kPartialPrefix = ".mediaconv-download-";
inline constexpr const char* kPartialSuffix = ".part";
// Beside a part a later run may resume: the validator of the answer that
// began it, for If-Range.
inline constexpr const char* kResumeSuffix = ".resume";
// A kept part that nobody has resumed for this long is removed.
inline constexpr int kKeptPartDays = 7;

// Gives the received file its name in the folder (DownloadFileName of the
// title and extension) without replacing anything: when the name is taken
// meanwhile, the next free one is used. Returns the full path, or an empty
// text with the reason in error; the partial file then stays for the caller
// to remove.
std::string StoreDownload(const std::string& partialPath, const std::string& title,
                          const std::string& extension, const std::string& folder, std::string& error);

// The hidden file of a download in progress,
// ".mediaconv-download-<16 hex digits>.part" in the download folder. The run
// creates it itself (never through a link) and holds a lock on it for as
// long as it lives, so that another run never takes it for a stale one; the
// transfer then writes it by name. Removed unless stored or kept.
class TPartialDownload {
 public:
  // A new, empty one in the folder; null with the errno when it cannot be
  // created.
  static std::unique_ptr<TPartialDownload> Create(const std::string& folder, int& errorNumber);
  // The one of a download step (its key names the link and what of it is
  // fetched), so that a later run finds what an earlier one kept. It holds
  // the received bytes when they can be resumed (a validator was kept with
  // them), and is empty otherwise. When another run holds it, or its name
  // is taken by anything but a plain file of ours, a new one is created.
  static std::unique_ptr<TPartialDownload> Open(const std::string& folder, const std::string& key,
                                                int& errorNumber);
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
  // Holds the file now under its name (another took its place, as a
  // rewrite of the download does), locked as the first was. False with the
  // errno when it cannot be opened; the old one is still held then.
  bool Reopen(int& errorNumber);

  // The validator kept with the received bytes; empty when there is none.
  const std::string& Validator() const { return validator_; }
  // Keeps the validator of the answer that began the file (empty: the
  // bytes cannot be resumed). False when it cannot be written.
  bool SetValidator(const std::string& validator);
  // The answer begins the file anew: empties it, then keeps the answer's
  // validator (SetValidator). False when either fails; the bytes then
  // cannot be resumed.
  bool Restart(const std::string& validator);
  // Leaves the file for a later run when its bytes can be resumed (and a
  // later run finds it: Keyed); removes it otherwise.
  void Keep();

  // Whether a later run of its key finds it: false for one made by Create,
  // also when Open made it because another run held the key's.
  bool Keyed() const { return keyed_; }

  // Tests only: runs in Open between opening the key's name and locking it,
  // where another run's sweep may remove the name.
  static void SetOpenHook(std::function<void()> hook);

  // Whether a name in a folder is one of these files.
  static bool IsPartialName(const std::string& name);
  // Removes the partial files in the folder that no living run holds and
  // that cannot be resumed or were left untouched for kKeptPartDays, with
  // their validators; how many.
  static int RemoveStale(const std::string& folder);

 private:
  TPartialDownload(std::string folder, std::string path, int fd)
      : folder_(std::move(folder)), path_(std::move(path)), fd_(fd) {}
  std::string RecordPath() const { return path_ + kResumeSuffix; }
  // Validators whose part is gone.
  static void RemoveOrphanRecords(const std::string& prefix);

  std::string folder_;
  std::string path_;
  int fd_ = -1;
  bool done_ = false;
  bool keyed_ = false;
  std::string validator_;
};

}  // namespace mediaconv::download
