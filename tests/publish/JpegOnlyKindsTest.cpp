// HEIC, HEIF and TIFF photos, which a browser cannot show, are published as JPEG photos made by
// the image maker even with Resize off: at full size and the photos' quality, never copied, and
// their pages link that JPEG.

#include "PublishTestHelpers.h"
#include "RunHelpers.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "LocationHelpers.h"
#include "QtPrinters.h"
#include "TestFiles.h"
#include "imaging/ImageMaker.h"
#include "imaging/base/PictureLimits.h"
#include "publish/GalleryImages.h"
#include "publish/GalleryPages.h"
#include "publish/PhotoJob.h"

namespace larkspan {
namespace {

using test::FileBytes;

bool operator==(const TImageBox& A, const TImageBox& B) {
  return A.Width == B.Width && A.Height == B.Height && A.Quality == B.Quality;
}

TEST(JpegOnlyKinds, ArePlannedForTheImageMakerAtFullSize) {
  TPublishOptions Run;
  Run.DestFolder = "/gallery";
  Run.Photos = {"/p/a.tif", "/p/b.jpg", "/p/c.HEIC", "/p/d.webp", "/p/e.hif"};
  Run.PhotoQuality = 55;
  const int Whole = static_cast<int>(kMaxPictureSide);
  const struct {
    bool Resize;
    bool Made;  // by the image maker, else copied
    const char* Target;
    TImageBox Box;
  } Cases[] = {
      {false, true, "/gallery/images/1.jpeg", {Whole, Whole, 55}},
      {false, false, "/gallery/images/2.jpeg", {}},
      {false, true, "/gallery/images/3.jpeg", {Whole, Whole, 55}},
      {false, false, "/gallery/images/4.webp", {}},
      {false, true, "/gallery/images/5.jpeg", {Whole, Whole, 55}},
      {true, true, "/gallery/images/1.jpeg", {800, 600, 55}},
      {true, true, "/gallery/images/4.jpeg", {800, 600, 55}},
  };
  for (const auto& Case : Cases) {
    Run.ResizePhotos = Case.Resize;
    const int Index = QFileInfo(Case.Target).baseName().toInt() - 1;
    const TPhotoJob Job = PlanPhotoJob(Run, Index, Run.Photos[Index], "");
    EXPECT_EQ(Job.PhotoPlan.Target, Case.Target);
    EXPECT_EQ(Job.PhotoPlan.Making, Case.Made ? TMaking::mkJpeg : TMaking::mkCopy) << Case.Target;
    EXPECT_EQ(Job.Photo.Wanted, Case.Made) << Case.Target;
    EXPECT_EQ(Job.CopyWanted, !Case.Made) << Case.Target;
    if (Case.Made) {
      EXPECT_TRUE(Job.PhotoPlan.Box == Case.Box) << Case.Target;
    }
  }
}

// The photo's page shows the JPEG, not the source's own kind.
TEST(JpegOnlyKinds, PagesLinkTheJpeg) {
  QTemporaryDir Dir;
  TPublishOptions Run;
  Run.DestFolder = Dir.path();
  Run.Photos = {"/p/a.TIFF", "/p/b.heif", "/p/c.png"};
  const char* Links[] = {"images/1.jpeg", "images/2.jpeg", "images/3.png"};
  for (int Index = 0; Index < Run.PhotoCount(); ++Index) {
    MakePhotoPage(Run, Index);
    const QByteArray Page = FileBytes(Run.DestFolder + "/" + PageFileName(Index));
    EXPECT_TRUE(Page.contains(QByteArray("src=\"") + Links[Index] + "\"")) << Page.toStdString();
  }
}

// With Resize off a TIFF goes to the image maker, never to the copy: the run gives exactly what
// the maker gives of it, the JPEG or its failure, and no copy of the TIFF appears.
TEST(JpegOnlyKinds, ATiffWithResizeOffIsMadeNotCopied) {
  QTemporaryDir Dir;
  const QString Tiff = Dir.filePath("photo.tif");
  test::RunTool("convert", {QStringLiteral(LARKSPAN_FIXTURES_DIR "/jpeg-variants/gray.jpg"),
                            "-resize", "64x48", Tiff});
  runtest::RecordingHost Host;
  Host.options.DestFolder = Dir.filePath("gallery");
  Host.options.Photos = {Tiff};
  Host.options.PhotoQuality = 61;
  QString Expected;
  QByteArray Jpeg;
  try {
    Jpeg = MakeImageJpeg(Tiff, TDecodeSource{}, PhotoJpegBox(Host.options));
  } catch (const Error& Failure) {
    Expected = Failure.text();
  }
  QString Raised;
  try {
    runtest::Publish(Host, pmOverwritePhotos);
  } catch (const Error& Failure) {
    Raised = Failure.text();
  }
  EXPECT_EQ(Raised, Expected);
  EXPECT_FALSE(QFileInfo::exists(Host.options.DestFolder + "/images/1.tif"));
  if (Expected.isEmpty()) {
    EXPECT_EQ(FileBytes(Host.options.DestFolder + "/images/1.jpeg"), Jpeg);
  }
}

}  // namespace
}  // namespace larkspan
