/*
 * Builds a small fixed-size dialog from its form, then settles what depends on fonts: the title
 * and link styles, the label sizes and the gaps beside captions. Clicks on the link arrive through
 * an event filter and go to the shell service, with errors shown in a box. ShowAboutBox fills in
 * the address and runs the dialog modally.
 */
#include "app/AboutForm.h"

#include <QEvent>
#include <QMouseEvent>
#include <QUrl>

#include "app/Anchors.h"
#include "app/ErrorGuard.h"
#include "publish/ProgramInfo.h"
#include "ui_AboutForm.h"
#include "widgets/WidgetFont.h"

namespace larkspan {

TfrmAbout::TfrmAbout(QWidget* Owner, TWindowServices Services)
    : QDialog(Owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      ui_(std::make_unique<Ui::TfrmAbout>()),
      Services_(std::move(Services)) {
  Q_ASSERT_X(Services_.Complete(), "TfrmAbout", "a service is missing");
  ui_->setupUi(this);
  setFixedSize(312, 193);
  ApplyFormFont(*this);

  QFont title = font();
  title.setPixelSize(21);
  title.setBold(true);
  ui_->Label1->setFont(title);

  QFont link = font();
  link.setUnderline(true);
  ui_->lblSiteUrl->setFont(link);
  // The theme's own link colour, which a dark palette keeps readable.
  QPalette palette = ui_->lblSiteUrl->palette();
  palette.setColor(QPalette::WindowText, palette.color(QPalette::Link));
  ui_->lblSiteUrl->setPalette(palette);
  ui_->lblSiteUrl->installEventFilter(this);

  // "Close" gives the modal result OK; Esc closes the box as well.
  connect(ui_->btnClose, &QPushButton::clicked, this, &QDialog::accept);
  // Labels are measured with the fonts set above, and the keeper records places as it finds them,
  // so it comes last.
  FitAutoSizeLabels(this);
  KeepCaptionClear(*ui_->Label2, *ui_->Label5);
  KeepCaptionClear(*ui_->Label3, *ui_->lblSiteUrl);
  TAnchorKeeper::Install(this);
}

TfrmAbout::~TfrmAbout() = default;

void TfrmAbout::lblSiteUrlClick() {
  RunGuarded(Services_.ErrorBox, this, [this] { Services_.ShellOpen(QUrl(HomePageUrl())); });
}

bool TfrmAbout::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == ui_->lblSiteUrl && Event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton) {
    lblSiteUrlClick();
    return true;
  }
  return QDialog::eventFilter(Watched, Event);
}

void ShowAboutBox(QWidget* Owner, const TWindowServices& Services) {
  const auto about = std::make_unique<TfrmAbout>(Owner, Services);
  // The constructor fitted the label to the form's own text, so the address needs a second fit.
  about->Controls()->lblSiteUrl->setText(HomePageUrl());
  about->Controls()->lblSiteUrl->adjustSize();
  about->exec();
}

}  // namespace larkspan
