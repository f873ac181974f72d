/*
 * Runs the destination check and whole publishing runs against temporary folders and compares what
 * the host was told, what is on disk and what result or error comes back. A recording host turns
 * questions, messages, progress and polls into one ordered list of strings, so the tests can
 * assert order as well as content. The first part calls CheckDestination alone with made-up photo
 * paths. The later part runs runtest::Publish over copied fixture photos, through a shared fixture
 * that supplies a scheme, an existing empty gallery and helpers for naming outputs. Tests that run
 * several cases in one loop clear the host's record before each run, since the fixture is built
 * once per test and not once per case.
 */
#include "ErrorMessage.h"
#include "QtPrinters.h"
#include "RunHelpers.h"
#include "TestFiles.h"
#include "publish/PublishRun.h"
#include "support/Error.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>

namespace larkspan {
namespace {

using runtest::Entries;

using runtest::RecordingHost;

// Events are compared as whole strings, so these must match character for character, down to the
// line break inside kInvalid. In the cases below a "wrong" event naming the input at fault comes
// directly before the message that explains it.
const QString kWrongList = QStringLiteral("wrong: photo list");
const QString kWrongDest = QStringLiteral("wrong: destination");
const QString kNoPhotos = QStringLiteral("info: Photos files are not selected.");
const QString kNotSelected = QStringLiteral("info: The destination folder is not selected.");
const QString kInvalid = QStringLiteral(
    "info: The destination folder is invalid.\r\nPlease specify the full path to destination "
    "folder.");
// "%D" stands for the destination as given.
const QString kCreate =
    QStringLiteral("confirm: The destination folder %D does not exist. Create?");
// Comes after kCreate in the expected lists: creation is attempted, and can fail, only once the
// question was answered with Yes.
const QString kUnable = QStringLiteral("info: Unable to create the destination folder.");

// A run's options into Dest with PhotoCount photos, which validation does not open.
TPublishOptions RunInto(const QString& Dest, int PhotoCount) {
  TPublishOptions run;
  run.DestFolder = Dest;
  // The paths need not exist. A count of 2 gives /photos/0.jpg and /photos/1.jpg, and a count of 0
  // leaves the list empty, which is itself a case.
  for (int i = 0; i < PhotoCount; ++i) run.Photos << QStringLiteral("/photos/%1.jpg").arg(i);
  return run;
}

// An accepted destination has both subfolders ready, so checking that the folder itself exists
// would not be enough.
bool IsGalleryFolder(const QString& Dest) {
  return QFileInfo(Dest).isDir() && QFileInfo(Dest + QStringLiteral("/thumbs")).isDir() &&
         QFileInfo(Dest + QStringLiteral("/images")).isDir();
}

// ---- Validation ------------------------------------------------------------------------

enum Existing { exNothing, exGalleryFolder, exFile };

struct ValidationCase {
  // Also becomes the last part of the test's name, so it must be unique in the suite and hold only
  // letters, digits and underscores.
  const char* name;
  int photoCount;
  const char* dest;  // "%T" stands for the temporary folder
  Existing existing;
  // The host's reply to the create question. It has no effect where no question is asked:
  // ExistingFolder is accepted with mrCancel.
  TModalResult answer;
  bool accepted;
  // The complete list in order, not a selection; an empty list means the check must stay silent.
  QStringList events;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the struct's namespace.
// Without it a failure would print the struct as raw bytes.
void PrintTo(const ValidationCase& c, std::ostream* os) {
  *os << c.name;
}

// Each case gets its own temporary folder, prepared as the case asks before the check runs, so no
// case sees what another created.
class CheckDestinationTest : public testing::TestWithParam<ValidationCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.isValid());
    root_ = temp_.path();
    switch (GetParam().existing) {
      case exNothing:
        break;
      case exGalleryFolder:
        // Only the bare folder is made. The thumbs and images folders must come from the check
        // itself, or the accepted cases would prove nothing.
        ASSERT_TRUE(QDir().mkpath(root_ + QStringLiteral("/gallery")));
        break;
      case exFile:
        WriteFile(root_ + QStringLiteral("/file"));
        break;
    }
  }

