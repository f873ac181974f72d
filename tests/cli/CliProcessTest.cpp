#include "HangGuard.h"
#include "QtPrinters.h"
#include "Requirement.h"
#include "RunHelpers.h"
#include "RunTool.h"
#include "TestFiles.h"
#include "publish/PublishRun.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <functional>

namespace larkspan {
namespace {

// The built program, run from a copy in a program folder of the test's own, so that its
// "schemes" folder holds known stylesheets.
class CliProcessTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "cli_CliProcessTest";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);  // QProcess wants one
  }

  void SetUp() override {
    ASSERT_TRUE(temp_.isValid());
    program_ =
        test::MakeSchemesFolder(Path("program"), {{"blue.css", "body { background: #00f; }\n"},
                                                  {"Amber.css", "body { background: #fb0; }\n"},
                                                  {".hidden.css", "hidden\n"}});
    ASSERT_TRUE(QFile::copy(QStringLiteral(LARKSPAN_BIN_DIR "/larkspan-publish"),
                            program_ + QStringLiteral("larkspan-publish")));
    photos_ = runtest::CopyFixturePhotos(Path("photos"), runtest::SmallPhotoNames());
    // A desktop opener that only notes what it was asked to open.
    ASSERT_TRUE(QDir().mkpath(Path("fakebin")));
    QFile opener(Path("fakebin/xdg-open"));
    ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
    const QByteArray script =
        "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$(dirname \"$0\")/opened.txt\"\n";
    ASSERT_EQ(opener.write(script), script.size());
    ASSERT_TRUE(opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  }

  QString Path(const char* name) const { return temp_.path() + u'/' + QString::fromUtf8(name); }
  // What the opener was asked to open; nothing when it was never run.
  QString Opened() const {
    const QString Log = Path("fakebin/opened.txt");
    return QFile::exists(Log) ? QString::fromUtf8(test::FileBytes(Log)) : QString();
  }

  // Starts the program, or WRAPPER (a tracer) with the program and its arguments after it.
  void Start(QProcess& process, const QStringList& arguments,
             const QStringList& wrapper = {}) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), Path("fakebin") + u':' + env.value(QStringLiteral("PATH")));
    if (!wrapper.isEmpty()) {
      // LeakSanitizer cannot run under a tracer: a sanitized program would die at its exit.
      const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
      env.insert(QStringLiteral("ASAN_OPTIONS"),
                 (asan.isEmpty() ? QString() : asan + u':') + QStringLiteral("detect_leaks=0"));
    }
    process.setProcessEnvironment(env);
    const QString program = program_ + QStringLiteral("larkspan-publish");
    if (wrapper.isEmpty())
      process.start(program, arguments);
    else
      process.start(wrapper[0], wrapper.mid(1) + QStringList{program} + arguments);
    ASSERT_TRUE(process.waitForStarted());
    process.closeWriteChannel();  // no terminal, nobody to answer
  }

  struct Outcome {
    int status = -1;
    QString out;
    QString err;
  };

  Outcome Run(const QStringList& arguments, const QStringList& wrapper = {}) const {
    QProcess process;
    Start(process, arguments, wrapper);
    EXPECT_TRUE(process.waitForFinished(120000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
  }

  QTemporaryDir temp_;
  QString program_;
  QStringList photos_;
};

// ---- Same gallery as the publishing run ------------------------------------------------------

struct SameGalleryCase {
  const char* name;
  TPublishMode mode;
  QStringList arguments;
  std::function<void(TPublishOptions&)> settings;
};

void PrintTo(const SameGalleryCase& c, std::ostream* os) {
  *os << c.name;
}

class CliSameGalleryTest : public CliProcessTest,
                           public testing::WithParamInterface<SameGalleryCase> {};

TEST_P(CliSameGalleryTest, ByteForByte) {
  const SameGalleryCase& c = GetParam();
  const QString byCli = Path("by-cli");
  const QString byRun = Path("by-run");

  const Outcome outcome = Run(c.arguments + QStringList{"--yes", "--dest", byCli} + photos_);

  runtest::RecordingHost host;
  host.options.ProgramFolder = program_;
  host.options.SchemeName = QStringLiteral("Amber.css");  // the first visible file, ignoring case
  host.options.Photos = photos_;
  host.options.DestFolder = byRun;
  c.settings(host.options);
  ASSERT_EQ(runtest::Publish(host, c.mode), prPublished);

  ASSERT_EQ(outcome.status, 0) << outcome.err.toStdString();
  // Nothing on standard error, but the note that more jobs than cores were lowered.
  const qsizetype jobsAt = c.arguments.indexOf(QStringLiteral("--jobs"));
  const int jobs = jobsAt < 0 ? 0 : c.arguments[jobsAt + 1].toInt();
  const int cores = QThread::idealThreadCount();
  EXPECT_EQ(outcome.err, jobs <= cores ? QString()
                                       : QStringLiteral("larkspan-publish: --jobs %1 lowered to "
                                                        "%2, the number of processor cores.\n")
                                             .arg(jobs)
                                             .arg(cores));
  const auto cliFiles = runtest::FolderContents(byCli);
  const auto runFiles = runtest::FolderContents(byRun);
  EXPECT_EQ(cliFiles.keys(), runFiles.keys());
  EXPECT_GE(cliFiles.size(), 9);  // index and 4 pages at least
  EXPECT_TRUE(cliFiles == runFiles);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliSameGalleryTest,
    testing::Values(SameGalleryCase{"Defaults", pmPublish, {}, [](TPublishOptions&) {}},
                    SameGalleryCase{
                        "EverySetting",
                        pmPublish,
                        {"--thumb-width", "100", "--thumb-height", "80", "--thumb-quality", "50",
                         "--resize", "--photo-width", "300", "--photo-height", "200",
                         "--photo-quality", "60", "--columns", "2", "--scheme", "blue.css"},
                        [](TPublishOptions& o) {
                          o.ThumbWidth = 100;
                          o.ThumbHeight = 80;
                          o.ThumbQuality = 50;
                          o.ResizePhotos = true;
                          o.PhotoWidth = 300;
                          o.PhotoHeight = 200;
                          o.PhotoQuality = 60;
                          o.ThumbColumns = 2;
                          o.SchemeName = QStringLiteral("blue.css");
                        }},
                    SameGalleryCase{"ThumbsOnlyWithoutScheme",
                                    pmOverwriteThumbs,
                                    {"--mode", "thumbs", "--scheme", ""},
                                    [](TPublishOptions& o) { o.SchemeName.clear(); }},
                    // The run in the test makes as many photos at once as there are cores.
                    SameGalleryCase{"OneJob",
                                    pmPublish,
                                    {"--jobs", "1", "--resize"},
                                    [](TPublishOptions& o) { o.ResizePhotos = true; }},
                    SameGalleryCase{"ThreeJobs",
                                    pmPublish,
                                    {"--jobs", "3", "--resize"},
                                    [](TPublishOptions& o) { o.ResizePhotos = true; }},
                    SameGalleryCase{"PhotosOnly",
                                    pmOverwritePhotos,
                                    {"--mode", "photos", "--resize"},
                                    [](TPublishOptions& o) { o.ResizePhotos = true; }}),
    [](const testing::TestParamInfo<SameGalleryCase>& info) { return info.param.name; });

// ---- Output and exit statuses --------------------------------------------------------------

TEST_F(CliProcessTest, ReportsProgressAsPlainLinesWhenNotOnATerminal) {
  const QString dest = Path("gallery");
  const Outcome outcome = Run(QStringList{"--yes", "--dest", dest} + photos_);
  ASSERT_EQ(outcome.status, 0) << outcome.err.toStdString();
  QStringList lines = outcome.out.split(u'\n');
  ASSERT_EQ(lines.size(), 7) << outcome.out.toStdString();
  EXPECT_EQ(lines[0],
            QStringLiteral("Publishing... The photos is being published. Please wait..."));
  const char* percents[] = {"0%", "25%", "50%", "75%"};
  for (int i = 0; i < 4; ++i) {
    // A slow machine may add an estimate after more than three seconds.
    const QRegularExpression line(QStringLiteral("^%1(  \\d+ (seconds|minutes|hours) remaining)?$")
                                      .arg(QString::fromLatin1(percents[i])));
    EXPECT_TRUE(line.match(lines[i + 1]).hasMatch()) << lines[i + 1].toStdString();
  }
  EXPECT_EQ(lines[5], QStringLiteral("Published 4 photos: %1/index.html").arg(dest));
  EXPECT_EQ(lines[6], QString());
}

TEST_F(CliProcessTest, ExitStatusAndMessages) {
  const QString dest = Path("gallery");
  const QString file = Path("photos/FreshFlower.jpg");
  const QString missing = Path("photos/gone.jpg");
  const QString invalid =
      "The destination folder is invalid.\nPlease specify the full path to destination folder.\n";
  const struct {
    QStringList arguments;
    int status;
    QString err;  // whole standard error, or its start when it ends in "..."
  } cases[] = {
      {{"--version"}, 0, ""},
      {{"--bogus"}, 2, "Unknown option 'bogus'.\nTry '--help' for more information.\n"},
      {QStringList{"--thumb-quality", "101", "--dest", dest} + photos_, 2,
       "Invalid value \"101\" for --thumb-quality: give a whole number from 10 to 100.\n..."},
      {{"--yes", "--dest", dest}, 2, "Photos files are not selected.\n"},
      {QStringList{"--yes"} + photos_, 2, "The destination folder is not selected.\n"},
      {QStringList{"--yes", "--dest", "~/gallery"} + photos_, 2, invalid},
      {QStringList{"--yes", "--dest", " " + dest} + photos_, 2, invalid},
      {QStringList{"--dest", dest} + photos_, 2,
       "The destination folder " + dest +
           " does not exist. Create?\nNo terminal to answer on; pass --yes to create the "
           "folder.\n"},
      {QStringList{"--yes", "--dest", file} + photos_, 2,
       "Unable to create the destination folder.\n"},
      {{"--yes", "--dest", dest, photos_[0], missing},
       1,
       "larkspan-publish: " + missing + ": The file does not exist\n"},
      {QStringList{"--yes", "--scheme", "Gone.css", "--dest", dest} + photos_, 2,
       "Invalid value \"Gone.css\" for --scheme: give the name of a file in the schemes "
       "folder.\n..."},
  };
  for (const auto& c : cases) {
    const std::string call = c.arguments.join(u' ').toStdString();
    QDir(dest).removeRecursively();
    const Outcome outcome = Run(c.arguments);
    EXPECT_EQ(outcome.status, c.status) << call;
    if (c.err.endsWith(QStringLiteral("..."))) {
      EXPECT_TRUE(outcome.err.startsWith(c.err.chopped(3))) << call << outcome.err.toStdString();
    } else {
      EXPECT_EQ(outcome.err, c.err) << call;
    }
    if (c.status == 2) {
      EXPECT_FALSE(QFileInfo::exists(dest)) << call;
    }
  }
  EXPECT_TRUE(Opened().isEmpty());
}

// Unreadable photos are named together and nothing is written, unless --skip-unreadable
// publishes the others numbered in order; a damaged photo is published and named, and the run
// still succeeds; extraneous bytes between segments are no damage.
TEST_F(CliProcessTest, UnreadableAndDamagedPhotos) {
  const QString dest = Path("gallery");
  const QString missing = Path("photos/gone.jpg");
  const QString text = Path("photos/notes.jpg");
  test::MustWrite(text, "Not a picture\n");
  const QByteArray whole = test::FileBytes(photos_[0]);
  const QString cut = Path("photos/cut.jpg");
  test::MustWrite(cut, whole.left(whole.size() / 2));
  const int length = (static_cast<uchar>(whole[4]) << 8) | static_cast<uchar>(whole[5]);
  const QString extraneous = Path("photos/extraneous.jpg");
  test::MustWrite(extraneous,
                  whole.left(4 + length) + QByteArray("\x00\x12\x34", 3) + whole.mid(4 + length));
  const QString unreadable = "larkspan-publish: " + missing + ": The file does not exist\n" +
                             "larkspan-publish: " + text + ": Not a readable JPEG file\n";
  const QString damaged =
      "larkspan-publish: " + cut + ": damaged; published as far as it could be read\n";
  // A profile asking minutes of LittleCMS: published as sRGB and named after the damaged.
  test::RunTool("python3",
                {LARKSPAN_SOURCE_DIR "/bench/hostile/make-workbound.py", Path("crafted")});
  const QString costly = Path("crafted/profile-8x65535.jpg");
  const QString ignored = "larkspan-publish: " + costly + ": its colour profile was ignored\n";
  const struct {
    const char* name;
    QStringList arguments;
    int status;
    QString err;
    QStringList published;  // the sources of images/1.jpeg, 2.jpeg...
  } cases[] = {
      {"unreadable", {photos_[0], missing, text, photos_[1]}, 1, unreadable, {}},
      {"skipped",
       {"--skip-unreadable", photos_[0], missing, text, photos_[1]},
       0,
       unreadable,
       {photos_[0], photos_[1]}},
      {"damaged", {photos_[1], cut, extraneous}, 0, damaged, {photos_[1], cut, extraneous}},
      {"profile ignored", {costly, cut}, 0, damaged + ignored, {costly, cut}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QDir(dest).removeRecursively();
    const Outcome outcome = Run(QStringList{"--yes", "--dest", dest} + c.arguments);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_EQ(QFileInfo::exists(dest), !c.published.isEmpty());
    for (int n = 1; n <= c.published.size(); ++n) {
      EXPECT_EQ(test::FileBytes(dest + QStringLiteral("/images/%1.jpeg").arg(n)),
                test::FileBytes(c.published[n - 1]))
          << n;
    }
    EXPECT_FALSE(QFileInfo::exists(dest + QStringLiteral("/%1.html").arg(c.published.size() + 1)));
    if (c.status == 0) {
      EXPECT_EQ(outcome.out.split(u'\n').filter(QStringLiteral("Published")),
                QStringList{QStringLiteral("Published %1 photos: %2/index.html")
                                .arg(c.published.size())
                                .arg(dest)});
    }
  }
}

TEST_F(CliProcessTest, OpensTheIndexPageOnlyWithOpen) {
  const QString dest = Path("gallery");
  ASSERT_EQ(Run(QStringList{"--yes", "--dest", dest} + photos_).status, 0);
  EXPECT_EQ(Opened(), QString());
  ASSERT_EQ(Run(QStringList{"--open", "--dest", dest} + photos_).status, 0);
  // The opener runs detached: wait for its note (the limit only catches a hang).
  QElapsedTimer waited;
  waited.start();
  while (Opened().isEmpty() && waited.elapsed() < test::kHangGuardMs) QThread::msleep(50);
  EXPECT_EQ(Opened(), dest + QStringLiteral("/index.html\n"));
}

// SIGINT (Ctrl-C), SIGTERM (kill, a shutdown) and SIGHUP (a closed terminal) all finish the
// photos under way and then end the program by the signal: a shell sees 130, 143 or 129.
TEST_F(CliProcessTest, StopSignalCompletesThePhotosUnderWayAndEndsByIt) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    // More and larger work per photo, so the signal lands while photos are left.
    QStringList photos;
    for (int i = 0; i < 3; ++i) photos += photos_;
    const QString dest = Path("gallery") + QString::number(signal);
    QProcess process;
    Start(process, QStringList{"--yes", "--open", "--resize", "--photo-width", "1200",
                               "--photo-height", "1000", "--dest", dest} +
                       photos);
    QByteArray out;
    while (!out.contains("0%\n") && process.state() == QProcess::Running) {
      process.waitForReadyRead(1000);
      out += process.readAllStandardOutput();
    }
    ASSERT_EQ(process.state(), QProcess::Running) << out.toStdString();
    ::kill(static_cast<pid_t>(process.processId()), signal);
    ASSERT_TRUE(process.waitForFinished(120000));

    // Ended by the signal itself (QProcess then gives its number as the exit code).
    EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(process.exitCode(), signal);
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardError()), QStringLiteral("Cancelled.\n"));
    // Photos 1..k are complete, nothing after them exists, and the index page was not opened.
    const auto done = [&](int n) {
      return QFileInfo::exists(dest + QStringLiteral("/%1.html").arg(n)) &&
             QFileInfo::exists(dest + QStringLiteral("/thumbs/%1.jpeg").arg(n)) &&
             QFileInfo::exists(dest + QStringLiteral("/images/%1.jpeg").arg(n));
    };
    int k = 0;
    while (k < photos.size() && done(k + 1)) ++k;
    EXPECT_GE(k, 1);
    EXPECT_LT(k, photos.size());
    for (int n = k + 1; n <= photos.size(); ++n) {
      EXPECT_FALSE(QFileInfo::exists(dest + QStringLiteral("/%1.html").arg(n))) << n;
      EXPECT_FALSE(QFileInfo::exists(dest + QStringLiteral("/thumbs/%1.jpeg").arg(n))) << n;
      EXPECT_FALSE(QFileInfo::exists(dest + QStringLiteral("/images/%1.jpeg").arg(n))) << n;
    }
    EXPECT_TRUE(QFileInfo::exists(dest + QStringLiteral("/index.html")));
    EXPECT_EQ(Opened(), QString());
  }
}

