/*
 * Checks the command line's side of a publishing run: messages and the question about a missing
 * folder, the progress display, and whole runs with their exit status. The first two parts build
 * the host or the progress object directly, while the last goes through RunPublisher with real
 * photos in a temporary folder. A scripted console supplies typed answers and collects both output
 * streams. Interrupts, the clock and the opening of the index page are passed in as functions, so
 * tests steer or observe them through captured variables.
 */
#include "LocationHelpers.h"
#include "QtPrinters.h"
#include "RunHelpers.h"
#include "cli/CliHost.h"
#include "cli/CliRun.h"
#include "cli/TerminalProgress.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <deque>

namespace larkspan {
namespace {

// A console with typed answers and the texts written, each stream on its own.
class FakeConsole : public IConsole {
 public:
  // Both start as false, as in a script or pipe; a test that wants a typed answer must switch the
  // input one on.
  bool inputTerminal = false;
  bool outputTerminal = false;
  std::deque<std::optional<QString>> input;  // nothing left reads as the end of input
  QString out;
  QString err;

  bool InputIsTerminal() const override { return inputTerminal; }
  bool OutputIsTerminal() const override { return outputTerminal; }
  std::optional<QString> ReadLine() override {
    if (input.empty()) return std::nullopt;
    // The line is copied before the pop, which destroys the element that front refers to.
    std::optional<QString> line = input.front();
    input.pop_front();
    return line;
  }
  void Out(const QString& text) override { out += text; }
  void Err(const QString& text) override { err += text; }
};

// The question as the publishing code words it; the folder is not touched, as the host only asks.
const QString kCreate =
    QStringLiteral("The destination folder /home/u/gallery does not exist. Create?");

// ---- Messages and the folder question ------------------------------------------------------

TEST(CliHost, InformationGoesToStandardErrorWithPlainLineEnds) {
  FakeConsole console;
  TCliHost host(
      {}, console, [] { return false; }, [](const QString&) {});
  EXPECT_EQ(host.MsgDialog(QStringLiteral("The destination folder is invalid.\r\nPlease specify "
                                          "the full path to destination folder."),
                           mtInformation),
            mrOk);
  // The carriage return inside the text is gone and one line end is added after it.
  EXPECT_EQ(console.err, QStringLiteral("The destination folder is invalid.\nPlease specify the "
                                        "full path to destination folder.\n"));
  // Standard output stays empty, so messages do not mix with a run's regular output.
  EXPECT_EQ(console.out, QString());
}

// One way of answering the question: the --yes option, whether input is a terminal, the lines
// typed, and the result and exact error text expected.
struct QuestionCase {
  const char* name;
  bool assumeYes;
  bool terminal;
  // An empty string is a line with just Enter pressed; an empty list is the end of input. The two
  // cases differ in what is printed.
  std::deque<std::optional<QString>> typed;
  TModalResult result;
  const char* err;
};

// Makes a failed case show its name; the test library would otherwise print the raw bytes of the
// struct.
void PrintTo(const QuestionCase& c, std::ostream* os) {
  *os << c.name;
}

class CliQuestionTest : public testing::TestWithParam<QuestionCase> {};

TEST_P(CliQuestionTest, OnlyAYesCreates) {
  const QuestionCase& c = GetParam();
  FakeConsole console;
  console.inputTerminal = c.terminal;
  console.input = c.typed;
  TCliOptions options;
  options.AssumeYes = c.assumeYes;
  TCliHost host(
      options, console, [] { return false; }, [](const QString&) {});
  // A refusal gives mrCancel, so the answers that are not a yes all end in the same result.
  EXPECT_EQ(host.MsgDialog(kCreate, mtConfirmation), c.result);
  EXPECT_EQ(console.err, QString::fromUtf8(c.err));
}

// With --yes nothing is printed or read. Without a terminal the waiting "y" must not count, as it
// was not typed in answer to the question. " YES " shows that spaces and case are ignored. Only
// the end of input adds a line end after the prompt, because no Enter key moved the cursor on. The
// names become parts of test names, so they hold letters only.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliQuestionTest,
    testing::Values(
        QuestionCase{"YesOption", true, false, {}, mrYes, ""},
        QuestionCase{"NoTerminal",
                     false,
                     false,
                     {QStringLiteral("y")},
                     mrCancel,
                     "The destination folder /home/u/gallery does not exist. Create?\n"
                     "No terminal to answer on; pass --yes to create the folder.\n"},
        QuestionCase{"TypedY",
                     false,
                     true,
                     {QStringLiteral("y")},
                     mrYes,
                     "The destination folder /home/u/gallery does not exist. Create? [y/N] "},
        QuestionCase{"TypedYes",
                     false,
                     true,
                     {QStringLiteral(" YES ")},
                     mrYes,
                     "The destination folder /home/u/gallery does not exist. Create? [y/N] "},
        QuestionCase{"TypedNo",
                     false,
                     true,
                     {QStringLiteral("n")},
                     mrCancel,
                     "The destination folder /home/u/gallery does not exist. Create? [y/N] "},
        QuestionCase{"JustEnter",
                     false,
                     true,
                     {QString()},
                     mrCancel,
                     "The destination folder /home/u/gallery does not exist. Create? [y/N] "},
        QuestionCase{"EndOfInput",
                     false,
                     true,
                     {},
                     mrCancel,
                     "The destination folder /home/u/gallery does not exist. Create? [y/N] \n"}),
    [](const testing::TestParamInfo<QuestionCase>& info) { return info.param.name; });

TEST(CliHost, OpensTheIndexPageOnlyWhenAsked) {
  for (const bool open : {false, true}) {
    FakeConsole console;
    TCliOptions options;
    options.OpenIndex = open;
    QStringList opened;
    // The opener only notes the path, so no browser starts and a call that should not happen
    // leaves a trace.
    TCliHost host(
        options, console, [] { return false; }, [&](const QString& path) { opened << path; });
    host.OpenDocument(QStringLiteral("/g/index.html"));
    EXPECT_EQ(opened, open ? QStringList{"/g/index.html"} : QStringList{});
  }
}

// ---- Progress ---------------------------------------------------------------------------

// Drives a progress the way the run does: 4 photos, 5 seconds apart. The first estimate comes
// at 50% (25 points in 10 s since the reference), the next from the last 5 s alone.
void RunFourPhotos(IProgress& progress) {
  // Caption and text are set before Show, because they make up the heading line that precedes the
  // first step.
  progress.SetCaption(QStringLiteral("Publishing..."));
  progress.SetText(QStringLiteral("The photos is being published. Please wait..."));
  progress.Show();
  for (const double percent : {0, 25, 50, 75}) progress.SetPercent(percent);
}

TEST(TerminalProgress, WritesOneLinePerStepWhenNotOnATerminal) {
  FakeConsole console;
  qint64 now = 0;
  {
    // The clock moves on 5 seconds each time it is read, so no real time passes; a change in how
    // often the progress reads it can shift the estimates.
    TTerminalProgress progress(
        console, [] { return false; }, [&] { return now += 5000; });
    RunFourPhotos(progress);
  }
  // At 50% the rate is 25 points in 10 s, and the 50 points left take 20 s. At 75% it is 25 points
  // in 5 s, so the last 25 take 5 s. The steps at 0 and 25 have no estimate yet.
  EXPECT_EQ(console.out,
            QStringLiteral("Publishing... The photos is being published. Please "
                           "wait...\n0%\n25%\n50%  20 seconds remaining\n75%  5 seconds "
                           "remaining\n"));
  EXPECT_EQ(console.err, QString());
}

TEST(TerminalProgress, RedrawsOneBarOnATerminalAndEndsItsLine) {
  FakeConsole console;
  console.outputTerminal = true;
  qint64 now = 0;
  {
    TTerminalProgress progress(
        console, [] { return false; }, [&] { return now += 5000; });
    RunFourPhotos(progress);
    // The bar's line stays open while the progress lives; its destructor ends it, which is why the
    // other checks come after the block.
    EXPECT_FALSE(console.out.endsWith(u'\n'));
  }
  // The bar has 30 cells, and 75% of them is 22.5, cut down to 22 filled ones. The code at the end
  // clears the rest of the line, so a shorter text leaves nothing of a longer one behind.
  const QString bar = QStringLiteral(
      "\r[######################--------]  75%  5 seconds "
      "remaining\x1b[K");
  EXPECT_TRUE(console.out.startsWith(QStringLiteral("Publishing... The photos")));
  EXPECT_TRUE(console.out.endsWith(bar + u'\n')) << console.out.toStdString();
  // One line end follows the heading and one the finished bar; the redraws in between use carriage
  // returns alone.
  EXPECT_EQ(console.out.count(u'\n'), 2);
  EXPECT_EQ(console.out.count(u'\r'), 5);  // the empty bar at show, then one per step
}

TEST(TerminalProgress, CancelledReportsTheRequest) {
  FakeConsole console;
  bool requested = false;
  // The same object answers no and then yes, so the function is asked anew at each call and its
  // first answer is not kept.
  TTerminalProgress progress(console, [&] { return requested; });
  EXPECT_FALSE(progress.Cancelled());
  requested = true;
  EXPECT_TRUE(progress.Cancelled());
}

// ---- The whole command line on a fake console ------------------------------------------------

class RunPublisherTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.isValid());
    // Two photos are enough to tell a run that stopped after the first from a complete one.
    photos_ = runtest::CopyFixturePhotos(temp_.path() + QStringLiteral("/photos"),
                                         runtest::SmallPhotoNames().mid(0, 2));
    dest_ = temp_.path() + QStringLiteral("/gallery");
  }

  // Does not empty the console, so tests with several runs clear the stream they compare. The
  // interrupt flag is read at the time of the call, and a test may set it at any moment before.
  int Run(QStringList arguments) {
    arguments.prepend(QStringLiteral("larkspan-publish"));
    return RunPublisher(
        arguments, temp_.path() + QStringLiteral("/program/"), console_,
        [this] { return interrupted_; }, [this](const QString& path) { opened_ << path; });
  }

  QTemporaryDir temp_;
  QStringList photos_;
  // Not created here, so a run meets the question about the missing folder unless it passes --yes
  // or the test makes the folder.
  QString dest_;
  FakeConsole console_;
  bool interrupted_ = false;
  QStringList opened_;
};

