/*
 * Checks the store that keeps one JSON record per gallery folder, and what a publishing run hands
 * over to it. The store tests write an album or plant raw bytes at the path FileFor gives, read it
 * back through the fixture, and compare both the album and the notice text. Records that could
 * block a read or exhaust memory are read in a forked child, so the test process survives. The run
 * tests publish real photos with a host that keeps the last outcome; StoreAlbumOfRun turns such an
 * outcome into a record. The tests work in temporary folders and share no state through files.
 */
#include "HangGuard.h"
#include "QtPrinters.h"
#include "RunHelpers.h"
#include "Sanitizers.h"
#include "TestFiles.h"
#include "publish/AlbumStore.h"
#include "support/Error.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>
#include <functional>
#include <optional>

namespace larkspan {
namespace {

// An album unlike the defaults in every setting, its photos out of name order.
TAlbum SampleAlbum(const QString& DestFolder) {
  TAlbum Album;
  TPublishOptions& Run = Album.Settings;
  Run.DestFolder = DestFolder;
  // The order matters: z.jpg stands before "a b.jpg", so a store that sorted the list would fail
  // the comparison. The space and the accented letters check that paths survive the trip through
  // JSON.
  Run.Photos = {QStringLiteral("/photos/z.jpg"), QStringLiteral("/photos/a b.jpg"),
                QStringLiteral("/other/\u00e9t\u00e9.png")};
  // The numbers all differ from one another, so two fields swapped on writing or reading show up.
  Run.ThumbWidth = 91;
  Run.ThumbHeight = 92;
  Run.ThumbQuality = 93;
  Run.PhotoWidth = 1001;
  Run.PhotoHeight = 1002;
  Run.PhotoQuality = 94;
  Run.ThumbColumns = 7;
  Run.ResizePhotos = true;
  Run.StripLocation = true;
  // This name must be among the files SetUp puts in the schemes folder, or reading would set it
  // aside.
  Run.SchemeName = QStringLiteral("Amber.css");
  Album.Published = QDateTime(QDate(2026, 5, 4), QTime(3, 2, 1), QTimeZone::utc());
  return Album;
}

// Compares field by field with EXPECT, so one failing test lists each field that differs. A
// setting added to TPublishOptions needs a line here and a value in SampleAlbum, or its loss goes
// unnoticed.
void ExpectSameAlbum(const TAlbum& Read, const TAlbum& Written) {
  const TPublishOptions& A = Read.Settings;
  const TPublishOptions& B = Written.Settings;
  EXPECT_EQ(A.DestFolder, B.DestFolder);
  EXPECT_EQ(A.Photos, B.Photos);
  EXPECT_EQ(A.ThumbWidth, B.ThumbWidth);
  EXPECT_EQ(A.ThumbHeight, B.ThumbHeight);
  EXPECT_EQ(A.ThumbQuality, B.ThumbQuality);
  EXPECT_EQ(A.PhotoWidth, B.PhotoWidth);
  EXPECT_EQ(A.PhotoHeight, B.PhotoHeight);
  EXPECT_EQ(A.PhotoQuality, B.PhotoQuality);
  EXPECT_EQ(A.ThumbColumns, B.ThumbColumns);
  EXPECT_EQ(A.ResizePhotos, B.ResizePhotos);
  EXPECT_EQ(A.StripLocation, B.StripLocation);
  EXPECT_EQ(A.SchemeName, B.SchemeName);
  EXPECT_EQ(Read.Published, Written.Published);
}

// Gives each test a fresh gallery folder, a schemes folder with two files, and a store whose own
// folder does not exist yet, so the first Write has to create it.
class AlbumStoreTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Temp.isValid());
    test::MustMakeFolder(Gallery);
    test::MakeSchemesFolder(Temp.filePath(QStringLiteral("program")),
                            {{"Amber.css", "a {}\n"}, {"blue.css", "b {}\n"}});
  }
  // The notice lands in the fixture's Notice, which each read sets anew: a read with nothing to
  // tell must leave it empty, even after one that reported a fault.
  std::optional<TAlbum> Read(const QString& DestFolder) {
    return Store.Read(DestFolder, Schemes, Now, Notice);
  }

  // Must stay the first member: the paths and the store below are initialised from it, in order of
  // declaration.
  QTemporaryDir Temp;
  const QString Gallery = Temp.filePath(QStringLiteral("gallery"));
  const QString Schemes = Temp.filePath(QStringLiteral("program/schemes"));
  const TAlbumStore Store{Temp.filePath(QStringLiteral("data/albums"))};
  // A fixed time makes the names of files set aside predictable.
  const QDateTime Now{QDate(2026, 12, 16), QTime(4, 5, 6)};
  QString Notice;
};

