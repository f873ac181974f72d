/*
 * Keeps the program's settings in one QSettings store and moves strings, switches and lists in and
 * out of it. Readers and writers each work on a QSettings of their own from OpenRegistryKey, which
 * closes when they return. Switches travel as strings, and a value that cannot be stored raises an
 * error from WriteChecked. CheckSettingsStore has to run before the first read, since it moves a
 * damaged file out of the way and tells whether later changes can be stored.
 */
#include "app/RegLib.h"

#include <unistd.h>
#include <QFile>
#include <QFileInfo>
#include <cerrno>

#include "support/DamagedFile.h"
#include "support/Error.h"

namespace larkspan {

namespace {

// Stores Text under Name and makes sure it reached the file.
void WriteChecked(QSettings& Settings, const QString& Name, const QString& Text) {
  // setValue changes only the copy in memory. sync writes the file, so status can tell of a failed
  // write only after it.
  Settings.setValue(Name, Text);
  Settings.sync();
  if (Settings.status() != QSettings::NoError) RaiseFmt("Failed to set data for '%s'", Name);
}

// True when the user may not write File, or create it in the nearest folder that exists.
// Other reasons, such as a file where a folder should be, are left to the write's report.
bool WriteForbidden(const QString& File) {
  QString Path = File;
  // Climbs to the nearest path that exists. A link whose target is missing ends the climb too:
  // exists() is false for it, although the name is taken.
  while (!QFileInfo::exists(Path) && !QFileInfo(Path).isSymLink()) {
    const QString Parent = QFileInfo(Path).path();
    // The top of the path is its own parent; without this test the loop would not end there.
    if (Parent == Path) return false;
    Path = Parent;
  }
  if (Path != File && !QFileInfo(Path).isDir()) return false;  // no folder can be made there
  // An existing file must be readable and writable, a folder must let an entry be made in it. For
  // /a/b/c.conf with only /a present, Path ends as /a and is tested for W_OK | X_OK.
  const int Mode = Path == File ? R_OK | W_OK : W_OK | X_OK;
  if (access(QFile::encodeName(Path).constData(), Mode) == 0) return false;
  return errno == EACCES || errno == EPERM || errno == EROFS;
}

TSettingsCheck NotStorable(const QString& File) {
  return {false, FormatMessage("The stored settings in %s cannot be read or written; changes "
                               "to them will not be stored.",
                               {File})};
}

}  // namespace

TSettingsCheck CheckSettingsStore(const QDateTime& Now) {
  QString File;
  QSettings::Status Status = QSettings::NoError;
  {
    // The inner block closes this QSettings before SetAsideDamaged touches the file.
    const auto Settings = OpenRegistryKey(QString());
    File = Settings->fileName();
    // QSettings parses a section only when it is first used: parse them all now.
    (void)Settings->allKeys();
    Status = Settings->status();
  }
  TSettingsCheck Result;
  if (Status == QSettings::FormatError) {
    const QString Aside = SetAsideDamaged(File, Now);
    if (Aside.isEmpty()) return NotStorable(File);
    Result.Message =
        FormatMessage("The stored settings could not be read and were set aside as %s.", {Aside});
    // Opened again because the damaged file is gone from its place: Status must now describe the
    // store the program will really use, not the parse error already dealt with.
    const auto Fresh = OpenRegistryKey(QString());
    (void)Fresh->allKeys();
    Status = Fresh->status();
  }
  if (Status != QSettings::NoError || WriteForbidden(File)) {
    TSettingsCheck Refused = NotStorable(File);
    // Both messages matter here: the old file was set aside, and the new store cannot be written
    // either.
    if (!Result.Message.isEmpty()) Refused.Message = Result.Message + u'\n' + Refused.Message;
    return Refused;
  }
  return Result;
}

std::unique_ptr<QSettings> OpenRegistryKey(const QString& KeyPath) {
  auto settings = std::make_unique<QSettings>(QString::fromLatin1(kSettingsOrganization),
                                              QString::fromLatin1(kSettingsApplication));
  if (!KeyPath.isEmpty()) settings->beginGroup(KeyPath);
  return settings;
}

QString ReadRegistryString(const QString& KeyPath, const QString& Name) {
  const auto settings = OpenRegistryKey(KeyPath);
  return settings->value(Name).toString();
}

void WriteRegistryString(const QString& KeyPath, const QString& Name, const QString& Text) {
  const auto settings = OpenRegistryKey(KeyPath);
  WriteChecked(*settings, Name, Text);
}

bool ReadRegistrySwitch(const QString& KeyPath, const QString& Name) {
  return ReadRegistryString(KeyPath, Name) == u"1";
}

void WriteRegistrySwitch(const QString& KeyPath, const QString& Name, bool On) {
  WriteRegistryString(KeyPath, Name, On ? QStringLiteral("1") : QStringLiteral("0"));
}

void ReadRegistryList(const QString& KeyPath, QStringList& List) {
  const auto settings = OpenRegistryKey(KeyPath);
  for (int i = 0; i <= kRegistryListReadLimit; ++i) {
    const QString name = QString::number(i);
    if (!settings->contains(name)) break;
    List.append(settings->value(name).toString());
  }
}

void WriteRegistryList(const QString& KeyPath, const QStringList& List, int HighIndex) {
  const auto settings = OpenRegistryKey(KeyPath);
  // Saving three entries over an older list of five writes "0" to "2" and removes "3". The old "4"
  // stays in the store, but ReadRegistryList stops at the gap before it.
  for (int i = 0; i < List.size() && i <= HighIndex; ++i)
    WriteChecked(*settings, QString::number(i), List[i]);
  // A failed removal is not reported: the reader then sees a longer, older list.
  settings->remove(QString::number(List.size()));
  settings->sync();
}

QString SwitchValueName(const TSwitchSetting& Setting) {
  QString Name;
  for (const QString& Word : QString::fromLatin1(Setting.Name).split(u'-'))
    Name += Word.left(1).toUpper() + Word.mid(1);
  return Name;
}

bool ReadUsersSwitch(const TSwitchSetting& Setting) {
  return ReadRegistrySwitch(kMainKey, SwitchValueName(Setting));
}

void WriteUsersSwitch(const TSwitchSetting& Setting, bool On) {
  WriteRegistrySwitch(kMainKey, SwitchValueName(Setting), On);
}

}  // namespace larkspan