// ---- Durable writes -------------------------------------------------------------------------
// Seen from outside through the system calls, since a kill cannot tell a file renamed before
// its flush from one renamed after it.

// The path a descriptor argument of strace -y names: "5</a/b>" gives "/a/b".
QString TracedPath(const QString& argument) {
  const qsizetype open = argument.indexOf(u'<');
  return open < 0 ? QString() : argument.mid(open + 1, argument.lastIndexOf(u'>') - open - 1);
}

// Every file the program renamed into place, as "temporary -> target", with whether the
// temporary was flushed (fsync or fdatasync) before the rename began.
QStringList RenamesAndFlushes(const QString& trace) {
  static const QRegularExpression flush(
      QString::fromLatin1(R"((?:fsync|fdatasync)\((\d+<[^>]*>))"));
  static const QRegularExpression rename(
      QString::fromLatin1(R"re(renameat2?\((\S+<[^>]*>), "([^"]+)", (\S+<[^>]*>), "([^"]+)")re"));
  QSet<QString> flushed;
  QStringList renames;
  for (const QString& line : trace.split(u'\n')) {
    if (const auto m = flush.match(line); m.hasMatch()) flushed.insert(TracedPath(m.captured(1)));
    if (const auto m = rename.match(line); m.hasMatch()) {
      const QString from = TracedPath(m.captured(1)) + u'/' + m.captured(2);
      const QString to = TracedPath(m.captured(3)) + u'/' + m.captured(4);
      renames << QStringLiteral("%1 -> %2 %3")
                     .arg(from, to,
                          flushed.contains(from) ? QStringLiteral("flushed")
                                                 : QStringLiteral("NOT FLUSHED"));
    }
  }
  return renames;
}

