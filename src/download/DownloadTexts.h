#pragma once
#include <cstdint>
#include <optional>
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
// The panel's status: none before a link starts and after the run.
std::string PanelStateText(const std::optional<TRowState>& state);

// Labels of the summary page.
inline constexpr const char* kTotalFilesLabel = "Total files:";
inline constexpr const char* kSucceededLabel = "Successed:";
inline constexpr const char* kFailedLabel = "Failed:";

// A size in bytes as the "Size" column shows it: megabytes, "0.00" and "MB".
std::string SizeText(uint64_t bytes);
// The same, "0 KB" while no size is known (0).
std::string SizeColumnText(uint64_t bytes);

// Kilobytes a second, "0.00" and " KB/s".
std::string RateText(double bytesPerSecond);
// A speed below 0 is not known yet: no value, not a guess.
std::string SpeedText(double bytesPerSecond);
// The list's speed: "0 KB/s" before the first measure (none).
std::string SpeedColumnText(const std::optional<double>& bytesPerSecond);

// "40%"; below 0 (not known) as 0.
std::string PercentText(int percent);
// Whole seconds as "hh:mm:ss"; below 0 (not known) no value.
std::string DurationText(int64_t seconds);
// A name or address; empty (not known yet) as no value.
std::string ValueText(const std::string& value);

}  // namespace mediaconv::download