TEST_F(AlbumStoreTest, KeepsEverySettingAndTheOrderPerGallery) {
  // With no record at all there is no album, and that is no fault, so there is no notice either.
  EXPECT_FALSE(Read(Gallery));
  EXPECT_EQ(Notice, QString());
  const TAlbum First = SampleAlbum(Gallery);
  Store.Write(First);
  const QString Other = Temp.filePath(QStringLiteral("other"));
  test::MustMakeFolder(Other);
  // Written with a trailing slash and read below without it: both must lead to the same record,
  // while the album keeps the spelling it was written with.
  TAlbum Second = SampleAlbum(Other + u'/');
  Second.Settings.Photos = {QStringLiteral("/only.jpg")};
  Second.Settings.ResizePhotos = false;
  // An empty scheme must come back empty and not be replaced by a default, as a missing one is.
  Second.Settings.SchemeName.clear();
  Store.Write(Second);
  const std::optional<TAlbum> ReadFirst = Read(Gallery);
  ASSERT_TRUE(ReadFirst);
  ExpectSameAlbum(*ReadFirst, First);
  const std::optional<TAlbum> ReadSecond = Read(Other);
  ASSERT_TRUE(ReadSecond);
  ExpectSameAlbum(*ReadSecond, Second);
  // The next run replaces the gallery's record.
  TAlbum Next = First;
  // A shorter list shows that the old record is replaced and not merged with the new one.
  Next.Settings.Photos.removeFirst();
  Store.Write(Next);
  ExpectSameAlbum(*Read(Gallery), Next);
  // Three writes for two galleries leave two files.
  EXPECT_EQ(QDir(Temp.filePath(QStringLiteral("data/albums"))).entryList(QDir::Files).size(), 2);
  EXPECT_EQ(Notice, QString());
}

TEST_F(AlbumStoreTest, EveryPathToAFolderFindsOneRecord) {
  const QString Link = Temp.filePath(QStringLiteral("link"));
  test::MustLink(Gallery, Link);
  const QString File = Store.FileFor(Gallery);
  EXPECT_TRUE(File.startsWith(Temp.filePath(QStringLiteral("data/albums/"))));
  EXPECT_TRUE(File.endsWith(QStringLiteral(".json")));
  // No folder named "other" exists in this test, so the last spelling only works if ".." is
  // resolved in the text of the path before the file system is asked.
  for (const QString& Path : {Gallery + u'/', Link, Temp.path() + QStringLiteral("/./gallery"),
                              Temp.path() + QStringLiteral("/other/../gallery/")})
    EXPECT_EQ(Store.FileFor(Path), File) << Path.toStdString();
  // The sibling's path begins with the whole path of the gallery, so a name made from a shortened
  // path could make the two collide.
  const QString Sibling = Temp.filePath(QStringLiteral("gallery2"));
  test::MustMakeFolder(Sibling);
  EXPECT_NE(Store.FileFor(Sibling), File);
  // The file's name tells nothing of the folder.
  EXPECT_FALSE(QFileInfo(File).fileName().contains(QStringLiteral("gallery")));
}