TEST_F(RunPublisherTest, AnsweredQuestionCreatesTheFolderAndPublishes) {
  // Without this flag the typed "y" would be ignored and the run would end as cancelled.
  console_.inputTerminal = true;
  console_.input = {QStringLiteral("y")};
  EXPECT_EQ(Run(QStringList{"--dest", dest_, "--open"} + photos_), ceSuccess);
  // The second photo's page shows that the run went through to the last one.
  EXPECT_TRUE(QFileInfo::exists(dest_ + QStringLiteral("/2.html")));
  EXPECT_EQ(opened_, QStringList{dest_ + QStringLiteral("/index.html")});
  EXPECT_TRUE(
      console_.out.endsWith(QStringLiteral("Published 2 photos: %1/index.html\n").arg(dest_)));
}

// Without --strip-location the closing line says how many copies tell where their photos were
// taken; with it, or when none does, it says nothing of it.
TEST_F(RunPublisherTest, ClosingLineCountsCopiesThatCarryALocation) {
  // Located is how many photos with a location join the plain one, which carries none. The last
  // two rows differ in the option alone.
  const struct {
    int Located;
    const char* Option;
    const char* Line;
  } Cases[] = {
      {0, nullptr, ""},
      {1, nullptr, "1 copied photo carries a location; --strip-location removes it\n"},
      {3, nullptr, "3 copied photos carry a location; --strip-location removes it\n"},
      {3, "--strip-location", ""},
  };
  // Runs on through the cases, so the names of the photos made do not repeat: located1, then
  // located2 to 4, then 5 to 7.
  int Made = 0;
  for (const auto& Case : Cases) {
    QStringList Photos = {photos_[0]};
    for (int I = 0; I < Case.Located; ++I) {
      Photos << temp_.path() + QStringLiteral("/photos/located%1.jpg").arg(++Made);
      test::MakeTaggedPhoto(Photos.last(), test::pkJpeg, true);
    }
    // A folder for each case, since copies from an earlier case would be counted too: the names
    // end in 0, 1, 4 and 7s.
    const QString Dest = dest_ + QString::number(Made) + (Case.Option ? "s" : "");
    QStringList Arguments = {"--yes", "--dest", Dest};
    if (Case.Option) Arguments << Case.Option;
    console_.out.clear();
    EXPECT_EQ(Run(Arguments + Photos), ceSuccess) << console_.err.toStdString();
    // "1 photo", "4 photos".
    const QString Closing = QStringLiteral("Published %1 %2: %3/index.html\n")
                                .arg(Photos.size())
                                .arg(Photos.size() == 1 ? "photo" : "photos", Dest) +
                            Case.Line;
    // Comparing the end of the output also covers the rows with an empty line: anything printed
    // after the closing line would fail them.
    EXPECT_TRUE(console_.out.endsWith(Closing)) << console_.out.toStdString();
  }
}

