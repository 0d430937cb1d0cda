/*
 * Turns the raw values of the download list and the status panel into display strings: sizes in
 * megabytes, speeds in kilobytes a second, percentages, durations and names. Each value has a
 * placeholder text for when it is not known yet. The column variants and the panel variants differ
 * only in which placeholder a missing value gets.
 */
#include "download/DownloadTexts.h"

#include <cstdio>

#include "app/TimeText.h"

namespace mediaconv::download {
namespace {

// snprintf truncates a result longer than the buffer rather than overrunning it.
std::string TwoDecimals(double value, const char* unit) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f%s", value, unit);
  return text;
}

}  // namespace

const char* RowStateText(TRowState state) {
  static constexpr const char* kTexts[] = {kStatusWaiting,     kStatusGettingPage, kStatusAnalyzed,
                                           kStatusDownloading, kStatusFinished,    kStatusFailed,
                                           kStatusSkipped};
  // The array follows the enum's order, so the state's ordinal picks its text; Skipped, the
  // seventh value (6), gives kStatusSkipped.
  return kTexts[static_cast<int>(state)];
}

std::string PanelStateText(const std::optional<TRowState>& state) {
  return state ? RowStateText(*state) : kNoValue;
}

// 1048576 is 2^20 bytes a megabyte: 5242880 bytes gives "5.00MB".
std::string SizeText(uint64_t bytes) { return TwoDecimals(static_cast<double>(bytes) / 1048576.0, "MB"); }

std::string SizeColumnText(uint64_t bytes) { return bytes == 0 ? kInitialSize : SizeText(bytes); }

// e.g. 2048.0 bytes a second gives "2.00 KB/s".
std::string RateText(double bytesPerSecond) { return TwoDecimals(bytesPerSecond / 1024.0, " KB/s"); }

std::string SpeedText(double bytesPerSecond) {
  return bytesPerSecond < 0 ? kNoValue : RateText(bytesPerSecond);
}

std::string SpeedColumnText(const std::optional<double>& bytesPerSecond) {
  return bytesPerSecond ? SpeedText(*bytesPerSecond) : kInitialSpeed;
}

// e.g. -1 gives "0%", 40 gives "40%".
std::string PercentText(int percent) { return std::to_string(percent < 0 ? 0 : percent) + "%"; }

std::string DurationText(int64_t seconds) {
  return seconds < 0 ? kNoValue : app::SecondsText(static_cast<int32_t>(seconds));
}

std::string ValueText(const std::string& value) { return value.empty() ? kNoValue : value; }

}  // namespace mediaconv::download
