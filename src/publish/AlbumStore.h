#pragma once

#include "publish/GalleryHost.h"
#include "publish/PublishOptions.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace larkspan {

// What the program keeps of a gallery it published, so that the album can be opened again,
// added to and published anew by the window or the command line: the destination as entered,
// the photos in gallery order and the settings of its last run. It is kept in the user's data
// folder, never in the gallery, which goes on the web and must not carry local paths.
struct TAlbum {
  // DestFolder, Photos and the user's settings (sizes, qualities, Resize, columns, scheme,
  // location removal); the kind of run, the workers and the program folder are not kept.
  TPublishOptions Settings;
  QDateTime Published;  // when the run ended
};

// A record's largest size: 100,000 photos whose paths average 150 bytes (twice a usual one)
// fit. The parsed record takes up to about 23 times its size in memory when it is made of
// millions of tiny values, so a larger bound would let a crafted record take gigabytes. A larger
// file is taken for a damaged record and is never read.
inline constexpr qint64 kMaxAlbumRecordBytes = qint64{16} * 1024 * 1024;

// The folder of the records, shared by the window and the command line whatever their
// application names: "Tessaline/Quillmere/albums" in $XDG_DATA_HOME, or ~/.local/share.
QString DefaultAlbumFolder();

// The records of any number of galleries, one small JSON file each, named by a hash of the
// gallery folder's canonical path: every path to one folder (a final "/", a link) finds the
// same record.
class TAlbumStore {
 public:
  explicit TAlbumStore(QString Folder = DefaultAlbumFolder());

  // The record's file for the gallery at DestFolder.
  QString FileFor(const QString& DestFolder) const;

  // The record of the gallery at DestFolder, or nothing when there is none. A record that
  // cannot be parsed, or is larger than kMaxAlbumRecordBytes, is set aside (SetAsideDamaged, at
  // Now) and Notice tells the user where; one that cannot be read, or is not a regular file (a
  // link, a pipe), is left where it is, and Notice names it. A value its setting refuses (a
  // scheme not listed in SchemesFolder included) is set aside, its setting keeps its default,
  // and Notice says so, one line each; the rest of the album is used.
  std::optional<TAlbum> Read(const QString& DestFolder, const QString& SchemesFolder,
                             const QDateTime& Now, QString& Notice) const;

  // Stores Album, replacing the gallery's record, through the atomic writer. Raises
  // "Cannot create file %s" when it cannot be written.
  void Write(const TAlbum& Album) const;

 private:
  QString Folder_;
};

// The record of a run that reached its photos, as it ended, at Now.
TAlbum AlbumOfRun(const TRunOutcome& Outcome, const QDateTime& Now);

// Stores the record of a run; the message to report when it could not be stored, or "".
// The run's own result stands either way.
QString StoreAlbumOfRun(const TRunOutcome& Outcome, const TAlbumStore& Store = TAlbumStore());

// The photos of Album that are not there now (an unplugged drive, a moved folder), in order.
QStringList MissingPhotos(const TAlbum& Album);

}  // namespace larkspan