// A record that cannot be parsed, or holds what this program never writes, is set aside with
// the time in its name, once, and the gallery then has no album.
TEST_F(AlbumStoreTest, DamagedRecordIsSetAsideOnce) {
  // Apart from the first three, each row is a complete record with one member missing or of the
  // wrong type, so that member alone is what makes it damaged.
  const struct {
    const char* Name;
    QByteArray Content;
  } Cases[] = {
      {"not JSON", "{\"destination\": \"/a\", \"photos\": [\"/p.jpg\""},
      {"empty", ""},
      {"an array", "[1, 2]"},
      {"no photos",
       R"({"destination": "/a", "settings": {}, "published": "2026-01-01T00:00:00Z"})"},
      {"a photo not a text",
       R"({"destination": "/a", "photos": [3], "settings": {}, "published": "2026-01-01T00:00:00Z"})"},
      {"no time", R"({"destination": "/a", "photos": [], "settings": {}})"},
      {"settings not an object",
       R"({"destination": "/a", "photos": [], "settings": 3, "published": "2026-01-01T00:00:00Z"})"},
  };
  const QString File = Store.FileFor(Gallery);
  // The suffix is Now written out: 2026-12-16 at 04:05:06 gives 20261216-040506.
  const QString Aside = File + QStringLiteral(".damaged-20261216-040506");
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // Writing a good album first creates the folder; the damaged bytes then replace that record.
    Store.Write(SampleAlbum(Gallery));
    test::MustWrite(File, Case.Content);
    EXPECT_FALSE(Read(Gallery));
    EXPECT_EQ(
        Notice,
        QStringLiteral("The stored album could not be read and was set aside as %1.").arg(Aside));
    // The bytes are kept unchanged under the new name, so the user's data can still be recovered
    // by hand.
    EXPECT_EQ(test::FileBytes(Aside), Case.Content);
    EXPECT_FALSE(QFileInfo::exists(File));
    // The record has been moved away, so the second read finds nothing and has nothing to report.
    EXPECT_FALSE(Read(Gallery));
    EXPECT_EQ(Notice, QString());
    // Now never changes, so the next case needs this same name free.
    test::MustRemove(Aside);
  }
  // A regular file larger than any record is not read: a valid record padded past the bound.
  const QByteArray Valid = R"({"destination": "/a", "photos": ["/p.jpg"], "settings": {},
      "published": "2026-01-01T00:00:00Z"})";
  // The bound is inclusive: one byte over it the record is set aside, exactly at it the record is
  // read.
  for (const qint64 Size : {kMaxAlbumRecordBytes + 1, kMaxAlbumRecordBytes}) {
    SCOPED_TRACE(Size);
    // Spaces after the closing brace are legal in JSON, so the content stays valid and only the
    // size can decide.
    test::MustWrite(File, Valid + QByteArray(Size - Valid.size(), ' '));
    // True for the size over the bound. The file is then expected under its aside name with its
    // full length, otherwise still in its place.
    const bool Bounded = Size > kMaxAlbumRecordBytes;
    EXPECT_EQ(Read(Gallery).has_value(), !Bounded);
    EXPECT_EQ(QFileInfo::exists(Aside), Bounded);
    EXPECT_EQ(QFileInfo(Bounded ? Aside : File).size(), Size);
    if (Bounded) test::MustRemove(Aside);
  }
  // A record without some settings takes their defaults: it is not damaged.
  test::MustWrite(File, R"({"destination": "/a", "photos": ["/p.jpg"], "settings": {},
      "published": "2026-01-01T00:00:00Z"})");
  // The record names "/a" as its destination, not this gallery, and is still read: the file's name
  // ties a record to its folder.
  const std::optional<TAlbum> Sparse = Read(Gallery);
  ASSERT_TRUE(Sparse);
  EXPECT_EQ(Sparse->Settings.ThumbColumns, kThumbColumnsSetting.Default);
  EXPECT_EQ(Sparse->Settings.Photos, QStringList{"/p.jpg"});
  // A missing scheme takes the first file of the schemes folder, unlike an empty one, which means
  // no scheme.
  EXPECT_EQ(Sparse->Settings.SchemeName, QStringLiteral("Amber.css"));  // the first
  EXPECT_EQ(Notice, QString());
}

// Runs Check in a child process whose memory is capped: its exit status, or -1 when it did
// not end by itself (a read blocked for ever, or out of memory).
int StatusOfChild(const std::function<bool()>& Check) {
  // The child works on a copy of this process's memory, so whatever Check changes, such as Notice,
  // is lost to the parent. All comparisons therefore belong inside Check.
  const pid_t Child = fork();
  if (Child == 0) {
    // AddressSanitizer reserves far more address space than the cap allows, so under it only the
    // alarm guards the child.
    if (!test::kAddressSanitizer) {
      // 1 << 30 bytes is 1 GiB. The shift is done in rlim_t, and the soft and hard limits are the
      // same.
      const rlimit Cap{rlim_t{1} << 30, rlim_t{1} << 30};
      setrlimit(RLIMIT_AS, &Cap);
    }
    // alarm counts whole seconds, hence the division. When it fires, the signal ends the child,
    // which the parent sees as not having exited by itself.
    alarm(test::kHangGuardMs / 1000);
    // _exit leaves at once, without the exit handlers and buffered output inherited from the
    // parent, and keeps the child from going on to run the remaining tests.
    _exit(Check() ? 0 : 1);
  }
  int Status = 0;
  // A failed fork must be tested first, since waitpid with -1 would wait for any child. A child
  // ended by a signal has no exit status and also gives -1.
  if (Child < 0 || waitpid(Child, &Status, 0) != Child || !WIFEXITED(Status)) return -1;
  return WEXITSTATUS(Status);
}

