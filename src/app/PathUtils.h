#pragma once

#include <QString>
#include <QStringList>

namespace larkspan {

// The folder of a file path: up to its last "/", without it, except that "/" itself stays.
QString ExtractFileDir(const QString& FileName);

// The name part of a path: the text after its last "/".
QString ExtractFileName(const QString& FileName);

// Sorts paths by the user's locale, ignoring letter case; equal paths keep their order.
void SortByLocaleIgnoringCase(QStringList& Paths);

}  // namespace larkspan
