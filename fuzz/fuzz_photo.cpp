// Any bytes as one photo of a gallery, through the whole decode path its worker takes: the
// thumbnail from a progressive file's DC scans, both images from coefficients decoded once,
// or each from the file's content, as MakeImagesAhead chooses. Each image ends in a clean
// Error or a JPEG that fits its box; it fails only where SaveResizedJpeg fails on the file,
// and whenever both make it from a JPEG, it holds the very bytes SaveResizedJpeg writes. The
// input's last byte picks the boxes and whether the photo is wanted beside the thumbnail.

#include <QFile>

#include "FuzzInput.h"
#include "imaging/ImageMaker.h"
#include "imaging/PictureFile.h"
#include "imaging/jpeg/JpegDecode.h"
#include "publish/PhotoJob.h"
#include "support/Error.h"

namespace {

using namespace larkspan;
using namespace larkspan::fuzz;

constexpr TBox kPhotoBoxes[] = {{800, 600}, {1000, 1000}, {320, 240}, {120, 120}};

// The file SaveResizedJpeg writes for the box, or empty when it fails.
QByteArray SavedAlone(const QString& Input, const TImageBox& Box) {
  const QString Dest = WorkFolder() + QStringLiteral("/alone.jpeg");
  QFile::remove(Dest);
  try {
    SaveResizedJpeg(Input, Dest, Box.Width, Box.Height, static_cast<std::uint8_t>(Box.Quality));
    return ReadWholeFile(Dest);
  } catch (const Error&) {
    return {};
  }
}

void CheckMade(const QString& Input, const TMadeImage& Image, const TImageBox& Box) {
  if (Image.Failure) {
    try {
      std::rethrow_exception(Image.Failure);
    } catch (const Error& Failure) {
      if (!SavedAlone(Input, Box).isEmpty()) Fail("an image failed that SaveResizedJpeg makes");
      Refused(Failure.message());
      return;
    } catch (...) {
      Fail("an image failed with something other than an Error");
    }
  }
  try {
    const QImage Picture = TJpegDecoder(Image.Jpeg).Decode();
    if (Picture.width() < 1 || Picture.width() > Box.Width || Picture.height() < 1 ||
        Picture.height() > Box.Height)
      Fail("an image does not fit its box");
  } catch (const Error&) {
    Fail("an image is not a readable JPEG");
  }
  // A bitmap takes SaveResizedJpeg's own path; only a JPEG's decode paths can differ.
  if (PictureKindOf(Input) != TPictureKind::pkJpeg) return;
  const QByteArray Alone = SavedAlone(Input, Box);
  if (!Alone.isEmpty() && Alone != Image.Jpeg)
    Fail("an image differs from the file SaveResizedJpeg writes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const bool Bitmap = Size >= 2 && Data[0] == 'B' && Data[1] == 'M';
  const QString Input =
      WriteInput(Data, Size, Bitmap ? QStringLiteral("photo.bmp") : QStringLiteral("photo.jpg"));
  const std::uint8_t Last = Size == 0 ? 0 : Data[Size - 1];
  const TBox Thumb = BoxFor(Data, Size);
  const TBox Photo = kPhotoBoxes[(Last >> 3) % std::size(kPhotoBoxes)];
  const int Quality = QualityFor(Data, Size);
  TPhotoJob Job;
  Job.SourceFile = Input;
  Job.Format = &PictureFormatOf(Input);
  Job.ThumbPlan.Box = {Thumb.Width, Thumb.Height, Quality};
  Job.PhotoPlan.Box = {Photo.Width, Photo.Height, Quality};
  Job.Thumb.Wanted = true;
  Job.Photo.Wanted = (Last & 0x20) == 0;
  MakeImagesAhead(Job, [](const std::function<void()>& Work) { Work(); });
  CheckMade(Input, Job.Thumb, Job.ThumbPlan.Box);
  if (Job.Photo.Wanted) CheckMade(Input, Job.Photo, Job.PhotoPlan.Box);
  QFile::remove(Input);
  return 0;
}
