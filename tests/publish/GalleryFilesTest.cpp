#include "publish/GalleryFiles.h"

#include "PublishTestHelpers.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(IsAlwaysPublishedAsJpeg(Case.Source), Case.AlwaysJpeg) << Case.Source;
    Run.ResizePhotos = false;
    EXPECT_EQ(PhotoFileName(Run, 1), QString(Case.Copied)) << Case.Source;
    EXPECT_EQ(IsPhotoCopied(Run, Case.Source), !Case.AlwaysJpeg) << Case.Source;
    Run.ResizePhotos = true;
    EXPECT_EQ(PhotoFileName(Run, 1), "2.jpeg") << Case.Source;
    EXPECT_FALSE(IsPhotoCopied(Run, Case.Source)) << Case.Source;
  }
}

}  // namespace
}  // namespace larkspan
