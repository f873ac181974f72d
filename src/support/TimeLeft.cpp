#include "support/TimeLeft.h"

#include <cmath>
#include <limits>

namespace larkspan {

namespace {

constexpr qint64 kMinIntervalMs = 3000;  // a shorter interval says too little

// Rounds to nearest (halves to even) into 32 bits; estimates beyond the range are held at
// its ends, which still tells "hours" from "went backwards".
std::optional<qint32> ToWholeSeconds(double Seconds) {
  if (std::isnan(Seconds)) return std::nullopt;
  const double Rounded = std::nearbyint(Seconds);  // default mode: ties to even
  if (Rounded >= std::numeric_limits<qint32>::max()) return std::numeric_limits<qint32>::max();
  if (Rounded <= std::numeric_limits<qint32>::min()) return std::numeric_limits<qint32>::min();
  return static_cast<qint32>(Rounded);
}

}  // namespace

QString TTimeLeft::Format(qint64 Seconds) {
  if (Seconds < 60) return QStringLiteral("%1 seconds remaining").arg(Seconds);
  if (Seconds < 10800) return QStringLiteral("%1 minutes remaining").arg(Seconds / 60);
  return QStringLiteral("%1 hours remaining").arg(Seconds / 3600);
}

void TTimeLeft::Update(double Percent, qint64 NowMs) {
  if (!Enabled_) return;
  if (!RefTime_) RefTime_ = NowMs;
  if (RefPercent_ == 0) RefPercent_ = Percent;
  const qint64 ElapsedMs = NowMs - *RefTime_;
  if (ElapsedMs <= kMinIntervalMs || Percent == RefPercent_) return;
  const double Rate = (Percent - RefPercent_) / (static_cast<double>(ElapsedMs) / 1000.0);
  const std::optional<qint32> Seconds = ToWholeSeconds((100.0 - Percent) / Rate);
  if (!Seconds) return;
  if (*Seconds < 0) {
    Enabled_ = false;
    Text_.clear();
    return;
  }
  Text_ = Format(*Seconds);
  RefTime_ = NowMs;
  RefPercent_ = Percent;
}

}  // namespace larkspan