// A record that is not a regular file of its own is not read, whatever it leads to: it is
// named, left where it is (renaming what is not ours is no repair), and the gallery has no
// album. The folders above may be links.
TEST_F(AlbumStoreTest, RecordThatIsNotAFileIsNamedAndLeft) {
  const QString Good = Temp.filePath(QStringLiteral("good.json"));
  Store.Write(SampleAlbum(Gallery));
  // Moving the record away keeps valid content for the second case and leaves its place free, in a
  // folder that now exists.
  ASSERT_TRUE(QFile::rename(Store.FileFor(Gallery), Good));
  const QString Link = QStringLiteral("it is a link, not a file");
  const QString Other = QStringLiteral("it is not a regular file");
  // Make puts something other than a regular file at the record's path and returns whether it
  // succeeded; Reason is the end of the notice expected for it.
  const struct {
    const char* Name;
    std::function<bool(const QString&)> Make;
    QString Reason;
  } Cases[] = {
      {"a link to /dev/zero", [](const QString& P) { return QFile::link("/dev/zero", P); }, Link},
      {"a link to a good record", [&](const QString& P) { return QFile::link(Good, P); }, Link},
      {"a link to nothing", [&](const QString& P) { return QFile::link(Good + "-gone", P); }, Link},
      {"a pipe",
       [](const QString& P) { return mkfifo(QFile::encodeName(P).constData(), 0600) == 0; }, Other},
      {"a folder", [](const QString& P) { return QDir().mkdir(P); }, Other},
  };
  const QString File = Store.FileFor(Gallery);
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    ASSERT_TRUE(Case.Make(File));
    const QString Expected =
        QStringLiteral("The stored album %1 cannot be read: %2.").arg(File, Case.Reason);
    // Opening a pipe without a writer can block and /dev/zero never ends, so the read runs in the
    // child. The notice is compared there too, because the parent's Notice stays unchanged.
    EXPECT_EQ(StatusOfChild([&] { return !Read(Gallery) && Notice == Expected; }), 0)
        << "1: read, or another notice; -1: it hung or ran out of memory";
    // exists follows links and is false for a link to nothing, so links are asked for separately.
    EXPECT_TRUE(QFileInfo(File).isSymLink() || QFileInfo::exists(File));
    // QDir::System is needed to list pipes and broken links. A single entry proves that nothing
    // was set aside next to the record.
    EXPECT_EQ(QDir(QFileInfo(File).path())
                  .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
              QStringList{QFileInfo(File).fileName()});
    // remove deletes links and pipes but not a folder, which rmdir then takes. The next case needs
    // the path free.
    ASSERT_TRUE(QFile::remove(File) || QDir().rmdir(File));
  }
  // Through a linked folder above it, a record is read.
  const QString Moved = Temp.filePath(QStringLiteral("elsewhere"));
  // The whole data folder moves and a link takes its place, so File keeps its spelling but now
  // leads through a link to a regular file.
  ASSERT_TRUE(QFile::rename(Temp.filePath(QStringLiteral("data")), Moved));
  test::MustLink(Moved, Temp.filePath(QStringLiteral("data")));
  ASSERT_TRUE(QFile::rename(Good, File));
  ASSERT_TRUE(Read(Gallery));
  EXPECT_EQ(Notice, QString());
}

