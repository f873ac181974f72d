/*
 * Turns the command line into a TCliParse: an action, a text to print, notices and the options of
 * a run. AddOptions declares the options, largely from the settings table, and the Read functions
 * walk the same table to check what was given and put it into TPublishOptions. ParseCliArguments
 * sets the order: help, version and album display end early, then the defaults or a stored album
 * are laid down, given options override them, and photos are added last. ShowAlbum goes the other
 * way and writes an album as options and a photo list.
 */
#include "cli/CliOptions.h"

#include "cli/RawArguments.h"
#include "imaging/PictureFormats.h"
#include "support/Error.h"
#include "support/FileLib.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <iterator>

namespace larkspan {

namespace {

QString Name(const char* Text) {
  return QString::fromLatin1(Text);
}

// The three texts are filled in by one arg call, so a "%3" typed by the user as the value is not
// taken for a place to fill.
QString InvalidValue(const QString& Option, const QString& Value, const QString& Expected) {
  return QStringLiteral("Invalid value \"%1\" for --%2: %3.").arg(Value, Option, Expected);
}

// The parser must know a name before isSet or value asks for it; QCommandLineParser warns about an
// unknown one and treats it as not given.
void AddOptions(QCommandLineParser& Parser) {
  Parser.setApplicationDescription(
      QStringLiteral("Publishes photos as an HTML gallery: thumbnails, photos, one page per "
                     "photo and an index page.\nPhotos are numbered in the order given."));
  Parser.addHelpOption();
  Parser.addVersionOption();
  Parser.addPositionalArgument(
      QStringLiteral("photos"),
      QStringLiteral("Photo files (%1), in gallery order.").arg(PublishedFormatNames()),
      QStringLiteral("PHOTO..."));
  Parser.addOption({QStringLiteral("dest"),
                    QStringLiteral("Destination folder, a full path beginning with \"/\"."),
                    QStringLiteral("FOLDER")});
  // The help names the first entry of the mode table as the default, so that entry has to stay the
  // mode a run has when none is given.
  Parser.addOption({Name(kPublishModeSetting),
                    QStringLiteral("publish: make missing or stale images; thumbs: make every "
                                   "thumbnail, no photos; photos: make every photo, no "
                                   "thumbnails. Pages are written in every mode (default %1).")
                        .arg(Name(kPublishModeNames[0].Name)),
                    QStringLiteral("MODE")});
  for (const TNumberField& Number : NumberFields()) {
    Parser.addOption({Name(Number.Setting.Name),
                      QStringLiteral("%1, %2 to %3 (default %4).")
                          .arg(Name(Number.What))
                          .arg(Number.Setting.Min)
                          .arg(Number.Setting.Max)
                          .arg(Number.Setting.Default),
                      QStringLiteral("N")});
  }
  for (const TSwitchField& Switch : SwitchFields()) {
    Parser.addOption({Name(Switch.Setting.Name), Name(Switch.What)});
    // A switch without an OffName can be turned on from the command line but not off.
    if (Switch.OffName != nullptr) Parser.addOption({Name(Switch.OffName), Name(Switch.OffWhat)});
  }
  Parser.addOption({Name(kSchemeSetting),
                    QStringLiteral("Colour scheme: a file name in the \"schemes\" folder beside "
                                   "the program, empty for none (default: its first file)."),
                    QStringLiteral("NAME")});
  Parser.addOption({QStringLiteral("yes"),
                    QStringLiteral("Create a missing destination folder without asking.")});
  Parser.addOption(
      {QStringLiteral("open"), QStringLiteral("Open the index page when the gallery is done.")});
  Parser.addOption({QStringLiteral("again"),
                    QStringLiteral("Publish the album stored for --dest again, with its photos "
                                   "and settings. Photos given are appended unless the album "
                                   "holds them already; options given override the stored ones "
                                   "and are stored with the run.")});
  Parser.addOption({QStringLiteral("photos-from"),
                    QStringLiteral("Read photo paths from FILE (\"-\": standard input), one per "
                                   "line, after the photos given as arguments. A final CR is "
                                   "dropped, blank lines are skipped, relative paths are taken "
                                   "from the current folder; nothing else is interpreted (no "
                                   "globbing, no quoting), so a path holding a newline cannot be "
                                   "listed this way."),
                    QStringLiteral("FILE")});
  Parser.addOption({QStringLiteral("show-album"),
                    QStringLiteral("Print the album stored for FOLDER: its settings as one line "
                                   "of options, a blank line, then its photos one per line, as "
                                   "--photos-from reads them."),
                    QStringLiteral("FOLDER")});
}

// A switch given on or off, else as Options hold it (the default or the album's); an error
// when given both ways.
QString ReadSwitch(const QCommandLineParser& Parser, const TSwitchField& Switch,
                   TPublishOptions& Options) {
  const QString On = Name(Switch.Setting.Name);
  const bool OffGiven = Switch.OffName != nullptr && Parser.isSet(Name(Switch.OffName));
  // Tested before either assignment, since the order of the two lines below would otherwise
  // silently pick the winner.
  if (Parser.isSet(On) && OffGiven)
    return QStringLiteral("--%1 and --%2 cannot be given together.").arg(On, Name(Switch.OffName));
  if (Parser.isSet(On)) Options.*Switch.Field = true;
  if (OffGiven) Options.*Switch.Field = false;
  return {};
}

QString ReadSwitches(const QCommandLineParser& Parser, TPublishOptions& Options) {
  for (const TSwitchField& Switch : SwitchFields()) {
    // Stops at the first conflict. Switches read before it are already changed in Options, which
    // does no harm because ParseCliArguments then returns a fresh result.
    if (QString Error = ReadSwitch(Parser, Switch, Options); !Error.isEmpty()) return Error;
  }
  return {};
}

QString NoAlbumText(const QString& Folder) {
  return QStringLiteral("larkspan-publish: no album is stored for %1\n").arg(Folder);
}

QString SchemesFolder(const QString& ProgramFolder) {
  return ProgramFolder + QStringLiteral("schemes");
}

// The album stored for Folder; Parse's notice says when a damaged record was set aside, or
// values of it.
std::optional<TAlbum> StoredAlbum(const QString& AlbumFolder, const QString& ProgramFolder,
                                  const QString& Folder, TCliParse& Parse) {
  QString Notice;
  std::optional<TAlbum> Album =
      TAlbumStore(AlbumFolder)
          .Read(Folder, SchemesFolder(ProgramFolder), QDateTime::currentDateTime(), Notice);
  if (Notice.isEmpty()) return Album;
  // A notice may have several lines, one for each thing set aside; each gets the program's name in
  // front. They are appended, so notices already in Parse stay.
  for (const QString& Line : Notice.split(u'\n'))
    Parse.Notice += QStringLiteral("larkspan-publish: ") + Line + u'\n';
  return Album;
}

// A value as the shell reads it back: quoted when it holds anything but plain characters.
QString ShellWord(const QString& Text) {
  static const QRegularExpression Plain(QStringLiteral("^[A-Za-z0-9_@%+=:,./-]+$"));
  if (Plain.match(Text).hasMatch()) return Text;
  // Nothing is special to the shell inside single quotes except the quote itself, which is closed,
  // escaped and opened again: it's becomes 'it'\''s'. An empty text fails the pattern as well and
  // becomes '', so it still counts as a word.
  return u'\'' + QString(Text).replace(u'\'', QStringLiteral("'\\''")) + u'\'';
}

// Reads the number options into Options; the first error, or empty.
QString ReadNumbers(const QCommandLineParser& Parser, TPublishOptions& Options) {
  for (const TNumberField& Number : NumberFields()) {
    const TNumberSetting& Setting = Number.Setting;
    const QString Option = Name(Setting.Name);
    // A missing option leaves the value Options came with, be it the default or the album's.
    if (!Parser.isSet(Option)) continue;
    const QString Text = Parser.value(Option);
    bool Ok = false;
    // The base is fixed at ten: "010" is read as 10, and "0x10" is refused rather than read as
    // sixteen. A number too large for an int clears Ok too.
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
  // The comparison is exact, so "Thumbs" is refused where "thumbs" is taken.
  const auto Found = std::find_if(std::begin(kPublishModeNames), std::end(kPublishModeNames),
                                  [&](const TModeName& M) { return Text == Name(M.Name); });
  if (Found == std::end(kPublishModeNames)) {
    return InvalidValue(Option, Text, QStringLiteral("give publish, thumbs or photos"));
  }
  Options.PublishMode = Found->Mode;
  return {};
}

// The scheme given, a file listed in the schemes folder or empty; without one, Options keeps
// its own (the default or the album's).
QString ReadScheme(const QCommandLineParser& Parser, const QString& ProgramFolder,
                   TPublishOptions& Options) {
  const QString Option = Name(kSchemeSetting);
  if (!Parser.isSet(Option)) return {};
  const QString Text = Parser.value(Option);
  if (!IsListedScheme(SchemesFolder(ProgramFolder), Text)) {
    return InvalidValue(Option, Text,
                        QStringLiteral("give the name of a file in the schemes folder"));
  }
  Options.SchemeName = Text;
  return {};
}

QStringList AbsolutePaths(const QStringList& Paths) {
  QStringList Result;
  const QDir Current = QDir::current();
  // absoluteFilePath only completes the text. It neither follows links nor checks that the file
  // exists, so a missing photo passes through here.
  for (const QString& Path : Paths) Result << Current.absoluteFilePath(Path);
  return Result;
}

// The most bytes --photos-from may give: a million photos at 64 bytes a path, where a list
// read from a pipe or a device could otherwise grow until memory runs out.
constexpr qint64 kMaxPhotoListBytes = qint64{64} << 20;

// The list of --photos-from, or the error that kept it from being read. A pipe (or "-") is
// read as it comes; the list ends at kMaxPhotoListBytes.
QString ReadPhotosFrom(const QString& File, QStringList& Photos) {
  QFile List;
  // The comma sets the file name before opening. Standard input is opened from the C stream, which
  // QFile leaves open when it is done.
  const bool Opened = File == u"-" ? List.open(stdin, QIODevice::ReadOnly)
                                   : (List.setFileName(File), List.open(QIODevice::ReadOnly));
  QByteArray Data;
  constexpr qint64 kBlock = 1 << 20;
  // The limit is 64 blocks of 1 MiB. With exactly that much read the loop runs once more: an empty
  // block means the list just fits, more data makes it too long. Data therefore never grows by
  // more than one block past the limit.
  while (Opened && Data.size() <= kMaxPhotoListBytes) {
    const QByteArray Block = List.read(kBlock);
    // An empty block means the end or a read error; List.error() below tells the two apart.
    if (Block.isEmpty()) break;
    Data += Block;
  }
  if (!Opened || List.error() != QFileDevice::NoError) {
    return QStringLiteral("larkspan-publish: cannot read --photos-from %1: %2\n")
        .arg(File, List.errorString());
  }
  if (Data.size() > kMaxPhotoListBytes) {
    return QStringLiteral("larkspan-publish: cannot read --photos-from %1: longer than %2 MB\n")
        .arg(File)
        .arg(kMaxPhotoListBytes >> 20);
  }
  try {
    // The list is read completely before it is appended, so a refused line leaves Photos as it
    // was.
    Photos << ReadPhotoList(Data, QDir::currentPath());
  } catch (const Error& Refused) {
    return QStringLiteral("larkspan-publish: --photos-from %1: %2\n").arg(File, Refused.message());
  }
  return {};
}

// Photos appended to an album, less those it holds already (the same file by any path), each
// one once.
QStringList NotInAlbum(const QStringList& Album, const QStringList& Given) {
  QSet<TFileId> Held;
  QSet<QString> HeldPaths(Album.begin(), Album.end());
  // A photo whose file gives no id, such as one that is gone, is known only by its path in
  // HeldPaths.
  for (const QString& Photo : Album)
    if (const std::optional<TFileId> Id = FileIdAt(Photo, true)) Held.insert(*Id);
  QStringList Added;
  for (const QString& Photo : Given) {
    const std::optional<TFileId> Id = FileIdAt(Photo, true);
    // Where there is an id it alone decides. If the album holds /p/a.jpg and /q/b.jpg is the same
    // file, the id is already in Held and /q/b.jpg is left out.
    if (Id ? Held.contains(*Id) : HeldPaths.contains(Photo)) continue;
    Added << Photo;
    // Photos just added count as held, so one given twice is added once.
    if (Id) Held.insert(*Id);
    HeldPaths.insert(Photo);
  }
  return Added;
}

// More photos at once than cores only multiply the memory taken, never the speed: the count
// is lowered to the cores, and the user told why.
QString LowerJobsToCores(TPublishOptions& Options) {
  // idealThreadCount can return less than 1 when the number of cores is unknown; one job must
  // always remain.
  const int Cores = std::max(QThread::idealThreadCount(), 1);
  if (Options.Jobs <= Cores) return {};
  // Built before Jobs is overwritten, because it names the number asked for. With 8 cores, 12 is
  // reported as lowered to 8.
  const QString Notice =
      QStringLiteral("larkspan-publish: --jobs %1 lowered to %2, the number of processor cores.\n")
          .arg(Options.Jobs)
          .arg(Cores);
  Options.Jobs = Cores;
  return Notice;
}

TCliParse UsageError(const QString& Text) {
  // Starts from an empty result, so options that were only partly read are not handed on with the
  // error.
  TCliParse Parse;
  Parse.Action = caUsageError;
  Parse.Text = Text + QStringLiteral("\nTry '--help' for more information.\n");
  return Parse;
}

}  // namespace

// Goes through the list line by line and throws at the first line that cannot be a path. With /p
// as CurrentFolder, "a.jpg\r\n\nb.jpg\n" gives /p/a.jpg and /p/b.jpg; the empty piece after the
// last line end is skipped like a blank line.
QStringList ReadPhotoList(const QByteArray& List, const QString& CurrentFolder) {
  QStringList Photos;
  const QDir Current(CurrentFolder);
  int Number = 0;
  for (QByteArray Line : List.split('\n')) {
    ++Number;
    if (Line.endsWith('\r')) Line.chop(1);
    // Trimmed for this test only; spaces at either end of a path belong to the file name and are
    // kept.
    if (Line.trimmed().isEmpty()) continue;
    // Checked as the arguments are: a path that is not text would name another file.
    if (Line.contains('\0')) {
      throw Error(QStringLiteral("line %1: the path holds a NUL byte, which no file name can.")
                      .arg(Number));
    }
    if (!DecodesAsFileName(Line)) {
      throw Error(QStringLiteral("line %1: ").arg(Number) +
                  UndecodableText(QFile::decodeName(Line)));
    }
    Photos << Current.absoluteFilePath(QFile::decodeName(Line));
  }
  return Photos;
}

QString SwitchOption(const TSwitchField& Switch, bool On) {
  const char* Option = On ? Switch.Setting.Name : Switch.OffName;
  // Empty when the state cannot be written as an option, which is the case for a switch that is
  // off and has no OffName.
  return Option == nullptr ? QString() : QStringLiteral("--") + Name(Option);
}

QString ShowAlbum(const TAlbum& Album) {
  const TPublishOptions& Run = Album.Settings;
  // Folder and scheme are free text and go through ShellWord, so the line can be pasted into a
  // shell. Numbers and option names need no quoting.
  QStringList Words = {QStringLiteral("--dest"), ShellWord(Run.DestFolder)};
  for (const TNumberField& Number : NumberFields()) {
    // Settings of another scope belong to the run or the machine rather than to the gallery, and
    // are not printed.
    if (Number.Scope != ssGallery) continue;
    Words << QStringLiteral("--") + Name(Number.Setting.Name) << QString::number(Run.*Number.Field);
  }
  Words << QStringLiteral("--") + Name(kSchemeSetting) << ShellWord(Run.SchemeName);
  for (const TSwitchField& Switch : SwitchFields()) {
    if (Switch.Scope != ssGallery) continue;
    // An off switch without an option for it is left out, because adding the empty text would put
    // a stray blank into the line.
    if (const QString Option = SwitchOption(Switch, Run.*Switch.Field); !Option.isEmpty())
      Words << Option;
  }
  QString Text = Words.join(u' ') + QStringLiteral("\n\n");
  // Paths are written bare, unlike the options above: ReadPhotoList takes quotes as part of a
  // name.
  for (const QString& Photo : Run.Photos) Text += Photo + u'\n';
  return Text;
}

TCliParse ParseCliArguments(const QStringList& Arguments, const QString& ProgramFolder,
                            const QString& AlbumFolder) {
  QCommandLineParser Parser;
  AddOptions(Parser);
  // parse reports a mistake through its result, where process would print it and end the program
  // itself.
  if (!Parser.parse(Arguments)) return UsageError(Parser.errorText());
  TCliParse Parse;
  // Answered before any value is checked, so help is shown even next to a wrong option.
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
  if (Parser.isSet(QStringLiteral("show-album"))) {
    const QString Folder = Parser.value(QStringLiteral("show-album"));
    const std::optional<TAlbum> Album = StoredAlbum(AlbumFolder, ProgramFolder, Folder, Parse);
    // A missing album is reported without UsageError, whose hint to try --help would not help
    // here. Parse keeps the notice from StoredAlbum, which may explain why there is no album.
    Parse.Action = Album ? caShowAlbum : caUsageError;
    Parse.Text = Album ? ShowAlbum(*Album) : NoAlbumText(Folder);
    return Parse;
  }
  // Run refers into Parse, so everything read from here on is already in the result returned at
  // the end.
  TPublishOptions& Run = Parse.Options.Publish;
  Run.DestFolder = Parser.value(QStringLiteral("dest"));
  const bool Again = Parser.isSet(QStringLiteral("again"));
  if (Again) {
    if (!Parser.isSet(QStringLiteral("dest")))
      return UsageError(QStringLiteral("--again needs --dest FOLDER."));
    const std::optional<TAlbum> Album =
        StoredAlbum(AlbumFolder, ProgramFolder, Run.DestFolder, Parse);
    if (!Album) {
      Parse.Action = caUsageError;
      Parse.Text = NoAlbumText(Run.DestFolder);
      return Parse;
    }
    // The assignment below replaces all of Run. The folder is saved and put back so that the run
    // uses it as typed, not as the album stored it.
    const QString DestFolder = Run.DestFolder;
    Run = Album->Settings;
    Run.DestFolder = DestFolder;
  } else {
    Run.SchemeName = FirstSchemeName(SchemesFolder(ProgramFolder));
  }
  // All four readers run before the loop looks at the results, from left to right, and each
  // changes Run on top of the defaults or the album. With a wrong mode and a wrong number, the
  // mode is the one reported.
  for (const QString& Error : {ReadMode(Parser, Run), ReadNumbers(Parser, Run),
                               ReadScheme(Parser, ProgramFolder, Run), ReadSwitches(Parser, Run)}) {
    if (!Error.isEmpty()) return UsageError(Error);
  }
  // Done after the options are read, so that a count from the album is lowered as well as one just
  // given.
  Parse.Notice += LowerJobsToCores(Run);
  // ReadPhotosFrom appends to Given, which puts the listed photos after those named as arguments.
  QStringList Given = AbsolutePaths(Parser.positionalArguments());
  if (Parser.isSet(QStringLiteral("photos-from"))) {
    const QString Error = ReadPhotosFrom(Parser.value(QStringLiteral("photos-from")), Given);
    if (!Error.isEmpty()) {
      Parse.Action = caUsageError;
      Parse.Text = Error;
      return Parse;
    }
  }
  // Only an album is checked for photos it already holds; in a new gallery a photo given twice
  // stays in twice.
  Run.Photos += Again ? NotInAlbum(Run.Photos, Given) : Given;
  // Set this late because taking over the album's settings would have overwritten it.
  Run.ProgramFolder = ProgramFolder;
  Parse.Options.AssumeYes = Parser.isSet(QStringLiteral("yes"));
  Parse.Options.OpenIndex = Parser.isSet(QStringLiteral("open"));
  Parse.Options.AlbumFolder = AlbumFolder;
  return Parse;
}

}  // namespace larkspan