// The count covers every copy the gallery holds after the run, whichever run made it: a re-run
// that makes nothing, or one that only makes thumbnails, counts the copies already there, and
// copies made again without their location count no more.
TEST_F(RunPublisherTest, ClosingLineCountsEveryLocatedCopyOfTheGallery) {
  // Two plain photos and two with a location give the 4 photos in the closing line and the 2 in
  // the count.
  QStringList Photos = photos_;
  for (const char* Name : {"located1.jpg", "located2.jpg"}) {
    Photos << temp_.path() + QStringLiteral("/photos/") + Name;
    test::MakeTaggedPhoto(Photos.last(), test::pkJpeg, true);
  }
  const QString Two = "2 copied photos carry a location; --strip-location removes it\n";
  // The steps share one gallery, so their order matters. The last one does not pass
  // --strip-location, yet no copy is counted: the figure comes from the copies as the step before
  // left them, not from the options or the source photos.
  const struct {
    const char* Step;
    QStringList Options;
    QString Line;
  } Steps[] = {
      {"first run", {}, Two},
      {"nothing made", {}, Two},
      {"thumbnails only", {"--mode", "thumbs"}, Two},
      {"copies made again", {"--mode", "photos"}, Two},
      {"location removed", {"--strip-location"}, ""},
      {"thumbnails over removed copies", {"--mode", "thumbs"}, ""},
  };
  for (const auto& Step : Steps) {
    console_.out.clear();
    EXPECT_EQ(Run(QStringList{"--yes", "--dest", dest_} + Step.Options + Photos), ceSuccess)
        << Step.Step << ": " << console_.err.toStdString();
    const QString Closing =
        QStringLiteral("Published 4 photos: %1/index.html\n").arg(dest_) + Step.Line;
    EXPECT_TRUE(console_.out.endsWith(Closing)) << Step.Step << ": " << console_.out.toStdString();
  }
}

