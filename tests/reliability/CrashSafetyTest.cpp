// larkspan-publish killed with SIGKILL at several points of a run: every file left in the
// gallery is complete, and the next run removes what the killed one left half-done and
// completes the gallery, byte for byte as an uninterrupted run makes it.

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <iostream>

#include "QtPrinters.h"
#include "ReliabilityHelpers.h"

namespace larkspan::reliability {
namespace {

// Where a run is killed: as soon as a gallery file appears (the process is then between
// two files), or after a share of an uninterrupted run's time (mostly inside one).
struct TKillPoint {
  const char* Name;
  const char* AppearingFile;  // or null
  int Eighths;                // of the run's time, when no file is named
};

const TKillPoint kKillPoints[] = {
    {"index page written", "index.html", 0},
    {"first thumbnail written", "thumbs/1.jpeg", 0},
    {"large photo written", "images/2.jpeg", 0},
    {"second page written", "2.html", 0},
    {"last thumbnail written", "thumbs/4.jpeg", 0},
    {"1/8 of the run", nullptr, 1},
    {"3/8 of the run", nullptr, 3},
    {"5/8 of the run", nullptr, 5},
    {"7/8 of the run", nullptr, 7},
};

// Files a user keeps in the gallery, however alike a temporary they look (QSaveFile, which the
// program once used, named its temporaries so), and temporaries a killed run may leave.
const char* const kUserFiles[] = {
    "notes.txt",         "thumbs/1.jpeg.bak",    "images/holiday.jpeg.AbCdEf",
    "index.html.ZxCvBn", "thumbs/2.jpeg.QwErTy", "images/3.bmp.PoIuYt",
    "Amber.css.backup",  "images/2.jpeg.before"};
const char* const kLeftTemporaries[] = {".larkspan-tmp-ZxCvBn", "thumbs/.larkspan-tmp-QwErTy",
                                        "images/.larkspan-tmp-AsDf12",
                                        "images/.larkspan-tmp-PoIuYt"};

struct TCrashCase {
  bool Resize;
  bool NamedTemporaries;
};

void PrintTo(const TCrashCase& Case, std::ostream* Out) {
  *Out << (Case.Resize ? "resized" : "copied")
       << (Case.NamedTemporaries ? ", named temporaries" : "");
}

class CrashSafetyTest : public testing::TestWithParam<TCrashCase> {
 protected:
  static void SetUpTestSuite() {
    Temp_ = new QTemporaryDir;
    const QString Root = Temp_->path();
    Program_ = MakeProgramFolder(QFile::encodeName(Root + "/program"),
                                 {{"Amber.css", "body { background: #fb0; }\n"}});
    QDir().mkpath(Root + "/photos");
    QDir().mkpath(Root + "/logs");
    // A small photo, an 8-megapixel one of 8 MB, a bitmap and a middling photo.
    const char* const Sources[] = {"photos/GreenMeadow.jpg", "photos/Elephants_3840x2160.jpg",
                                   "bitmaps/rgb24.bmp", "photos/Blinds.jpg"};
    for (const char* Source : Sources) {
      const QString Copy = Root + "/photos/" + QFileInfo(QString::fromUtf8(Source)).fileName();
      QFile::copy(Fixture(QString::fromUtf8(Source)), Copy);
      Photos_ << QFile::encodeName(Copy);
    }
  }
  static void TearDownTestSuite() {
    delete Temp_;
    Temp_ = nullptr;
  }

  void SetUp() override {
    if (GetParam().NamedTemporaries && !CanHideProc())
      GTEST_SKIP() << "needs root, mount namespaces and a build without the address sanitizer";
    Options_.HideProc = GetParam().NamedTemporaries;
  }

  QString Path(const QString& Name) const { return Temp_->path() + u'/' + Name; }
  QString CaseName() const {
    return QStringLiteral("%1%2").arg(GetParam().Resize).arg(GetParam().NamedTemporaries);
  }

  QList<QByteArray> Arguments(const QString& Dest) const {
    QList<QByteArray> Arguments{"--yes", "--dest", QFile::encodeName(Dest)};
    if (GetParam().Resize) Arguments << "--resize";
    return Arguments + Photos_;
  }

