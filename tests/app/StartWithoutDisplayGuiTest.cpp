// The window's program started as a user starts it from a terminal with no display (a console,
// ssh without X forwarding, a service): --help and --version answer without one, and a start
// without one ends with a message and status 1, never with Qt's abort and a core dump.

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "HangGuard.h"

namespace larkspan::test {

namespace {

struct TOutcome {
  QProcess::ExitStatus Status = QProcess::CrashExit;
  int Code = -1;
  QString Out;
  QString Err;
};

// The built program run with Arguments in an environment without a display, plus Extra
// ("NAME=VALUE").
TOutcome RunWithoutDisplay(const QStringList& Arguments, const QStringList& Extra) {
  QTemporaryDir home;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"})
    env.remove(name);
  env.insert("XDG_CONFIG_HOME", home.filePath("config"));
  env.insert("XDG_DATA_HOME", home.filePath("data"));
  for (const QString& entry : Extra) env.insert(entry.section('=', 0, 0), entry.section('=', 1));
  QProcess program;
  program.setProcessEnvironment(env);
  program.setWorkingDirectory(home.path());
  program.start(QStringLiteral(LARKSPAN_BIN_DIR "/larkspan-publisher"), Arguments);
  TOutcome outcome;
  if (!program.waitForFinished(kHangGuardMs)) {
    program.kill();
    program.waitForFinished();
    return outcome;
  }
  outcome.Status = program.exitStatus();
  outcome.Code = program.exitCode();
  outcome.Out = QString::fromUtf8(program.readAllStandardOutput());
  outcome.Err = QString::fromUtf8(program.readAllStandardError());
  return outcome;
}

}  // namespace

class StartWithoutDisplayGuiTest : public QObject {
  Q_OBJECT

 private slots:
  void answersOrSaysWhy_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("out");  // a pattern of the whole standard output
    QTest::addColumn<QString>("err");  // a pattern of the whole standard error
    const QString usage =
        "^Usage: larkspan-publisher \\[PHOTO \\| FOLDER\\]\\.\\.\\.\\n"
        "(.*\\n)*  --help +Show this help and exit\\.\\n"
        "  --version +Show the version and exit\\.\\n(.*\\n)*$";
    const QString version = "^larkspan-publisher \\d+\\.\\d+\\.\\d+\\n$";
    const QString noDisplay =
        "^larkspan-publisher: no display: neither DISPLAY nor "
        "WAYLAND_DISPLAY is set.*\\n$";
    QTest::newRow("--help") << QStringList{"--help"} << QStringList() << 0 << usage << "^$";
    QTest::newRow("--version") << QStringList{"--version"} << QStringList() << 0 << version << "^$";
    QTest::newRow("--help after a photo")
        << QStringList{"a.jpg", "--help", "--version"} << QStringList() << 0 << usage << "^$";
    QTest::newRow("plain start") << QStringList() << QStringList() << 1 << "^$" << noDisplay;
    QTest::newRow("a photo named like an option")
        << QStringList{"./--help"} << QStringList() << 1 << "^$" << noDisplay;
    // Named but not there: Qt's own start fails, and its reasons come first.
    const QString qtFailed = "^(.*\\n)*larkspan-publisher: no display: Qt could not open one.*\\n$";
    QTest::newRow("a display that is not there")
        << QStringList() << QStringList{"DISPLAY=:4095"} << 1 << "^$" << qtFailed;
    QTest::newRow("Qt's platform argument")
        << QStringList{"--platform", "xcb"} << QStringList() << 1 << "^$" << qtFailed;
  }
  void answersOrSaysWhy() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, environment);
    QFETCH(int, code);
    QFETCH(QString, out);
    QFETCH(QString, err);
    const TOutcome outcome = RunWithoutDisplay(arguments, environment);
    QCOMPARE(outcome.Status, QProcess::NormalExit);  // no abort, no core dump
    QVERIFY2(QRegularExpression(out).match(outcome.Out).hasMatch(), qPrintable(outcome.Out));
    QVERIFY2(QRegularExpression(err).match(outcome.Err).hasMatch(), qPrintable(outcome.Err));
    QCOMPARE(outcome.Code, code);
  }
};

}  // namespace larkspan::test

QTEST_MAIN(larkspan::test::StartWithoutDisplayGuiTest)
#include "StartWithoutDisplayGuiTest.moc"
