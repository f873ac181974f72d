// larkspan-publish killed with SIGKILL at several points of a run: every file left in the
// gallery is complete, and the next run removes what the killed one left half-done and
// completes the gallery, byte for byte as an uninterrupted run makes it.

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "HangGuard.h"
#include "QtPrinters.h"
#include "ReliabilityHelpers.h"
#include "Requirement.h"

namespace larkspan::reliability {
namespace {

// Where a run is killed: as soon as a gallery file appears, while the run's workers are in the
// middle of later photos. Every kill must land inside the run: the last photo, after the last
// kill point, keeps the run going well past it.
struct TKillPoint {
  const char* Name;
  const char* AppearingFile;
};

constexpr int kPhotoCount = 5;

const TKillPoint kKillPoints[] = {
    {"index page written", "index.html"},
    {"first thumbnail written", "thumbs/1.jpeg"},
    {"first photo written", "images/1.jpeg"},
    {"first page written", "1.html"},
    {"large photo written", "images/2.jpeg"},
    {"second page written", "2.html"},
    {"bitmap's thumbnail written", "thumbs/3.jpeg"},
    {"third page written", "3.html"},
    {"fourth thumbnail written", "thumbs/4.jpeg"},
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
  bool HideProc;  // the program then cannot read its own path or open files through /proc
};

void PrintTo(const TCrashCase& Case, std::ostream* Out) {
  *Out << (Case.Resize ? "resized" : "copied") << (Case.HideProc ? ", /proc hidden" : "");
}

class CrashSafetyTest : public testing::TestWithParam<TCrashCase> {
 protected:
  static void SetUpTestSuite() {
    Temp_ = new QTemporaryDir;
    const QString Root = Temp_->path();
    Program_ = MakeProgramFolder(QFile::encodeName(Root + "/program"),
                                 {{"Amber.css", "body { background: #fb0; }\n"}});
    test::MustMakeFolder(Root + "/photos");
    test::MustMakeFolder(Root + "/logs");
    // A small photo, an 8-megapixel one of 8 MB, a bitmap and two middling photos.
    const char* const Sources[kPhotoCount][2] = {{"photos/GreenMeadow.jpg", "1.jpg"},
                                                 {"photos/Elephants_3840x2160.jpg", "2.jpg"},
                                                 {"bitmaps/rgb24.bmp", "3.bmp"},
                                                 {"photos/Blinds.jpg", "4.jpg"},
                                                 {"photos/RainDrops.jpg", "5.jpg"}};
    for (const auto& [Source, Name] : Sources) {
      const QString Copy = Root + "/photos/" + QString::fromUtf8(Name);
      test::MustCopy(Fixture(QString::fromUtf8(Source)), Copy);
      Photos_ << QFile::encodeName(Copy);
    }
  }
  static void TearDownTestSuite() {
    delete Temp_;
    Temp_ = nullptr;
  }

  void SetUp() override {
    if (GetParam().HideProc)
      LARKSPAN_REQUIRE(CanHideProc(), "hiding /proc needs root or user namespaces, and mounts");
    Options_.HideProc = GetParam().HideProc;
  }

  QString Path(const QString& Name) const { return Temp_->path() + u'/' + Name; }
  QString CaseName() const {
    return QStringLiteral("%1%2").arg(GetParam().Resize).arg(GetParam().HideProc);
  }

  QList<QByteArray> Arguments(const QString& Dest) const {
    QList<QByteArray> Arguments{"--yes", "--dest", QFile::encodeName(Dest)};
    if (GetParam().Resize) Arguments << "--resize";
    return Arguments + Photos_;
  }

  // An uninterrupted run.
  QMap<QString, QByteArray> Reference() const {
    const QString Dest = Path(QStringLiteral("reference-%1").arg(CaseName()));
    const TOutcome Outcome = RunToEnd(Program_, Arguments(Dest), Path("logs"), Options_);
    EXPECT_EQ(Outcome.Status, 0) << Outcome.Err.toStdString();
    EXPECT_EQ(GalleryProblems(Dest), QStringList());
    return FolderContents(Dest);
  }

