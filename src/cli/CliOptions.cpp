#include "cli/CliOptions.h"

#include "support/FileLib.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <iterator>

namespace larkspan {

namespace {

// More workers than this only cost memory.
constexpr int kMaxJobs = 256;

// A number option with the limits and default of its control in the window.
struct TNumberOption {
  const char* Name;
  const char* What;
  int Min;
  int Max;
  int TPublishOptions::*Field;
};

const TNumberOption kNumberOptions[] = {
    {"thumb-width", "Largest thumbnail width in pixels", 10, 9999, &TPublishOptions::ThumbWidth},
    {"thumb-height", "Largest thumbnail height in pixels", 10, 9999, &TPublishOptions::ThumbHeight},
    {"thumb-quality", "JPEG quality of the thumbnails", 10, 100, &TPublishOptions::ThumbQuality},
    {"photo-width", "Largest photo width in pixels, with --resize", 10, 9999,
     &TPublishOptions::PhotoWidth},
    {"photo-height", "Largest photo height in pixels, with --resize", 10, 9999,
     &TPublishOptions::PhotoHeight},
    {"photo-quality", "JPEG quality of the photos, with --resize", 10, 100,
     &TPublishOptions::PhotoQuality},
    {"columns", "Thumbnails per row of the index page", 1, 99, &TPublishOptions::ThumbColumns},
    {"jobs", "Photos made at once, each on its own processor core", 1, kMaxJobs,
     &TPublishOptions::Jobs},
};

struct TModeName {
  const char* Name;
  TPublishMode Mode;
};

const TModeName kModes[] = {
    {"publish", pmPublish}, {"thumbs", pmOverwriteThumbs}, {"photos", pmOverwritePhotos}};

QString Name(const char* Text) {
  return QString::fromLatin1(Text);
}

QString InvalidValue(const QString& Option, const QString& Value, const QString& Expected) {
  return QStringLiteral("Invalid value \"%1\" for --%2: %3.").arg(Value, Option, Expected);
}

void AddOptions(QCommandLineParser& Parser) {
  const TPublishOptions Defaults;
  Parser.setApplicationDescription(
      QStringLiteral("Publishes photos as an HTML gallery: thumbnails, photos, one page per "
                     "photo and an index page.\nPhotos are numbered in the order given."));
  Parser.addHelpOption();
  Parser.addVersionOption();
  Parser.addPositionalArgument(QStringLiteral("photos"),
                               QStringLiteral("JPEG or Windows bitmap files, in gallery order."),
                               QStringLiteral("PHOTO..."));
  Parser.addOption({QStringLiteral("dest"),
                    QStringLiteral("Destination folder, a full path beginning with \"/\"."),
                    QStringLiteral("FOLDER")});
  Parser.addOption({QStringLiteral("mode"),
                    QStringLiteral("publish: make missing or stale images; thumbs: make every "
                                   "thumbnail, no photos; photos: make every photo, no "
                                   "thumbnails. Pages are written in every mode (default "
                                   "publish)."),
                    QStringLiteral("MODE")});
  for (const TNumberOption& Number : kNumberOptions) {
    Parser.addOption({Name(Number.Name),
                      QStringLiteral("%1, %2 to %3 (default %4).")
                          .arg(Name(Number.What))
                          .arg(Number.Min)
                          .arg(Number.Max)
                          .arg(Defaults.*Number.Field),
                      QStringLiteral("N")});
  }
  Parser.addOption({QStringLiteral("resize"),
                    QStringLiteral("Re-encode the photos to fit the photo box; without it they "
                                   "are copied unchanged.")});
  Parser.addOption({QStringLiteral("scheme"),
                    QStringLiteral("Colour scheme: a file name in the \"schemes\" folder beside "
                                   "the program, empty for none (default: its first file)."),
                    QStringLiteral("NAME")});
  Parser.addOption({QStringLiteral("yes"),
                    QStringLiteral("Create a missing destination folder without asking.")});
  Parser.addOption(
      {QStringLiteral("open"), QStringLiteral("Open the index page when the gallery is done.")});
}

// Reads the number options into Options; the first error, or empty.
QString ReadNumbers(const QCommandLineParser& Parser, TPublishOptions& Options) {
  for (const TNumberOption& Number : kNumberOptions) {
    const QString Option = Name(Number.Name);
    if (!Parser.isSet(Option)) continue;
    const QString Text = Parser.value(Option);
    bool Ok = false;
    const int Value = Text.toInt(&Ok, 10);
    if (!Ok || Value < Number.Min || Value > Number.Max) {
      return InvalidValue(
          Option, Text,
          QStringLiteral("give a whole number from %1 to %2").arg(Number.Min).arg(Number.Max));
    }
    Options.*Number.Field = Value;
  }
  return {};
}

QString ReadMode(const QCommandLineParser& Parser, TPublishOptions& Options) {
  const QString Option = QStringLiteral("mode");
  if (!Parser.isSet(Option)) return {};
  const QString Text = Parser.value(Option);
  const auto Found = std::find_if(std::begin(kModes), std::end(kModes),
                                  [&](const TModeName& M) { return Text == Name(M.Name); });
  if (Found == std::end(kModes)) {
    return InvalidValue(Option, Text, QStringLiteral("give publish, thumbs or photos"));
  }
  Options.PublishMode = Found->Mode;
  return {};
}

QString ReadScheme(const QCommandLineParser& Parser, const QString& ProgramFolder,
                   TPublishOptions& Options) {
  const QString Option = QStringLiteral("scheme");
  if (!Parser.isSet(Option)) {
    Options.SchemeName = FirstSchemeName(ProgramFolder + QStringLiteral("schemes"));
    return {};
  }
  const QString Text = Parser.value(Option);
  if (Text.contains(u'/')) {
    return InvalidValue(Option, Text,
                        QStringLiteral("give the name of a file in the schemes folder"));
  }
  Options.SchemeName = Text;
  return {};
}

QStringList AbsolutePaths(const QStringList& Paths) {
  QStringList Result;
  const QDir Current = QDir::current();
  for (const QString& Path : Paths) Result << Current.absoluteFilePath(Path);
  return Result;
}

// More photos at once than cores only multiply the memory taken, never the speed: the count
// is lowered to the cores, and the user told why.
QString LowerJobsToCores(TPublishOptions& Options) {
  const int Cores = std::max(QThread::idealThreadCount(), 1);
  if (Options.Jobs <= Cores) return {};
  const QString Notice =
      QStringLiteral("larkspan-publish: --jobs %1 lowered to %2, the number of processor cores.\n")
          .arg(Options.Jobs)
          .arg(Cores);
  Options.Jobs = Cores;
  return Notice;
}

TCliParse UsageError(const QString& Text) {
  TCliParse Parse;
  Parse.Action = caUsageError;
  Parse.Text = Text + QStringLiteral("\nTry '--help' for more information.\n");
  return Parse;
}

}  // namespace

TCliParse ParseCliArguments(const QStringList& Arguments, const QString& ProgramFolder) {
  QCommandLineParser Parser;
  AddOptions(Parser);
  if (!Parser.parse(Arguments)) return UsageError(Parser.errorText());
  TCliParse Parse;
  if (Parser.isSet(QStringLiteral("help")) || Parser.isSet(QStringLiteral("help-all"))) {
    Parse.Action = caHelp;
    Parse.Text = Parser.helpText();
    return Parse;
  }
  if (Parser.isSet(QStringLiteral("version"))) {
    Parse.Action = caVersion;
    Parse.Text =
        QCoreApplication::applicationName() + u' ' + QCoreApplication::applicationVersion() + u'\n';
    return Parse;
  }
  TPublishOptions& Run = Parse.Options.Publish;
  for (const QString& Error :
       {ReadMode(Parser, Run), ReadNumbers(Parser, Run), ReadScheme(Parser, ProgramFolder, Run)}) {
    if (!Error.isEmpty()) return UsageError(Error);
  }
  Parse.Notice = LowerJobsToCores(Run);
  Run.ResizePhotos = Parser.isSet(QStringLiteral("resize"));
  Run.Photos = AbsolutePaths(Parser.positionalArguments());
  Run.ProgramFolder = ProgramFolder;
  Run.DestFolder = Parser.value(QStringLiteral("dest"));
  Parse.Options.AssumeYes = Parser.isSet(QStringLiteral("yes"));
  Parse.Options.OpenIndex = Parser.isSet(QStringLiteral("open"));
  return Parse;
}

QString FirstSchemeName(const QString& SchemesFolder) {
  const TFileFolder Files(SchemesFolder, ffFiles);  // visible files, sorted as the window lists
  return Files.isEmpty() ? QString() : QFileInfo(Files.first()).fileName();
}

}  // namespace larkspan
