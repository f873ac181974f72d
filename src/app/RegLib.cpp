#include "app/RegLib.h"

#include "support/Error.h"

namespace larkspan {

namespace {

// Stores Text under Name and makes sure it reached the file.
void WriteChecked(QSettings& Settings, const QString& Name, const QString& Text) {
  Settings.setValue(Name, Text);
  Settings.sync();
  if (Settings.status() != QSettings::NoError) RaiseFmt("Failed to set data for '%s'", Name);
}

}  // namespace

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
  for (int i = 0; i < List.size() && i <= HighIndex; ++i)
    WriteChecked(*settings, QString::number(i), List[i]);
  // A failed removal is not reported: the reader then sees a longer, older list.
  settings->remove(QString::number(List.size()));
  settings->sync();
}

}  // namespace larkspan
