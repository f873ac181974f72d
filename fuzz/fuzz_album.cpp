// Any bytes as a gallery's stored album, read by the album store: a record it cannot take is
// set aside with a notice, and one it takes (its refused values set aside, with a notice) holds
// settings within their limits and reads back, without a notice, as the same album once written
// again.

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>
#include <optional>

#include "FuzzInput.h"
#include "publish/AlbumStore.h"
#include "publish/SettingsTable.h"
#include "support/Error.h"

namespace larkspan::fuzz {
namespace {

const QString kGallery = QStringLiteral("/fuzz/gallery");

QByteArray FileBytes(const QString& Name) {
  QFile File(Name);
  if (!File.open(QIODevice::ReadOnly)) Fail("cannot read the written album");
  return File.readAll();
}

void CheckSettings(const TPublishOptions& Settings) {
  for (const TNumberField& Number : NumberFields()) {
    if (Number.Scope == ssGallery && !Number.Setting.Accepts(Settings.*Number.Field))
      Fail("a stored number beyond its setting's limits");
  }
}

}  // namespace
}  // namespace larkspan::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  using namespace larkspan;
  using namespace larkspan::fuzz;
  const QString Folder = WorkFolder() + QStringLiteral("/albums");
  QDir(Folder).removeRecursively();
  const TAlbumStore Store(Folder);
  const QString Record = Store.FileFor(kGallery);
  if (!QDir().mkpath(Folder)) Fail("cannot make the album folder");
  const QString Schemes = WorkFolder() + QStringLiteral("/schemes");
  if (!QDir().mkpath(Schemes)) Fail("cannot make the schemes folder");
  QFile Scheme(Schemes + QStringLiteral("/blue.css"));
  if (!Scheme.exists() && !Scheme.open(QIODevice::WriteOnly)) Fail("cannot make a scheme");
  WriteInput(Data, Size, QStringLiteral("albums/") + QFileInfo(Record).fileName());
  const QDateTime Now = QDateTime::fromSecsSinceEpoch(1800000000, QTimeZone::utc());
  QString Notice;
  const std::optional<TAlbum> Album = Store.Read(kGallery, Schemes, Now, Notice);
  if (!Album) {
    if (Notice.isEmpty()) Fail("a record not taken without a notice");
    if (QFile::exists(Record)) Fail("a record not taken was left in place");
    Refused(Notice);
    return 0;
  }
  CheckSettings(Album->Settings);
  // Written again, as this gallery's record (the record's own destination may name another),
  // it must read back as what was written.
  TAlbum Taken = *Album;
  Taken.Settings.DestFolder = kGallery;
  Store.Write(Taken);
  const QByteArray Written = FileBytes(Record);
  Notice.clear();
  const std::optional<TAlbum> Again = Store.Read(kGallery, Schemes, Now, Notice);
  if (!Again) Fail("a written album cannot be read back");
  if (!Notice.isEmpty()) Fail("a written album reads back with a notice");
  Store.Write(*Again);
  if (FileBytes(Record) != Written) Fail("an album reads back as another");
  return 0;
}
