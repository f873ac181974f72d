#pragma once

#include <QDialog>
#include <memory>

#include "app/WindowServices.h"

namespace Ui {
class TfrmAbout;
}

namespace larkspan {

// The About box: the program's name, version and home page link.
class TfrmAbout : public QDialog {
  Q_OBJECT

 public:
  TfrmAbout(QWidget* Owner, TWindowServices Services);
  ~TfrmAbout() override;

  Ui::TfrmAbout* Controls() const { return ui_.get(); }

  // Opens the home page shown in lblSiteUrl.
  void lblSiteUrlClick();

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  std::unique_ptr<Ui::TfrmAbout> ui_;
  TWindowServices Services_;
};

// Shows the About box modally, centred over the main window.
void ShowAboutBox(QWidget* Owner, const TWindowServices& Services);

}  // namespace larkspan
