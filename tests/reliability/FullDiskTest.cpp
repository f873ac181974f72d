// Publishing onto a disk that fills up during the run: a clear error naming the file that
// could not be made, every earlier output intact, and no partial file. The disk is a small
// tmpfs (mounted as root, or in a user namespace); a file size limit on the program is the other
// way a write fails midway.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <iostream>
#include <optional>

#include "QtPrinters.h"
#include "ReliabilityHelpers.h"
#include "Requirement.h"

namespace larkspan::reliability {
namespace {

// Without root, the test process moves once into a user namespace of its own, where it may
// mount, mapped to the user who runs it; the programs it starts inherit it.
bool MayMount() {
  static const bool May = [] {
    if (geteuid() == 0) return true;
    const QByteArray UserMap = "0 " + QByteArray::number(geteuid()) + " 1";
    const QByteArray GroupMap = "0 " + QByteArray::number(getegid()) + " 1";
    return unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 && WriteText("/proc/self/setgroups", "deny") &&
           WriteText("/proc/self/uid_map", UserMap) && WriteText("/proc/self/gid_map", GroupMap);
  }();
  return May;
}

// A tmpfs of a given size mounted for the object's lifetime.
class TSmallDisk {
 public:
  TSmallDisk(const QString& Folder, qint64 Bytes) : Folder_(QFile::encodeName(Folder)) {
    test::MustMakeFolder(Folder);
    if (!MayMount()) return;
    const QByteArray Options = "size=" + QByteArray::number(Bytes);
    Mounted_ = mount("tmpfs", Folder_.constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                     Options.constData()) == 0;
  }
  ~TSmallDisk() {
    if (Mounted_) umount2(Folder_.constData(), MNT_DETACH);
  }
  TSmallDisk(const TSmallDisk&) = delete;
  TSmallDisk& operator=(const TSmallDisk&) = delete;

  bool Mounted() const { return Mounted_; }

 private:
  QByteArray Folder_;
  bool Mounted_ = false;
};

enum TFilling { fiSmallDisk, fiFileSizeLimit };

struct TDiskCase {
  const char* Name;
  bool Resize;
  qint64 Bytes;  // the disk's size, or the largest file
  TFilling Filling;
};

void PrintTo(const TDiskCase& Case, std::ostream* Out) {
  *Out << Case.Name;
}

class FullDiskTest : public testing::TestWithParam<TDiskCase> {
 protected:
  static void SetUpTestSuite() {
    Temp_ = new QTemporaryDir;
    Program_ = MakeProgramFolder(QFile::encodeName(Temp_->path() + "/program"),
                                 {{"Amber.css", "body { background: #fb0; }\n"}});
    test::MustMakeFolder(Temp_->path() + "/logs");
    // Photos of 80 KB to 1.2 MB, copied or resized at the highest quality.
    for (const char* Name : {"FreshFlower.jpg", "Blinds.jpg", "Dune.jpg", "RainDrops.jpg"})
      Photos_ << QFile::encodeName(Fixture(QStringLiteral("photos/") + QString::fromUtf8(Name)));
  }
  static void TearDownTestSuite() {
    delete Temp_;
    Temp_ = nullptr;
  }

  QList<QByteArray> Arguments(const QString& Dest) const {
    QList<QByteArray> Arguments{
        "--yes",           "--dest", QFile::encodeName(Dest), "--photo-quality", "100",
        "--thumb-quality", "100"};
    if (GetParam().Resize) Arguments << "--resize";
    return Arguments + Photos_;
  }

  QString Path(const char* Name) const {
    return Temp_->path() + u'/' + QString::fromUtf8(Name) + u'-' +
           QString::fromUtf8(GetParam().Name);
  }

