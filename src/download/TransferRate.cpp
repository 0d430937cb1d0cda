/*
 * Tracks a transfer's speed from the total amount and the time since its start: the first rate is
 * a plain average, and later ones are blended in exponentially.
 */
#include "download/TransferRate.h"

#include <cmath>

namespace mediaconv::download {

void TTransferRate::Update(double amount, double seconds) {
  if (!Known()) {
    if (seconds <= 0 || (seconds < kMinSeconds && amount < minAmount_)) return;
    rate_ = amount / seconds;
  } else {
    const double step = seconds - lastSeconds_;
    if (step <= 0 || amount < lastAmount_) return;
    const double now = (amount - lastAmount_) / step;
    // The blend weight is 1 - e^(-step/3), so a 1-second step moves the rate about 28% toward the
    // latest speed.
    rate_ += (1.0 - std::exp(-step / kSmoothingSeconds)) * (now - rate_);
  }
  lastAmount_ = amount;
  lastSeconds_ = seconds;
}

double TTransferRate::SecondsLeft(double done, double total) const {
  if (total <= 0 || !Known()) return -1;
  if (done >= total) return 0;
  return rate_ > 0 ? (total - done) / rate_ : -1;
}

}  // namespace mediaconv::download