  // Leaves an empty file, closed by the destructor. A failed assertion here returns from this
  // helper alone, but being fatal it still keeps the test body from running.
  static void WriteFile(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }

  // The temporary path is known only at run time, so the table holds a marker. "%T/a/b/gallery"
  // becomes a path three levels below root_, while texts without the marker, such as "~/gallery",
  // pass through unchanged.
  QString Dest() const { return QString::fromUtf8(GetParam().dest).replace("%T", root_); }

  QTemporaryDir temp_;
  QString root_;
};

TEST_P(CheckDestinationTest, DecidesAndTellsInOrder) {
  const ValidationCase& c = GetParam();
  RecordingHost host;
  host.answer = c.answer;
  const TPublishOptions run = RunInto(Dest(), c.photoCount);
  // Must be taken before the check runs, as the refused cases compare against it.
  const QStringList before = Entries(root_);

  EXPECT_EQ(CheckDestination(host, run), c.accepted);

  QStringList expected = c.events;
  // Uses the destination exactly as given, so the question has to show trailing blanks and slashes
  // unaltered.
  expected.replaceInStrings(QStringLiteral("%D"), run.DestFolder);
  EXPECT_EQ(host.events, expected);
  if (c.accepted) {
    EXPECT_TRUE(IsGalleryFolder(run.DestFolder)) << run.DestFolder.toStdString();
  } else {
    // A refusal leaves no trace, even when creation was tried: in BelowAFile the user says Yes,
    // the parent is a file, and nothing is left behind.
    EXPECT_EQ(Entries(root_), before);
  }
}

// The rows follow the order of the checks: photo list, blank destination, full path, existence,
// creation. NoPhotosBeforeAnyDestTest has an empty destination too, yet only the photo list is
// reported. Characters with codes up to 32 count as blank, so "\x01\x1f \x20" is "not selected",
// while code 127 is not blank and falls through to "invalid". A leading blank is not trimmed, so "
// %T/gallery" is no full path although the folder exists. Only mrYes permits creation; mrOk,
// mrCancel and mrNone all refuse.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckDestinationTest,
    testing::Values(
        ValidationCase{
            "NoPhotos", 0, "%T/gallery", exGalleryFolder, mrYes, false, {kWrongList, kNoPhotos}},
        ValidationCase{
            "NoPhotosBeforeAnyDestTest", 0, "", exNothing, mrYes, false, {kWrongList, kNoPhotos}},
        ValidationCase{"EmptyDest", 2, "", exNothing, mrYes, false, {kWrongDest, kNotSelected}},
        ValidationCase{
            "BlanksOnly", 2, " \t  ", exNothing, mrYes, false, {kWrongDest, kNotSelected}},
        ValidationCase{"CodesUpTo32Only",
                       2,
                       "\x01\x1f \x20",
                       exNothing,
                       mrYes,
                       false,
                       {kWrongDest, kNotSelected}},
        ValidationCase{
            "DeleteIsNotBlank", 2, "\x7f", exNothing, mrYes, false, {kWrongDest, kInvalid}},
        ValidationCase{"OneCharacter", 2, "a", exNothing, mrYes, false, {kWrongDest, kInvalid}},
        ValidationCase{
            "Relative", 2, "photos/gallery", exNothing, mrYes, false, {kWrongDest, kInvalid}},
        ValidationCase{"Home", 2, "~/gallery", exNothing, mrYes, false, {kWrongDest, kInvalid}},
        ValidationCase{"LeadingBlank",
                       2,
                       " %T/gallery",
                       exGalleryFolder,
                       mrYes,
                       false,
                       {kWrongDest, kInvalid}},
        ValidationCase{
            "DriveLetter", 2, "C:/gallery", exNothing, mrYes, false, {kWrongDest, kInvalid}},
        ValidationCase{"ExistingFolder", 2, "%T/gallery", exGalleryFolder, mrCancel, true, {}},
        ValidationCase{
            "ExistingFolderWithSlash", 2, "%T/gallery/", exGalleryFolder, mrCancel, true, {}},
        ValidationCase{"MissingCreated", 2, "%T/gallery", exNothing, mrYes, true, {kCreate}},
        ValidationCase{
            "MissingWithParents", 2, "%T/a/b/gallery", exNothing, mrYes, true, {kCreate}},
        ValidationCase{
            "TrailingBlanksKept", 2, "%T/gallery  ", exGalleryFolder, mrYes, true, {kCreate}},
        ValidationCase{"MissingCancelled", 2, "%T/gallery", exNothing, mrCancel, false, {kCreate}},
        ValidationCase{"MissingBoxClosed", 2, "%T/gallery", exNothing, mrNone, false, {kCreate}},
        ValidationCase{"MissingOkIsNotYes", 2, "%T/gallery", exNothing, mrOk, false, {kCreate}},
        ValidationCase{"NamesAFile", 2, "%T/file", exFile, mrYes, false, {kCreate, kUnable}},
        ValidationCase{
            "BelowAFile", 2, "%T/file/gallery", exFile, mrYes, false, {kCreate, kUnable}}),
    [](const testing::TestParamInfo<ValidationCase>& info) { return info.param.name; });

