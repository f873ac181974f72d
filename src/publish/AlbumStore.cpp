#include "publish/AlbumStore.h"

#include "publish/GalleryLayout.h"
#include "support/DamagedFile.h"
#include "support/Error.h"
#include "support/FileHandle.h"
#include "support/FileLib.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

namespace larkspan {

namespace {

constexpr int kRecordVersion = 1;

// What reading a record's file came to.
struct TRecordFile {
  enum TState {
    rfNone,      // there is none: the gallery has no album
    rfRead,      // Data holds the whole file
    rfTooLarge,  // a regular file larger than any record this program writes
    rfRefused,   // a link, a pipe, a device, a folder, or a file that cannot be read: Reason
  };
  TState State = rfNone;
  QByteArray Data;
  QString Reason;
};

// Reads a record as photos are read: only a regular file that is not a link itself (the
// folders above it may be links), opened without waiting for a writer, and never more than
// kMaxAlbumRecordBytes, however long it grows while it is read.
TRecordFile ReadRecordFile(const QString& Name) {
  TRecordFile Record;
  const TFileHandle Handle(
      ::open(QFile::encodeName(Name).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (Handle.Get() < 0) {
    const int Failure = errno;
    if (Failure == ENOENT || Failure == ENOTDIR) return Record;
    Record.State = TRecordFile::rfRefused;
    Record.Reason = Failure == ELOOP ? QStringLiteral("it is a link, not a file")
                                     : QString::fromLocal8Bit(std::strerror(Failure));
    return Record;
  }
  struct stat Status {};
  if (::fstat(Handle.Get(), &Status) != 0 || !S_ISREG(Status.st_mode)) {
    Record.State = TRecordFile::rfRefused;
    Record.Reason = QStringLiteral("it is not a regular file");
    return Record;
  }
  if (Status.st_size > kMaxAlbumRecordBytes) {
    Record.State = TRecordFile::rfTooLarge;
    return Record;
  }
  // Back to blocking reads: a regular file never waits for a writer.
  ::fcntl(Handle.Get(), F_SETFL, ::fcntl(Handle.Get(), F_GETFL) & ~O_NONBLOCK);
  // One byte more than it holds tells a file that grew since it was looked at.
  Record.Data.resize(static_cast<qsizetype>(Status.st_size) + 1);
  qsizetype Filled = 0;
  for (;;) {
    if (Filled == Record.Data.size()) {
      if (Filled > kMaxAlbumRecordBytes) return {TRecordFile::rfTooLarge, {}, {}};
      Record.Data.resize(std::min<qsizetype>(Filled * 2, kMaxAlbumRecordBytes + 1));
    }
    const ssize_t Got = ::read(Handle.Get(), Record.Data.data() + Filled,
                               static_cast<size_t>(Record.Data.size() - Filled));
    if (Got < 0 && errno == EINTR) continue;
    if (Got < 0) return {TRecordFile::rfRefused, {}, QString::fromLocal8Bit(std::strerror(errno))};
    if (Got == 0) break;
    Filled += Got;
  }
  Record.Data.truncate(Filled);
  Record.State = TRecordFile::rfRead;
  return Record;
}

// The settings an album keeps: those of the gallery, not of the machine or the moment.
template <typename TField>
std::vector<TField> StoredOf(std::span<const TField> Fields) {
  std::vector<TField> Stored;
  for (const TField& Field : Fields)
    if (Field.Scope == ssGallery) Stored.push_back(Field);
  return Stored;
}

const std::vector<TNumberField>& StoredNumbers() {
  static const std::vector<TNumberField> Numbers = StoredOf(NumberFields());
  return Numbers;
}

const std::vector<TSwitchField>& StoredSwitches() {
  static const std::vector<TSwitchField> Switches = StoredOf(SwitchFields());
  return Switches;
}

QString Key(const char* Name) {
  return QString::fromLatin1(Name);
}

QByteArray RecordOf(const TAlbum& Album) {
  const TPublishOptions& Run = Album.Settings;
  QJsonObject Settings;
  for (const TNumberField& Number : StoredNumbers())
    Settings.insert(Key(Number.Setting.Name), Run.*Number.Field);
  for (const TSwitchField& Switch : StoredSwitches())
    Settings.insert(Key(Switch.Setting.Name), Run.*Switch.Field);
  Settings.insert(Key(kSchemeSetting), Run.SchemeName);
  QJsonObject Record;
  Record.insert(QStringLiteral("version"), kRecordVersion);
  Record.insert(QStringLiteral("destination"), Run.DestFolder);
  Record.insert(QStringLiteral("published"), Album.Published.toUTC().toString(Qt::ISODate));
  Record.insert(QStringLiteral("settings"), Settings);
  Record.insert(QStringLiteral("photos"), QJsonArray::fromStringList(Run.Photos));
  return QJsonDocument(Record).toJson(QJsonDocument::Indented);
}

// A stored value as a notice shows it: its JSON text, cut short when long.
QString ShownValue(const QJsonValue& Value) {
  constexpr qsizetype kShownLength = 80;
  const QString Text = QString::fromUtf8(
      QJsonDocument(QJsonArray{Value}).toJson(QJsonDocument::Compact).chopped(1).mid(1));
  return Text.size() <= kShownLength ? Text : Text.left(kShownLength) + QStringLiteral("...");
}

// The values of a record that their settings refuse, for the notice.
class TSetAside {
 public:
  explicit TSetAside(QString Record) : Record_(std::move(Record)) {}
  void Add(const QJsonValue& Value, const QString& What, const QString& Wanted) {
    Lines_ << QStringLiteral(
                  "The stored album %1 holds %2 for %3, which is not %4; it was set "
                  "aside.")
                  .arg(Record_, ShownValue(Value), What, Wanted);
  }
  // Photos are many: the first one refused is named, with their count.
  void AddPhoto(const QString& Photo) {
    if (Photos_++ == 0) FirstPhoto_ = Photo;
  }
  QStringList Lines() const {
    QStringList All = Lines_;
    if (Photos_ == 1) {
      All << QStringLiteral(
                 "The stored album %1 holds %2 for a photo, which is not a full path; "
                 "it was set aside.")
                 .arg(Record_, ShownValue(FirstPhoto_));
    } else if (Photos_ > 1) {
      All << QStringLiteral(
                 "The stored album %1 holds %2 photos that are not full paths, the "
                 "first %3; they were set aside.")
                 .arg(Record_, QString::number(Photos_), ShownValue(FirstPhoto_));
    }
    return All;
  }

 private:
  QString Record_;
  QStringList Lines_;
  qsizetype Photos_ = 0;
  QString FirstPhoto_;
};

// A photo as the command line takes it: a full path that names one file (no NUL, and bytes
// that come back as they were from the path's text).
bool IsStoredPhoto(const QString& Photo) {
  return Photo.startsWith(u'/') && !Photo.contains(QChar(0)) &&
         QFile::decodeName(QFile::encodeName(Photo)) == Photo;
}

// The album of a record, or nothing when it is not one this program wrote: not an object with
// a destination, photos, settings and a time, or a photo that is not a text. Each value its
// setting refuses, as the command line's option would (a number not whole or out of limits, a
// switch not true or false, a scheme not listed in SchemesFolder, a photo not a full path), is
// set aside and Aside names it: the setting keeps its default, and the rest of the album is
// used. A setting missing keeps its default too.
std::optional<TAlbum> AlbumOf(const QByteArray& Data, const QString& SchemesFolder,
                              TSetAside& Aside) {
  QJsonParseError Parse{};
  const QJsonDocument Document = QJsonDocument::fromJson(Data, &Parse);
  if (Parse.error != QJsonParseError::NoError || !Document.isObject()) return std::nullopt;
  const QJsonObject Record = Document.object();
  const QJsonValue Destination = Record.value(QStringLiteral("destination"));
  const QJsonValue Photos = Record.value(QStringLiteral("photos"));
  const QJsonValue Settings = Record.value(QStringLiteral("settings"));
  if (!Destination.isString() || !Photos.isArray() || !Settings.isObject()) return std::nullopt;
  TAlbum Album;
  TPublishOptions& Run = Album.Settings;
  Run.DestFolder = Destination.toString();
  for (const QJsonValue Photo : Photos.toArray()) {
    if (!Photo.isString()) return std::nullopt;
    if (IsStoredPhoto(Photo.toString()))
      Run.Photos << Photo.toString();
    else
      Aside.AddPhoto(Photo.toString());
  }
  const QJsonObject Values = Settings.toObject();
  for (const TNumberField& Number : StoredNumbers()) {
    const TNumberSetting& Setting = Number.Setting;
    const QJsonValue Value = Values.value(Key(Setting.Name));
    if (Value.isUndefined()) continue;
    const double Stored = Value.toDouble(-1.0);
    const bool Whole = Value.isDouble() && Stored >= Setting.Min && Stored <= Setting.Max &&
                       static_cast<int>(Stored) == Stored;
    if (Whole)
      Run.*Number.Field = static_cast<int>(Stored);
    else
      Aside.Add(Value, Key(Setting.Name),
                QStringLiteral("a whole number from %1 to %2").arg(Setting.Min).arg(Setting.Max));
  }
  for (const TSwitchField& Switch : StoredSwitches()) {
    const QJsonValue Value = Values.value(Key(Switch.Setting.Name));
    if (Value.isUndefined()) continue;
    if (Value.isBool())
      Run.*Switch.Field = Value.toBool();
    else
      Aside.Add(Value, Key(Switch.Setting.Name), QStringLiteral("true or false"));
  }
  Run.SchemeName = FirstSchemeName(SchemesFolder);
  const QJsonValue Scheme = Values.value(Key(kSchemeSetting));
  if (Scheme.isString() && IsListedScheme(SchemesFolder, Scheme.toString()))
    Run.SchemeName = Scheme.toString();
  else if (!Scheme.isUndefined())
    Aside.Add(Scheme, Key(kSchemeSetting),
              QStringLiteral("the name of a file in the schemes folder"));
  Album.Published =
      QDateTime::fromString(Record.value(QStringLiteral("published")).toString(), Qt::ISODate);
  if (!Album.Published.isValid()) return std::nullopt;
  return Album;
}

}  // namespace

QString DefaultAlbumFolder() {
  // Named here rather than by the application: the window and the command line share it.
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
         QStringLiteral("/Tessaline/Quillmere/albums");
}

TAlbumStore::TAlbumStore(QString Folder) : Folder_(std::move(Folder)) {}

QString TAlbumStore::FileFor(const QString& DestFolder) const {
  const QByteArray Hash = QCryptographicHash::hash(QFile::encodeName(GalleryIdentity(DestFolder)),
                                                   QCryptographicHash::Sha256);
  return Folder_ + u'/' + QString::fromLatin1(Hash.toHex().left(32)) + QStringLiteral(".json");
}

std::optional<TAlbum> TAlbumStore::Read(const QString& DestFolder, const QString& SchemesFolder,
                                        const QDateTime& Now, QString& Notice) const {
  Notice.clear();
  const QString Name = FileFor(DestFolder);
  const TRecordFile Record = ReadRecordFile(Name);
  switch (Record.State) {
    case TRecordFile::rfNone:
      return std::nullopt;
    case TRecordFile::rfRefused:
      // Not renamed: it is not a file this program wrote, and what a link points to, or what
      // writes into a pipe, is none of the album's business. The user removes it.
      Notice = FormatMessage("The stored album %s cannot be read: %s.", {Name, Record.Reason});
      return std::nullopt;
    case TRecordFile::rfRead: {
      TSetAside Aside(Name);
      if (std::optional<TAlbum> Album = AlbumOf(Record.Data, SchemesFolder, Aside)) {
        Notice = Aside.Lines().join(u'\n');
        return Album;
      }
      break;
    }
    case TRecordFile::rfTooLarge:
      break;
  }
  const QString Aside = SetAsideDamaged(Name, Now);
  Notice =
      Aside.isEmpty()
          ? FormatMessage("The stored album %s could not be read.", {Name})
          : FormatMessage("The stored album could not be read and was set aside as %s.", {Aside});
  return std::nullopt;
}

void TAlbumStore::Write(const TAlbum& Album) const {
  const QString Name = FileFor(Album.Settings.DestFolder);
  if (!QDir().mkpath(Folder_)) RaiseFmt("Cannot create file %s", Name);
  SaveFileData(Name, RecordOf(Album));
}

TAlbum AlbumOfRun(const TRunOutcome& Outcome, const QDateTime& Now) {
  TAlbum Album;
  TPublishOptions& Kept = Album.Settings;
  const TPublishOptions& Run = Outcome.Run;
  Kept.DestFolder = Run.DestFolder;
  Kept.Photos = Run.Photos;
  for (const TNumberField& Number : StoredNumbers()) Kept.*Number.Field = Run.*Number.Field;
  for (const TSwitchField& Switch : StoredSwitches()) Kept.*Switch.Field = Run.*Switch.Field;
  Kept.SchemeName = Run.SchemeName;
  Album.Published = Now;
  return Album;
}

QString StoreAlbumOfRun(const TRunOutcome& Outcome, const TAlbumStore& Store) {
  try {
    Store.Write(AlbumOfRun(Outcome, QDateTime::currentDateTime()));
    return {};
  } catch (...) {
    return FormatMessage("The album could not be stored: %s", {CurrentError().message()});
  }
}

QStringList MissingPhotos(const TAlbum& Album) {
  QStringList Missing;
  for (const QString& Photo : Album.Settings.Photos)
    if (!QFileInfo::exists(Photo)) Missing << Photo;
  return Missing;
}

}  // namespace larkspan