TEST_F(CliProcessTest, EveryFileIsFlushedBeforeItIsRenamedIntoPlace) {
  const QString dest = Path("gallery");
  const QString trace = Path("trace.txt");
  const QStringList strace{
      "strace", "-f",  "-qq", "-y",
      "-o",     trace, "-e",  "trace=fsync,fdatasync,rename,renameat,renameat2"};
  // Resized images and copies take different routes to their temporaries.
  for (const char* resize : {"--resize", "--no-resize"}) {
    SCOPED_TRACE(resize);
    QDir(dest).removeRecursively();
    const Outcome outcome =
        Run(QStringList{"--yes", "--jobs", "2", resize, "--dest", dest} + photos_, strace);
    ASSERT_EQ(outcome.status, 0) << outcome.err.toStdString();
    const QStringList renames = RenamesAndFlushes(QString::fromUtf8(test::FileBytes(trace)));
    // Every file of the gallery came into place by a rename of a flushed temporary.
    for (const QString& file : runtest::FolderContents(dest).keys())
      EXPECT_TRUE(std::any_of(renames.begin(), renames.end(),
                              [&](const QString& r) {
                                return r.endsWith(
                                    QStringLiteral(" -> %1/%2 flushed").arg(dest, file));
                              }))
          << file.toStdString() << '\n'
          << renames.join(u'\n').toStdString();
    for (const QString& r : renames)
      EXPECT_TRUE(r.endsWith(QStringLiteral(" flushed"))) << r.toStdString();
  }
}