// What the command line's option would refuse is set aside, one value at a time, with a notice
// naming it; the setting keeps its default and the rest of the album is used.
TEST_F(AlbumStoreTest, ValuesTheirSettingsRefuseAreSetAside) {
  // The entries added here end in .css like real schemes, so a name alone cannot tell them apart:
  // one is hidden, one is a folder and one is a pipe.
  test::MustWrite(Temp.filePath(QStringLiteral("program/schemes/.hidden.css")), "h {}\n");
  test::MustMakeFolder(Temp.filePath(QStringLiteral("program/schemes/folder.css")));
  ASSERT_EQ(
      mkfifo(
          QFile::encodeName(Temp.filePath(QStringLiteral("program/schemes/pipe.css"))).constData(),
          0600),
      0);
  // Two levels above the schemes folder, so "../../outside.css" leads to a file that exists and
  // must be refused for its path, not for being absent.
  test::MustWrite(Temp.filePath(QStringLiteral("outside.css")), "o {}\n");
  // Each row replaces one line of a good record. What is both the setting's name in the notice and
  // the key for finding the default expected below.
  const struct {
    const char* Name;
    const char* Settings;  // the one setting that differs from SampleAlbum's, as JSON
    const char* Shown;     // the value as the notice shows it
    const char* What;
    const char* Wanted;
  } Cases[] = {
      {"columns out of limits", R"("columns": 100)", "100", "columns",
       "a whole number from 1 to 99"},
      {"width below its limit", R"("thumb-width": 9)", "9", "thumb-width",
       "a whole number from 10 to 9999"},
      {"quality not whole", R"("photo-quality": 80.5)", "80.5", "photo-quality",
       "a whole number from 10 to 100"},
      {"height a text", R"("photo-height": "600")", "\"600\"", "photo-height",
       "a whole number from 10 to 9999"},
      {"width beyond int", R"("photo-width": 1e12)", "1000000000000", "photo-width",
       "a whole number from 10 to 9999"},
      {"a switch a number", R"("resize": 1)", "1", "resize", "true or false"},
      {"a switch a text", R"("strip-location": "true")", "\"true\"", "strip-location",
       "true or false"},
      {"a scheme up and out", R"("scheme": "../../../../../../../../../etc/hostname")",
       "\"../../../../../../../../../etc/hostname\"", "scheme",
       "the name of a file in the schemes folder"},
      {"a scheme beside the folder", R"("scheme": "../../outside.css")", "\"../../outside.css\"",
       "scheme", "the name of a file in the schemes folder"},
      {"a scheme by full path", R"("scheme": "/etc/hostname")", "\"/etc/hostname\"", "scheme",
       "the name of a file in the schemes folder"},
      {"a hidden scheme", R"("scheme": ".hidden.css")", "\".hidden.css\"", "scheme",
       "the name of a file in the schemes folder"},
      {"the schemes folder", R"("scheme": ".")", "\".\"", "scheme",
       "the name of a file in the schemes folder"},
      {"the folder above", R"("scheme": "..")", "\"..\"", "scheme",
       "the name of a file in the schemes folder"},
      {"a scheme not there", R"("scheme": "Gone.css")", "\"Gone.css\"", "scheme",
       "the name of a file in the schemes folder"},
      {"a scheme in another case", R"("scheme": "amber.css")", "\"amber.css\"", "scheme",
       "the name of a file in the schemes folder"},
      {"a folder of schemes", R"("scheme": "folder.css")", "\"folder.css\"", "scheme",
       "the name of a file in the schemes folder"},
      {"a pipe of schemes", R"("scheme": "pipe.css")", "\"pipe.css\"", "scheme",
       "the name of a file in the schemes folder"},
      {"a scheme not a text", R"("scheme": 5)", "5", "scheme",
       "the name of a file in the schemes folder"},
  };
  const QString File = Store.FileFor(Gallery);
  const TAlbum Sample = SampleAlbum(Gallery);
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // Starts each case from a good record, since the previous one left its bad value in the file.
    Store.Write(Sample);
    QByteArray Record = test::FileBytes(File);
    // Splitting at the quotes gives the setting's name as the second part: "columns": 100 yields
    // columns, and the key searched for is that name in quotes with a colon and a space.
    const QByteArray Key = '"' + QByteArray(Case.Settings).split('"')[1] + "\": ";
    const qsizetype At = Record.indexOf(Key);
    // The edit relies on the record having one setting per line with a space after the colon; a
    // change of layout stops the test here.
    ASSERT_GE(At, 0);
    // Replaces from the key to the end of its line and keeps a comma if there was one, so the JSON
    // stays valid: "columns": 7, becomes "columns": 100, with the comma.
    Record.replace(
        At, Record.indexOf('\n', At) - At,
        QByteArray(Case.Settings) + (Record.at(Record.indexOf('\n', At) - 1) == ',' ? "," : ""));
    test::MustWrite(File, Record);
    const std::optional<TAlbum> Album = Read(Gallery);
    ASSERT_TRUE(Album);
    EXPECT_EQ(Notice, QStringLiteral("The stored album %1 holds %2 for %3, which is not %4; it "
                                     "was set aside.")
                          .arg(File, Case.Shown, Case.What, Case.Wanted));
    // Only that value took its default.
    TAlbum Expected = Sample;
    TPublishOptions& Run = Expected.Settings;
    const TPublishOptions Defaults;
    const QString What = QString::fromLatin1(Case.What);
    // The tables pair each setting's name with a pointer to its member, so the default is put into
    // exactly the field the row names. For columns out of limits, ThumbColumns goes from 7 to its
    // default.
    for (const TNumberField& Number : NumberFields())
      if (What == QLatin1String(Number.Setting.Name)) Run.*Number.Field = Number.Setting.Default;
    for (const TSwitchField& Switch : SwitchFields())
      if (What == QLatin1String(Switch.Setting.Name)) Run.*Switch.Field = Switch.Setting.Default;
    // The scheme has no fixed default: it depends on what the schemes folder holds.
    if (What == QLatin1String(kSchemeSetting)) Run.SchemeName = FirstSchemeName(Schemes);
    ExpectSameAlbum(*Album, Expected);
    // Only the value is set aside; the record itself keeps its name, unlike a damaged one.
    EXPECT_TRUE(QFileInfo::exists(File));
  }
  // No scheme is a choice, not a fault.
  TAlbum None = Sample;
  None.Settings.SchemeName.clear();
  Store.Write(None);
  ExpectSameAlbum(*Read(Gallery), None);
  EXPECT_EQ(Notice, QString());
}

