#include "publish/GalleryFiles.h"

#include "imaging/PictureFormats.h"

#include "PublishTestHelpers.h"

#include <gtest/gtest.h>
#include <string>

#include "QtPrinters.h"

namespace larkspan {
namespace {

TEST(GalleryFileNames, NumberFromOneWithoutLeadingZeros) {
  const struct {
    int Index;
    const char* Thumb;
    const char* Page;
  } Cases[] = {{0, "1.jpeg", "1.html"}, {9, "10.jpeg", "10.html"}, {99, "100.jpeg", "100.html"}};
  for (const auto& Case : Cases) {
    EXPECT_EQ(ThumbFileName(Case.Index), Case.Thumb);
    EXPECT_EQ(PageFileName(Case.Index), Case.Page);
  }
}

TEST(GalleryFileNames, CopiedPhotoKeepsItsSourceExtension) {
  const struct {
    const char* Source;
    const char* Copied;  // Resize off
  } Cases[] = {
      {"/p/a.JPG", "2.jpeg"},     {"/p/a.jpg", "2.jpeg"},  {"/p/a.Jpg", "2.jpeg"},
      {"/p/a.JPEG", "2.jpeg"},    {"/p/a.BMP", "2.bmp"},   {"/p/a.tar.GZ", "2.gz"},
      {"/p/photo", "2"},          {"/p.d/photo", "2"},     {"/p/photo.", "2."},
      {"/p/.hidden", "2.hidden"}, {"/p/a.JPG ", "2.jpg "}, {"/p/a.ÉTÉ", "2.ÉtÉ"},
  };
  TPublishOptions Run;
  Run.DestFolder = "/gallery";
  Run.Photos = {"/p/first.jpg", ""};
  for (const auto& Case : Cases) {
    Run.Photos[1] = Case.Source;
    Run.ResizePhotos = false;
    EXPECT_EQ(PhotoFileName(Run, 1), QString(Case.Copied)) << Case.Source;
    Run.ResizePhotos = true;
    EXPECT_EQ(PhotoFileName(Run, 1), "2.jpeg") << Case.Source;
  }
}

// HEIC, HEIF and TIFF photos become JPEG photos whether resized or not; the kinds a browser
// shows keep their own file when copied.
TEST(GalleryFileNames, KindsABrowserCannotShowArePublishedAsJpeg) {
  const struct {
    const char* Source;
    const char* Copied;  // Resize off
    bool AlwaysJpeg;
  } Cases[] = {
      {"/p/a.heic", "2.jpeg", true},      {"/p/a.HEIC", "2.jpeg", true},
      {"/p/a.heif", "2.jpeg", true},      {"/p/a.HeIf", "2.jpeg", true},
      {"/p/a.hif", "2.jpeg", true},       {"/p/a.tif", "2.jpeg", true},
      {"/p/a.TIF", "2.jpeg", true},       {"/p/a.tiff", "2.jpeg", true},
      {"/p/a.Tiff", "2.jpeg", true},      {"/p/a.webp", "2.webp", false},
      {"/p/a.AVIF", "2.avif", false},     {"/p/a.png", "2.png", false},
      {"/p/a.tiff ", "2.tiff ", false},   {"/p.tif/photo", "2", false},
      {"/p/a.heic.jpg", "2.jpeg", false}, {"/p/a.tiffs", "2.tiffs", false},
  };
  TPublishOptions Run;
  Run.Photos = {"/p/first.jpg", ""};
  for (const auto& Case : Cases) {
    Run.Photos[1] = Case.Source;
    EXPECT_EQ(PictureFormatOf(Case.Source).Unresized == TPublishedAs::paJpeg, Case.AlwaysJpeg)
        << Case.Source;
    Run.ResizePhotos = false;
    EXPECT_EQ(PhotoFileName(Run, 1), QString(Case.Copied)) << Case.Source;
    EXPECT_EQ(IsPhotoCopied(Run, 1), !Case.AlwaysJpeg) << Case.Source;
    Run.ResizePhotos = true;
    EXPECT_EQ(PhotoFileName(Run, 1), "2.jpeg") << Case.Source;
    EXPECT_FALSE(IsPhotoCopied(Run, 1)) << Case.Source;
  }
}

// A WebP, PNG or AVIF photo whose file asks to be shown turned, mirrored or cropped, as the
// header check before the run found (no file is read here), becomes a JPEG photo; a JPEG keeps
// its orientation in its copy, and the kinds always made into JPEG photos stay so.
TEST(GalleryFileNames, AFileAskingForATransformDecidesItsPhotosName) {
  const struct {
    const char* Source;
    const char* Name[2];  // Resize off; [1]: the file asks for a transform
    bool Copied[2];
  } Cases[] = {
      {"/p/a.webp", {"2.webp", "2.jpeg"}, {true, false}},
      {"/p/a.PNG", {"2.png", "2.jpeg"}, {true, false}},
      {"/p/a.avif", {"2.avif", "2.jpeg"}, {true, false}},
      {"/p/a.jpg", {"2.jpeg", "2.jpeg"}, {true, true}},
      {"/p/a.bmp", {"2.bmp", "2.bmp"}, {true, true}},
      {"/p/a.heic", {"2.jpeg", "2.jpeg"}, {false, false}},
      {"/p/a.tif", {"2.jpeg", "2.jpeg"}, {false, false}},
  };
  TPublishOptions Run;
  Run.Photos = {"/p/first.webp", ""};
  for (const auto& Case : Cases) {
    Run.Photos[1] = Case.Source;
    for (const int Asks : {0, 1}) {
      SCOPED_TRACE(std::string(Case.Source) + (Asks ? " transformed" : " plain"));
      Run.Transformed = {true, Asks == 1};
      Run.ResizePhotos = false;
      EXPECT_EQ(PhotoFileName(Run, 0), "1.jpeg");
      EXPECT_EQ(PhotoFileName(Run, 1), QString::fromLatin1(Case.Name[Asks]));
      EXPECT_EQ(IsPhotoCopied(Run, 1), Case.Copied[Asks]);
      Run.ResizePhotos = true;
      EXPECT_EQ(PhotoFileName(Run, 1), "2.jpeg");
      EXPECT_FALSE(IsPhotoCopied(Run, 1));
    }
  }
}

}  // namespace
}  // namespace larkspan
