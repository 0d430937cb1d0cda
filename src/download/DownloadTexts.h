#pragma once
#include <cstdint>
#include <string>

namespace mediaconv::download {

// Texts of the download list and the status panel.
inline constexpr const char* kStatusWaiting = "Waiting...";
inline constexpr const char* kStatusGettingPage = "Getting real YouTube URLs, please wait...";
inline constexpr const char* kStatusAnalyzed = "Analyzing finished, ready to download...";
inline constexpr const char* kStatusDownloading = "Downloading...";
inline constexpr const char* kStatusFinished = "Finish.";
inline constexpr const char* kStatusFailed = "Failed.";
inline constexpr const char* kStatusSkipped = "Already downloaded.";
inline constexpr const char* kInitialSize = "0 KB";
inline constexpr const char* kInitialSpeed = "0 KB/s";
inline constexpr const char* kInitialProgress = "0%";
inline constexpr const char* kNoValue = "...";

// Where a row of the download list is; each has its status text.
// Skipped: the record of stored links names it.
enum class TRowState { Waiting, Page, Analyzed, Downloading, Finished, Failed, Skipped };
const char* RowStateText(TRowState state);

// Labels of the summary page.
inline constexpr const char* kTotalFilesLabel = "Total files:";
inline constexpr const char* kSucceededLabel = "Successed:";
inline constexpr const char* kFailedLabel = "Failed:";

// A size in bytes as the "Size" column shows it: megabytes, "0.00" and "MB".
std::string SizeText(uint64_t bytes);

// Kilobytes a second, "0.00" and " KB/s".
std::string RateText(double bytesPerSecond);

// The speed of a transfer as shown: not known before its first second or
// its first 256 KiB (a figure from a few milliseconds says nothing), then
// smoothed, so that one slow or fast block does not swing it.
class TTransferRate {
 public:
  static constexpr double kMinSeconds = 1.0;
  static constexpr uint64_t kMinBytes = 256 * 1024;
  // How long a change of speed takes to show by about two thirds.
  static constexpr double kSmoothingSeconds = 3.0;

  void Reset() { *this = TTransferRate{}; }
  // Bytes received and seconds passed since the transfer started.
  void Update(uint64_t bytes, double seconds);
  // Bytes a second; below 0 while not known.
  double BytesPerSecond() const { return rate_; }
  bool Known() const { return rate_ >= 0; }

 private:
  uint64_t lastBytes_ = 0;
  double lastSeconds_ = 0;
  double rate_ = -1;
};

// Kilobytes received per elapsed second, "0.00" and " KB/s"; in the first
// second (elapsed 0) the kilobytes received.
std::string SpeedText(uint64_t bytesRead, int64_t elapsedSeconds);

}  // namespace mediaconv::download
