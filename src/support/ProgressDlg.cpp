#include "support/ProgressDlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHideEvent>
#include <QKeyEvent>
#include <QShowEvent>
#include <chrono>
#include <cmath>
#include <limits>
#include <utility>

#include "support/WidgetFont.h"
#include "ui_ProgressDlg.h"

namespace larkspan {

namespace {

constexpr qint64 kMinEstimateIntervalMs = 3000;

qint64 SteadyMilliseconds() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Rounds to nearest (halves to even) into 32 bits; estimates beyond the range are held at
// its ends, which still tells "hours" from "went backwards".
std::optional<qint32> ToWholeSeconds(double Seconds) {
  if (std::isnan(Seconds)) return std::nullopt;
  const double rounded = std::nearbyint(Seconds);
  if (rounded >= std::numeric_limits<qint32>::max()) return std::numeric_limits<qint32>::max();
  if (rounded <= std::numeric_limits<qint32>::min()) return std::numeric_limits<qint32>::min();
  return static_cast<qint32>(rounded);
}

QString TimeLeftText(qint32 Seconds) {
  if (Seconds < 60) return QStringLiteral("%1 seconds remaining").arg(Seconds);
  if (Seconds < 10800) return QStringLiteral("%1 minutes remaining").arg(Seconds / 60);
  return QStringLiteral("%1 hours remaining").arg(Seconds / 3600);
}

}  // namespace

TfrmProgress::TfrmProgress(QWidget* Owner)
    : QDialog(Owner), ui_(std::make_unique<Ui::frmProgress>()), Clock_(SteadyMilliseconds) {
  ui_->setupUi(this);
  ApplyFormFont(*this);
  // A dialog frame with no buttons on its caption bar and no system menu.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setFixedSize(size());
  connect(ui_->btnCancel, &QPushButton::clicked, this, &TfrmProgress::btnCancelClick);
  FormCreate();
}

TfrmProgress::~TfrmProgress() {
  // Freed while shown: the hide event would reach only the base class, so hand the
  // windows back here.
  FormHide();
}

QLabel* TfrmProgress::lblText() const {
  return ui_->lblText;
}
QLabel* TfrmProgress::lblTime() const {
  return ui_->lblTime;
}
QProgressBar* TfrmProgress::ProgressBar() const {
  return ui_->ProgressBar;
}
QPushButton* TfrmProgress::btnCancel() const {
  return ui_->btnCancel;
}

void TfrmProgress::SetClock(TClock Clock) {
  Clock_ = std::move(Clock);
}

void TfrmProgress::FormCreate() {
  ui_->lblText->clear();
  ui_->lblTime->clear();
  TimeDisplay_ = true;
  ReferenceTime_.reset();
}

void TfrmProgress::FormShow() {
  CancelFlag_ = false;
  LastPosition_ = 0;
  CurrentPercent_ = 0;
  ReferenceTime_.reset();
  ReferencePercent_ = 0;
  DisableOtherWindows();
}

void TfrmProgress::DisableOtherWindows() {
  DisabledWindows_.clear();
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window == this || !window->isVisible() || !window->isEnabled()) continue;
    window->setEnabled(false);
    DisabledWindows_.append(window);
  }
  // Disabling the owner disables its children, this window among them.
  setEnabled(true);
}

void TfrmProgress::FormHide() {
  for (const QPointer<QWidget>& window : std::as_const(DisabledWindows_)) {
    if (window) window->setEnabled(true);
  }
  DisabledWindows_.clear();
}

void TfrmProgress::btnCancelClick() {
  CancelFlag_ = true;
}

void TfrmProgress::showEvent(QShowEvent* Event) {
  // A window manager restoring the window is no new start.
  if (!Event->spontaneous()) FormShow();
  QDialog::showEvent(Event);
}

void TfrmProgress::hideEvent(QHideEvent* Event) {
  if (!Event->spontaneous()) FormHide();
  QDialog::hideEvent(Event);
}

void TfrmProgress::closeEvent(QCloseEvent* Event) {
  // The close goes ahead: the window hides, the other windows are usable at once and the
  // work stops at its next poll.
  CancelFlag_ = true;
  QDialog::closeEvent(Event);
}

void TfrmProgress::keyPressEvent(QKeyEvent* Event) {
  // Neither Escape nor Enter may end the window or press Cancel.
  switch (Event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      Event->ignore();
      return;
    default:
      QDialog::keyPressEvent(Event);
  }
}

void TfrmProgress::SetPercent(double Percent) {
  CurrentPercent_ = Percent;
  // Truncated: 99.9 is not yet done.
  const int position = static_cast<int>(std::trunc(Percent));
  if (position != LastPosition_) {
    // The bar ignores values outside its range; hold them at its ends instead.
    ui_->ProgressBar->setValue(
        qBound(ui_->ProgressBar->minimum(), position, ui_->ProgressBar->maximum()));
    LastPosition_ = position;
  }
  if (TimeDisplay_) UpdateTimeLeft();
}

bool TfrmProgress::Cancelled() {
  QCoreApplication::processEvents();
  return CancelFlag_;
}

void TfrmProgress::UpdateTimeLeft() {
  const qint64 now = Clock_();
  if (!ReferenceTime_) ReferenceTime_ = now;
  if (ReferencePercent_ == 0) ReferencePercent_ = CurrentPercent_;
  const qint64 elapsedMs = now - *ReferenceTime_;
  if (elapsedMs <= kMinEstimateIntervalMs || CurrentPercent_ == ReferencePercent_) return;

  // The rate of this interval alone, not the one since the start.
  const double elapsedSeconds = static_cast<double>(elapsedMs) / 1000.0;
  const double rate = (CurrentPercent_ - ReferencePercent_) / elapsedSeconds;
  const std::optional<qint32> seconds = ToWholeSeconds((100.0 - CurrentPercent_) / rate);
  if (!seconds) return;
  if (*seconds < 0) {
    // Going backwards or beyond 100: no estimate can be trusted for this window any more.
    TimeDisplay_ = false;
    ui_->lblTime->hide();
    return;
  }
  ui_->lblTime->setText(TimeLeftText(*seconds));
  ReferenceTime_ = now;
  ReferencePercent_ = CurrentPercent_;
}

TProgressAdapter::TProgressAdapter(QWidget* Owner) : Window_(new TfrmProgress(Owner)) {}

TProgressAdapter::~TProgressAdapter() {
  delete Window_.data();
}

void TProgressAdapter::SetCaption(const QString& Caption) {
  if (Window_) Window_->setWindowTitle(Caption);
}

void TProgressAdapter::SetText(const QString& Text) {
  if (Window_) Window_->lblText()->setText(Text);
}

void TProgressAdapter::Show() {
  if (!Window_) return;
  Window_->show();
  QCoreApplication::processEvents();
}

void TProgressAdapter::SetPercent(double Percent) {
  if (Window_) Window_->SetPercent(Percent);
}

bool TProgressAdapter::Cancelled() {
  // A window its owner has already freed cannot show the work any more: stop.
  return Window_ ? Window_->Cancelled() : true;
}

}  // namespace larkspan