// A photo must be a full path naming one file: the others are set aside, named by the first.
TEST_F(AlbumStoreTest, PhotosThatAreNoFullPathsAreSetAside) {
  const QString File = Store.FileFor(Gallery);
  // Nothing is written through the store in this test, so its folder has to be made by hand.
  test::MustMakeFolder(QFileInfo(File).path());
  const struct {
    const char* Name;
    QByteArray Photos;
    QString Shown;
  } Cases[] = {
      {"relative", R"("photos/a.jpg")", QStringLiteral("\"photos/a.jpg\"")},
      {"empty", R"("")", QStringLiteral("\"\"")},
      {"a NUL", R"("/p/a\u0000.jpg")", QStringLiteral("\"/p/a\\u0000.jpg\"")},
      {"half a character", R"("/p/\ud800.jpg")", QStringLiteral("\"/p/\\ud800.jpg\"")},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // The bad path stands between two good ones, so the check below also shows that the rest keep
    // their order.
    test::MustWrite(File,
                    R"({"destination": "/a", "photos": ["/p/1.jpg", )" + Case.Photos +
                        R"(, "/p/2.jpg"], "settings": {}, "published": "2026-01-01T00:00:00Z"})");
    const std::optional<TAlbum> Album = Read(Gallery);
    ASSERT_TRUE(Album);
    EXPECT_EQ(Album->Settings.Photos, QStringList({"/p/1.jpg", "/p/2.jpg"}));
    EXPECT_EQ(Notice, QStringLiteral("The stored album %1 holds %2 for a photo, which is not a "
                                     "full path; it was set aside.")
                          .arg(File, Case.Shown));
  }
  // Two bad photos and a bad setting at once: the notices are joined by a line break, the
  // setting's first, and the photos share one that gives their number, 2, and the first of them.
  test::MustWrite(File, R"({"destination": "/a", "photos": ["a.jpg", "/p/1.jpg", "b.jpg"],
      "settings": {"columns": 0}, "published": "2026-01-01T00:00:00Z"})");
  ASSERT_TRUE(Read(Gallery));
  // A single arg call fills both places marked %1 with the same path.
  EXPECT_EQ(Notice,
            QStringLiteral("The stored album %1 holds 0 for columns, which is not a whole number "
                           "from 1 to 99; it was set aside.\nThe stored album %1 holds 2 photos "
                           "that are not full paths, the first \"a.jpg\"; they were set aside.")
                .arg(File));
}

TEST_F(AlbumStoreTest, WriteFailureIsReportedAndNothingIsHalfWritten) {
  // The store's folder would lie below a path that the next line makes a regular file, so it
  // cannot be created.
  const TAlbumStore Blocked(Temp.filePath(QStringLiteral("file/albums")));
  test::MustWrite(Temp.filePath(QStringLiteral("file")), "not a folder");
  try {
    Blocked.Write(SampleAlbum(Gallery));
    // Reached only if Write returns without throwing.
    ADD_FAILURE() << "no error";
  } catch (const Error& Failure) {
    EXPECT_EQ(Failure.message(),
              QStringLiteral("Cannot create file %1").arg(Blocked.FileFor(Gallery)));
  }
  TRunOutcome Outcome;
  Outcome.Run = SampleAlbum(Gallery).Settings;
  // StoreAlbumOfRun does not let the error out: it returns it as text for the user, and an empty
  // text means the album was stored.
  EXPECT_EQ(StoreAlbumOfRun(Outcome, Blocked),
            QStringLiteral("The album could not be stored: Cannot create file %1")
                .arg(Blocked.FileFor(Gallery)));
  EXPECT_EQ(StoreAlbumOfRun(Outcome, Store), QString());
  EXPECT_TRUE(Read(Gallery));
}

