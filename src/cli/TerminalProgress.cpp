/*
 * Shows progress through the console, as a bar redrawn in place on a terminal and as plain lines
 * elsewhere. Caption and text are only stored until Show prints them; each SetPercent then feeds
 * the time estimate and draws.
 */
#include "cli/TerminalProgress.h"

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cmath>

namespace larkspan {

namespace {

constexpr int kBarWidth = 30;
const QString kClearToEnd = QStringLiteral("\x1b[K");

}  // namespace

TTerminalProgress::TTerminalProgress(IConsole& Console, TCancelCheck CancelRequested, TClock Clock)
    : Console_(Console),
      CancelRequested_(std::move(CancelRequested)),
      Clock_(std::move(Clock)),
      Terminal_(Console.OutputIsTerminal()) {}

TTerminalProgress::~TTerminalProgress() {
  if (Terminal_ && Shown_) Console_.Out(QStringLiteral("\n"));  // leave the bar's line
}

qint64 TTerminalProgress::SteadyMilliseconds() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

QString TTerminalProgress::Bar(int Position) const {
  // Integer division rounds down: 50 fills 15 of the 30 cells, 99 fills 29. The clamp keeps both
  // repeat counts from going negative.
  const int Filled = std::clamp(Position, 0, 100) * kBarWidth / 100;
  return QStringLiteral("[") + QString(Filled, u'#') + QString(kBarWidth - Filled, u'-') +
         QStringLiteral("]");
}

void TTerminalProgress::Show() {
  Shown_ = true;
  Console_.Out(Caption_ + u' ' + Text_ + u'\n');
  if (Terminal_)
    Console_.Out(QStringLiteral("\r") + Bar(0) + QStringLiteral("   0%") + kClearToEnd);
}

void TTerminalProgress::SetPercent(double Percent) {
  TimeLeft_.Update(Percent, Clock_());
  const int Position = static_cast<int>(std::trunc(Percent));
  const QString Number = QStringLiteral("%1%").arg(Position, 3);
  const QString Time =
      TimeLeft_.Text().isEmpty() ? QString() : QStringLiteral("  ") + TimeLeft_.Text();
  if (Terminal_) {
    // The carriage return draws over the old bar; clearing to the end removes what a longer time
    // text left.
    Console_.Out(QStringLiteral("\r") + Bar(Position) + u' ' + Number + Time + kClearToEnd);
  } else {
    Console_.Out(Number.trimmed() + Time + u'\n');
  }
}

bool TTerminalProgress::Cancelled() {
  // Each check also gives Qt's pending events a turn, provided an application object exists.
  if (QCoreApplication::instance() != nullptr) QCoreApplication::processEvents();
  return CancelRequested_();
}

}  // namespace larkspan
