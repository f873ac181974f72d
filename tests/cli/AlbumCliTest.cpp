/*
 * Runs the publisher's command line within the test process on copied fixture photos, then checks
 * the exit status, the printed text and the album record that the run leaves behind. A first run
 * stores an album for its destination folder; later runs with --again or --show-album, or a direct
 * read of the store, take it up from there. The link between them is XDG_DATA_HOME, which points
 * into the test's temporary folder, so records persist from run to run within a test but not
 * between tests. The last test starts the built program on that same data folder.
 */
#include "QtPrinters.h"
#include "RunHelpers.h"
#include "TestFiles.h"
#include "cli/CliOptions.h"
#include "cli/CliRun.h"
#include "publish/AlbumStore.h"
#include "support/FileLib.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <deque>
#include <optional>

namespace larkspan {
namespace {

// Stands for a run with neither stream on a terminal. No question can be answered on it, so tests
// that publish into a new folder pass --yes.
class AlbumConsole : public IConsole {
 public:
  QString out;
  QString err;
  bool InputIsTerminal() const override { return false; }
  bool OutputIsTerminal() const override { return false; }
  std::optional<QString> ReadLine() override { return std::nullopt; }
  void Out(const QString& text) override { out += text; }
  void Err(const QString& text) override { err += text; }
};

// The command line in this process, its albums in a data folder of the test's own.
class AlbumCliTest : public testing::Test {
 protected:
  // The variable is set before the first run, since the store works out its folder from the
  // environment. The old value is kept first for TearDown.
  void SetUp() override {
    ASSERT_TRUE(temp_.isValid());
    oldData_ = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(temp_.filePath(QStringLiteral("data"))));
    photos_ = runtest::CopyFixturePhotos(temp_.filePath(QStringLiteral("photos")),
                                         runtest::SmallPhotoNames());
    // The gallery folder is only named here, not made; the first run creates it.
    dest_ = temp_.filePath(QStringLiteral("gallery"));
    // Amber.css comes first by name although it is written second, so a test can tell "the first
    // scheme" from "blue.css".
    test::MakeSchemesFolder(temp_.filePath(QStringLiteral("program")),
                            {{"blue.css", "body { background: #00f; }\n"},
                             {"Amber.css", "body { background: #fb0; }\n"}});
  }
  // The environment belongs to the whole process, so a value left behind would send later tests to
  // a folder that is already deleted.
  void TearDown() override { qputenv("XDG_DATA_HOME", oldData_); }

  // The console is emptied first, so out and err hold the text of the latest run alone. The two
  // functions passed last report no interrupt and ignore a request to open the index page.
  int Run(QStringList arguments) {
    console_ = {};
    arguments.prepend(QStringLiteral("larkspan-publish"));
    return RunPublisher(
        arguments, temp_.filePath(QStringLiteral("program/")), console_, [] { return false; },
        [](const QString&) {});
  }

  // Reads the record through the store rather than through the command line, with the schemes
  // folder the runs use. The notice about values set aside is dropped; tests of notices look at
  // the console instead.
  std::optional<TAlbum> Stored(const QString& Folder) const {
    QString notice;
    return TAlbumStore().Read(Folder, temp_.filePath(QStringLiteral("program/schemes")),
                              QDateTime::currentDateTime(), notice);
  }

  // The photos part of --show-album's output.
  QString ShownPhotos() const { return console_.out.section(QStringLiteral("\n\n"), 1); }

