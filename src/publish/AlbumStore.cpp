#include "publish/AlbumStore.h"

#include "support/DamagedFile.h"
#include "support/Error.h"
#include "support/FileLib.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <cmath>
#include <limits>
#include <span>
#include <utility>
#include <vector>

namespace larkspan {

namespace {

constexpr int kRecordVersion = 1;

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

// The folder as the file system knows it; for one that does not exist (any more), its
// absolute path with "." and ".." resolved.
QString CanonicalFolder(const QString& DestFolder) {
  const QString Canonical = QFileInfo(DestFolder).canonicalFilePath();
  if (!Canonical.isEmpty()) return Canonical;
  return QDir::cleanPath(QDir::current().absoluteFilePath(DestFolder));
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

// The album of a record, or nothing when it is not one this program wrote: anything of the
// wrong type or out of its setting's limits. A setting missing keeps its default.
std::optional<TAlbum> AlbumOf(const QByteArray& Data) {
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
    Run.Photos << Photo.toString();
  }
  const QJsonObject Values = Settings.toObject();
  for (const TNumberField& Number : StoredNumbers()) {
    const QJsonValue Value = Values.value(Key(Number.Setting.Name));
    if (Value.isUndefined()) continue;
    const double Stored = Value.toDouble(-1.0);
    // Whole and within an int before the cast, which is undefined for a number beyond it.
    if (!Value.isDouble() || Stored != std::trunc(Stored) ||
        std::abs(Stored) > std::numeric_limits<int>::max())
      return std::nullopt;
    const int Whole = static_cast<int>(Stored);
    if (!Number.Setting.Accepts(Whole)) return std::nullopt;
    Run.*Number.Field = Whole;
  }
  for (const TSwitchField& Switch : StoredSwitches()) {
    const QJsonValue Value = Values.value(Key(Switch.Setting.Name));
    if (Value.isUndefined()) continue;
    if (!Value.isBool()) return std::nullopt;
    Run.*Switch.Field = Value.toBool();
  }
  const QJsonValue Scheme = Values.value(Key(kSchemeSetting));
  if (!Scheme.isUndefined() && !Scheme.isString()) return std::nullopt;
  Run.SchemeName = Scheme.toString();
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
  const QByteArray Hash = QCryptographicHash::hash(QFile::encodeName(CanonicalFolder(DestFolder)),
                                                   QCryptographicHash::Sha256);
  return Folder_ + u'/' + QString::fromLatin1(Hash.toHex().left(32)) + QStringLiteral(".json");
}

std::optional<TAlbum> TAlbumStore::Read(const QString& DestFolder, const QDateTime& Now,
                                        QString& Notice) const {
  Notice.clear();
  const QString Name = FileFor(DestFolder);
  if (!QFileInfo::exists(Name)) return std::nullopt;
  QFile File(Name);
  if (!File.open(QIODevice::ReadOnly)) {
    Notice = FormatMessage("The stored album %s cannot be read: %s", {Name, File.errorString()});
    return std::nullopt;
  }
  const QByteArray Data = File.readAll();
  File.close();
  if (std::optional<TAlbum> Album = AlbumOf(Data)) return Album;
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
