#include "widgets/ProgressDlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHideEvent>
#include <QKeyEvent>
#include <QShowEvent>
#include <chrono>
#include <cmath>
#include <utility>

#include "ui_ProgressDlg.h"
#include "widgets/WidgetFont.h"

namespace larkspan {

namespace {

qint64 SteadyMilliseconds() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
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
}

void TfrmProgress::FormShow() {
  CancelFlag_ = false;
  ui_->btnCancel->setEnabled(true);
  LastPosition_ = 0;
  TimeLeft_.Restart();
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
  // Heard at once, though the photos under way take a moment to finish.
  ui_->btnCancel->setEnabled(false);
  ui_->lblText->setText(QStringLiteral("Cancelling..."));
}

void TfrmProgress::SetText(const QString& Text) {
  if (!ui_->btnCancel->isEnabled()) return;  // "Cancelling..." stays
  ui_->lblText->setText(Text);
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
  // Truncated: 99.9 is not yet done.
  const int position = static_cast<int>(std::trunc(Percent));
  if (position != LastPosition_) {
    // The bar ignores values outside its range; hold them at its ends instead.
    ui_->ProgressBar->setValue(
        qBound(ui_->ProgressBar->minimum(), position, ui_->ProgressBar->maximum()));
    LastPosition_ = position;
  }
  if (TimeLeft_.Enabled()) UpdateTimeLeft(Percent);
}

bool TfrmProgress::Cancelled() {
  QCoreApplication::processEvents();
  return CancelFlag_;
}

void TfrmProgress::UpdateTimeLeft(double Percent) {
  TimeLeft_.Update(Percent, Clock_());
  if (!TimeLeft_.Enabled()) {
    ui_->lblTime->hide();
  } else if (!TimeLeft_.Text().isEmpty()) {
    ui_->lblTime->setText(TimeLeft_.Text());
  }
}

TProgressAdapter::TProgressAdapter(QWidget* Owner) : Window_(new TfrmProgress(Owner)) {}

TProgressAdapter::~TProgressAdapter() {
  delete Window_.data();
}

void TProgressAdapter::SetCaption(const QString& Caption) {
  if (Window_) Window_->setWindowTitle(Caption);
}

void TProgressAdapter::SetText(const QString& Text) {
  if (Window_) Window_->SetText(Text);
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