TEST(CheckDestination, TrailingBlanksNameTheirOwnFolder) {
  QTemporaryDir temp;
  RecordingHost host;
  const TPublishOptions run = RunInto(temp.path() + QStringLiteral("/gallery  "), 1);
  ASSERT_TRUE(CheckDestination(host, run));
  // The listing shows the name really used on disk. Had the blanks been trimmed on the way, the
  // entry would be "gallery" and the comparison would fail.
  EXPECT_EQ(QDir(temp.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
            QStringList{QStringLiteral("gallery  ")});
}

// The check accepts a destination whose thumbs is a file and still makes the images folder. The
// conflict surfaces only in a run that writes thumbnails, as the ThumbsIsAFile error case shows.
TEST(CheckDestination, FileNamedThumbsStaysAFile) {
  QTemporaryDir temp;
  const QString dest = temp.path() + QStringLiteral("/gallery");
  QDir().mkpath(dest);
  QFile thumbs(dest + QStringLiteral("/thumbs"));
  ASSERT_TRUE(thumbs.open(QIODevice::WriteOnly));
  thumbs.close();
  RecordingHost host;
  ASSERT_TRUE(CheckDestination(host, RunInto(dest, 1)));
  EXPECT_TRUE(QFileInfo(dest + QStringLiteral("/thumbs")).isFile());
  EXPECT_TRUE(QFileInfo(dest + QStringLiteral("/images")).isDir());
}

// ---- Runs over real photos ---------------------------------------------------------------

class PublishRunTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.isValid());
    host_.options.ProgramFolder = test::MakeSchemesFolder(temp_.path() + QStringLiteral("/program"),
                                                          {{"Blue.css", "body {}\n"}});
    host_.options.SchemeName = QStringLiteral("Blue.css");
    host_.options.DestFolder = temp_.path() + QStringLiteral("/gallery");
    // The gallery exists from the start, so runs ask no create question unless a test changes or
    // removes the destination.
    QDir().mkpath(host_.options.DestFolder);
  }

  // Works on copies, because some tests delete or overwrite a photo during the run.
  void UsePhotos(int count) {
    host_.options.Photos = runtest::CopyFixturePhotos(temp_.path() + QStringLiteral("/photos"),
                                                      runtest::SmallPhotoNames().mid(0, count));
  }

  QString Out(const QString& name) const { return host_.options.DestFolder + u'/' + name; }
  bool Exists(const QString& name) const { return QFileInfo::exists(Out(name)); }

  // Photo n's thumbnail, photo (copied, Resize off) and page.
  QStringList OutputsOf(int n) const {
    return {QStringLiteral("thumbs/%1.jpeg").arg(n), QStringLiteral("images/%1.jpeg").arg(n),
            QStringLiteral("%1.html").arg(n)};
  }

  QTemporaryDir temp_;
  RecordingHost host_;
};

