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
  // cannot be parsed is set aside (SetAsideDamaged, at Now) and Notice tells the user where;
  // one that cannot be read is left where it is, and Notice says so.
  std::optional<TAlbum> Read(const QString& DestFolder, const QDateTime& Now,
                             QString& Notice) const;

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
