#include "imaging/PictureFile.h"

#include <QFile>
#include <QImageReader>

#include "imaging/PictureLimits.h"
#include "support/Error.h"

namespace larkspan {

namespace {

void OpenForReading(QFile& File) {
  if (!File.open(QIODevice::ReadOnly)) RaiseFmt("Cannot open file %s", File.fileName());
}

}  // namespace

QString PictureExtension(const QString& FileName) {
  const qsizetype Slash = FileName.lastIndexOf(u'/');
  const qsizetype Dot = FileName.lastIndexOf(u'.');
  if (Dot < 0 || Dot < Slash) return QString();
  return FileName.mid(Dot + 1);
}

TPictureKind PictureKindOf(const QString& FileName) {
  const QString Extension = PictureExtension(FileName).toLower();
  if (Extension == u"jpg" || Extension == u"jpeg") return TPictureKind::pkJpeg;
  if (Extension == u"bmp") return TPictureKind::pkBitmap;
  if (Extension == u"ico") return TPictureKind::pkIcon;
  if (Extension == u"wmf" || Extension == u"emf") return TPictureKind::pkMetafile;
  return TPictureKind::pkUnknown;
}

QByteArray ReadWholeFile(const QString& FileName) {
  QFile File(FileName);
  OpenForReading(File);
  QByteArray Data = File.readAll();
  if (File.error() != QFileDevice::NoError) RaiseFmt("Cannot open file %s", FileName);
  return Data;
}

QImage ReadWindowsBitmap(const QString& FileName) {
  QFile File(FileName);
  OpenForReading(File);
  // Only the bitmap reader: a file named .bmp holding another format is a damaged bitmap.
  QImageReader Reader(&File, "bmp");
  Reader.setAutoDetectImageFormat(false);
  // A forged size is refused before the pixels' memory is taken; anything within the limit
  // is read, beyond the reader's smaller default.
  CheckBitmapSize(FileName, File.peek(kBitmapSizeBytes));
  Reader.setAllocationLimit(BitmapReaderAllocationLimitMb());
  QImage Image = Reader.read();
  if (Image.isNull()) throw Error(QStringLiteral("Bitmap image is not valid"));
  QImage Bgr = Image.convertToFormat(QImage::Format_BGR888);
  if (Bgr.isNull()) RaiseOutOfMemory();
  return Bgr;
}

}  // namespace larkspan
