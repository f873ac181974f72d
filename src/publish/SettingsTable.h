#pragma once

// Every setting of a run the user chooses, with its limits and default, in one place: the
// command line reads and explains its options from here, the window gives its controls their
// limits and defaults and reads them through the fields below, and albums store them by name.

#include <QString>
#include <cstdint>
#include <span>

namespace larkspan {

struct TPublishOptions;

// The kind of run, held as a 32-bit signed integer.
enum TPublishMode : std::int32_t { pmPublish = 0, pmOverwriteThumbs = 1, pmOverwritePhotos = 2 };

// A whole number the user sets: its name (the command line's option), limits and default.
struct TNumberSetting {
  const char* Name;
  int Min;
  int Max;
  int Default;

  constexpr bool Accepts(int Value) const { return Value >= Min && Value <= Max; }
};

inline constexpr TNumberSetting kThumbWidthSetting{"thumb-width", 10, 9999, 120};
inline constexpr TNumberSetting kThumbHeightSetting{"thumb-height", 10, 9999, 120};
inline constexpr TNumberSetting kThumbQualitySetting{"thumb-quality", 10, 100, 70};
inline constexpr TNumberSetting kPhotoWidthSetting{"photo-width", 10, 9999, 800};
inline constexpr TNumberSetting kPhotoHeightSetting{"photo-height", 10, 9999, 600};
inline constexpr TNumberSetting kPhotoQualitySetting{"photo-quality", 10, 100, 80};
inline constexpr TNumberSetting kThumbColumnsSetting{"columns", 1, 99, 3};

// Photos made at once: one per processor core unless asked otherwise. More than 256 workers
// only cost memory.
TNumberSetting JobsSetting();

// A yes-or-no setting.
struct TSwitchSetting {
  const char* Name;
  bool Default;
};

// Re-encode the photos to fit the photo box, or copy them unchanged.
inline constexpr TSwitchSetting kResizePhotosSetting{"resize", false};

// Remove where a photo was taken from the photos copied unchanged; off, copies stay the user's
// own bytes.
inline constexpr TSwitchSetting kStripLocationSetting{"strip-location", false};

// Publish the photos whose headers can be read when some cannot, instead of writing nothing.
inline constexpr TSwitchSetting kSkipUnreadableSetting{"skip-unreadable", false};

// The kinds of run by name; the first is the default.
struct TModeName {
  const char* Name;
  TPublishMode Mode;
};

inline constexpr const char* kPublishModeSetting = "mode";
inline constexpr TModeName kPublishModeNames[] = {
    {"publish", pmPublish}, {"thumbs", pmOverwriteThumbs}, {"photos", pmOverwritePhotos}};

// The colour scheme: a file name in the program folder's "schemes" folder, or empty for none.
// By default the first visible file of SchemesFolder by name, ignoring case (ties by exact
// name), as the window lists them; empty when there is none.
inline constexpr const char* kSchemeSetting = "scheme";
QString FirstSchemeName(const QString& SchemesFolder);

// True when Name can name a scheme at all: empty (none), or a visible file's own name, without
// a folder: no "/", no NUL, not beginning with "." (hidden, ".", ".."). The run copies the
// scheme into the gallery under its name, so anything else would reach outside both folders.
bool IsSchemeName(const QString& Name);

// True when Name is empty or the name (IsSchemeName) of a visible regular file listed in
// SchemesFolder, links to one included, as the window lists the schemes.
bool IsListedScheme(const QString& SchemesFolder, const QString& Name);

// Where a setting is chosen.
enum TSettingScope {
  // A control of the window and an option of the command line; stored in the gallery's album.
  ssGallery,
  // An option of the command line alone: the machine's (jobs), or asked at the moment by the
  // window, whose runs keep the default.
  ssCommandLine,
};

// A number setting as a run holds it: the field of the run's options it sets, and the command
// line's words for it.
struct TNumberField {
  TNumberSetting Setting;
  int TPublishOptions::*Field;
  TSettingScope Scope;
  const char* What;
};

// A yes-or-no setting as a run holds it.
struct TSwitchField {
  TSwitchSetting Setting;
  bool TPublishOptions::*Field;
  TSettingScope Scope;
  const char* What;
  // The option that turns a stored album's choice off, and its words; none when null.
  const char* OffName;
  const char* OffWhat;
  // The user's own choice: the window keeps it from one start to the next, and loading an
  // album can turn it on but never off.
  bool UsersOwn;
};

// Every number and every switch of a run, in the order the command line lists them.
std::span<const TNumberField> NumberFields();
std::span<const TSwitchField> SwitchFields();

}  // namespace larkspan
