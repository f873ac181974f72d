#include "cli/CliOptions.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <iterator>

namespace larkspan {

namespace {

// A number option: its setting, what it sets, and where it goes in the run's options.
struct TNumberOption {
  TNumberSetting Setting;
  const char* What;
  int TPublishOptions::*Field;
};

QList<TNumberOption> NumberOptions() {
  return {
      {kThumbWidthSetting, "Largest thumbnail width in pixels", &TPublishOptions::ThumbWidth},
      {kThumbHeightSetting, "Largest thumbnail height in pixels", &TPublishOptions::ThumbHeight},
      {kThumbQualitySetting, "JPEG quality of the thumbnails", &TPublishOptions::ThumbQuality},
      {kPhotoWidthSetting, "Largest photo width in pixels, with --resize",
       &TPublishOptions::PhotoWidth},
      {kPhotoHeightSetting, "Largest photo height in pixels, with --resize",
       &TPublishOptions::PhotoHeight},
      {kPhotoQualitySetting, "JPEG quality of the photos, with --resize",
       &TPublishOptions::PhotoQuality},
      {kThumbColumnsSetting, "Thumbnails per row of the index page",
       &TPublishOptions::ThumbColumns},
      {JobsSetting(), "Photos made at once, each on its own processor core",
       &TPublishOptions::Jobs},
  };
}

QString Name(const char* Text) {
  return QString::fromLatin1(Text);
}

QString InvalidValue(const QString& Option, const QString& Value, const QString& Expected) {
  return QStringLiteral("Invalid value \"%1\" for --%2: %3.").arg(Value, Option, Expected);
}

void AddOptions(QCommandLineParser& Parser) {
  Parser.setApplicationDescription(
      QStringLiteral("Publishes photos as an HTML gallery: thumbnails, photos, one page per "
                     "photo and an index page.\nPhotos are numbered in the order given."));
  Parser.addHelpOption();
  Parser.addVersionOption();
  Parser.addPositionalArgument(
      QStringLiteral("photos"),
      QStringLiteral("Photo files (JPEG, Windows bitmap, HEIC, HEIF, AVIF, WebP, PNG, "
                     "TIFF), in gallery order."),
      QStringLiteral("PHOTO..."));
  Parser.addOption({QStringLiteral("dest"),
                    QStringLiteral("Destination folder, a full path beginning with \"/\"."),
                    QStringLiteral("FOLDER")});
  Parser.addOption({Name(kPublishModeSetting),
                    QStringLiteral("publish: make missing or stale images; thumbs: make every "
                                   "thumbnail, no photos; photos: make every photo, no "
                                   "thumbnails. Pages are written in every mode (default %1).")
                        .arg(Name(kPublishModeNames[0].Name)),
                    QStringLiteral("MODE")});
  for (const TNumberOption& Number : NumberOptions()) {
    Parser.addOption({Name(Number.Setting.Name),
                      QStringLiteral("%1, %2 to %3 (default %4).")
                          .arg(Name(Number.What))
                          .arg(Number.Setting.Min)
                          .arg(Number.Setting.Max)
                          .arg(Number.Setting.Default),
                      QStringLiteral("N")});
  }
  Parser.addOption({Name(kResizePhotosSetting.Name),
                    QStringLiteral("Re-encode the photos to fit the photo box; without it they "
                                   "are copied unchanged.")});
  Parser.addOption({Name(kStripLocationSetting.Name),
                    QStringLiteral("Remove where each photo was taken (GPS data) from the photos "
                                   "copied unchanged (JPEG, PNG, WebP); nothing else of them "
                                   "changes.")});
  Parser.addOption({Name(kSkipUnreadableSetting.Name),
                    QStringLiteral("Publish the other photos when some cannot be read (each is "
                                   "named on standard error); without it nothing is written.")});
  Parser.addOption({Name(kSchemeSetting),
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
  for (const TNumberOption& Number : NumberOptions()) {
    const TNumberSetting& Setting = Number.Setting;
    const QString Option = Name(Setting.Name);
    if (!Parser.isSet(Option)) continue;
    const QString Text = Parser.value(Option);
    bool Ok = false;
    const int Value = Text.toInt(&Ok, 10);
    if (!Ok || !Setting.Accepts(Value)) {
      return InvalidValue(
          Option, Text,
          QStringLiteral("give a whole number from %1 to %2").arg(Setting.Min).arg(Setting.Max));
    }
    Options.*Number.Field = Value;
  }
  return {};
}

QString ReadMode(const QCommandLineParser& Parser, TPublishOptions& Options) {
  const QString Option = Name(kPublishModeSetting);
  if (!Parser.isSet(Option)) return {};
  const QString Text = Parser.value(Option);
  const auto Found = std::find_if(std::begin(kPublishModeNames), std::end(kPublishModeNames),
                                  [&](const TModeName& M) { return Text == Name(M.Name); });
  if (Found == std::end(kPublishModeNames)) {
    return InvalidValue(Option, Text, QStringLiteral("give publish, thumbs or photos"));
  }
  Options.PublishMode = Found->Mode;
  return {};
}

QString ReadScheme(const QCommandLineParser& Parser, const QString& ProgramFolder,
                   TPublishOptions& Options) {
  const QString Option = Name(kSchemeSetting);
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
  Run.ResizePhotos = Parser.isSet(Name(kResizePhotosSetting.Name));
  Run.StripLocation = Parser.isSet(Name(kStripLocationSetting.Name));
  Run.SkipUnreadable = Parser.isSet(Name(kSkipUnreadableSetting.Name));
  Run.Photos = AbsolutePaths(Parser.positionalArguments());
  Run.ProgramFolder = ProgramFolder;
  Run.DestFolder = Parser.value(QStringLiteral("dest"));
  Parse.Options.AssumeYes = Parser.isSet(QStringLiteral("yes"));
  Parse.Options.OpenIndex = Parser.isSet(QStringLiteral("open"));
  return Parse;
}

}  // namespace larkspan
