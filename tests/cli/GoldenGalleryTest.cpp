// Galleries of the fixture pictures, in every mode, with Resize on and off and 1, 2 and 5
// workers, must keep the bytes recorded in golden/galleries.txt: a change of the code's shape
// may not change one byte of what it writes. Pages are compared with the footer's day fixed.
// To record anew (only when a change of output is intended):
//   LARKSPAN_RECORD_GOLDEN=tests/cli/golden/galleries.txt tests/bin/cli_GoldenGalleryTest

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

const char* const kManifest = LARKSPAN_SOURCE_DIR "/tests/cli/golden/galleries.txt";

// Every fixture picture the program can read: the photos, the bitmaps and the JPEG variants.
QStringList FixturePictures() {
  const QDir Fixtures(QStringLiteral(LARKSPAN_FIXTURES_DIR));
  const QStringList Unreadable = {QStringLiteral("empty.jpg"), QStringLiteral("header-only.jpg"),
                                  QStringLiteral("not-a-jpeg.jpg"), QStringLiteral("picture.gif")};
  QStringList Pictures;
  for (const char* Folder : {"photos", "bitmaps", "jpeg-variants"}) {
    const QDir Dir(Fixtures.filePath(QString::fromLatin1(Folder)));
    for (const QString& Name : Dir.entryList(QDir::Files, QDir::Name)) {
      if (!Unreadable.contains(Name)) Pictures << Dir.filePath(Name);
    }
  }
  return Pictures;
}

// The footer names a version made of the day; any day reads as day 0.
QByteArray WithFixedDay(QByteArray Page) {
  static const QRegularExpression Version(QStringLiteral(R"(\(ver 1\.\d+\))"));
  return QString::fromUtf8(Page).replace(Version, QStringLiteral("(ver 1.0)")).toUtf8();
}

// "NAME SHA256" for every file below Folder, in name order.
QStringList Fingerprints(const QString& Folder) {
  QStringList Lines;
  QDirIterator It(Folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (It.hasNext()) {
    const QString Path = It.next();
    QFile File(Path);
    if (!File.open(QIODevice::ReadOnly)) return {QStringLiteral("unreadable ") + Path};
    QByteArray Bytes = File.readAll();
    if (Path.endsWith(QLatin1String(".html"))) Bytes = WithFixedDay(Bytes);
    Lines << QDir(Folder).relativeFilePath(Path) + u' ' +
                 QString::fromLatin1(
                     QCryptographicHash::hash(Bytes, QCryptographicHash::Sha256).toHex());
  }
  Lines.sort();
  return Lines;
}

struct TConfig {
  QString Mode;
  bool Resize;
  int Jobs;
  QString Key() const {
    return Mode + (Resize ? QStringLiteral("/resize") : QStringLiteral("/copy"));
  }
};

QStringList RunGallery(const QString& Dest, const TConfig& Config) {
  QStringList Arguments = {QStringLiteral("--dest"),
                           Dest,
                           QStringLiteral("--yes"),
                           QStringLiteral("--mode"),
                           Config.Mode,
                           QStringLiteral("--jobs"),
                           QString::number(Config.Jobs),
                           QStringLiteral("--scheme"),
                           QStringLiteral("Sepia.css")};
  if (Config.Resize) Arguments << QStringLiteral("--resize");
  Arguments << FixturePictures();
  QProcess Process;
  Process.start(QStringLiteral(LARKSPAN_BIN_DIR "/larkspan-publish"), Arguments);
  Process.closeWriteChannel();
  if (!Process.waitForFinished(300000) || Process.exitCode() != 0)
    return {QStringLiteral("run failed: ") + QString::fromUtf8(Process.readAllStandardError())};
  return Fingerprints(Dest);
}

// The recorded manifest: "[mode/route]" headers, each followed by its fingerprints.
QMap<QString, QStringList> ReadManifest() {
  QMap<QString, QStringList> Manifest;
  QFile File(QString::fromUtf8(kManifest));
  if (!File.open(QIODevice::ReadOnly)) return Manifest;
  QString Key;
  for (const QByteArray& Line : File.readAll().split('\n')) {
    if (Line.startsWith('[')) {
      Key = QString::fromUtf8(Line.mid(1, Line.size() - 2));
    } else if (!Line.isEmpty()) {
      Manifest[Key] << QString::fromUtf8(Line);
    }
  }
  return Manifest;
}

TEST(GoldenGalleryTest, EveryModeRouteAndWorkerCountWritesTheRecordedBytes) {
  static int Argc = 1;
  static char Name[] = "cli_GoldenGalleryTest";
  static char* Argv[] = {Name, nullptr};
  static QCoreApplication App(Argc, Argv);
  QTemporaryDir Temp;
  ASSERT_TRUE(Temp.isValid());
  const QByteArray RecordTo = qgetenv("LARKSPAN_RECORD_GOLDEN");
  const QMap<QString, QStringList> Manifest = ReadManifest();
  QMap<QString, QStringList> Made;
  int Run = 0;
  for (const char* Mode : {"publish", "thumbs", "photos"}) {
    for (const bool Resize : {false, true}) {
      for (const int Jobs : {1, 2, 5}) {
        const TConfig Config{QString::fromLatin1(Mode), Resize, Jobs};
        SCOPED_TRACE((Config.Key() + QStringLiteral(" with %1 workers").arg(Jobs)).toStdString());
        const QStringList Lines =
            RunGallery(Temp.path() + QStringLiteral("/gallery-%1").arg(++Run), Config);
        if (!RecordTo.isEmpty()) {
          Made[Config.Key()] = Lines;
          continue;
        }
        ASSERT_TRUE(Manifest.contains(Config.Key())) << "no record; see the top of this file";
        EXPECT_EQ(Lines.join(u'\n').toStdString(),
                  Manifest[Config.Key()].join(u'\n').toStdString());
      }
    }
  }
  if (!RecordTo.isEmpty()) {
    QFile Out(QString::fromLocal8Bit(RecordTo));
    ASSERT_TRUE(Out.open(QIODevice::WriteOnly));
    for (auto It = Made.cbegin(); It != Made.cend(); ++It)
      Out.write(('[' + It.key() + QStringLiteral("]\n") + It.value().join(u'\n') + u'\n').toUtf8());
  }
}

}  // namespace
