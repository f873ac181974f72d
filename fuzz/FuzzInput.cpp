#include "FuzzInput.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QSize>
#include <QTemporaryDir>
#include <atomic>
#include <cstdio>

#include "imaging/LocationData.h"
#include "imaging/PictureLoader.h"
#include "imaging/base/PictureLimits.h"
#include "imaging/jpeg/JpegDcDecode.h"
#include "imaging/jpeg/JpegSavedMarkers.h"
#include "imaging/jpeg/JpegTranscode.h"
#include "support/Error.h"

namespace larkspan::fuzz {

namespace {

// Every limit of pixels and memory a sixteenth (16 megapixels for a JPEG, a budget of 128 MB):
// an input declaring more is refused at its header, where a full-size picture would take
// seconds and gigabytes. The seeds are far smaller.
constexpr int kFuzzSideDivisor = 4;

constexpr TBox kBoxes[] = {{120, 120}, {800, 600}, {10, 10},   {320, 240},
                           {240, 320}, {9999, 10}, {10, 9999}, {1000, 1000}};

QTemporaryDir& Folder() {
  static QTemporaryDir Dir(QDir("/dev/shm").exists()
                               ? QStringLiteral("/dev/shm/larkspan-fuzz-XXXXXX")
                               : QDir::tempPath() + "/larkspan-fuzz-XXXXXX");
  if (!Dir.isValid()) Fail("cannot create the work folder");
  return Dir;
}

}  // namespace

TBox BoxFor(const std::uint8_t* Data, std::size_t Size) {
  return kBoxes[Size == 0 ? 0 : Data[Size - 1] % std::size(kBoxes)];
}

QByteArray InputBytes(const std::uint8_t* Data, std::size_t Size) {
  return QByteArray(reinterpret_cast<const char*>(Data), static_cast<qsizetype>(Size));
}

int QualityFor(const std::uint8_t* Data, std::size_t Size) {
  return Size == 0 ? 75 : 10 + (Data[Size - 1] >> 3) * 90 / 31;
}

QString WorkFolder() {
  return Folder().path();
}

QString WriteInput(const std::uint8_t* Data, std::size_t Size, const QString& Name) {
  const QString Path = Folder().filePath(Name);
  QFile File(Path);
  if (!File.open(QIODevice::WriteOnly | QIODevice::Truncate)) Fail("cannot write the input");
  if (File.write(reinterpret_cast<const char*>(Data), static_cast<qint64>(Size)) !=
      static_cast<qint64>(Size))
    Fail("cannot write the input");
  return Path;
}

namespace {

// Load must end in an Error that leaves the bitmap as it was, or in a Format_BGR888 picture
// whose sides lie between 1 and the box's.
template <typename TLoad>
void CheckLoad(TBox Box, const TLoad& Load) {
  QImage Bitmap(3, 2, QImage::Format_BGR888);
  Bitmap.fill(Qt::magenta);
  const QImage Before = Bitmap;
  try {
    Load(Bitmap);
  } catch (const Error& Failure) {
    if (Bitmap != Before) Fail("a failed load changed the caller's bitmap");
    Refused(Failure.message());
    return;
  }
  if (Bitmap.format() != QImage::Format_BGR888) Fail("the picture is not Format_BGR888");
  if (Bitmap.width() < 1 || Bitmap.width() > Box.Width || Bitmap.height() < 1 ||
      Bitmap.height() > Box.Height)
    Fail("the picture does not fit the box");
}

}  // namespace

void LoadAndCheck(const QString& FileName, TBox Box, bool Fast) {
  CheckLoad(Box, [&](QImage& Bitmap) {
    LoadFittedBitmap(FileName, Bitmap, Box.Width, Box.Height, Fast);
  });
}

void PreviewAndCheck(const QString& FileName, TBox Box) {
  const std::atomic<bool> Never{false};
  CheckLoad(Box, [&](QImage& Bitmap) {
    LoadPreviewBitmap(FileName, Bitmap, Box.Width, Box.Height, Never);
  });
}

namespace {

// Data's picture at the scale for the box, set up as the preview sets the decoder up: by the
// DC planes when Planes, else by the library from the DC scans' baseline stream.
QImage DecodeForPreview(const QByteArray& Data, TBox Box, bool Planes) {
  TJpegDecoder Decoder(Data);
  Decoder.SelectQuality(true);
  SelectUprightScale(Decoder, JpegExifOrientation(Decoder.Header()), Box.Width, Box.Height);
  if (Planes) return DecodeDcScans(Decoder, Data);
  QImage Picture = Decoder.Decode();
  if (Decoder.Damaged()) Fail("the library found damage the DC planes passed over");
  return Picture;
}

}  // namespace

bool CompareDcPlanes(const QByteArray& Data, TBox Box) {
  QImage Own;
  try {
    Own = DecodeForPreview(Data, Box, true);
  } catch (const Error&) {
    return false;  // the header: refused alike on both ways
  }
  if (Own.isNull()) return false;
  try {
    const QByteArray Stream = DcScansForBox(Data, QSize(Box.Width, Box.Height));
    if (Stream.isEmpty()) Fail("the DC planes served scans the library's way does not take");
    if (DecodeForPreview(Stream, Box, false) != Own) Fail("the DC planes differ from the library");
  } catch (const Error&) {
    Fail("the library's way failed where the DC planes served");
  }
  return true;
}

void CheckLocationRemoval(const QByteArray& File) {
  const bool Located = CarriesLocation(File, QStringLiteral("photo"));
  const QByteArray Stripped = WithoutLocation(File, QStringLiteral("photo"));
  if (!Located && Stripped != File) Fail("a file without location was changed");
  if (CarriesLocation(Stripped, QStringLiteral("photo"))) Fail("the location stayed");
}

void Fail(const char* What) {
  std::fprintf(stderr, "FUZZ CHECK FAILED: %s\n", What);
  std::abort();
}

bool MustDecode() {
  static const bool Must = qEnvironmentVariableIntValue("LARKSPAN_FUZZ_MUST_DECODE") == 1;
  return Must;
}

void Refused(const QString& Failure) {
  if (!MustDecode()) return;
  std::fprintf(stderr, "FUZZ CHECK FAILED: a seed that must decode was refused: %s\n",
               qUtf8Printable(Failure));
  std::abort();
}

int LoadFittedTarget(const std::uint8_t* Data, std::size_t Size, const QString& Name) {
  const QString File = WriteInput(Data, Size, Name);
  const TBox Box = BoxFor(Data, Size);
  LoadAndCheck(File, Box, true);
  LoadAndCheck(File, Box, false);
  return 0;
}

}  // namespace larkspan::fuzz

// Qt's readers warn about every damaged file they see; fuzzing shows them millions.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  QLoggingCategory::setFilterRules(QStringLiteral("qt.gui.imageio*=false"));
  larkspan::NarrowPictureLimits(larkspan::fuzz::kFuzzSideDivisor);
  return 0;
}