TEST_F(PublishRunTest, RefusedRunShowsNoProgressAndWritesNothing) {
  // Both destinations are worked out here, before the loop starts to overwrite DestFolder; built
  // inside the loop, the second would depend on what the first case left there.
  struct {
    const char* name;
    int photos;
    QString dest;
  } cases[] = {{"no photos", 0, host_.options.DestFolder},
               {"declined", 2, host_.options.DestFolder + QStringLiteral("/new")}};
  host_.answer = mrCancel;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UsePhotos(c.photos);
    host_.options.DestFolder = c.dest;
    host_.ClearRecord();
    // Lists the parent gallery and not c.dest, so a wrongly created "new" folder would show up as
    // an extra entry.
    const QStringList before = Entries(temp_.path() + QStringLiteral("/gallery"));
    EXPECT_EQ(runtest::Publish(host_, pmPublish), prRefused);
    EXPECT_TRUE(host_.EventsStartingWith(QStringLiteral("progress")).isEmpty());
    EXPECT_TRUE(host_.EventsStartingWith(QStringLiteral("open")).isEmpty());
    EXPECT_EQ(Entries(temp_.path() + QStringLiteral("/gallery")), before);
  }
}

// The run copies the scheme into the gallery under its name: whoever set the run's options, a
// scheme that is not a visible file's own name is refused before anything is read or written.
TEST_F(PublishRunTest, SchemeThatIsNoFileNameIsRefused) {
  // This file and the next really exist, so their schemes are refused for their names and not
  // because opening them fails. From program/schemes, "../../outside.css" leads to the second one.
  test::MustWrite(temp_.path() + QStringLiteral("/program/schemes/.hidden.css"), "h {}\n");
  test::MustWrite(temp_.path() + QStringLiteral("/outside.css"), "o {}\n");
  UsePhotos(1);
  const QString gallery = host_.options.DestFolder;
  for (const char* scheme : {"../../outside.css", "../schemes/Blue.css", "/etc/hostname",
                             ".hidden.css", ".", "..", "Blue.css/"}) {
    SCOPED_TRACE(scheme);
    host_.options.SchemeName = QString::fromLatin1(scheme);
    host_.ClearRecord();
    EXPECT_EQ(runtest::Publish(host_, pmPublish), prRefused);
    EXPECT_EQ(host_.events, QStringList("info: The colour scheme " + host_.options.SchemeName +
                                        " is not a file name of the schemes folder."));
    // The fixture made this folder empty, so even the thumbs and images folders must not have been
    // created.
    EXPECT_EQ(Entries(gallery), QStringList());
  }
}

struct ModeCase {
  TPublishMode mode;
  // Whether the mode makes thumbnails; the next field says the same for the photos. The pages are
  // expected in every mode.
  bool thumbs;
  bool photos;
};

class PublishModeTest : public PublishRunTest, public testing::WithParamInterface<ModeCase> {};

