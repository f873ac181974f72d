/*
 * Checks how the publishing program's command line becomes options, a notice or an error text,
 * without starting a run. The tests pass argument lists through one helper and compare the
 * returned action first, since options count only when the action is a run. Number options are
 * checked against the same settings table the parser's help quotes, so limits and defaults are
 * compared with the settings rather than repeated in most tests. Tests on schemes build a
 * temporary program folder with a "schemes" folder inside, because scheme names are checked
 * against what is on disk. Expectations on jobs follow the core count of the machine running the
 * tests.
 */
#include "QtPrinters.h"
#include "cli/CliOptions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>

namespace larkspan {
namespace {

// A switch row without an off option shows only when on; one with it, both ways.
TEST(SwitchOptionWords, OffWithoutAnOffOptionShowsNothing) {
  const TSwitchField WithOff{{"strip-location", false},
                             &TPublishOptions::StripLocation,
                             ssGallery,
                             "",
                             "keep-location",
                             "",
                             false};
  // The off option is null here, where the row above names one, so switching it off has no option
  // to show and the expected text is empty.
  const TSwitchField WithoutOff{{"skip-unreadable", false},
                                &TPublishOptions::SkipUnreadable,
                                ssGallery,
                                "",
                                nullptr,
                                nullptr,
                                false};
  const struct {
    const TSwitchField* Switch;
    bool On;
    const char* Option;
  } Cases[] = {{&WithOff, true, "--strip-location"},
               {&WithOff, false, "--keep-location"},
               {&WithoutOff, true, "--skip-unreadable"},
               {&WithoutOff, false, ""}};
  for (const auto& Case : Cases)
    EXPECT_EQ(SwitchOption(*Case.Switch, Case.On), QString(Case.Option)) << Case.Option;
}

// Puts a program name in front, because the parser takes the whole argument list with the program
// as its first entry. The default folder has no "schemes" folder, so the default scheme is empty
// unless a test passes a folder of its own. Callers end that folder with a slash.
TCliParse Parse(QStringList arguments, const QString& programFolder = QStringLiteral("/none/")) {
  arguments.prepend(QStringLiteral("larkspan-publish"));
  return ParseCliArguments(arguments, programFolder);
}

// The settings table's numbers, with the command line's option for each and where it goes.
struct NumberOption {
  TNumberSetting setting;
  // A pointer to member, so one loop can read a different field for each row through o.*field.
  int TPublishOptions::*field;
  // The setting's name is the option's name without its dashes, so a row needs no separate
  // spelling of the option.
  QString option() const { return "--" + QString::fromLatin1(setting.Name); }
};

// The jobs row comes from a call instead of a constant, as its default depends on the machine. A
// new number option needs a row here to have its default and limits tested.
const NumberOption kNumbers[] = {{kThumbWidthSetting, &TPublishOptions::ThumbWidth},
                                 {kThumbHeightSetting, &TPublishOptions::ThumbHeight},
                                 {kThumbQualitySetting, &TPublishOptions::ThumbQuality},
                                 {kPhotoWidthSetting, &TPublishOptions::PhotoWidth},
                                 {kPhotoHeightSetting, &TPublishOptions::PhotoHeight},
                                 {kPhotoQualitySetting, &TPublishOptions::PhotoQuality},
                                 {kThumbColumnsSetting, &TPublishOptions::ThumbColumns},
                                 {JobsSetting(), &TPublishOptions::Jobs}};

// The window's defaults, which its form holds (app_MainFormGuiTest compares them).
TEST(CliOptions, StartFromTheWindowsDefaults) {
  const TCliParse parse = Parse({QStringLiteral("--dest"), QStringLiteral("/g")});
  ASSERT_EQ(parse.Action, caRun) << parse.Text.toStdString();
  const TPublishOptions& o = parse.Options.Publish;
  EXPECT_EQ(o.PublishMode, pmPublish);
  // The jobs row is compared with its own setting here. The next check ties that default to the
  // core count, which this loop alone would not.
  for (const NumberOption& n : kNumbers) EXPECT_EQ(o.*n.field, n.setting.Default) << n.setting.Name;
  EXPECT_EQ(o.Jobs, QThread::idealThreadCount());
  EXPECT_EQ(o.ResizePhotos, kResizePhotosSetting.Default);
  EXPECT_EQ(o.StripLocation, kStripLocationSetting.Default);
  EXPECT_EQ(o.SkipUnreadable, kSkipUnreadableSetting.Default);
  EXPECT_EQ(o.SchemeName, QString());  // no schemes folder
  EXPECT_EQ(o.DestFolder, QStringLiteral("/g"));
  // Missing photos are no parse error: the action is still a run, and the list is simply empty.
  EXPECT_TRUE(o.Photos.isEmpty());
  EXPECT_EQ(o.ProgramFolder, QStringLiteral("/none/"));
  EXPECT_FALSE(parse.Options.AssumeYes);
  EXPECT_FALSE(parse.Options.OpenIndex);
}

TEST(CliOptions, FlagsAndTextsAreTakenAsGiven) {
  QTemporaryDir temp;
  ASSERT_TRUE(QDir().mkpath(temp.filePath(QStringLiteral("schemes"))));
  // Opening the file for writing creates it, and an empty file is enough for the name to be
  // accepted. The space in the name shows that a value stays one argument.
  QFile scheme(temp.filePath(QStringLiteral("schemes/Dark Blue.css")));
  ASSERT_TRUE(scheme.open(QIODevice::WriteOnly));
  const TCliParse parse = Parse({"--resize", "--yes", "--open", "--dest", " /g  ", "--scheme",
                                 "Dark Blue.css", "--strip-location", "--skip-unreadable"},
                                temp.path() + u'/');
  ASSERT_EQ(parse.Action, caRun) << parse.Text.toStdString();
  EXPECT_TRUE(parse.Options.Publish.ResizePhotos);
  EXPECT_TRUE(parse.Options.Publish.StripLocation);
  EXPECT_TRUE(parse.Options.Publish.SkipUnreadable);
  EXPECT_TRUE(parse.Options.AssumeYes);
  EXPECT_TRUE(parse.Options.OpenIndex);
  EXPECT_EQ(parse.Options.Publish.DestFolder, QStringLiteral(" /g  "));  // the run validates it
  EXPECT_EQ(parse.Options.Publish.SchemeName, QStringLiteral("Dark Blue.css"));
}

TEST(CliOptions, PhotosKeepTheirOrderAsAbsolutePaths) {
  // The photos stand on both sides of an option, and "2" must go to --columns instead of becoming
  // a photo. Relative names are resolved against the current folder; the test creates none of
  // these files, so parsing does not need them to exist.
  const TCliParse parse = Parse({"/p/b.jpg", "a.jpg", "--columns", "2", "sub/c.BMP"});
  ASSERT_EQ(parse.Action, caRun);
  EXPECT_EQ(parse.Options.Publish.Photos,
            (QStringList{"/p/b.jpg", QDir::current().absoluteFilePath("a.jpg"),
                         QDir::current().absoluteFilePath("sub/c.BMP")}));
}

TEST(CliOptions, NumbersAreAcceptedWithinTheirLimitsOnly) {
  for (const NumberOption& n : kNumbers) {
    const int min = n.setting.Min;
    const int max = n.setting.Max;
    SCOPED_TRACE(n.setting.Name);
    // Both limits are themselves accepted: for --columns, 1 and 99 pass while 0 and 100 are
    // refused below.
    for (const int good : {min, max}) {
      const TCliParse parse = Parse({n.option(), QString::number(good)});
      ASSERT_EQ(parse.Action, caRun) << parse.Text.toStdString();
      // Accepted, but no more jobs than cores are taken (JobsAboveTheCoresAreLowered).
      const bool jobs = n.field == &TPublishOptions::Jobs;
      // On a machine with 4 cores, --jobs 256 is accepted but gives 4, while --jobs 1 stays 1. The
      // other numbers come back unchanged.
      EXPECT_EQ(parse.Options.Publish.*n.field,
                jobs ? std::min(good, QThread::idealThreadCount()) : good);
    }
    const QString limits = QStringLiteral("from %1 to %2").arg(min).arg(max);
    // The malformed texts would hold numbers inside each row's limits if read leniently: 12 from
    // "12x" and 32 from "0x20". Their refusal therefore comes from the strict reading of the text,
    // not from the range. An empty value is refused too and does not fall back to the default.
    for (const QString& bad : {QString::number(min - 1), QString::number(max + 1),
                               QStringLiteral("12x"), QStringLiteral("0x20"), QString()}) {
      const TCliParse parse = Parse({n.option(), bad});
      EXPECT_EQ(parse.Action, caUsageError) << bad.toStdString();
      EXPECT_TRUE(parse.Text.contains(limits)) << parse.Text.toStdString();
      EXPECT_TRUE(parse.Text.contains(n.option())) << parse.Text.toStdString();
    }
  }
}

// More jobs than cores take more memory for no speed: lowered where the option is read,
// and said once.
TEST(CliOptions, JobsAboveTheCoresAreLowered) {
  const int cores = QThread::idealThreadCount();
  // With 8 cores, no option and --jobs 8 both give 8 without a notice, and --jobs 9 gives 8 with
  // one. The count is read at run time, so the expected texts are built from it.
  const struct {
    QStringList arguments;
    int jobs;
    QString notice;
  } cases[] = {
      {{}, cores, QString()},
      {{"--jobs", "1"}, 1, QString()},
      {{"--jobs", QString::number(cores)}, cores, QString()},
      {{"--jobs", QString::number(cores + 1)},
       cores,
       QStringLiteral("larkspan-publish: --jobs %1 lowered to %2, the number of processor cores.\n")
           .arg(cores + 1)
           .arg(cores)},
      {{"--jobs", "256"},
       cores,
       QStringLiteral(
           "larkspan-publish: --jobs 256 lowered to %1, the number of processor cores.\n")
           .arg(cores)},
  };
  for (const auto& c : cases) {
    const TCliParse parse = Parse(c.arguments);
    ASSERT_EQ(parse.Action, caRun) << parse.Text.toStdString();
    EXPECT_EQ(parse.Options.Publish.Jobs, c.jobs) << c.arguments.join(' ').toStdString();
    // The whole notice is compared, so an unlowered count must leave it empty and a lowered one
    // must say it exactly once.
    EXPECT_EQ(parse.Notice, c.notice) << c.arguments.join(' ').toStdString();
  }
}

TEST(CliOptions, ModeNamesTheThreeKindsOfRun) {
  const struct {
    const char* name;
    TPublishMode mode;
  } modes[] = {
      {"publish", pmPublish}, {"thumbs", pmOverwriteThumbs}, {"photos", pmOverwritePhotos}};
  for (const auto& m : modes) {
    const TCliParse parse = Parse({"--mode", m.name});
    ASSERT_EQ(parse.Action, caRun) << m.name;
    EXPECT_EQ(parse.Options.Publish.PublishMode, m.mode) << m.name;
  }
  // Mode names are matched exactly: a capital letter, a number or an empty value is refused, and
  // the message lists the names that are accepted.
  for (const char* bad : {"Publish", "overwrite", "1", ""}) {
    const TCliParse parse = Parse({"--mode", bad});
    EXPECT_EQ(parse.Action, caUsageError) << bad;
    EXPECT_TRUE(parse.Text.contains("publish, thumbs or photos")) << parse.Text.toStdString();
  }
}

TEST(CliOptions, UsageErrors) {
  const struct {
    QStringList arguments;
    const char* says;
  } cases[] = {{{"--colour", "red"}, "Unknown option 'colour'"},
               {{"--dest"}, "Missing value after '--dest'"}};
  for (const auto& c : cases) {
    const TCliParse parse = Parse(c.arguments);
    EXPECT_EQ(parse.Action, caUsageError) << c.says;
    EXPECT_TRUE(parse.Text.contains(QString::fromUtf8(c.says))) << parse.Text.toStdString();
    // Each usage error also points to --help, whichever kind of mistake it was.
    EXPECT_TRUE(parse.Text.contains("--help")) << parse.Text.toStdString();
  }
}

// A scheme is the name of a visible regular file listed in the schemes folder, or empty for
// none: the run copies it into the gallery under that name.
TEST(CliOptions, SchemeIsAFileListedInTheSchemesFolder) {
  QTemporaryDir temp;
  const QString schemes = temp.filePath(QStringLiteral("schemes"));
  // Makes a folder whose name looks like a stylesheet, so that the ending alone cannot make an
  // entry acceptable.
  ASSERT_TRUE(QDir().mkpath(schemes + QStringLiteral("/folder.css")));
  for (const char* name : {"Amber.css", ".hidden.css"}) {
    QFile file(schemes + u'/' + QString::fromLatin1(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  // A pipe is listed by name like a file but is not a regular one. Opening it for reading would
  // normally wait for a writer, so accepting it could hang a run.
  ASSERT_EQ(mkfifo(QFile::encodeName(schemes + QStringLiteral("/pipe.css")).constData(), 0600), 0);
  ASSERT_TRUE(
      QFile::link(schemes + QStringLiteral("/Amber.css"), schemes + QStringLiteral("/linked.css")));
  const QString program = temp.path() + u'/';
  // A link to a regular file counts as a file. An empty value means no scheme, even though
  // Amber.css is there and would be the default if the option were left out.
  for (const char* taken : {"Amber.css", "linked.css", ""}) {
    const TCliParse parse = Parse({"--scheme", taken}, program);
    ASSERT_EQ(parse.Action, caRun) << taken;
    EXPECT_EQ(parse.Options.Publish.SchemeName, QString::fromLatin1(taken));
  }
  // Several of these lead to a file that exists, such as "../schemes/Amber.css", yet are refused
  // because the value must be a listed name and not a path. "amber.css" fails because letter case
  // counts here, unlike in the ordering that picks the default.
  for (const char* refused :
       {"../schemes/Amber.css", "/etc/hostname", "../../../../../../../../../etc/hostname", ".",
        "..", ".hidden.css", "Gone.css", "amber.css", "folder.css", "pipe.css", "Amber.css/"}) {
    const TCliParse parse = Parse({"--scheme", refused}, program);
    EXPECT_EQ(parse.Action, caUsageError) << refused;
    EXPECT_TRUE(parse.Text.startsWith(QStringLiteral("Invalid value \"%1\" for --scheme: give "
                                                     "the name of a file in the schemes folder.")
                                          .arg(QString::fromLatin1(refused))))
        << parse.Text.toStdString();
  }
}

TEST(CliOptions, HelpListsEveryOptionAndVersionNamesTheProgram) {
  // The 0 for --columns is below its limit and would be a usage error by itself. Help must win
  // over it, so that a user with a wrong command line can still read the help.
  const TCliParse help = Parse({"--help", "--columns", "0"});
  EXPECT_EQ(help.Action, caHelp);
  for (const char* option :
       {"--dest", "--mode", "--thumb-width", "--thumb-height", "--thumb-quality", "--resize",
        "--photo-width", "--photo-height", "--photo-quality", "--columns", "--jobs", "--scheme",
        "--yes", "--open", "--strip-location", "--skip-unreadable"}) {
    EXPECT_TRUE(help.Text.contains(QString::fromLatin1(option))) << option;
  }
  // Each number is explained with its setting's limits and default, word for word.
  const QString help1Line = QString(help.Text).replace(QRegularExpression("\\s+"), " ");
  // Built apart from the other lines because its default is the core count of this machine.
  const QString jobs = QStringLiteral(
                           "--jobs <N> Photos made at once, each on its own processor core, 1 to "
                           "256 (default %1).")
                           .arg(QThread::idealThreadCount());
  // The expected lines have single spaces, since line breaks and padding in the help were folded
  // above. Changing a limit, a default or a wording of a number option means changing its line
  // here.
  for (const QString& line :
       {QStringLiteral("--thumb-width <N> Largest thumbnail width in pixels, 10 to 9999 (default "
                       "120)."),
        QStringLiteral("--thumb-height <N> Largest thumbnail height in pixels, 10 to 9999 "
                       "(default 120)."),
        QStringLiteral("--thumb-quality <N> JPEG quality of the thumbnails, 10 to 100 (default "
                       "70)."),
        QStringLiteral("--photo-width <N> Largest photo width in pixels, with --resize, 10 to "
                       "9999 (default 800)."),
        QStringLiteral("--photo-height <N> Largest photo height in pixels, with --resize, 10 to "
                       "9999 (default 600)."),
        QStringLiteral("--photo-quality <N> JPEG quality of the photos, with --resize, 10 to 100 "
                       "(default 80)."),
        QStringLiteral("--columns <N> Thumbnails per row of the index page, 1 to 99 (default 3)."),
        jobs}) {
    EXPECT_TRUE(help1Line.contains(line)) << line.toStdString() << "\n" << help1Line.toStdString();
  }
  EXPECT_TRUE(help1Line.contains("(default publish)"));
  for (const char* other : {"-h", "--help-all"}) EXPECT_EQ(Parse({other}).Action, caHelp) << other;
  EXPECT_EQ(Parse({"--version"}).Action, caVersion);
  EXPECT_EQ(Parse({"-v"}).Action, caVersion);
}

// ---- Default scheme ------------------------------------------------------------------------

struct SchemeCase {
  // Also becomes the suffix of the test's name, so it must be unique among the cases and hold only
  // characters GoogleTest accepts there.
  const char* name;
  QStringList files;
  QStringList folders;
  // The expected scheme, or an empty text when no file qualifies.
  const char* first;
};

class FirstSchemeTest : public testing::TestWithParam<SchemeCase> {};

TEST_P(FirstSchemeTest, IsTheFirstVisibleFileByName) {
  QTemporaryDir temp;
  const QString schemes = temp.path() + QStringLiteral("/schemes");
  QDir().mkpath(schemes);
  for (const QString& file : GetParam().files) {
    QFile f(schemes + u'/' + file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  for (const QString& folder : GetParam().folders) QDir().mkpath(schemes + u'/' + folder);

  EXPECT_EQ(FirstSchemeName(schemes), QString::fromUtf8(GetParam().first));
  // The same folder is now reached through the parser with no --scheme given, which shows that the
  // default comes from the same choice as the direct call.
  const TCliParse parse = Parse({}, temp.path() + u'/');
  EXPECT_EQ(parse.Options.Publish.SchemeName, QString::fromUtf8(GetParam().first));
}

// In the tie, both names are equal ignoring case, and the exact comparison puts "A" before "a". In
// the third case the hidden file and the folder "aaa" would sort before "zinc.txt" but are passed
// over; the .txt file is taken, so no particular ending is required.
INSTANTIATE_TEST_SUITE_P(
    Cases, FirstSchemeTest,
    testing::Values(
        SchemeCase{"IgnoringCase", {"blue.css", "Amber.css", "cyan.css"}, {}, "Amber.css"},
        SchemeCase{"TiesByExactName", {"amber.css", "Amber.css"}, {}, "Amber.css"},
        SchemeCase{
            "HiddenAndFoldersLeftOut", {".aaa.css", "zinc.txt"}, {"aaa", ".bbb"}, "zinc.txt"},
        SchemeCase{"Empty", {}, {}, ""}),
    [](const testing::TestParamInfo<SchemeCase>& info) { return info.param.name; });

// A folder that does not exist gives the same empty name as one without files, so a program folder
// without schemes still parses to a run.
TEST(FirstScheme, MissingFolderGivesNone) {
  EXPECT_EQ(FirstSchemeName(QStringLiteral("/no/such/schemes")), QString());
}

}  // namespace
}  // namespace larkspan
