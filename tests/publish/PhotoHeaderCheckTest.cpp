// Every photo's header is read before anything is written: photos that cannot be read are all
// named at once and nothing is written unless the run leaves them out; photos that can be read
// but are damaged are published as far as they go and named at the run's end.

#include "QtPrinters.h"
#include "RunHelpers.h"
#include "RunTool.h"
#include "TestFiles.h"
#include "publish/PublishRun.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>

namespace larkspan {
namespace {

using runtest::Entries;

using runtest::RecordingHost;

class PhotoHeaderCheck : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.isValid());
    host_.options.ProgramFolder = test::MakeSchemesFolder(temp_.path() + QStringLiteral("/program"),
                                                          {{"Blue.css", "body {}\n"}});
    host_.options.SchemeName = QStringLiteral("Blue.css");
    host_.options.DestFolder = temp_.path() + QStringLiteral("/gallery");
    good_ = runtest::CopyFixturePhotos(temp_.path() + QStringLiteral("/photos"),
                                       runtest::SmallPhotoNames().mid(0, 2));
    missing_ = temp_.path() + QStringLiteral("/photos/missing.jpg");
    text_ = temp_.path() + QStringLiteral("/photos/notes.jpg");
    test::MustWrite(text_, "Not a picture\n");
    // Unreadable photos among readable ones, in list order.
    host_.options.Photos = {good_[0], missing_, text_, good_[1]};
  }

  QStringList UnreadableEvents(bool skip) const {
    return {QStringLiteral("unreadable: %1: The file does not exist").arg(missing_),
            QStringLiteral("unreadable: %1: Not a readable JPEG file").arg(text_),
            QStringLiteral("skip: ") + (skip ? QStringLiteral("true") : QStringLiteral("false"))};
  }

  QString Out(const QString& name) const { return host_.options.DestFolder + u'/' + name; }

  QTemporaryDir temp_;
  RecordingHost host_;
  QStringList good_;
  QString missing_;
  QString text_;
};

// Named together before the folder question, any folder made or anything written, whether the
// destination is missing or holds an earlier gallery.
TEST_F(PhotoHeaderCheck, UnreadablePhotosRefuseTheRunBeforeAnythingIsWritten) {
  for (const bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "existing gallery" : "missing destination");
    if (existing) {
      test::MustMakeFolder(host_.options.DestFolder);
      test::MustWrite(Out(QStringLiteral("index.html")), "earlier gallery\n");
    }
    host_.ClearRecord();
    const QStringList before = Entries(temp_.path());

    EXPECT_EQ(runtest::Publish(host_, pmPublish), prUnreadable);

    EXPECT_EQ(host_.events, UnreadableEvents(false));
    EXPECT_EQ(Entries(temp_.path()), before);
    EXPECT_EQ(QFileInfo::exists(host_.options.DestFolder), existing);
  }
}

// The destination's text is checked first; the photos only when it passes.
TEST_F(PhotoHeaderCheck, ComesAfterTheDestinationText) {
  host_.options.DestFolder = QStringLiteral("gallery");
  EXPECT_EQ(runtest::Publish(host_, pmPublish), prRefused);
  EXPECT_TRUE(host_.EventsStartingWith(QStringLiteral("unreadable")).isEmpty());
  EXPECT_EQ(host_.EventsStartingWith(QStringLiteral("wrong")),
            QStringList{QStringLiteral("wrong: destination")});
}

// Left out, the others are published numbered as if the unreadable photos were not listed.
TEST_F(PhotoHeaderCheck, SkippedUnreadablePhotosLeaveTheOthersNumberedInOrder) {
  host_.options.SkipUnreadable = true;
  EXPECT_EQ(runtest::Publish(host_, pmPublish), prPublished);
  EXPECT_EQ(host_.events.mid(0, 3), UnreadableEvents(true));
  EXPECT_EQ(host_.events.at(3),
            QStringLiteral("confirm: The destination folder %1 does not exist. Create?")
                .arg(host_.options.DestFolder));
  for (int n = 1; n <= 2; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(test::FileBytes(Out(QStringLiteral("images/%1.jpeg").arg(n))),
              test::FileBytes(good_[n - 1]));
    EXPECT_TRUE(QFileInfo::exists(Out(QStringLiteral("thumbs/%1.jpeg").arg(n))));
    EXPECT_TRUE(QFileInfo::exists(Out(QStringLiteral("%1.html").arg(n))));
  }
  EXPECT_FALSE(QFileInfo::exists(Out(QStringLiteral("3.html"))));
  EXPECT_TRUE(host_.EventsStartingWith(QStringLiteral("damaged")).isEmpty());
}

