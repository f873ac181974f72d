#pragma once

#include <QString>
#include <QStringList>

namespace larkspan {

// Adds "/" to Path when its last character is not "/".
QString AddSlash(const QString& Path);

// Copies the whole of Source into Dest, created or replaced atomically.
void CopyFileData(const QString& Source, const QString& Dest);

}  // namespace larkspan
