// Installing like a desktop program: cmake --install into a temporary prefix lays out the
// programs beside their schemes, links them into bin/, adds a desktop entry and an icon;
// the installed program then starts, and ends normally when the session asks it to
// (SIGTERM), with its settings stored.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>
#include <csignal>

#include "imaging/PictureFormats.h"

namespace larkspan::test {

namespace {

// True once process Pid handles SIGTERM itself: its window is made, and the signal closes it.
// Before, the signal is blocked or, in the first moments, would end the process outright.
bool HandlesStopSignal(qint64 Pid) {
  QFile status(QStringLiteral("/proc/%1/status").arg(Pid));
  if (!status.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (!line.startsWith("SigCgt:")) continue;
    const quint64 caught = line.mid(7).trimmed().toULongLong(nullptr, 16);
    return (caught >> (SIGTERM - 1)) & 1;
  }
  return false;
}

}  // namespace

class InstallGuiTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY(prefix_.isValid());
    QProcess install;
    install.start(QStringLiteral(LARKSPAN_CMAKE_COMMAND),
                  {"--install", QStringLiteral(LARKSPAN_BUILD_DIR), "--prefix", prefix_.path()});
    QVERIFY(install.waitForFinished(120000));
    QVERIFY2(install.exitCode() == 0, install.readAllStandardError().constData());
  }

  void programsAreLinkedBesideTheirSchemes_data() {
    QTest::addColumn<QString>("program");
    QTest::newRow("window") << "larkspan-publisher";
    QTest::newRow("command line") << "larkspan-publish";
  }
  void programsAreLinkedBesideTheirSchemes() {
    QFETCH(QString, program);
    const QFileInfo link(Path("bin/" + program));
    QVERIFY2(link.isSymLink(), qPrintable(link.filePath()));
    const QFileInfo target(link.canonicalFilePath());
    QVERIFY(target.isExecutable());
    const QDir schemes(target.absolutePath() + "/schemes");
    const QStringList expected =
        QDir(QStringLiteral(LARKSPAN_SCHEMES_DIR)).entryList({"*.css"}, QDir::Files, QDir::Name);
    QVERIFY(!expected.isEmpty());
    QCOMPARE(schemes.entryList(QDir::Files, QDir::Name), expected);
  }

  void desktopEntryAndIcon() {
    QSettings entry(Path("share/applications/larkspan-publisher.desktop"), QSettings::IniFormat);
    entry.beginGroup("Desktop Entry");
    QCOMPARE(entry.value("Type").toString(), QString("Application"));
    QCOMPARE(entry.value("Name").toString(), QString("Larkspan Publisher"));
    // File managers open photos with it: it takes the files as arguments.
    QCOMPARE(entry.value("Exec").toString(), QString("larkspan-publisher %F"));
    // QSettings stops a value at ";": read the list as written.
    QFile file(Path("share/applications/larkspan-publisher.desktop"));
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    // File managers offer it for every format it publishes, each type once.
    const QStringList mimeLines = lines.filter(QRegularExpression("^MimeType="));
    QCOMPARE(mimeLines.size(), 1);
    QVERIFY(mimeLines[0].endsWith(';'));
    QStringList installed = mimeLines[0].mid(9).chopped(1).split(';');
    QStringList published;
    for (const TPictureFormat& format : kPictureFormats) {
      if (!format.Published()) continue;
      ForEachWord(format.MimeTypes, [&](std::string_view type) {
        published.append(QString::fromLatin1(type.data(), qsizetype(type.size())));
      });
    }
    published.removeDuplicates();
    QVERIFY(published.contains("image/jpeg"));
    QCOMPARE(installed.size(), published.size());
    installed.sort();
    published.sort();
    QCOMPARE(installed, published);
    QCOMPARE(entry.value("Icon").toString(), QString("larkspan-publisher"));
    QVERIFY(entry.value("Categories").toString().contains("Graphics"));

    QFile icon(Path("share/icons/hicolor/scalable/apps/larkspan-publisher.svg"));
    QVERIFY(icon.open(QIODevice::ReadOnly));
    QXmlStreamReader svg(&icon);
    QVERIFY(svg.readNextStartElement());
    QCOMPARE(svg.name(), QStringView(u"svg"));
    while (!svg.atEnd()) svg.readNext();
    QVERIFY2(!svg.hasError(), qPrintable(svg.errorString()));
  }

  void installedProgramStartsAndEnds() {
    QTemporaryDir config;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_CONFIG_HOME", config.path());
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(Path("bin/larkspan-publisher"), {});
    QVERIFY(program.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(HandlesStopSignal(program.processId()), 60000);
    QCOMPARE(::kill(static_cast<pid_t>(program.processId()), SIGTERM), 0);
    QVERIFY(program.waitForFinished(60000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    // The window's end stored its settings.
    QVERIFY(QFile::exists(config.path() + "/Tessaline/Quillmere.conf"));
  }

 private:
  QString Path(const QString& Relative) const { return prefix_.path() + u'/' + Relative; }

  QTemporaryDir prefix_;
};

}  // namespace larkspan::test

QTEST_GUILESS_MAIN(larkspan::test::InstallGuiTest)
#include "InstallGuiTest.moc"
