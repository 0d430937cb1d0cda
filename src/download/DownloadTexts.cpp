#include "download/DownloadTexts.h"

#include <cmath>
#include <cstdio>

namespace mediaconv::download {
namespace {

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
  return kTexts[static_cast<int>(state)];
}

std::string SizeText(uint64_t bytes) { return TwoDecimals(static_cast<double>(bytes) / 1048576.0, "MB"); }

std::string RateText(double bytesPerSecond) { return TwoDecimals(bytesPerSecond / 1024.0, " KB/s"); }

void TTransferRate::Update(uint64_t bytes, double seconds) {
  if (!Known()) {
    if (seconds <= 0 || (seconds < kMinSeconds && bytes < kMinBytes)) return;
    rate_ = static_cast<double>(bytes) / seconds;
  } else {
    const double step = seconds - lastSeconds_;
    if (step <= 0 || bytes < lastBytes_) return;
    const double now = static_cast<double>(bytes - lastBytes_) / step;
    rate_ += (1.0 - std::exp(-step / kSmoothingSeconds)) * (now - rate_);
  }
  lastBytes_ = bytes;
  lastSeconds_ = seconds;
}

std::string SpeedText(uint64_t bytesRead, int64_t elapsedSeconds) {
  const double kilobytes = static_cast<double>(bytesRead) / 1024.0;
  return TwoDecimals(elapsedSeconds != 0 ? kilobytes / static_cast<double>(elapsedSeconds) : kilobytes,
                     " KB/s");
}

}  // namespace mediaconv::download
