#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class TfrmAbout;
}

namespace larkspan {

// The About box: the program's name, version and home page link.
class TfrmAbout : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmAbout(QWidget* Owner);
  ~TfrmAbout() override;

  Ui::TfrmAbout* Controls() const { return ui_.get(); }

  // Opens the home page shown in lblSiteUrl.
  void lblSiteUrlClick();

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  std::unique_ptr<Ui::TfrmAbout> ui_;
};

// Shows the About box modally, centred over the main window.
void ShowAboutBox(QWidget* Owner);

}  // namespace larkspan
