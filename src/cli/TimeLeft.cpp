#include "cli/TimeLeft.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace larkspan {

namespace {

constexpr double kMinInterval = 3.0;  // seconds; a shorter interval says too little

// Seconds left, rounded half to even; beyond 32 bits is capped, not wrapped.
qint64 RoundedSeconds(double Seconds) {
  const double Max = std::numeric_limits<std::int32_t>::max();
  if (Seconds > Max) return static_cast<qint64>(Max);
  return static_cast<qint64>(std::nearbyint(Seconds));  // default mode: ties to even
}

}  // namespace

QString TTimeLeft::Format(qint64 Seconds) {
  if (Seconds < 60) return QStringLiteral("%1 seconds remaining").arg(Seconds);
  if (Seconds < 10800) return QStringLiteral("%1 minutes remaining").arg(Seconds / 60);
  return QStringLiteral("%1 hours remaining").arg(Seconds / 3600);
}

void TTimeLeft::Update(double Percent, double NowSeconds) {
  if (!Enabled_) return;
  if (!RefTime_) RefTime_ = NowSeconds;
  if (RefPercent_ == 0) RefPercent_ = Percent;
  const double Elapsed = NowSeconds - *RefTime_;
  if (Elapsed <= kMinInterval || Percent == RefPercent_) return;
  const double Rate = (Percent - RefPercent_) / Elapsed;
  const qint64 Seconds = RoundedSeconds((100 - Percent) / Rate);
  if (Seconds < 0) {
    Enabled_ = false;
    Text_.clear();
    return;
  }
  Text_ = Format(Seconds);
  RefTime_ = NowSeconds;
  RefPercent_ = Percent;
}

}  // namespace larkspan