  // Kills a run into Dest at Point; false when the run ended first (a loaded machine may let
  // it race past the point) or the hang guard ran out.
  bool KillAt(const TKillPoint& Point, const QString& Dest, std::string& Why) const {
    TChild Child(Program_, Arguments(Dest), Path("logs"), Options_);
    const QString Trigger = Dest + u'/' + QString::fromUtf8(Point.AppearingFile);
    QElapsedTimer HangGuard;
    HangGuard.start();
    while (!QFileInfo::exists(Trigger) && !Child.Finished() &&
           HangGuard.elapsed() < test::kHangGuardMs)
      QThread::usleep(200);
    const bool Killed = QFileInfo::exists(Trigger) && !Child.Finished();
    Child.Kill();
    if (!Killed)
      Why = std::string("the run ") + (Child.Status() == 128 + SIGKILL ? "hung" : "ended") +
            " before the kill point; its errors: " + Child.Err().toStdString();
    return Killed;
  }

  // Kills a run at Point, in a fresh folder for each try; the folder of the run killed, or an
  // empty string, with a failure, when no try landed before the run ended.
  QString KilledGallery(const TKillPoint& Point, int Index) const {
    constexpr int kTries = 4;
    std::string Why;
    for (int Try = 1; Try <= kTries; ++Try) {
      const QString Dest =
          Path(QStringLiteral("gallery-%1-%2-%3").arg(CaseName()).arg(Index).arg(Try));
      if (KillAt(Point, Dest, Why)) return Dest;
    }
    ADD_FAILURE() << "no kill in " << kTries << " tries: " << Why;
    return {};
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
  QMap<QString, QByteArray> Expected = Reference();
  // Thumbnails, photos, pages, the index and the scheme.
  ASSERT_EQ(Expected.size(), 3 * kPhotoCount + 2);
  for (const char* Name : kUserFiles) Expected.insert(QString::fromUtf8(Name), "kept\n");

  int Point = 0;
  for (const TKillPoint& Kill : kKillPoints) {
    SCOPED_TRACE(Kill.Name);
    const QString Dest = KilledGallery(Kill, ++Point);
    if (Dest.isEmpty()) continue;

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
    std::cout << "[ kill     ] " << Kill.Name << ": " << Complete << " complete files, "
              << Temporaries << " temporaries\n";

    // A kill early enough leaves no gallery folder yet; the user's files need one.
    test::MustMakeFolder(Dest + QStringLiteral("/thumbs"));
    test::MustMakeFolder(Dest + QStringLiteral("/images"));
    for (const char* Name : kUserFiles)
      test::MustWrite(Dest + u'/' + QString::fromUtf8(Name), "kept\n");
    for (const char* Name : kLeftTemporaries)
      test::MustWrite(Dest + u'/' + QString::fromUtf8(Name), "half a file");
    const TOutcome Next = RunToEnd(Program_, Arguments(Dest), Path("logs"), Options_);
    EXPECT_EQ(Next.Status, 0) << Next.Err.toStdString();
    const QMap<QString, QByteArray> After = FolderContents(Dest);
    EXPECT_EQ(After.keys(), Expected.keys());
    EXPECT_TRUE(After == Expected) << "the gallery differs from an uninterrupted run's";
  }
}

// The address sanitizer reads the memory map in /proc: a sanitized tree leaves the rows with
// /proc hidden to the Release tree.
std::vector<TCrashCase> CrashCases() {
  std::vector<TCrashCase> Cases{{false, false}, {true, false}};
  if (!kAddressSanitizer) Cases.insert(Cases.end(), {{false, true}, {true, true}});
  return Cases;
}

INSTANTIATE_TEST_SUITE_P(Runs, CrashSafetyTest, testing::ValuesIn(CrashCases()));

}  // namespace
}  // namespace larkspan::reliability