// A flush that fails stops the run and leaves every file as it was: the new bytes never take
// the place of the old, and no temporary is left.
TEST_F(CliProcessTest, AFailedFlushLeavesTheGalleryAsItWas) {
  const QString dest = Path("gallery");
  ASSERT_EQ(Run(QStringList{"--yes", "--scheme", "blue.css", "--dest", dest} + photos_).status, 0);
  const auto before = runtest::FolderContents(dest);
  const QStringList strace{
      "strace", "-f", "-qq", "-o", "/dev/null", "-e", "inject=fsync,fdatasync:error=EIO"};
  // Another scheme changes every page, so whichever file comes first has new bytes to lose.
  const Outcome outcome =
      Run(QStringList{"--yes", "--scheme", "Amber.css", "--dest", dest} + photos_, strace);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_TRUE(outcome.err.contains(QStringLiteral("Cannot create file ") + dest))
      << outcome.err.toStdString();
  const auto after = runtest::FolderContents(dest);
  EXPECT_EQ(after.keys(), before.keys());
  EXPECT_TRUE(after == before);
}

// A gallery folder this user cannot read (mode 0333) cannot be held: flock needs the folder
// open for reading. The run is refused before it writes anything, rather than published unheld
// beside another run. Root reads every folder, so as root the program runs as nobody.
TEST_F(CliProcessTest, AGalleryThatCannotBeReadIsNotPublished) {
  const bool root = geteuid() == 0;
  const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
  if (root) LARKSPAN_REQUIRE(!setpriv.isEmpty(), "setpriv (util-linux), to run as nobody");
  ASSERT_EQ(chmod(QFile::encodeName(temp_.path()).constData(), 0755), 0);
  const QString gallery = Path("gallery");
  ASSERT_TRUE(QDir().mkpath(gallery));
  ASSERT_EQ(chmod(QFile::encodeName(gallery).constData(), 0333), 0);
  const QStringList arguments = {"--yes", "--dest", gallery, photos_[0]};
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("XDG_DATA_HOME"), Path("data"));
  process.setProcessEnvironment(env);
  const QString program = program_ + QStringLiteral("larkspan-publish");
  if (root) {
    process.start(
        setpriv,
        QStringList{"--reuid=nobody", "--regid=nogroup", "--clear-groups", program} + arguments);
  } else {
    process.start(program, arguments);
  }
  ASSERT_TRUE(process.waitForStarted());
  process.closeWriteChannel();
  EXPECT_TRUE(process.waitForFinished(test::kHangGuardMs));
  ASSERT_EQ(chmod(QFile::encodeName(gallery).constData(), 0755), 0);
  EXPECT_EQ(process.exitCode(), 1);
  EXPECT_EQ(QString::fromUtf8(process.readAllStandardError()),
            "The gallery " + gallery + " cannot be locked: the folder cannot be read.\n");
  EXPECT_EQ(QDir(gallery).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                    QDir::NoDotAndDotDot),
            QStringList());
}

}  // namespace
}  // namespace larkspan
