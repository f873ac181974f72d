// One run at a time in a gallery: a run holds the gallery folder (flock) from its destination
// check to its end, and a run that finds it held writes nothing.

#include "publish/GalleryLock.h"
#include "publish/PublishRun.h"

#include "PublishTestHelpers.h"
#include "RunHelpers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "FolderLock.h"
#include "QtPrinters.h"
#include "TestFiles.h"

extern char** environ;

namespace larkspan {
namespace {

using test::FolderLockState;
using test::TFolderHandle;

// A child process that outlives the run unless killed: it keeps whatever descriptors it was
// given.
class TSleeper {
 public:
  TSleeper() {
    char Program[] = "/bin/sleep";
    char Seconds[] = "120";
    char* const Arguments[] = {Program, Seconds, nullptr};
    if (posix_spawn(&Pid_, Program, nullptr, nullptr, Arguments, environ) != 0) Pid_ = -1;
  }
  ~TSleeper() {
    if (Pid_ <= 0) return;
    kill(Pid_, SIGKILL);
    waitpid(Pid_, nullptr, 0);
  }
  TSleeper(const TSleeper&) = delete;
  TSleeper& operator=(const TSleeper&) = delete;

  bool Alive() const { return Pid_ > 0 && waitpid(Pid_, nullptr, WNOHANG) == 0; }

 private:
  pid_t Pid_ = -1;
};

// Records whether the gallery is held when the progress window is made (right after the
// destination check) and when the index page is opened (the run's last step), and starts a
// program there as the window's browser is started.
class TProbingHost : public runtest::RecordingHost {
 public:
  std::unique_ptr<IProgress> CreateProgress() override {
    events << QString::fromStdString("gallery at the start: " +
                                     FolderLockState(options.DestFolder));
    return RecordingHost::CreateProgress();
  }
  void OpenDocument(const QString& Path) override {
    Browser = std::make_unique<TSleeper>();
    events << QString::fromStdString("gallery at the end: " + FolderLockState(options.DestFolder));
    RecordingHost::OpenDocument(Path);
  }

  std::unique_ptr<TSleeper> Browser;
};

class GalleryLockTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Temp.isValid());
    Host.options.ProgramFolder =
        test::MakeSchemesFolder(Temp.path() + "/program", {{"Daylight.css", "b {}\n"}});
    Host.options.SchemeName = QStringLiteral("Daylight.css");
    Host.options.DestFolder = Temp.path() + "/gallery";
    Host.options.Photos =
        runtest::CopyFixturePhotos(Temp.path() + "/photos", runtest::SmallPhotoNames());
  }

  QTemporaryDir Temp;
  TProbingHost Host;
};

TEST_F(GalleryLockTest, TheRunHoldsTheGalleryToItsEndAndNoProgramItStartsKeepsIt) {
  ASSERT_EQ(runtest::Publish(Host, pmPublish), prPublished);
  EXPECT_EQ(Host.EventsStartingWith("gallery at"),
            QStringList({"gallery at the start: held", "gallery at the end: held"}));
  ASSERT_TRUE(Host.Browser && Host.Browser->Alive());
  EXPECT_EQ(FolderLockState(Host.options.DestFolder), "free");
}

// A gallery held by another run, empty or published before: the run asks nothing, shows no
// progress and writes nothing, not even the "thumbs" and "images" folders.
TEST_F(GalleryLockTest, AHeldGalleryIsRefusedBeforeAnythingIsWritten) {
  const QString Dest = Host.options.DestFolder;
  const QString Busy = "The gallery " + Dest + " is being published by another run.";
  const QStringList Photos = Host.options.Photos;
  for (const bool PublishedBefore : {false, true}) {
    SCOPED_TRACE(PublishedBefore ? "published before" : "empty");
    Host.options.Photos = Photos;
    QDir(Dest).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(Dest));
    if (PublishedBefore) {
      ASSERT_EQ(runtest::Publish(Host, pmPublish), prPublished);
    }
    const QStringList Names = test::FolderNames(Dest);
    const QMap<QString, QByteArray> Contents = runtest::FolderContents(Dest);
    TFolderHandle OtherRun(Dest);
    ASSERT_TRUE(OtherRun.Lock());
    Host.options.Photos.removeLast();
    for (const TPublishMode Mode : {pmPublish, pmOverwriteThumbs, pmOverwritePhotos}) {
      Host.ClearRecord();
      EXPECT_EQ(test::ErrorMessageOf([&] { runtest::Publish(Host, Mode); }, QString()), Busy);
      EXPECT_EQ(Host.events, QStringList());
      EXPECT_EQ(test::FolderNames(Dest), Names);
      EXPECT_TRUE(runtest::FolderContents(Dest) == Contents);
    }
  }
}

// The lock is exclusive: a second lock of the program's own kind, or even a shared one, is
// refused while a run holds the gallery, and taken once the run gives it back.
TEST_F(GalleryLockTest, ALockOfTheProgramExcludesEveryOther) {
  const QString Dest = Host.options.DestFolder;
  ASSERT_TRUE(QDir().mkpath(Dest));
  TGalleryLock Run;
  Run.Take(Dest);
  TGalleryLock Second;
  EXPECT_EQ(test::ErrorMessageOf([&] { Second.Take(Dest); }, QString()),
            "The gallery " + Dest + " is being published by another run.");
  const int Reader =
      ::open(QFile::encodeName(Dest).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(Reader, 0);
  EXPECT_NE(flock(Reader, LOCK_SH | LOCK_NB), 0);
  ::close(Reader);
  Run.Release();
  EXPECT_EQ(test::ErrorMessageOf([&] { Second.Take(Dest); }, QString()), "");
  EXPECT_EQ(FolderLockState(Dest), "held");
}

}  // namespace
}  // namespace larkspan
