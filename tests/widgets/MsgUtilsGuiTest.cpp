#include <QMessageBox>
#include <QPushButton>
#include <QtTest>
#include <memory>

#include "GuiTestHelpers.h"
#include "widgets/MsgUtils.h"
#include "support/ShellOpen.h"

namespace larkspan {

namespace {

// What a test saw of a real box before pressing one of its buttons.
struct TSeenBox {
  QString title;
  QString text;
  QStringList buttons;
  QWidget* parent = nullptr;
  bool modal = false;
  QPoint centre;
};

}  // namespace

class MsgUtilsGuiTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    Main_ = std::make_unique<QWidget>();
    Main_->setGeometry(40, 30, 500, 300);  // away from the screen's centre
    Main_->show();
  }
  void cleanup() {
    SetMsgDialogHook({});
    SetShellOpenHook({});
    Main_.reset();
  }

  void RealBoxShowsCaptionsAndButtons_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("press");  // a button text, or "Escape"
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<int>("result");
    const QStringList ok{"OK"};
    const QStringList yesCancel{"&Yes", "Cancel"};
    QTest::newRow("information, OK") << int(mtInformation) << "OK"
                                     << "Information" << ok << int(mrOk);
    QTest::newRow("information, Escape") << int(mtInformation) << "Escape"
                                         << "Information" << ok << int(mrOk);
    QTest::newRow("confirmation, Yes") << int(mtConfirmation) << "&Yes"
                                       << "Confirm" << yesCancel << int(mrYes);
    QTest::newRow("confirmation, Cancel") << int(mtConfirmation) << "Cancel"
                                          << "Confirm" << yesCancel << int(mrCancel);
    QTest::newRow("confirmation, Escape") << int(mtConfirmation) << "Escape"
                                          << "Confirm" << yesCancel << int(mrCancel);
  }
  void RealBoxShowsCaptionsAndButtons() {
    QFETCH(int, type);
    QFETCH(QString, press);
    QFETCH(QString, title);
    QFETCH(QStringList, buttons);
    QFETCH(int, result);
    TSeenBox seen;
    test::WhenMessageBoxShown([&](QMessageBox& Box) {
      seen = {Box.windowTitle(),  Box.text(),    test::ButtonTexts(Box),
              Box.parentWidget(), Box.isModal(), Box.geometry().center()};
      if (press == QStringLiteral("Escape")) {
        QTest::keyClick(&Box, Qt::Key_Escape);
        return;
      }
      for (QAbstractButton* button : Box.buttons()) {
        if (button->text() == press) button->click();
      }
    });
    const QString text = QStringLiteral("The destination folder does not exist. Create?");
    QCOMPARE(int(MsgDialog(Main_.get(), text, TMsgDlgType(type))), result);
    QCOMPARE(seen.title, title);
    QCOMPARE(seen.text, text);
    buttons.sort();
    QCOMPARE(seen.buttons, buttons);
    QCOMPARE(seen.parent, Main_.get());
    QVERIFY(seen.modal);
    QVERIFY((seen.centre - Main_->geometry().center()).manhattanLength() <= 2);
  }

  void BoxShowsTextAsWritten() {
    QString shown;
    test::WhenMessageBoxShown([&](QMessageBox& Box) {
      shown = Box.text();
      Box.buttons().front()->click();
    });
    const QString text = QStringLiteral("<b>/tmp/a&b</b>");
    MsgDialog(Main_.get(), text, mtInformation);
    QCOMPARE(shown, text);
  }

  void HookReplacesTheBox() {
    QStringList calls;
    SetMsgDialogHook([&](QWidget* Parent, const QString& Text, TMsgDlgType Type) {
      calls << QStringLiteral("%1|%2|%3").arg(Parent == Main_.get()).arg(Text).arg(int(Type));
      return Type == mtConfirmation ? mrYes : mrOk;
    });
    QCOMPARE(MsgDialog(Main_.get(), QStringLiteral("Create?"), mtConfirmation), mrYes);
    QCOMPARE(MsgDialog(Main_.get(), QStringLiteral("No photos"), mtInformation), mrOk);
    QCOMPARE(calls, QStringList({QStringLiteral("1|Create?|%1").arg(int(mtConfirmation)),
                                 QStringLiteral("1|No photos|%1").arg(int(mtInformation))}));
    // No real box was shown meanwhile.
    for (QWidget* window : QApplication::topLevelWidgets()) {
      QVERIFY(!qobject_cast<QMessageBox*>(window));
    }
  }

  void ShellOpenHandsPathsAsFileUrls_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("plain") << "/tmp/gallery/index.html";
    QTest::newRow("blank and hash") << "/tmp/my gallery #2/index.html";
    QTest::newRow("folder") << "/opt/larkspan/schemes";
    QTest::newRow("non-ASCII") << QString::fromUtf8("/home/zoë/Fotos/index.html");
  }
  void ShellOpenHandsPathsAsFileUrls() {
    QFETCH(QString, path);
    QList<QUrl> opened;
    SetShellOpenHook([&](const QUrl& Url) {
      opened << Url;
      return true;
    });
    QVERIFY(ShellOpenPath(path));
    QCOMPARE(opened.size(), 1);
    QVERIFY(opened.front().isLocalFile());
    QCOMPARE(opened.front().toLocalFile(), path);
  }

  void ShellOpenHandsUrlsOnUnchanged() {
    QList<QUrl> opened;
    SetShellOpenHook([&](const QUrl& Url) {
      opened << Url;
      return false;
    });
    const QUrl home(QStringLiteral(LARKSPAN_HOME_PAGE_URL));
    QVERIFY(!ShellOpenUrl(home));
    QCOMPARE(opened, QList<QUrl>({home}));
  }

 private:
  std::unique_ptr<QWidget> Main_;
};

}  // namespace larkspan

QTEST_MAIN(larkspan::MsgUtilsGuiTest)
#include "MsgUtilsGuiTest.moc"
