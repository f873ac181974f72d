#include "publish/SettingsTable.h"

#include "support/FileLib.h"

#include <QFileInfo>
#include <QThread>

namespace larkspan {

TNumberSetting JobsSetting() {
  return {"jobs", 1, 256, QThread::idealThreadCount()};
}

QString FirstSchemeName(const QString& SchemesFolder) {
  const TFileFolder Files(SchemesFolder, ffFiles);  // visible files, sorted as the window lists
  return Files.isEmpty() ? QString() : QFileInfo(Files.first()).fileName();
}

}  // namespace larkspan
