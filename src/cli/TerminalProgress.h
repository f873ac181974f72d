#pragma once

#include "cli/Console.h"
#include "publish/GalleryHost.h"
#include "support/TimeLeft.h"

#include <functional>

namespace larkspan {

// The progress window of the command line: a redrawn bar on a terminal, one line per
// step when the output goes to a file or a pipe.
class TTerminalProgress : public IProgress {
 public:
  using TCancelCheck = std::function<bool()>;
  using TClock = std::function<qint64()>;  // milliseconds on a steady clock

  TTerminalProgress(IConsole& Console, TCancelCheck CancelRequested,
                    TClock Clock = SteadyMilliseconds);
  ~TTerminalProgress() override;

  void SetCaption(const QString& Caption) override { Caption_ = Caption; }
  void SetText(const QString& Text) override { Text_ = Text; }
  void Show() override;
  void SetPercent(double Percent) override;
  bool Cancelled() override;

  static qint64 SteadyMilliseconds();

 private:
  QString Bar(int Position) const;

  IConsole& Console_;
  TCancelCheck CancelRequested_;
  TClock Clock_;
  const bool Terminal_;
  bool Shown_ = false;
  QString Caption_ = QStringLiteral("Processing...");
  QString Text_;
  TTimeLeft TimeLeft_;
};

}  // namespace larkspan