  // An uninterrupted run, and its time.
  QMap<QString, QByteArray> Reference(qint64& Milliseconds) const {
    const QString Dest = Path(QStringLiteral("reference-%1").arg(CaseName()));
    QElapsedTimer Timer;
    Timer.start();
    const TOutcome Outcome = RunToEnd(Program_, Arguments(Dest), Path("logs"), Options_);
    Milliseconds = Timer.elapsed();
    EXPECT_EQ(Outcome.Status, 0) << Outcome.Err.toStdString();
    EXPECT_EQ(GalleryProblems(Dest), QStringList());
    return FolderContents(Dest);
  }

  // Kills the run at Point; false when the run ended before.
  bool KillAt(const TKillPoint& Point, const QString& Dest, qint64 RunMilliseconds) const {
    TChild Child(Program_, Arguments(Dest), Path("logs"), Options_);
    if (Point.AppearingFile != nullptr) {
      const QString Trigger = Dest + u'/' + QString::fromUtf8(Point.AppearingFile);
      while (!QFileInfo::exists(Trigger) && !Child.Finished()) QThread::usleep(200);
    } else {
      QThread::msleep(static_cast<unsigned long>(RunMilliseconds * Point.Eighths / 8));
    }
    const bool Killed = !Child.Finished();
    Child.Kill();
    return Killed;
  }

  static QTemporaryDir* Temp_;
  static QByteArray Program_;
  static QList<QByteArray> Photos_;
  TChildOptions Options_;
};

QTemporaryDir* CrashSafetyTest::Temp_ = nullptr;
QByteArray CrashSafetyTest::Program_;
QList<QByteArray> CrashSafetyTest::Photos_;

TEST_P(CrashSafetyTest, KilledRunLeavesCompleteFilesAndTheNextRunCompletes) {
  qint64 RunMilliseconds = 0;
  QMap<QString, QByteArray> Expected = Reference(RunMilliseconds);
  ASSERT_EQ(Expected.size(), 4 + 4 + 4 + 2);  // thumbs, photos, pages, index and scheme
  for (const char* Name : kUserFiles) Expected.insert(QString::fromUtf8(Name), "kept\n");

  int Point = 0;
  for (const TKillPoint& Kill : kKillPoints) {
    SCOPED_TRACE(Kill.Name);
    const QString Dest = Path(QStringLiteral("gallery-%1-%2").arg(CaseName()).arg(++Point));
    const bool Killed = KillAt(Kill, Dest, RunMilliseconds);

    int Complete = 0;
    int Temporaries = 0;
    const QMap<QString, QByteArray> Left = FolderContents(Dest);
    for (auto It = Left.begin(); It != Left.end(); ++It) {
      if (LooksTemporary(It.key())) {
        ++Temporaries;
        continue;
      }
      EXPECT_TRUE(Expected.contains(It.key())) << It.key().toStdString();
      EXPECT_TRUE(It.value() == Expected.value(It.key())) << It.key().toStdString() << " cut short";
      ++Complete;
    }
    std::cout << "[ kill     ] " << Kill.Name << (Killed ? "" : " (the run had ended)") << ": "
              << Complete << " complete files, " << Temporaries << " temporaries\n";

    // A kill early enough leaves no gallery folder yet; the user's files need one.
    QDir().mkpath(Dest + QStringLiteral("/thumbs"));
    QDir().mkpath(Dest + QStringLiteral("/images"));
    for (const char* Name : kUserFiles)
      test::WriteFile(Dest + u'/' + QString::fromUtf8(Name), "kept\n");
    for (const char* Name : kLeftTemporaries)
      test::WriteFile(Dest + u'/' + QString::fromUtf8(Name), "half a file");
    const TOutcome Next = RunToEnd(Program_, Arguments(Dest), Path("logs"), Options_);
    EXPECT_EQ(Next.Status, 0) << Next.Err.toStdString();
    const QMap<QString, QByteArray> After = FolderContents(Dest);
    EXPECT_EQ(After.keys(), Expected.keys());
    EXPECT_TRUE(After == Expected) << "the gallery differs from an uninterrupted run's";
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, CrashSafetyTest,
                         testing::Values(TCrashCase{false, false}, TCrashCase{true, false},
                                         TCrashCase{false, true}, TCrashCase{true, true}));

}  // namespace
}  // namespace larkspan::reliability
