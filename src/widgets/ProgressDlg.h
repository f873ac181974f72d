#pragma once

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>

#include "publish/RunTypes.h"
#include "support/TimeLeft.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace Ui {
class frmProgress;
}

namespace larkspan {

// Milliseconds on a clock that never jumps; only differences between readings matter.
using TClock = std::function<qint64()>;

// The small window long work shows while it runs: a text line, a bar from 0 to 100, an
// estimate of the time left and Cancel. It has no modal loop of its own: while it is shown
// every other window of the application is disabled, and the work keeps it responsive by
// calling Cancelled after each step.
class TfrmProgress : public QDialog {
  Q_OBJECT

 public:
  // Owner is the window to centre on; it also frees the progress window if the work does not.
  explicit TfrmProgress(QWidget* Owner);
  ~TfrmProgress() override;

  // Percent done (0 to 100): moves the bar and renews the time-left estimate.
  void SetPercent(double Percent);

  // The text line; once Cancel is clicked it says "Cancelling..." and keeps it.
  void SetText(const QString& Text);

  // Lets pending events through (paint, Cancel, close), then tells whether the user asked
  // the work to stop. Cancel disables itself when clicked.
  bool Cancelled();

  QLabel* lblText() const;
  QLabel* lblTime() const;
  QProgressBar* ProgressBar() const;
  QPushButton* btnCancel() const;

  // Replaces the clock of the estimate (tests).
  void SetClock(TClock Clock);

 protected:
  void showEvent(QShowEvent* Event) override;
  void hideEvent(QHideEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;

 private:
  void FormCreate();
  void FormShow();
  void FormHide();
  void btnCancelClick();
  void UpdateTimeLeft(double Percent);
  void DisableOtherWindows();

  std::unique_ptr<Ui::frmProgress> ui_;
  QList<QPointer<QWidget>> DisabledWindows_;
  bool CancelFlag_ = false;
  int LastPosition_ = 0;
  TTimeLeft TimeLeft_;
  TClock Clock_;
};

// The progress window as the publishing run sees it. It owns one TfrmProgress created with
// Owner as its owner; destroying the adapter frees the window, which enables the other
// windows again.
class TProgressAdapter : public IProgress {
 public:
  explicit TProgressAdapter(QWidget* Owner);
  ~TProgressAdapter() override;
  TProgressAdapter(const TProgressAdapter&) = delete;
  TProgressAdapter& operator=(const TProgressAdapter&) = delete;

  void SetCaption(const QString& Caption) override;
  void SetText(const QString& Text) override;
  void Show() override;
  void SetPercent(double Percent) override;
  bool Cancelled() override;

  // The window, or nullptr once its owner has freed it.
  TfrmProgress* Window() const { return Window_; }

 private:
  QPointer<TfrmProgress> Window_;
};

}  // namespace larkspan
