// Stopping the window during a run: a close request on the main window is ignored, and
// SIGTERM, SIGHUP and SIGINT act as Cancel, then close the window with its settings stored.

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <csignal>

#include "AppTestHelpers.h"
#include "app/FormControls.h"
#include "widgets/ProgressDlg.h"

namespace larkspan::test {

namespace {

bool PhotoDone(const QString& Dest, int Number) {
  const QString n = QString::number(Number);
  return QFileInfo::exists(Dest + "/" + n + ".html") &&
         QFileInfo::exists(Dest + "/thumbs/" + n + ".jpeg") &&
         QFileInfo::exists(Dest + "/images/" + n + ".jpeg");
}

bool AnyFileOf(const QString& Dest, int Number) {
  const QString n = QString::number(Number);
  return QFileInfo::exists(Dest + "/" + n + ".html") ||
         QFileInfo::exists(Dest + "/thumbs/" + n + ".jpeg") ||
         QFileInfo::exists(Dest + "/images/" + n + ".jpeg");
}

// The number k of photos complete: 1..k have all their files and no later photo has any.
int CompletePrefix(const QString& Dest, int Count) {
  int k = 0;
  while (k < Count && PhotoDone(Dest, k + 1)) ++k;
  for (int n = k + 1; n <= Count; ++n)
    if (AnyFileOf(Dest, n)) return -1;
  return k;
}

QStringList ManyPhotos(int Count) {
  QStringList photos;
  for (int i = 0; i < Count; ++i)
    photos.append(FixturePath(i % 2 ? "photos/Elephants_3840x2160.jpg" : "photos/Dune.jpg"));
  return photos;
}

}  // namespace

class StopSignalsGuiTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { Env().SetUpTestCase(); }
  void init() { Env().StartTest(); }

  void closeRequestDuringARunIsIgnored() {
    const TProgramFolder folder({"plain.css"});
    const auto window = NewWindow(folder.Path());
    const QStringList photos = ManyPhotos(4);
    window->Controls()->lvwPhotos->addItems(photos);
    QTemporaryDir root;
    const QString dest = root.path() + "/gallery";
    window->Controls()->cbxDestFolder->setEditText(dest);
    // Sent while the run shows its progress window, as a title bar's close button does.
    bool accepted = true;
    bool visible = false;
    bool underWay = false;
    QTimer::singleShot(0, window.get(), [&] {
      underWay = window->RunUnderWay();
      QCloseEvent close;
      QCoreApplication::sendEvent(window.get(), &close);
      accepted = close.isAccepted();
      visible = window->isVisible();
    });
    window->Controls()->sbnPublish->click();
    QVERIFY(underWay);
    QVERIFY(!accepted);
    QVERIFY(visible);
    QVERIFY(window->isVisible());
    QVERIFY(!window->RunUnderWay());
    QCOMPARE(CompletePrefix(dest, photos.size()), int(photos.size()));
    QCOMPARE(Env().Opened, QList<QUrl>({QUrl::fromLocalFile(dest + "/index.html")}));
    // Without a run, the window closes.
    QVERIFY(window->close());
    QVERIFY2(Env().Errors.isEmpty(), qPrintable(Env().Errors.join('\n')));
  }

  void noSecondRunWhileACancelledRunEnds() {
    const TProgramFolder folder({"plain.css"});
    const auto window = NewWindow(folder.Path());
    const QStringList photos = ManyPhotos(6);
    window->Controls()->lvwPhotos->addItems(photos);
    QTemporaryDir root;
    const QString dest = root.path() + "/gallery";
    window->Controls()->cbxDestFolder->setEditText(dest);
    // The progress window is closed; while the run finishes the photos under way, the main
    // window is usable again, and Publish is pressed.
    bool pressed = false;
    QTimer::singleShot(0, window.get(), [&] {
      window->findChild<TfrmProgress*>()->close();
      QTimer::singleShot(0, window.get(), [&] {
        pressed = window->RunUnderWay() && window->isEnabled();
        window->Controls()->sbnPublish->click();
        window->Controls()->sbnRecreateThumbs->click();
        window->Controls()->sbnRecreatePhotos->click();
      });
    });
    window->Controls()->sbnPublish->click();
    QVERIFY(pressed);
    QCOMPARE(Env().Opened, QList<QUrl>());  // no run went to its end
    QVERIFY(CompletePrefix(dest, photos.size()) < photos.size());
    QVERIFY(window->Controls()->sbnPublish->isEnabled());
    QVERIFY(window->Controls()->sbnRecreateThumbs->isEnabled());
    QVERIFY(window->Controls()->sbnRecreatePhotos->isEnabled());
    QVERIFY2(Env().Errors.isEmpty(), qPrintable(Env().Errors.join('\n')));
  }

  void stopSignalEndsTheProgramWithItsSettings_data() {
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("run");
    for (const bool run : {false, true}) {
      const char* during = run ? "during a run" : "without a run";
      QTest::addRow("SIGTERM %s", during) << int(SIGTERM) << run;
      QTest::addRow("SIGHUP %s", during) << int(SIGHUP) << run;
      QTest::addRow("SIGINT %s", during) << int(SIGINT) << run;
    }
  }
  void stopSignalEndsTheProgramWithItsSettings() {
    QFETCH(int, signal);
    QFETCH(bool, run);
    QTemporaryDir temp;
    // The program, copied beside a "schemes" folder of its own.
    const TProgramFolder folder({"plain.css"});
    const QString program = folder.Path() + "app_stop_signal_child";
    QVERIFY(
        QFile::copy(QCoreApplication::applicationDirPath() + "/app_stop_signal_child", program));
    QVERIFY(QFile(program).setPermissions(QFile::ReadOwner | QFile::ExeOwner));
    const QString dest = temp.path() + "/gallery";
    const QStringList photos = run ? ManyPhotos(24) : QStringList();

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", temp.path() + "/config");
    env.insert("HOME", temp.path());
    child.setProcessEnvironment(env);
    child.start(program, QStringList({run ? "run" : "idle", dest}) + photos);
    QVERIFY(child.waitForStarted());
    QByteArray out;
    while (!out.contains("ready\n") && child.state() == QProcess::Running) {
      child.waitForReadyRead(1000);
      out += child.readAllStandardOutput();
    }
    QVERIFY2(out.contains("ready\n"), child.readAllStandardError().constData());
    if (run) {
      // Once the first thumbnail is written the run is under way, with photos left.
      while (!QFileInfo::exists(dest + "/thumbs/1.jpeg") && child.state() == QProcess::Running)
        QThread::msleep(20);
    }
    QCOMPARE(child.state(), QProcess::Running);
    ::kill(pid_t(child.processId()), signal);
    QVERIFY(child.waitForFinished(120000));

    const QByteArray err = child.readAllStandardError();
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QVERIFY2(!err.contains("error: "), err.constData());
    const QSettings stored(temp.path() + "/config/Tessaline/Quillmere.conf", QSettings::IniFormat);
    QCOMPARE(stored.value("LastDestFolders/0").toString(), dest);
    if (run) {
      QVERIFY(QFileInfo::exists(dest + "/index.html"));
      const int complete = CompletePrefix(dest, photos.size());
      QVERIFY2(complete >= 1 && complete < photos.size(), qPrintable(QString::number(complete)));
    }
  }
};

}  // namespace larkspan::test

QTEST_MAIN(larkspan::test::StopSignalsGuiTest)
#include "StopSignalsGuiTest.moc"
