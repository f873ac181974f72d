// The gallery's layout: the one place its folders, index page and made extensions are named.

#include "publish/GalleryLayout.h"

#include "publish/GalleryFiles.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <iterator>

#include "QtPrinters.h"

namespace larkspan {
namespace {

// An empty folder means the gallery itself and an empty name means the folder itself; neither
// leaves a double or trailing slash. The space in the gallery path must come through unchanged.
TEST(GalleryLayout, PathsOfTheGalleryFolders) {
  const struct {
    const char* Folder;
    const char* Name;
    const char* Path;
  } Cases[] = {
      {"", "", "/g a"},
      {"", "index.html", "/g a/index.html"},
      {"", "3.html", "/g a/3.html"},
      {kThumbsFolder, "", "/g a/thumbs"},
      {kThumbsFolder, "1.jpeg", "/g a/thumbs/1.jpeg"},
      {kImagesFolder, "", "/g a/images"},
      {kImagesFolder, "12.png", "/g a/images/12.png"},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(GalleryPath("/g a", Case.Folder, Case.Name), QString(Case.Path)) << Case.Path;
  EXPECT_EQ(IndexPagePath("/g a"), QString("/g a/index.html"));
}

// The cleanup and the run walk the same folders the images go to.
TEST(GalleryLayout, FoldersAreTheGalleryAndItsImageFolders) {
  // Stops the test before the indexing below could read past a shorter array.
  ASSERT_EQ(std::size(kGalleryFolders), 3U);
  EXPECT_STREQ(kGalleryFolders[0], "");
  EXPECT_STREQ(kGalleryFolders[1], "thumbs");
  EXPECT_STREQ(kGalleryFolders[2], "images");
}

// The name is the index plus one followed by the extension, so index 41 gives 42.html and an empty
// extension leaves the bare number.
TEST(GalleryLayout, NumberedNamesCountFromOne) {
  const struct {
    int Index;
    const char* Extension;
    const char* Name;
  } Cases[] = {{0, kMadeImageExtension, "1.jpeg"},
               {0, kPageExtension, "1.html"},
               {41, kPageExtension, "42.html"},
               {9, "", "10"}};
  for (const auto& Case : Cases)
    EXPECT_EQ(NumberedName(Case.Index, QLatin1String(Case.Extension)), QString(Case.Name));
}

// The text is taken as it stands: a leading space is not trimmed and ~ is not expanded, so both
// count as not absolute.
TEST(GalleryLayout, OnlyAnAbsolutePathNamesAGallery) {
  const struct {
    const char* Text;
    bool Full;
  } Cases[] = {{"/srv/g", true},   {"/", true},    {"srv/g", false}, {"~/g", false},
               {" /srv/g", false}, {"./g", false}, {"", false}};
  for (const auto& Case : Cases) EXPECT_EQ(IsFullPath(Case.Text), Case.Full) << Case.Text;
}

// Every path to one folder is one gallery; a missing folder is known by its absolute path.
TEST(GalleryLayout, OneGalleryByAnyPath) {
  QTemporaryDir Temp;
  ASSERT_TRUE(Temp.isValid());
  // The temporary path may itself lead through a symbolic link, while the expected identities are
  // resolved paths.
  const QString Root = QDir(Temp.path()).canonicalPath();
  ASSERT_TRUE(QDir().mkpath(Root + "/g"));
  ASSERT_TRUE(QFile::link(Root + "/g", Root + "/link"));
  // The current folder belongs to the whole process, so it is put back at the end for the tests
  // that follow.
  const QString Current = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(Root));
  const struct {
    QString Path;
    QString Gallery;
  } Cases[] = {
      {Root + "/g", Root + "/g"},
      {Root + "/g/", Root + "/g"},
      {Root + "/link", Root + "/g"},
      {Root + "/g/../g/.", Root + "/g"},
      {"g", Root + "/g"},
      {Root + "/gone/../missing/", Root + "/missing"},
      {"missing/x/..", Root + "/missing"},
  };
  // These checks do not end the test on failure, so the line that restores the current folder is
  // still reached.
  for (const auto& Case : Cases)
    EXPECT_EQ(GalleryIdentity(Case.Path), Case.Gallery) << Case.Path.toStdString();
  QDir::setCurrent(Current);
}

}  // namespace
}  // namespace larkspan
