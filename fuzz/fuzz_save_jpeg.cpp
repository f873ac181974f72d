// Any bytes, as a Windows bitmap when they begin with "BM" and as a JPEG otherwise, through
// SaveResizedJpeg. A file written must be a readable JPEG that fits the box, a failure must
// leave no file, and neither may leave a temporary file behind.

#include <QDir>
#include <QFile>

#include "FuzzInput.h"
#include "imaging/ImageMaker.h"
#include "imaging/PictureFile.h"
#include "imaging/jpeg/JpegDecode.h"
#include "support/Error.h"

namespace {

using namespace larkspan;
using namespace larkspan::fuzz;

void CheckWrittenJpeg(const QString& Dest, TBox Box) {
  try {
    TJpegDecoder Decoder(ReadWholeFile(Dest));
    const QImage Picture = Decoder.Decode();
    if (Picture.width() < 1 || Picture.width() > Box.Width || Picture.height() < 1 ||
        Picture.height() > Box.Height)
      Fail("the written JPEG does not fit the box");
  } catch (const Error&) {
    Fail("the written JPEG cannot be read");
  }
}

void CheckOnlyInputLeft(const QString& Input, bool Written) {
  QStringList Expected{QFileInfo(Input).fileName()};
  if (Written) Expected << QStringLiteral("out.jpeg");
  Expected.sort();
  const QStringList Names = QDir(WorkFolder()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
  if (Names != Expected) Fail("a temporary file was left, or an output after a failure");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const bool Bitmap = Size >= 2 && Data[0] == 'B' && Data[1] == 'M';
  const QString Input =
      WriteInput(Data, Size, Bitmap ? QStringLiteral("input.bmp") : QStringLiteral("input.jpg"));
  QFile::remove(WorkFolder() + (Bitmap ? "/input.jpg" : "/input.bmp"));
  const QString Dest = WorkFolder() + QStringLiteral("/out.jpeg");
  QFile::remove(Dest);
  const TBox Box = BoxFor(Data, Size);
  bool Written = true;
  try {
    SaveResizedJpeg(Input, Dest, Box.Width, Box.Height,
                    static_cast<std::uint8_t>(QualityFor(Data, Size)));
  } catch (const Error& Failure) {
    Written = false;
    Refused(Failure.message());
  }
  CheckOnlyInputLeft(Input, Written);
  if (Written) CheckWrittenJpeg(Dest, Box);
  return 0;
}
