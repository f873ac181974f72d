/*
 * Pairs each setting's limits, default and wording with the TPublishOptions member it sets, so
 * that code walking a table can read or fill a run without naming its fields. Scheme names are
 * checked in two steps, the form of the name first and the folder's listing after it, so a
 * malformed name never causes a look at the disk.
 */
#include "publish/SettingsTable.h"

#include "publish/PublishOptions.h"
#include "support/FileLib.h"

#include <QFileInfo>
#include <QThread>

namespace larkspan {

TNumberSetting JobsSetting() {
  return {"jobs", 1, 256, QThread::idealThreadCount()};
}

QString FirstSchemeName(const QString& SchemesFolder) {
  // The listing holds full paths, so the folder is cut off again to leave the bare name.
  const TFileFolder Files(SchemesFolder, ffFiles);  // visible files, sorted as the window lists
  return Files.isEmpty() ? QString() : QFileInfo(Files.first()).fileName();
}

bool IsSchemeName(const QString& Name) {
  return !Name.startsWith(u'.') && !Name.contains(u'/') && !Name.contains(QChar(0));
}

bool IsListedScheme(const QString& SchemesFolder, const QString& Name) {
  // Answered before the folder is read, so it holds even when the folder is missing.
  if (Name.isEmpty()) return true;
  if (!IsSchemeName(Name)) return false;
  const QString Path = AddSlash(SchemesFolder) + Name;
  // The listing joins its paths with AddSlash too, so equal names give equal text, case included.
  // It lets through whatever is not a folder, such as a pipe or a dangling link; isFile, which
  // follows links, turns those away.
  return TFileFolder(SchemesFolder, ffFiles).contains(Path) && QFileInfo(Path).isFile();
}

std::span<const TNumberField> NumberFields() {
  using O = TPublishOptions;
  // Built on the first call, since JobsSetting asks for the core count at run time, and kept until
  // the program ends, so the returned span stays valid.
  static const TNumberField Fields[] = {
      {kThumbWidthSetting, &O::ThumbWidth, ssGallery, "Largest thumbnail width in pixels"},
      {kThumbHeightSetting, &O::ThumbHeight, ssGallery, "Largest thumbnail height in pixels"},
      {kThumbQualitySetting, &O::ThumbQuality, ssGallery, "JPEG quality of the thumbnails"},
      {kPhotoWidthSetting, &O::PhotoWidth, ssGallery,
       "Largest photo width in pixels, with --resize"},
      {kPhotoHeightSetting, &O::PhotoHeight, ssGallery,
       "Largest photo height in pixels, with --resize"},
      {kPhotoQualitySetting, &O::PhotoQuality, ssGallery,
       "JPEG quality of the photos, with --resize"},
      {kThumbColumnsSetting, &O::ThumbColumns, ssGallery, "Thumbnails per row of the index page"},
      {JobsSetting(), &O::Jobs, ssCommandLine,
       "Photos made at once, each on its own processor core"},
  };
  return Fields;
}

std::span<const TSwitchField> SwitchFields() {
  using O = TPublishOptions;
  static const TSwitchField Fields[] = {
      {kResizePhotosSetting, &O::ResizePhotos, ssGallery,
       "Re-encode the photos to fit the photo box; without it they are copied unchanged.",
       "no-resize",
       "Copy the photos unchanged (the default); turns off the --resize of a stored album.", false},
      {kStripLocationSetting, &O::StripLocation, ssGallery,
       "Remove where each photo was taken (GPS data) from the photos copied unchanged (JPEG, "
       "PNG, WebP); nothing else of them changes.",
       "keep-location",
       "Keep where the photos were taken (the default); turns off the --strip-location of a "
       "stored album.",
       true},
      {kSkipUnreadableSetting, &O::SkipUnreadable, ssCommandLine,
       "Publish the other photos when some cannot be read (each is named on standard error); "
       "without it nothing is written.",
       nullptr, nullptr, false},
  };
  return Fields;
}

}  // namespace larkspan