TEST_F(AlbumStoreTest, MissingPhotosAreThoseNotThereNow) {
  const QString Here = Temp.filePath(QStringLiteral("here.jpg"));
  test::MustWrite(Here, "x");
  TAlbum Album;
  // One photo is gone from a folder that exists, the other lies in a folder that does not, as when
  // a drive is unplugged. Both count as missing, in list order.
  Album.Settings.Photos = {Temp.filePath(QStringLiteral("gone.jpg")), Here,
                           Temp.filePath(QStringLiteral("unplugged/b.jpg"))};
  EXPECT_EQ(MissingPhotos(Album),
            QStringList({Album.Settings.Photos[0], Album.Settings.Photos[2]}));
}

// The folder of every record, whatever the program's own name.
TEST(AlbumFolder, IsInTheUsersDataFolder) {
  QTemporaryDir Temp;
  const QByteArray OldData = qgetenv("XDG_DATA_HOME");
  const QByteArray OldHome = qgetenv("HOME");
  // When XDG_DATA_HOME is set it is the base folder; once it is unset below, the base falls back
  // to .local/share under HOME.
  qputenv("XDG_DATA_HOME", QFile::encodeName(Temp.filePath(QStringLiteral("data"))));
  EXPECT_EQ(DefaultAlbumFolder(), Temp.filePath(QStringLiteral("data/Tessaline/Quillmere/albums")));
  qunsetenv("XDG_DATA_HOME");
  qputenv("HOME", QFile::encodeName(Temp.path()));
  EXPECT_EQ(DefaultAlbumFolder(),
            Temp.filePath(QStringLiteral(".local/share/Tessaline/Quillmere/albums")));
  qputenv("HOME", OldHome);
  qputenv("XDG_DATA_HOME", OldData);
}

// ---- What a run tells its host at its end ------------------------------------------------

// Records the outcome of each run.
class OutcomeHost : public runtest::RecordingHost {
 public:
  // Empty until a run reports its end. Tests reset it between runs, so an outcome left from an
  // earlier run cannot pass for a new one.
  std::optional<TRunOutcome> outcome;
  // The event goes into the same list as the base class's events, which lets tests check when the
  // outcome was told.
  void RunEnded(const TRunOutcome& Outcome) override {
    events << QStringLiteral("ended");
    outcome = Outcome;
  }
};

// Sets up a host with three small photos, so a complete run counts 3.
class RunOutcomeTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.isValid());
    host_.options.Photos = runtest::CopyFixturePhotos(temp_.filePath(QStringLiteral("photos")),
                                                      runtest::SmallPhotoNames().mid(0, 3));
    host_.options.DestFolder = temp_.filePath(QStringLiteral("gallery"));
    host_.options.ProgramFolder = temp_.path() + u'/';
  }
  // Call it only after a run that told its outcome.
  const TRunOutcome& Outcome() {
    EXPECT_TRUE(host_.outcome.has_value());
    return *host_.outcome;
  }

  QTemporaryDir temp_;
  OutcomeHost host_;
};