  static QTemporaryDir* Temp_;
  static QByteArray Program_;
  static QList<QByteArray> Photos_;
};

QTemporaryDir* FullDiskTest::Temp_ = nullptr;
QByteArray FullDiskTest::Program_;
QList<QByteArray> FullDiskTest::Photos_;

TEST_P(FullDiskTest, ClearErrorEarlierOutputsIntactNoPartialFile) {
  const TDiskCase& Case = GetParam();
  const QString Reference = Path("reference");
  const TOutcome Whole = RunToEnd(Program_, Arguments(Reference), Temp_->path() + "/logs");
  ASSERT_EQ(Whole.Status, 0) << Whole.Err.toStdString();
  const QMap<QString, QByteArray> Expected = FolderContents(Reference);

  const QString Dest = Path("gallery");
  TChildOptions Options;
  std::optional<TSmallDisk> Disk;
  if (Case.Filling == fiSmallDisk) {
    Disk.emplace(Dest, Case.Bytes);
    LARKSPAN_REQUIRE(Disk->Mounted(), "mounting a tmpfs needs root or user namespaces");
  } else {
    Options.FileSizeLimit = static_cast<rlim_t>(Case.Bytes);
  }
  const TOutcome Outcome = RunToEnd(Program_, Arguments(Dest), Temp_->path() + "/logs", Options);

  EXPECT_EQ(Outcome.Status, 1);
  const QRegularExpression Message(
      "^(?:larkspan-publish: /.+: )?Cannot create file " + QRegularExpression::escape(Dest) +
          "/((thumbs/|images/)?[1-9][0-9]*\\.(jpeg|html)|index\\.html|Amber\\.css)\\n(.*)$",
      QRegularExpression::DotMatchesEverythingOption);
  const QRegularExpressionMatch Match = Message.match(Outcome.Err);
  ASSERT_TRUE(Match.hasMatch()) << Outcome.Err.toStdString();
  // The album's record cannot be written under the same limit: saying so may follow, cut
  // where the limit cut the log itself.
  const QString AlbumNotice = QStringLiteral("larkspan-publish: The album could not be stored: ");
  const QString After = Match.captured(4);
  EXPECT_TRUE(After.isEmpty() || After.startsWith(AlbumNotice) || AlbumNotice.startsWith(After))
      << Outcome.Err.toStdString();
  const QString Failed = Match.captured(1);
  std::cout << "[ full     ] " << Case.Name << ": failed at " << Failed.toStdString() << "\n";

  const QMap<QString, QByteArray> Left = FolderContents(Dest);
  EXPECT_FALSE(Left.contains(Failed));
  EXPECT_TRUE(Left.contains(QStringLiteral("Amber.css")) || Failed == u"Amber.css");
  for (auto It = Left.begin(); It != Left.end(); ++It) {
    EXPECT_TRUE(Expected.contains(It.key())) << It.key().toStdString() << " is not a gallery file";
    EXPECT_TRUE(It.value() == Expected.value(It.key())) << It.key().toStdString() << " is partial";
  }
}

// Sizes chosen so that the disk fills at a photo, a thumbnail and a page: the scheme and the
// index take 8 KB of a tmpfs, each copied photo 1 to 1.2 MB, each resized one 200 to 290 KB
// and each thumbnail 9 to 10 KB at quality 100 (which file comes last moves with the
// encoder's output, the checks do not).
INSTANTIATE_TEST_SUITE_P(
    Disks, FullDiskTest,
    testing::Values(TDiskCase{"copies_on_2MB_disk", false, 2 << 20, fiSmallDisk},
                    TDiskCase{"resized_on_700KB_disk", true, 700 << 10, fiSmallDisk},
                    TDiskCase{"resized_on_216KB_disk", true, 216 << 10, fiSmallDisk},
                    TDiskCase{"resized_on_224KB_disk", true, 224 << 10, fiSmallDisk},
                    TDiskCase{"copies_limited_to_1MB_files", false, 1 << 20, fiFileSizeLimit},
                    TDiskCase{"resized_limited_to_100KB_files", true, 100 << 10, fiFileSizeLimit},
                    TDiskCase{"thumbnails_limited_to_4KB_files", true, 4 << 10, fiFileSizeLimit},
                    TDiskCase{"pages_limited_to_200_bytes", false, 200, fiFileSizeLimit}));

}  // namespace
}  // namespace larkspan::reliability