// A JPEG cut in half is published as far as it goes and named once, after the progress window
// is freed, whether its photo is copied (never decoded) or resized, in every mode that makes one
// of its images; a JPEG carrying bytes between its segments is not named.
TEST_F(PhotoHeaderCheck, DamagedPhotosArePublishedAndNamedAtTheEnd) {
  const QByteArray whole = test::FileBytes(good_[0]);
  const QString cut = temp_.path() + QStringLiteral("/photos/cut.jpg");
  test::MustWrite(cut, whole.left(whole.size() / 2));
  const int length = (static_cast<uchar>(whole[4]) << 8) | static_cast<uchar>(whole[5]);
  const QString extraneous = temp_.path() + QStringLiteral("/photos/extraneous.jpg");
  test::MustWrite(extraneous,
                  whole.left(4 + length) + QByteArray("\x00\x12\x34", 3) + whole.mid(4 + length));
  host_.options.Photos = {good_[1], cut, extraneous};
  const struct {
    const char* name;
    TPublishMode mode;
    bool resize;
    int jobs;
  } cases[] = {{"copied", pmPublish, false, 2},
               {"resized", pmPublish, true, 2},
               {"resized one at a time", pmPublish, true, 1},
               {"thumbnails only", pmOverwriteThumbs, false, 2},
               {"photos only, copied", pmOverwritePhotos, false, 2},
               {"photos only, resized", pmOverwritePhotos, true, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::MustMakeFolder(host_.options.DestFolder);
    host_.options.ResizePhotos = c.resize;
    host_.options.Jobs = c.jobs;
    host_.ClearRecord();

    EXPECT_EQ(runtest::Publish(host_, c.mode), prPublished);

    const QStringList events = host_.events;
    const qsizetype freed = events.indexOf(QStringLiteral("progress freed"));
    ASSERT_GE(freed, 0);
    EXPECT_EQ(events.mid(freed + 1, 1), QStringList{QStringLiteral("damaged: ") + cut});
    EXPECT_EQ(host_.EventsStartingWith(QStringLiteral("damaged")).size(), 1);
    EXPECT_TRUE(QFileInfo::exists(Out(QStringLiteral("2.html"))));
    ASSERT_TRUE(QDir(host_.options.DestFolder).removeRecursively());
  }
}

// Photos whose colour profile asks too much work of LittleCMS (bench/hostile's crafted files:
// 8 curve stages of 65,535 segments, in a JPEG's APP2 and a PNG's iCCP) are published as sRGB at
// once and named after the progress window, in list order, whether resized or copied.
TEST_F(PhotoHeaderCheck, PhotosWhoseProfileIsIgnoredAreNamedAtTheEnd) {
  const QString crafted = temp_.path() + QStringLiteral("/crafted");
  test::RunTool(QStringLiteral("python3"),
                {QStringLiteral(LARKSPAN_SOURCE_DIR "/bench/hostile/make-workbound.py"), crafted});
  const QString jpeg = crafted + QStringLiteral("/profile-8x65535.jpg");
  const QString png = crafted + QStringLiteral("/profile-8x65535.png");
  host_.options.Photos = {good_[0], jpeg, png};
  for (const bool resize : {true, false}) {
    SCOPED_TRACE(resize ? "resized" : "copied");
    test::MustMakeFolder(host_.options.DestFolder);
    host_.options.ResizePhotos = resize;
    host_.ClearRecord();

    EXPECT_EQ(runtest::Publish(host_, pmPublish), prPublished);

    const QStringList events = host_.events;
    const qsizetype freed = events.indexOf(QStringLiteral("progress freed"));
    ASSERT_GE(freed, 0);
    EXPECT_EQ(events.mid(freed + 1, 2), (QStringList{QStringLiteral("profile ignored: ") + jpeg,
                                                     QStringLiteral("profile ignored: ") + png}));
    EXPECT_TRUE(host_.EventsStartingWith(QStringLiteral("damaged")).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(Out(QStringLiteral("thumbs/3.jpeg"))));
    ASSERT_TRUE(QDir(host_.options.DestFolder).removeRecursively());
  }
}

}  // namespace
}  // namespace larkspan