TEST_P(PublishModeTest, MakesTheModesImagesAndEveryPage) {
  const ModeCase& c = GetParam();
  UsePhotos(4);

  EXPECT_EQ(runtest::Publish(host_, c.mode), prPublished);

  // What the user sees: the run's caption and text, no message, and the index page opened
  // once the progress window has gone.
  EXPECT_TRUE(host_.events.contains(QStringLiteral("caption: Publishing...")));
  EXPECT_TRUE(
      host_.events.contains(QStringLiteral("text: The photos is being published. Please wait...")));
  EXPECT_TRUE(host_.EventsStartingWith(QStringLiteral("info")).isEmpty());
  EXPECT_TRUE(host_.EventsStartingWith(QStringLiteral("confirm")).isEmpty());
  const QString opened = "open: " + Out(QStringLiteral("index.html"));
  EXPECT_EQ(host_.EventsStartingWith(QStringLiteral("open")), QStringList{opened});
  // Checks the last two events together: the index page opens after the progress window is freed,
  // and nothing follows it.
  EXPECT_EQ(host_.events.mid(host_.events.size() - 2),
            (QStringList{QStringLiteral("progress freed"), opened}));
  EXPECT_TRUE(Exists(QStringLiteral("index.html")));
  EXPECT_EQ(test::FileBytes(Out(QStringLiteral("Blue.css"))), QByteArray("body {}\n"));
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE(n);
    EXPECT_TRUE(Exists(QStringLiteral("%1.html").arg(n)));
    EXPECT_EQ(Exists(QStringLiteral("thumbs/%1.jpeg").arg(n)), c.thumbs);
    // Fatal on a mismatch, because the next step reads the file.
    ASSERT_EQ(Exists(QStringLiteral("images/%1.jpeg").arg(n)), c.photos);
    if (c.photos) {
      EXPECT_EQ(test::FileBytes(Out(QStringLiteral("images/%1.jpeg").arg(n))),
                test::FileBytes(host_.options.Photos[n - 1]));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, PublishModeTest,
                         testing::Values(ModeCase{pmPublish, true, true},
                                         ModeCase{pmOverwriteThumbs, true, false},
                                         ModeCase{pmOverwritePhotos, false, true}));

// The percentage is the share of photos already finished, rounded down: with 3 photos, 0, then 100
// / 3 = 33, then 200 / 3 = 66. No event reports 100, since none follows the last photo.
TEST_F(PublishRunTest, ReportsThePercentageReachedBeforeEachPhoto) {
  const struct {
    int photos;
    QStringList percents;
  } cases[] = {{1, {"percent: 0"}},
               {3, {"percent: 0", "percent: 33", "percent: 66"}},
               {4, {"percent: 0", "percent: 25", "percent: 50", "percent: 75"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.photos);
    UsePhotos(c.photos);
    host_.ClearRecord();
    runtest::Publish(host_, pmOverwritePhotos);
    EXPECT_EQ(host_.EventsStartingWith(QStringLiteral("percent")), c.percents);
    // Lets the next case copy its photos into a fresh folder.
    QDir(temp_.path() + QStringLiteral("/photos")).removeRecursively();
  }
}

// The photo during which cancelling is noticed is still completed. With k = 2, photos 1 and 2 have
// thumbnail, image and page, and photos 3 and 4 have nothing. With k = 4 every photo is done, yet
// the run still counts as cancelled and the index page is not opened.
TEST_F(PublishRunTest, CancelCompletesThePhotoUnderWayAndTouchesNothingLater) {
  UsePhotos(4);
  for (int k = 1; k <= 4; ++k) {
    SCOPED_TRACE(k);
    // Outputs of the previous round would otherwise make later photos look published.
    QDir(host_.options.DestFolder).removeRecursively();
    QDir().mkpath(host_.options.DestFolder);
    host_.ClearRecord();
    host_.cancelAtPoll = k;

    EXPECT_EQ(runtest::Publish(host_, pmPublish), prCancelled);

    // A percentage is reported before each photo, so k reports mean that photo k + 1 was never
    // begun.
    EXPECT_EQ(host_.EventsStartingWith(QStringLiteral("percent")).size(), k);
    EXPECT_TRUE(host_.EventsStartingWith(QStringLiteral("open")).isEmpty());
    EXPECT_EQ(host_.events.mid(host_.events.size() - 3),
              (QStringList{"poll: true", "poll: true", "progress freed"}));
    // The index page is there even when cancelled at the first photo.
    EXPECT_TRUE(Exists(QStringLiteral("index.html")));
    for (int n = 1; n <= 4; ++n) {
      for (const QString& output : OutputsOf(n)) {
        EXPECT_EQ(Exists(output), n <= k) << output.toStdString();
      }
    }
  }
}

// ---- Errors ------------------------------------------------------------------------------

enum Breakage { brMissingPhoto3, brMissingScheme, brThumbsIsAFile, brDamagedPhoto2 };

struct ErrorCase {
  const char* name;
  Breakage breakage;
  TPublishMode mode;
  // %D the gallery, %P the program folder, %S the photos' folder, %1 to %4 the photos
  const char* error;
  // Photos with all their outputs present when the error leaves the run, counted from the first.
  int photosDone;
  // False only for the missing scheme, which stops the run before the index page is written. The
  // other errors arise at a photo, when the index already exists.
  bool indexWritten;
};

void PrintTo(const ErrorCase& c, std::ostream* os) {
  *os << c.name;
}

class PublishErrorTest : public PublishRunTest, public testing::WithParamInterface<ErrorCase> {};

TEST_P(PublishErrorTest, LeavesAsErrorFreesTheProgressAndKeepsWhatWasWritten) {
  const ErrorCase& c = GetParam();
  UsePhotos(4);
  // The photos' headers are checked before anything is written: a photo goes missing or is
  // damaged while the run goes on, once the first photo is done.
  const auto AfterFirstPhoto = [this](std::function<void()> Break) {
    // Break is captured by value because the stored callback outlives this helper's parameter.
    // Acting at one poll only matters: a second call would try to remove a file that is already
    // gone.
    host_.atPoll = [Break](int Poll) {
      if (Poll == 1) Break();
    };
  };
  switch (c.breakage) {
    case brMissingPhoto3:
      AfterFirstPhoto([this] { test::MustRemove(host_.options.Photos[2]); });
      break;
    case brMissingScheme:
      // A plain file name, so it passes the name check that refuses paths and fails later, when
      // the file is opened. That gives an error instead of prRefused.
      host_.options.SchemeName = QStringLiteral("Gone.css");
      break;
    case brThumbsIsAFile:
      // The temporary QFile creates an empty file and closes it at the end of the statement, so
      // the name is taken before the run wants it as a folder.
      ASSERT_TRUE(QFile(Out(QStringLiteral("thumbs"))).open(QIODevice::WriteOnly));
      break;
    case brDamagedPhoto2:
      AfterFirstPhoto([this] { test::MustWrite(host_.options.Photos[1], "Not a JPEG file"); });
      break;
  }
  const QString message = test::ErrorMessageOf([&] { runtest::Publish(host_, c.mode); });

  // The program folder's path already ends in a slash, which is why the table writes "%Pschemes"
  // without one.
  const QString expected = QString::fromUtf8(c.error)
                               .replace("%D", host_.options.DestFolder)
                               .replace("%P", host_.options.ProgramFolder)
                               .replace("%S", temp_.path() + QStringLiteral("/photos"))
                               .replace("%1", host_.options.Photos[0])
                               .replace("%2", host_.options.Photos[1]);
  EXPECT_EQ(message, expected);
  // The progress window is released even when the run ends by an error, exactly once and as the
  // last thing the host hears.
  EXPECT_EQ(host_.events.last(), QStringLiteral("progress freed"));
  EXPECT_EQ(host_.events.count(QStringLiteral("progress freed")), 1);
  EXPECT_TRUE(host_.EventsStartingWith(QStringLiteral("open")).isEmpty());
  EXPECT_EQ(Exists(QStringLiteral("index.html")), c.indexWritten);
  for (int n = 1; n <= 4; ++n) {
    // A photo's page must not exist unless the photo was finished, so the failing photo has none:
    // DamagedPhoto leaves 1.html but no 2.html.
    EXPECT_EQ(Exists(QStringLiteral("%1.html").arg(n)), n <= c.photosDone) << n;
  }
  // Only finished photos are checked for images; what the failing photo may have left in the image
  // folders is not asserted.
  for (int n = 1; n <= c.photosDone; ++n) {
    for (const QString& output : OutputsOf(n)) EXPECT_TRUE(Exists(output)) << output.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PublishErrorTest,
    testing::Values(ErrorCase{"MissingPhoto", brMissingPhoto3, pmPublish,
                              "Cannot open file %S/Aqua.jpg", 2, true},
                    ErrorCase{"MissingScheme", brMissingScheme, pmPublish,
                              "Cannot open file %Pschemes/Gone.css", 0, false},
                    ErrorCase{"ThumbsIsAFile", brThumbsIsAFile, pmPublish,
                              "Cannot create file %D/thumbs/1.jpeg\n%1", 0, true},
                    ErrorCase{"DamagedPhoto", brDamagedPhoto2, pmPublish, "JPEG error #53\n%2", 1,
                              true}),
    [](const testing::TestParamInfo<ErrorCase>& info) { return info.param.name; });

// The same obstacle as in ThumbsIsAFile, but in a mode that writes no thumbnails, so it must not
// matter.
TEST_F(PublishRunTest, FileNamedThumbsDoesNotStopARunThatMakesNoThumbnails) {
  UsePhotos(2);
  QFile(Out(QStringLiteral("thumbs"))).open(QIODevice::WriteOnly);
  EXPECT_EQ(runtest::Publish(host_, pmOverwritePhotos), prPublished);
  EXPECT_TRUE(Exists(QStringLiteral("images/2.jpeg")));
  EXPECT_TRUE(Exists(QStringLiteral("2.html")));
}

}  // namespace
}  // namespace larkspan
