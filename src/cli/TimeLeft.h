#pragma once

#include <QString>
#include <optional>

namespace larkspan {

// Estimate of the time left from the progress made over the last interval of more than
// three seconds, as the progress window shows it.
class TTimeLeft {
 public:
  // Feeds the percentage done at NowSeconds (any steady clock).
  void Update(double Percent, double NowSeconds);

  // The text to show; empty before the first estimate and once switched off.
  QString Text() const { return Text_; }

  // False for good once the percentage went backwards or past 100.
  bool Enabled() const { return Enabled_; }

  // The words for S whole seconds left, S >= 0.
  static QString Format(qint64 Seconds);

 private:
  bool Enabled_ = true;
  std::optional<double> RefTime_;
  double RefPercent_ = 0;  // 0 counts as not set
  QString Text_;
};

}  // namespace larkspan
