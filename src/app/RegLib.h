#pragma once

#include <QDateTime>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <memory>

#include "publish/SettingsTable.h"

namespace larkspan {

// The stored settings of the program: one INI-style QSettings store, whose groups stand for
// keys. A key path is a group path inside the store, "" being the store's top level.
inline constexpr const char* kSettingsOrganization = "Tessaline";
inline constexpr const char* kSettingsApplication = "Quillmere";
inline constexpr const char* kMainKey = "";
inline constexpr const char* kDestFoldersKey = "LastDestFolders";
inline constexpr const char* kLastOpenFolderValue = "LastOpenFolder";
// The size the user gave the Add dialog, as "WIDTHxHEIGHT".
inline constexpr const char* kAddDialogSizeValue = "AddDialogSize";

// The stored value of a switch the window keeps for the user (TSwitchField::UsersOwn): its
// setting's name in capitalized words, "strip-location" as "StripLocation".
QString SwitchValueName(const TSwitchSetting& Setting);
// That switch, read from or written to the main key under SwitchValueName.
bool ReadUsersSwitch(const TSwitchSetting& Setting);
void WriteUsersSwitch(const TSwitchSetting& Setting, bool On);

// Highest number written and read in a stored list.
inline constexpr int kDestFoldersHighIndex = 20;
inline constexpr int kRegistryListReadLimit = 100;

// What opening the store at the program's start found.
struct TSettingsCheck {
  bool Storable = true;  // false: leave the store alone and write nothing back
  QString Message;       // to show the user once; empty when all is well
};

// Looks at the store before anything is read from it. A file that cannot be parsed is set
// aside beside it as "<name>.damaged-YYYYMMDD-HHMMSS" (Now, local time) and the program
// starts from an empty store; one that cannot be read, or cannot be written for lack of
// rights, is left alone and is not Storable.
TSettingsCheck CheckSettingsStore(const QDateTime& Now);

// Opens the store with KeyPath as the current group; the caller owns the result.
std::unique_ptr<QSettings> OpenRegistryKey(const QString& KeyPath);

// The text of value Name, or "" when there is none.
QString ReadRegistryString(const QString& KeyPath, const QString& Name);

// Writes Text as value Name; raises "Failed to set data for '%s'" when it cannot be stored.
void WriteRegistryString(const QString& KeyPath, const QString& Name, const QString& Text);

// A yes-or-no value, stored as the text "1" or "0". Anything but "1", a missing value
// included, reads as no.
bool ReadRegistrySwitch(const QString& KeyPath, const QString& Name);
void WriteRegistrySwitch(const QString& KeyPath, const QString& Name, bool On);

// Appends values "0", "1", ... (at most up to "100") to List, stopping at the first gap.
void ReadRegistryList(const QString& KeyPath, QStringList& List);

// Writes List as values "0" .. HighIndex at most, then removes the value numbered by the
// list's full count, so that a reader stops there.
void WriteRegistryList(const QString& KeyPath, const QStringList& List, int HighIndex);

}  // namespace larkspan
