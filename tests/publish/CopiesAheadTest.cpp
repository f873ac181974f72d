// Photos published unresized are copied by the workers into hidden temporaries beside their
// targets, and take their names on the run's thread in list order: the gallery shows what a
// run copying each in its turn shows, and no temporary outlives the run, cancelled or failed.
// (Each way a run can end is compared with a run one photo at a time in ParallelPublishTest.)

#include "ErrorMessage.h"
#include "QtPrinters.h"
#include "RunHelpers.h"
#include "TestFiles.h"
#include "publish/PublishRun.h"
#include "publish/SourceStamp.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <mutex>

namespace larkspan {
namespace {

using runtest::RecordingHost;
using test::ErrorMessageOf;

class CopiesAheadTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Temp.isValid());
    Host.options.DestFolder = Temp.path() + "/gallery";
    Host.options.ResizePhotos = false;
    ASSERT_TRUE(QDir().mkpath(Host.options.DestFolder));
    Sources = runtest::CopyFixturePhotos(Temp.path() + "/photos", runtest::SmallPhotoNames());
  }
  void TearDown() override { SetSourceReadHook({}); }

  // The gallery's files after the first Count photos were published: the pages, thumbnails
  // and copies of photos 1 to Count, and the index page.
  QStringList GalleryOf(int Count, bool Thumbs = true) const {
    QStringList Files = {QStringLiteral("index.html")};
    for (int n = 1; n <= Count; ++n) {
      Files << QStringLiteral("%1.html").arg(n) << QStringLiteral("images/%1.jpeg").arg(n);
      if (Thumbs) Files << QStringLiteral("thumbs/%1.jpeg").arg(n);
    }
    Files.sort();
    return Files;
  }

  QTemporaryDir Temp;
  RecordingHost Host;
  QStringList Sources;
};

TEST_F(CopiesAheadTest, CopiesAreReadOnWorkersNotOnTheRunsThread) {
  Host.options.Jobs = 2;
  Host.options.Photos = Sources;
  std::mutex Lock;
  QStringList ReadOnWorkers;
  QThread* const RunThread = QThread::currentThread();
  SetSourceReadHook([&](const QString& Source) {
    const std::lock_guard<std::mutex> Guard(Lock);
    if (QThread::currentThread() != RunThread && !ReadOnWorkers.contains(Source))
      ReadOnWorkers << Source;
  });

  EXPECT_EQ(ErrorMessageOf([&] { runtest::Publish(Host, pmOverwritePhotos); }), "(no error)");

  SetSourceReadHook({});
  ReadOnWorkers.sort();
  QStringList Expected = Sources;
  Expected.sort();
  EXPECT_EQ(ReadOnWorkers, Expected);
  const QMap<QString, QByteArray> Gallery = runtest::FolderContents(Host.options.DestFolder);
  EXPECT_EQ(Gallery.keys(), GalleryOf(4, false));
  for (int Index = 0; Index < 4; ++Index) {
    EXPECT_TRUE(Gallery.value(QStringLiteral("images/%1.jpeg").arg(Index + 1)) ==
                test::FileBytes(Sources[Index]))
        << Index;
  }
}

// Cancel after photo k, with the copies of the photos after it made ahead or under way: none
// of them appears, and none leaves a temporary behind.
TEST_F(CopiesAheadTest, CancelLeavesNoTemporaryBehind) {
  Host.options.Jobs = 4;
  for (int Round = 0; Round < 3; ++Round) Host.options.Photos << Sources;
  const int Count = static_cast<int>(Host.options.Photos.size());
  for (const TPublishMode Mode : {pmPublish, pmOverwritePhotos}) {
    for (const int k : {1, 2, Count - 1}) {
      SCOPED_TRACE(testing::Message() << "mode " << Mode << ", cancel after " << k);
      QDir(Host.options.DestFolder).removeRecursively();
      ASSERT_TRUE(QDir().mkpath(Host.options.DestFolder));
      Host.ClearRecord();
      Host.cancelAtPoll = k;

      EXPECT_EQ(runtest::Publish(Host, Mode), prCancelled);

      EXPECT_EQ(runtest::FolderContents(Host.options.DestFolder).keys(),
                GalleryOf(k, Mode == pmPublish));
    }
  }
}

}  // namespace
}  // namespace larkspan