TEST_F(RunOutcomeTest, CountsWhatWasMadeAndWhereTheRunStopped) {
  ASSERT_EQ(runtest::Publish(host_, pmPublish), prPublished);
  EXPECT_EQ(Outcome().End, TRunOutcome::reFinished);
  EXPECT_EQ(Outcome().Run.Photos, host_.options.Photos);
  // Written counts the photos the run got through, Made those for which an image was made anew.
  // They are equal here because the gallery was empty, and part ways on the next run.
  EXPECT_EQ(Outcome().Written, 3);
  EXPECT_EQ(Outcome().Made, 3);
  // Told after the progress window is freed, before the page is opened.
  const QStringList Events = host_.events;
  EXPECT_LT(Events.indexOf("progress freed"), Events.indexOf("ended"));
  EXPECT_LT(Events.indexOf("ended"), Events.indexOf(QRegularExpression("^open: .*")));

  // Unchanged photos: nothing made again.
  host_.outcome.reset();
  ASSERT_EQ(runtest::Publish(host_, pmPublish), prPublished);
  EXPECT_EQ(Outcome().Written, 3);
  EXPECT_EQ(Outcome().Made, 0);

  // One photo changed, the thumbnails of all remade.
  test::MustCopy(host_.options.Photos[0], host_.options.Photos[1] + QStringLiteral(".new"));
  test::MustRemove(host_.options.Photos[1]);
  ASSERT_TRUE(
      QFile::rename(host_.options.Photos[1] + QStringLiteral(".new"), host_.options.Photos[1]));
  ASSERT_EQ(runtest::Publish(host_, pmPublish), prPublished);
  EXPECT_EQ(Outcome().Made, 1);
  ASSERT_EQ(runtest::Publish(host_, pmOverwriteThumbs), prPublished);
  EXPECT_EQ(Outcome().Made, 3);

  host_.ClearRecord();
  // The run is stopped at the second poll, with two photos done.
  host_.cancelAtPoll = 2;
  ASSERT_EQ(runtest::Publish(host_, pmPublish), prCancelled);
  EXPECT_EQ(Outcome().End, TRunOutcome::reCancelled);
  EXPECT_EQ(Outcome().Written, 2);
}

TEST_F(RunOutcomeTest, ToldAfterAnErrorAndWithThePhotosPublished) {
  const QString Unreadable = temp_.filePath(QStringLiteral("photos/unreadable.jpg"));
  test::MustWrite(Unreadable, "no JPEG at all");
  // Second in the list, so photos before and after it must survive its removal.
  host_.options.Photos.insert(1, Unreadable);
  host_.options.SkipUnreadable = true;
  ASSERT_EQ(runtest::Publish(host_, pmPublish), prPublished);
  // The outcome carries the photos actually published: four were asked for and three remain.
  EXPECT_FALSE(Outcome().Run.Photos.contains(Unreadable));
  EXPECT_EQ(Outcome().Run.Photos.size(), 3);

  // Refused before its photos: nothing told.
  host_.outcome.reset();
  host_.options.SkipUnreadable = false;
  EXPECT_EQ(runtest::Publish(host_, pmPublish), prUnreadable);
  EXPECT_FALSE(host_.outcome.has_value());

  // A folder where photo 2's image goes stops the run there.
  host_.options.Photos.removeOne(Unreadable);
  // The earlier run left an image here. A folder with something in it takes its place, which a
  // file cannot replace.
  test::MustRemove(host_.options.DestFolder + QStringLiteral("/images/2.jpeg"));
  test::MustMakeFolder(host_.options.DestFolder + QStringLiteral("/images/2.jpeg/in"));
  EXPECT_THROW(runtest::Publish(host_, pmOverwritePhotos), Error);
  EXPECT_EQ(Outcome().End, TRunOutcome::reFailed);
  // Photo 1 was finished before photo 2 failed.
  EXPECT_EQ(Outcome().Written, 1);
  // The outcome is told even when the run ends by an exception, and nothing is recorded after it.
  EXPECT_EQ(host_.events.last(), QStringLiteral("ended"));
}

// The gallery goes on the web: nothing of the album, and no local path, is written into it.
TEST_F(RunOutcomeTest, AlbumStoredOutsideTheGallery) {
  ASSERT_EQ(runtest::Publish(host_, pmPublish), prPublished);
  const TAlbumStore Store(temp_.filePath(QStringLiteral("data/albums")));
  EXPECT_EQ(StoreAlbumOfRun(Outcome(), Store), QString());
  QString Notice;
  // Only the photos are compared, so an empty schemes folder and time are enough here.
  const std::optional<TAlbum> Album = Store.Read(host_.options.DestFolder, {}, {}, Notice);
  ASSERT_TRUE(Album);
  EXPECT_EQ(Album->Settings.Photos, host_.options.Photos);
  // Hidden files are searched as well, so a leftover temporary would not escape the check.
  QDirIterator Files(host_.options.DestFolder, QDir::Files | QDir::Hidden,
                     QDirIterator::Subdirectories);
  while (Files.hasNext()) {
    const QString File = Files.next();
    EXPECT_FALSE(File.endsWith(QStringLiteral(".json"))) << File.toStdString();
    EXPECT_FALSE(test::FileBytes(File).contains(QFile::encodeName(temp_.path())))
        << File.toStdString();
  }
}

}  // namespace
}  // namespace larkspan