TEST_F(RunPublisherTest, InterruptDuringTheQuestionIsACancel) {
  // No line is queued, so the read returns the end of input, just as it does when Ctrl-C breaks it
  // off.
  console_.inputTerminal = true;
  interrupted_ = true;  // the read gave up because of Ctrl-C
  EXPECT_EQ(Run(QStringList{"--dest", dest_} + photos_), ceCancelled);
  // The folder is made only after a yes, so a cancel here leaves nothing behind.
  EXPECT_FALSE(QFileInfo::exists(dest_));
}

TEST_F(RunPublisherTest, InterruptDuringTheRunStopsAfterThePhotoUnderWay) {
  // With the folder in place no question is asked, so the interrupt takes effect in the run
  // itself.
  QDir().mkpath(dest_);
  // The request stands from the very start, and the first photo is still finished: its page
  // exists, the second one's does not.
  interrupted_ = true;
  EXPECT_EQ(Run(QStringList{"--dest", dest_, "--open"} + photos_), ceCancelled);
  EXPECT_TRUE(QFileInfo::exists(dest_ + QStringLiteral("/1.html")));
  EXPECT_FALSE(QFileInfo::exists(dest_ + QStringLiteral("/2.html")));
  // The index page stays unopened after a cancel, even with --open given.
  EXPECT_TRUE(opened_.isEmpty());
  EXPECT_EQ(console_.err, QStringLiteral("Cancelled.\n"));
}

TEST_F(RunPublisherTest, JobsAboveTheCoresAreLoweredAndSaidOnce) {
  EXPECT_EQ(Run(QStringList{"--yes", "--jobs", "256", "--dest", dest_} + photos_), ceSuccess);
  // The whole error text is compared, so a second notice would fail the test. The core count is
  // taken from the machine, which must have fewer than 256.
  EXPECT_EQ(console_.err, QStringLiteral("larkspan-publish: --jobs 256 lowered to %1, the number "
                                         "of processor cores.\n")
                              .arg(QThread::idealThreadCount()));
}

TEST_F(RunPublisherTest, ExitStatusSaysWhatWentWrong) {
  const QString missing = temp_.path() + QStringLiteral("/photos/gone.jpg");
  // A damaged photo's message does not name it: the line does.
  const QString damaged = temp_.path() + QStringLiteral("/photos/damaged.bmp");
  QFile damagedFile(damaged);
  ASSERT_TRUE(damagedFile.open(QIODevice::WriteOnly));
  // The two letters that begin a bitmap file are there, but the header after them is not, so the
  // file is recognised and then fails to load.
  damagedFile.write("BM and nothing more");
  damagedFile.close();
  // A request that cannot be started gives ceUsage, while a photo that fails gives ceError. The
  // row with 100 columns has no destination either, so the bad value is reported before that is
  // looked at.
  const struct {
    QStringList arguments;
    int status;
    QString err;
  } cases[] = {
      {{"--dest", dest_}, ceUsage, "Photos files are not selected.\n"},
      {QStringList{"--dest", "gallery"} + photos_, ceUsage,
       "The destination folder is invalid.\nPlease specify the full path to destination "
       "folder.\n"},
      {QStringList{"--columns", "100"} + photos_, ceUsage,
       "Invalid value \"100\" for --columns: give a whole number from 1 to 99.\nTry '--help' for "
       "more information.\n"},
      {{"--yes", "--dest", dest_, missing},
       ceError,
       "larkspan-publish: " + missing + ": The file does not exist\n"},
      {{"--yes", "--dest", dest_, damaged},
       ceError,
       "larkspan-publish: " + damaged + ": Bitmap image is not valid\n"},
  };
  for (const auto& c : cases) {
    console_.err.clear();
    EXPECT_EQ(Run(c.arguments), c.status) << c.arguments.join(' ').toStdString();
    // An exact comparison: the photo's path must appear once, although only the line and not the
    // message supplies it.
    EXPECT_EQ(console_.err, c.err);
  }
}

}  // namespace
}  // namespace larkspan
