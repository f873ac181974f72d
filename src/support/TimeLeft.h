#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

namespace larkspan {

// Estimate of the time left from the progress made over the last interval of more than
// three seconds: the rate of that interval alone, not the one since the start. Shared by the
// progress window and the command line.
class TTimeLeft {
 public:
  // Feeds the percentage done at NowMs, in milliseconds on any steady clock.
  void Update(double Percent, qint64 NowMs);

  // Starts a new interval at the next step, as when the window is shown again; the text and
  // a switched-off estimate stay.
  void Restart() {
    RefTime_.reset();
    RefPercent_ = 0;
  }

  // The text to show; empty before the first estimate and once switched off.
  QString Text() const { return Text_; }

  // False for good once the percentage went backwards or past 100: no estimate can be
  // trusted any more.
  bool Enabled() const { return Enabled_; }

  // The words for S whole seconds left, S >= 0.
  static QString Format(qint64 Seconds);

 private:
  bool Enabled_ = true;
  std::optional<qint64> RefTime_;  // none until the first step
  double RefPercent_ = 0;          // 0 counts as not set
  QString Text_;
};

}  // namespace larkspan
