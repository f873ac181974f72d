// Which leftovers the next run removes: the temporaries only this program names, and nothing
// else a user may keep in the gallery's folders, however alike it looks, in every mode.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "QtPrinters.h"
#include "ReliabilityHelpers.h"
#include "support/FileLib.h"

namespace larkspan::reliability {
namespace {

struct TTemporaryNameCase {
  const char* Name;
  bool Temporary;
};

TEST(StaleTemporaries, OnlyTheWritersOwnNamesAreTemporaries) {
  const TTemporaryNameCase Cases[] = {
      {".larkspan-tmp-AbCdEf", true},
      {".larkspan-tmp-000000", true},
      {".larkspan-tmp-zZ9aA0", true},
      // What QSaveFile used to leave, and what people name their copies: the user's now.
      {"index.html.AbCdEf", false},
      {"index.html.backup", false},
      {"1.jpeg.qTCuqC", false},
      {"Daylight.css.backup", false},
      // Near misses of the marker.
      {".larkspan-tmp-AbCdE", false},
      {".larkspan-tmp-AbCdEfG", false},
      {".larkspan-tmp-AbC-Ef", false},
      {".larkspan-tmp-AbC.Ef", false},
      {"larkspan-tmp-AbCdEf", false},
      {".Larkspan-tmp-AbCdEf", false},
      {".larkspan-tmp-", false},
      {"x.larkspan-tmp-AbCdEf", false},
  };
  for (const TTemporaryNameCase& Case : Cases)
    EXPECT_EQ(IsWriterTemporaryName(QString::fromUtf8(Case.Name)), Case.Temporary) << Case.Name;
}

// The user's files that look like the gallery's or like what QSaveFile left: every one stays.
const char* const kLookAlikeUserFiles[] = {
    "index.html.backup",          "1.html.edited",         "Daylight.css.backup",
    "index.html.ZxCvBn",          "thumbs/1.jpeg.backup",  "thumbs/2.jpeg.QwErTy",
    "images/2.jpeg.before",       "images/12.jpeg.xyzxyz", "images/1.jpeg.backup",
    ".larkspan-tmp-AbCdE",        "thumbs/.larkspan-tmp-", "images/.larkspan-tmp-AbCdEfG",
    "notes/.larkspan-tmp-AbCdEf",  // not a folder of the gallery
};

// What a killed run may leave: removed by the next run in every mode.
const char* const kLeftovers[] = {".larkspan-tmp-ZxCv12", "thumbs/.larkspan-tmp-QwErTy",
                                  "images/.larkspan-tmp-AsDfGh"};

class CleanUpTest : public testing::TestWithParam<const char*> {
 protected:
  static void SetUpTestSuite() {
    Temp_ = new QTemporaryDir;
    Program_ = MakeProgramFolder(QFile::encodeName(Temp_->path() + "/program"),
                                 {{"Daylight.css", "body {}\n"}});
  }
  static void TearDownTestSuite() {
    delete Temp_;
    Temp_ = nullptr;
  }

  QList<QByteArray> Arguments(const QString& Dest) const {
    return {"--yes",
            "--mode",
            GetParam(),
            "--dest",
            QFile::encodeName(Dest),
            QFile::encodeName(Fixture("photos/Aqua.jpg")),
            QFile::encodeName(Fixture("photos/FreshFlower.jpg"))};
  }

  static QTemporaryDir* Temp_;
  static QByteArray Program_;
};

QTemporaryDir* CleanUpTest::Temp_ = nullptr;
QByteArray CleanUpTest::Program_;

TEST_P(CleanUpTest, ARunRemovesOnlyItsOwnLeftovers) {
  const QString Dest = Temp_->path() + "/gallery-" + GetParam();
  const QString Logs = Temp_->path() + "/logs";
  test::MustMakeFolder(Logs);
  const TOutcome First = RunToEnd(Program_, Arguments(Dest), Logs);
  ASSERT_EQ(First.Status, 0) << First.Err.toStdString();
  test::MustMakeFolder(Dest + "/notes");
  for (const char* Name : kLookAlikeUserFiles)
    test::MustWrite(Dest + u'/' + QString::fromUtf8(Name), "mine\n");
  for (const char* Name : kLeftovers)
    test::MustWrite(Dest + u'/' + QString::fromUtf8(Name), "half a file");
  // A link and a folder under the writer's names are not its files; the link's target stays.
  const QString Outside = Temp_->path() + "/outside-" + GetParam();
  test::MustWrite(Outside, "outside\n");
  ASSERT_TRUE(QFile::link(Outside, Dest + "/thumbs/.larkspan-tmp-L1nked"));
  ASSERT_TRUE(QDir().mkpath(Dest + "/images/.larkspan-tmp-F0lder"));
  // A temporary another run is still writing is held locked by its writer.
  const QString Busy = Dest + "/images/.larkspan-tmp-Busy00";
  test::MustWrite(Busy, "being written");
  const int Held = open(QFile::encodeName(Busy).constData(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(Held, 0);
  ASSERT_EQ(flock(Held, LOCK_EX), 0);

  const TOutcome Second = RunToEnd(Program_, Arguments(Dest), Logs);
  close(Held);
  ASSERT_EQ(Second.Status, 0) << Second.Err.toStdString();
  for (const char* Name : kLookAlikeUserFiles)
    EXPECT_EQ(test::FileBytes(Dest + u'/' + QString::fromUtf8(Name)), "mine\n") << Name;
  for (const char* Name : kLeftovers)
    EXPECT_FALSE(QFileInfo::exists(Dest + u'/' + QString::fromUtf8(Name))) << Name;
  EXPECT_TRUE(QFileInfo(Dest + "/thumbs/.larkspan-tmp-L1nked").isSymLink());
  EXPECT_EQ(test::FileBytes(Outside), "outside\n");
  EXPECT_TRUE(QFileInfo(Dest + "/images/.larkspan-tmp-F0lder").isDir());
  EXPECT_EQ(test::FileBytes(Busy), "being written");
}

INSTANTIATE_TEST_SUITE_P(Modes, CleanUpTest, testing::Values("publish", "thumbs", "photos"));

}  // namespace
}  // namespace larkspan::reliability
