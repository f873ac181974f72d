// Two larkspan-publish runs into one gallery: the second finds the gallery held, writes nothing
// and exits 1 naming it; the first completes its gallery. A run killed with SIGKILL leaves the
// gallery free.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>

#include "FolderLock.h"
#include "QtPrinters.h"
#include "ReliabilityHelpers.h"

namespace larkspan::reliability {
namespace {

using test::FolderLockState;

class ConcurrentRunsTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Temp.isValid());
    Program = MakeProgramFolder(QFile::encodeName(Path("program")), {{"Amber.css", "b {}\n"}});
    ASSERT_TRUE(QDir().mkpath(Path("photos")));
    ASSERT_TRUE(QDir().mkpath(Path("logs")));
    // The long run: 19 photos of 8 megapixels (hard links of one file), made at 1920 x 1080.
    const QByteArray Large = QFile::encodeName(Path("photos/large.jpg"));
    ASSERT_TRUE(QFile::copy(Fixture("photos/Elephants_3840x2160.jpg"), QFile::decodeName(Large)));
    for (int N = 1; N <= 19; ++N) {
      const QByteArray Link = QFile::encodeName(Path(QStringLiteral("photos/p%1.jpg").arg(N)));
      ASSERT_EQ(::link(Large.constData(), Link.constData()), 0);
      LongRun << Link;
    }
    // The short run: 3 bitmaps.
    for (int N = 1; N <= 3; ++N) {
      const QString Bitmap = Path(QStringLiteral("photos/b%1.bmp").arg(N));
      ASSERT_TRUE(QFile::copy(Fixture("bitmaps/rgb24.bmp"), Bitmap));
      ShortRun << QFile::encodeName(Bitmap);
    }
  }

  QString Path(const QString& Name) const { return Temp.path() + u'/' + Name; }

  static QList<QByteArray> Arguments(const QString& Dest, const QList<QByteArray>& Photos) {
    return QList<QByteArray>{"--yes", "--resize", "--photo-width",        "1920", "--photo-height",
                             "1080",  "--dest",   QFile::encodeName(Dest)} +
           Photos;
  }

  static QString Busy(const QString& Dest) {
    return "The gallery " + Dest + " is being published by another run.\n";
  }

  // Starts the long run into Dest and waits until it holds the gallery: its index page is
  // written after its destination check. False when the run ended first.
  static bool WaitUntilItHolds(TChild& Run, const QString& Dest) {
    while (!QFileInfo::exists(Dest + "/index.html") && !Run.Finished()) QThread::usleep(500);
    return !Run.Finished();
  }

  QTemporaryDir Temp;
  QByteArray Program;
  QList<QByteArray> LongRun;
  QList<QByteArray> ShortRun;
};

// A gallery held (by the test, as another run would), empty or published before: the run
// exits 1 with the message and leaves every file and folder as it was.
TEST_F(ConcurrentRunsTest, ARunIntoAHeldGalleryWritesNothing) {
  for (const bool PublishedBefore : {false, true}) {
    SCOPED_TRACE(PublishedBefore ? "published before" : "empty");
    const QString Dest = Path(PublishedBefore ? "published" : "empty");
    ASSERT_TRUE(QDir().mkpath(Dest));
    if (PublishedBefore) {
      const TOutcome First = RunToEnd(Program, Arguments(Dest, ShortRun), Path("logs"));
      ASSERT_EQ(First.Status, 0) << First.Err.toStdString();
    }
    const QStringList Folders = QDir(Dest).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    const QMap<QString, QByteArray> Files = FolderContents(Dest);
    test::TFolderHandle OtherRun(Dest);
    ASSERT_TRUE(OtherRun.Lock());
    const TOutcome Second = RunToEnd(Program, Arguments(Dest, LongRun.mid(0, 2)), Path("logs"));
    EXPECT_EQ(Second.Status, 1);
    EXPECT_EQ(Second.Err, Busy(Dest));
    EXPECT_EQ(Second.Out, "");
    EXPECT_EQ(QDir(Dest).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), Folders);
    EXPECT_TRUE(FolderContents(Dest) == Files);
  }
}

// A race: 3 bitmaps published into the gallery while 19 photos are being published
// there. The bitmaps' run is refused; the photos' run completes a gallery of its 19 photos.
TEST_F(ConcurrentRunsTest, ASecondRunIsRefusedAndTheFirstCompletesItsGallery) {
  const QString Dest = Path("gallery");
  TChild First(Program, Arguments(Dest, LongRun), Path("logs"));
  ASSERT_TRUE(WaitUntilItHolds(First, Dest)) << First.Err().toStdString();
  const TOutcome Second = RunToEnd(Program, Arguments(Dest, ShortRun), Path("logs"));
  EXPECT_EQ(Second.Status, 1);
  EXPECT_EQ(Second.Err, Busy(Dest));
  ASSERT_EQ(First.Wait(), 0) << First.Err().toStdString();
  EXPECT_EQ(GalleryProblems(Dest), QStringList());
  EXPECT_TRUE(QFileInfo::exists(Dest + "/19.html"));
  EXPECT_FALSE(QFileInfo::exists(Dest + "/images/1.bmp"));
  EXPECT_TRUE(test::FileBytes(Dest + "/1.html").contains("1 of 19"));
  EXPECT_EQ(FolderLockState(Dest), "free");
}

// A run killed with SIGKILL while it holds the gallery: the lock goes with the process, and
// the next run publishes (its files complete; pages the killed run left stay, as ever).
TEST_F(ConcurrentRunsTest, ALockLeftByAKilledRunIsFree) {
  const QString Dest = Path("gallery");
  {
    TChild Killed(Program, Arguments(Dest, LongRun), Path("logs"));
    ASSERT_TRUE(WaitUntilItHolds(Killed, Dest)) << Killed.Err().toStdString();
    EXPECT_EQ(FolderLockState(Dest), "held");
    Killed.Kill();
    ASSERT_EQ(Killed.Wait(), 128 + SIGKILL);
  }
  EXPECT_EQ(FolderLockState(Dest), "free");
  const TOutcome Next = RunToEnd(Program, Arguments(Dest, ShortRun), Path("logs"));
  EXPECT_EQ(Next.Status, 0) << Next.Err.toStdString();
  EXPECT_EQ(IncompleteFiles(Dest), QStringList());
  EXPECT_TRUE(test::FileBytes(Dest + "/1.html").contains("1 of 3"));
}

}  // namespace
}  // namespace larkspan::reliability