  // Holds the photos, the program folder, the data folder and the galleries, and deletes them with
  // the fixture.
  QTemporaryDir temp_;
  QByteArray oldData_;
  QStringList photos_;
  QString dest_;
  AlbumConsole console_;
};

TEST_F(AlbumCliTest, AgainPublishesTheStoredAlbumWithItsSettings) {
  // The settings differ from the defaults (120 wide, 3 columns, quality 80), and the photos are
  // out of fixture order, so a value or order that was not stored cannot pass by chance.
  ASSERT_EQ(Run({"--yes", "--dest", dest_, "--thumb-width", "90", "--columns", "2", "--resize",
                 "--photo-quality", "55", "--strip-location", "--scheme", "blue.css", photos_[2],
                 photos_[0]}),
            ceSuccess)
      << console_.err.toStdString();
  // The identity of the first thumbnail's file is remembered; a thumbnail made anew would be
  // another file, which the check after the second run would notice.
  const QString thumb = dest_ + QStringLiteral("/thumbs/1.jpeg");
  const auto thumbBefore = FileIdAt(thumb, false);
  ASSERT_TRUE(thumbBefore);

  // One photo already in the album by another path, and one new one given twice.
  const QString link = temp_.filePath(QStringLiteral("link.jpg"));
  // The link is a second path to a photo the album already holds, so it must add nothing.
  test::MustLink(photos_[0], link);
  // The trailing slash must still lead to the record stored without it.
  ASSERT_EQ(Run({"--dest", dest_ + u'/', "--again", link, photos_[1], photos_[1]}), ceSuccess)
      << console_.err.toStdString();
  // The output ends in a line end, so the last field is empty and field -2 is the closing line.
  // The folder is shown as typed with "/index.html" added, hence the double slash.
  EXPECT_EQ(console_.out.section(u'\n', -2, -2),
            QStringLiteral("Published 3 photos: %1//index.html").arg(dest_));
  const std::optional<TAlbum> album = Stored(dest_);
  ASSERT_TRUE(album);
  // Two stored photos come first in their old order; link is dropped as photos_[0], and photos_[1]
  // given twice is added once: 2 + 1 = 3.
  EXPECT_EQ(album->Settings.Photos, QStringList({photos_[2], photos_[0], photos_[1]}));
  EXPECT_EQ(album->Settings.DestFolder, dest_ + u'/');
  EXPECT_EQ(album->Settings.ThumbWidth, 90);
  EXPECT_EQ(album->Settings.ThumbColumns, 2);
  EXPECT_EQ(album->Settings.PhotoQuality, 55);
  EXPECT_TRUE(album->Settings.ResizePhotos);
  EXPECT_TRUE(album->Settings.StripLocation);
  // Not the folder's first scheme, which a run without an album would take.
  EXPECT_EQ(album->Settings.SchemeName, QStringLiteral("blue.css"));
  // The photos already published were not made again.
  EXPECT_EQ(FileIdAt(thumb, false), thumbBefore);
  // The record alone could be right while the pages used another scheme, so the page is checked
  // too.
  EXPECT_TRUE(test::FileBytes(dest_ + QStringLiteral("/index.html")).contains("blue.css"));

  // Options given override the stored ones, and are stored with the run.
  ASSERT_EQ(Run({"--dest", dest_, "--again", "--no-resize", "--keep-location", "--columns", "4"}),
            ceSuccess)
      << console_.err.toStdString();
  // Only the options named in the run change: columns go from 2 to 4, while the width of 90 from
  // the first run and the three photos stay.
  const std::optional<TAlbum> changed = Stored(dest_);
  ASSERT_TRUE(changed);
  EXPECT_FALSE(changed->Settings.ResizePhotos);
  EXPECT_FALSE(changed->Settings.StripLocation);
  EXPECT_EQ(changed->Settings.ThumbColumns, 4);
  EXPECT_EQ(changed->Settings.ThumbWidth, 90);
  EXPECT_EQ(changed->Settings.Photos.size(), 3);
}

TEST_F(AlbumCliTest, ShowAlbumReadsBackThroughPhotosFrom) {
  // The empty scheme and the 640 width are chosen values; the other settings stay at their
  // defaults, which the line below spells out.
  ASSERT_EQ(Run({"--yes", "--dest", dest_, "--photo-width", "640", "--scheme", "", photos_[3],
                 photos_[1], photos_[0]}),
            ceSuccess);
  ASSERT_EQ(Run({"--show-album", dest_}), ceSuccess);
  // The first line holds the settings as options that can be given again. The empty scheme prints
  // as '' because a bare --scheme would take the next word as its value.
  EXPECT_EQ(console_.out.section(u'\n', 0, 0),
            QStringLiteral("--dest %1 --thumb-width 120 --thumb-height 120 --thumb-quality 70 "
                           "--photo-width 640 --photo-height 600 --photo-quality 80 --columns 3 "
                           "--scheme '' --no-resize --keep-location")
                .arg(dest_));
  EXPECT_EQ(ShownPhotos(), QStringList({photos_[3], photos_[1], photos_[0]}).join(u'\n') + u'\n');

  const QString list = temp_.filePath(QStringLiteral("list.txt"));
  // The printed photos part is written to a file as it is, which shows that the output of
  // --show-album is valid input for --photos-from, order included.
  test::MustWrite(list, QFile::encodeName(ShownPhotos()));
  const QString copy = temp_.filePath(QStringLiteral("copy"));
  ASSERT_EQ(Run({"--yes", "--dest", copy, "--photos-from", list}), ceSuccess);
  ASSERT_EQ(Run({"--show-album", copy}), ceSuccess);
  EXPECT_EQ(ShownPhotos(), QStringList({photos_[3], photos_[1], photos_[0]}).join(u'\n') + u'\n');

  // Values the shell would split or expand are quoted.
  TAlbum odd;
  odd.Settings.DestFolder = QStringLiteral("/srv/my album's");
  odd.Settings.SchemeName = QStringLiteral("Blue $HOME.css");
  // Inside single quotes the shell has no escape, so the quote is closed, an escaped one is
  // written and the quoting opens again: album's becomes album'\''s.
  EXPECT_TRUE(
      ShowAlbum(odd).startsWith(QStringLiteral("--dest '/srv/my album'\\''s' --thumb-width 120")));
  EXPECT_TRUE(ShowAlbum(odd).contains(QStringLiteral(" --scheme 'Blue $HOME.css' ")));
}

TEST_F(AlbumCliTest, PhotosFromTakesOnePathPerLineAsItIs) {
  // Six lines, of which four are paths: the empty line and the line of blanks are dropped. A
  // carriage return before the line end goes, but spaces around a name stay because they can
  // belong to it, and the last line needs no line end.
  const QByteArray list = "photos/Aqua.jpg\r\n\r\n   \n" + QFile::encodeName(photos_[0]) +
                          "\n  spaced name.jpg \r\nlast.jpg";
  EXPECT_EQ(ReadPhotoList(list, QStringLiteral("/base")),
            QStringList({"/base/photos/Aqua.jpg", photos_[0], "/base/  spaced name.jpg ",
                         "/base/last.jpg"}));
  // Nothing is expanded or unquoted, since a star and quotation marks are legal in file names.
  EXPECT_EQ(ReadPhotoList("*.jpg\n\"a.jpg\"\n", QStringLiteral("/b")),
            QStringList({"/b/*.jpg", "/b/\"a.jpg\""}));

  // After the photos given as arguments, relative paths from the current folder.
  const QString file = temp_.filePath(QStringLiteral("list.txt"));
  test::MustWrite(file, "photos/Aqua.jpg\r\n");
  const QString current = QDir::currentPath();
  // The current folder is shared by the whole process, so it is put back right after the parse and
  // before any check.
  ASSERT_TRUE(QDir::setCurrent(temp_.path()));
  const TCliParse parse = ParseCliArguments(
      {"larkspan-publish", "--dest", "/x", "--photos-from", file, photos_[3]}, "/none/");
  QDir::setCurrent(current);
  EXPECT_EQ(parse.Action, caRun);
  // The photo given as an argument comes first even though --photos-from stands before it on the
  // command line.
  EXPECT_EQ(parse.Options.Publish.Photos,
            QStringList({photos_[3], temp_.filePath(QStringLiteral("photos/Aqua.jpg"))}));

  const TCliParse help = ParseCliArguments({"larkspan-publish", "--help"}, "/none/");
  // The help text is wrapped to lines, so each run of white space becomes one space and a phrase
  // is found even where it was broken.
  const QString helpLine = QString(help.Text).replace(QRegularExpression("\\s+"), " ");
  for (const char* said : {"--again", "--no-resize", "--keep-location", "--photos-from <FILE>",
                           "--show-album <FOLDER>", "a path holding a newline cannot be listed"})
    EXPECT_TRUE(helpLine.contains(QString::fromLatin1(said))) << said;
}

TEST_F(AlbumCliTest, ErrorsOfAlbumsAndLists) {
  const QString none = temp_.filePath(QStringLiteral("none"));
  const QString missingList = temp_.filePath(QStringLiteral("missing.txt"));
  // Lines as the arguments are checked: a name that is not UTF-8 would be another file's.
  const QString latin1List = temp_.filePath(QStringLiteral("latin1.txt"));
  test::MustWrite(latin1List, QFile::encodeName(photos_[0]) + "\n\ncaf\xe9.jpg\n");
  const QString nulList = temp_.filePath(QStringLiteral("nul.txt"));
  // The length is given because the text would otherwise end at the NUL: 5 + 1 + 5 characters and
  // 2 for the line end make 13.
  test::MustWrite(nulList,
                  QFile::encodeName(photos_[0]) + "\r\n" + QByteArray("a.jpg\0b.jpg\r\n", 13));
  // Several cases give no photos at all, so their messages also show that conflicting options and
  // unreadable lists are reported ahead of the missing photos.
  const struct {
    QStringList arguments;
    QString err;
  } cases[] = {
      {{"--dest", none, "--again"}, "larkspan-publish: no album is stored for " + none + "\n"},
      {{"--show-album", none}, "larkspan-publish: no album is stored for " + none + "\n"},
      {{"--again", photos_[0]}, "--again needs --dest FOLDER.\n"},
      {{"--dest", none, "--resize", "--no-resize"},
       "--resize and --no-resize cannot be given together.\n"},
      {{"--dest", none, "--keep-location", "--strip-location"},
       "--strip-location and --keep-location cannot be given together.\n"},
      {{"--dest", none, "--photos-from", missingList},
       "larkspan-publish: cannot read --photos-from " + missingList +
           ": No such file or directory\n"},
      {{"--dest", none, "--photos-from", latin1List},
       "larkspan-publish: --photos-from " + latin1List +
           ": line 3: \"caf\uFFFD.jpg\" is not UTF-8 text (\uFFFD marks the bytes that are not); "
           "rename the file or folder it names.\n"},
      {{"--dest", none, "--photos-from", nulList},
       "larkspan-publish: --photos-from " + nulList +
           ": line 2: the path holds a NUL byte, which no file name can.\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Run(c.arguments), ceUsage) << c.arguments.join(' ').toStdString();
    // Only the start is compared, as a hint on usage may follow the message.
    EXPECT_TRUE(console_.err.startsWith(c.err)) << console_.err.toStdString() << "\nnot\n"
                                                << c.err.toStdString();
    // A refused command must not have created the destination; the cases share one folder name,
    // which relies on this too.
    EXPECT_FALSE(QFileInfo::exists(none));
  }
}

TEST_F(AlbumCliTest, DamagedAlbumIsSetAsideAndNamedOnce) {
  ASSERT_EQ(Run({"--yes", "--dest", dest_, photos_[0]}), ceSuccess);
  // The closing line speaks of one photo.
  EXPECT_EQ(console_.out.section(u'\n', -2, -2),
            QStringLiteral("Published 1 photo: %1/index.html").arg(dest_));
  const QString record = TAlbumStore().FileFor(dest_);
  // Overwrites the record in place, so the next run finds a file it cannot parse.
  test::MustWrite(record, "{ broken");
  EXPECT_EQ(Run({"--dest", dest_, "--again"}), ceUsage);
  const QStringList lines = console_.err.split(u'\n', Qt::SkipEmptyParts);
  // One line tells of the damaged record and one of the refusal that follows from it.
  ASSERT_EQ(lines.size(), 2) << console_.err.toStdString();
  EXPECT_TRUE(
      lines[0].startsWith("larkspan-publish: The stored album could not be read and was "
                          "set aside as " +
                          record + ".damaged-"))
      << lines[0].toStdString();
  EXPECT_EQ(lines[1], "larkspan-publish: no album is stored for " + dest_);
  // A single file is left in the folder: the record was renamed, not copied, so the original name
  // is free again.
  EXPECT_EQ(QDir(QFileInfo(record).path()).entryList(QDir::Files).size(), 1);
  // The second attempt finds no record at all, so the notice about the damage is not repeated.
  EXPECT_EQ(Run({"--dest", dest_, "--again"}), ceUsage);
  EXPECT_EQ(console_.err, "larkspan-publish: no album is stored for " + dest_ + "\n");
}

// A stored scheme is a file of the schemes folder, as --scheme's is: one that leads out of it
// (the run would copy what it names out of the gallery) is set aside and the first is used.
TEST_F(AlbumCliTest, StoredSchemeLeadingOutIsSetAside) {
  // Seen from program/schemes, ../secret/s.css names this file, so the path in the altered record
  // leads to something that exists.
  const QString secret = temp_.filePath(QStringLiteral("program/secret/s.css"));
  test::MustMakeFolder(QFileInfo(secret).path());
  test::MustWrite(secret, "not a scheme\n");
  // The gallery lies one level deeper so that ../secret from it is still inside the test's own
  // folder.
  const QString dest = temp_.filePath(QStringLiteral("deep/gallery"));
  const QString escaped = temp_.filePath(QStringLiteral("deep/secret/s.css"));
  // The folder is made in advance: without it a copy would fail by itself, and the missing file at
  // the end would prove nothing.
  test::MustMakeFolder(QFileInfo(escaped).path());
  ASSERT_EQ(Run({"--yes", "--dest", dest, "--scheme", "blue.css", photos_[0]}), ceSuccess);
  const QString record = TAlbumStore().FileFor(dest);
  QByteArray stored = test::FileBytes(record);
  // Changes the name in the stored text itself, as no run would store such a value.
  stored.replace("\"blue.css\"", "\"../secret/s.css\"");
  test::MustWrite(record, stored);
  const QString notice = "larkspan-publish: The stored album " + record +
                         " holds \"../secret/s.css\" for scheme, which is not the name of a file "
                         "in the schemes folder; it was set aside.\n";

  ASSERT_EQ(Run({"--show-album", dest}), ceSuccess);
  EXPECT_EQ(console_.err, notice);
  EXPECT_TRUE(console_.out.section(u'\n', 0, 0).contains(" --scheme Amber.css "))
      << console_.out.toStdString();

  // The same notice appears again because --show-album only reads: the record still held the bad
  // name when this run began.
  ASSERT_EQ(Run({"--dest", dest, "--again"}), ceSuccess) << console_.err.toStdString();
  EXPECT_EQ(console_.err, notice);
  EXPECT_FALSE(QFileInfo::exists(escaped));
  // The fallback scheme was really copied to the gallery, and the run stored its name in place of
  // the bad one.
  EXPECT_TRUE(QFileInfo::exists(dest + QStringLiteral("/Amber.css")));
  EXPECT_EQ(Stored(dest)->Settings.SchemeName, QStringLiteral("Amber.css"));
}

// The record holds what was published: photos left out as unreadable are not in it, and a
// record that cannot be stored leaves the run's result as it is.
TEST_F(AlbumCliTest, RecordOfSkippedPhotosAndFailedStore) {
  const QString unreadable = temp_.filePath(QStringLiteral("photos/bad.jpg"));
  test::MustWrite(unreadable, "not a photo");
  // Three photos are given and the one in the middle fails, so the record must close the gap and
  // keep the order of the other two.
  ASSERT_EQ(
      Run({"--yes", "--skip-unreadable", "--dest", dest_, photos_[0], unreadable, photos_[1]}),
      ceSuccess);
  const std::optional<TAlbum> album = Stored(dest_);
  ASSERT_TRUE(album);
  EXPECT_EQ(album->Settings.Photos, QStringList({photos_[0], photos_[1]}));

  // With a plain file as the data folder, no folder can be created below it and storing must fail.
  test::MustWrite(temp_.filePath(QStringLiteral("blocked")), "a file");
  qputenv("XDG_DATA_HOME", QFile::encodeName(temp_.filePath(QStringLiteral("blocked"))));
  // The gallery exists from the run before, so no --yes is needed here.
  EXPECT_EQ(Run({"--dest", dest_, photos_[2]}), ceSuccess);
  // FileFor is called while the variable still points at the blocked place, so it gives the path
  // the run tried.
  EXPECT_EQ(console_.err,
            QStringLiteral("larkspan-publish: The album could not be stored: Cannot create file "
                           "%1\n")
                .arg(TAlbumStore().FileFor(dest_)));
  EXPECT_TRUE(console_.out.contains("Published 1 photo: "));
}

// "-" reads the list from standard input: the built program, fed what --show-album printed.
TEST_F(AlbumCliTest, PhotosFromStandardInputInTheBuiltProgram) {
  // The application object keeps references to argc and argv, so they must live as long as it
  // does; being static, all of them last until the process ends.
  static int argc = 1;
  static char name[] = "cli_AlbumCliTest";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);  // QProcess wants one
  ASSERT_EQ(Run({"--yes", "--dest", dest_, photos_[2], photos_[0], photos_[3]}), ceSuccess);
  // Runs the built program with the given text on its standard input, and returns its exit status
  // and standard output.
  const auto runProgram = [this](const QStringList& arguments, const QByteArray& input) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The program must look in the data folder that the run above wrote to, or it would find no
    // album.
    env.insert(QStringLiteral("XDG_DATA_HOME"), temp_.filePath(QStringLiteral("data")));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(LARKSPAN_BIN_DIR "/larkspan-publish"), arguments);
    EXPECT_TRUE(process.waitForStarted());
    process.write(input);
    // Closing the channel is what marks the end of the list; a program reading standard input
    // would otherwise wait for more.
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(120000));
    return std::pair(process.exitCode(), process.readAllStandardOutput());
  };
  const auto [shown, printed] = runProgram({"--show-album", dest_}, {});
  ASSERT_EQ(shown, 0);
  // The photos begin after the first empty line; the 2 steps over the two line ends found.
  QByteArray list = printed.mid(printed.indexOf("\n\n") + 2);
  // Windows line ends are put in, so reading from standard input is shown to drop them as reading
  // from a file does.
  list.replace("\n", "\r\n");
  const QString copy = temp_.filePath(QStringLiteral("copy"));
  const auto [status, out] =
      runProgram({"--yes", "--scheme", "", "--dest", copy, "--photos-from", "-"}, list);
  ASSERT_EQ(status, 0) << out.toStdString();
  const std::optional<TAlbum> album = Stored(copy);
  ASSERT_TRUE(album);
  EXPECT_EQ(album->Settings.Photos, QStringList({photos_[2], photos_[0], photos_[3]}));
  // Page 3 exists only if all three listed photos were published.
  EXPECT_TRUE(QFileInfo::exists(copy + QStringLiteral("/3.html")));
}

}  // namespace
}  // namespace larkspan
