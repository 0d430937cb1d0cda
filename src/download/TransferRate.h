#pragma once
#include <cstdint>

namespace mediaconv::download {

// The speed of a transfer and the time it has left. The amount is bytes
// for a download, or media seconds for a stream being saved. The speed is
// not known before the first second or the first kMinBytes (a figure from
// a few milliseconds says nothing), then smoothed, so that one slow or
// fast block does not swing it.
class TTransferRate {
 public:
  static constexpr double kMinSeconds = 1.0;
  static constexpr double kMinBytes = 256 * 1024;
  // How long a change of speed takes to show by about two thirds.
  static constexpr double kSmoothingSeconds = 3.0;

  // An amount other than bytes gives its own threshold (0: none, the
  // first measure counts).
  explicit TTransferRate(double minAmount = kMinBytes) : minAmount_(minAmount) {}
  void Reset() { *this = TTransferRate{minAmount_}; }
  // The amount received and the seconds passed since the transfer started.
  void Update(double amount, double seconds);
  // Amount a second; below 0 while not known.
  double PerSecond() const { return rate_; }
  bool Known() const { return rate_ >= 0; }
  // Seconds until done reaches total at the current speed: 0 once it has,
  // below 0 while the speed or the total (0) is not known.
  double SecondsLeft(double done, double total) const;

 private:
  double minAmount_;
  double lastAmount_ = 0;
  double lastSeconds_ = 0;
  double rate_ = -1;
};

}  // namespace mediaconv::download
