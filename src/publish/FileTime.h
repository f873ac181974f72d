#pragma once

#include <QString>

namespace larkspan {

// True only when FileA's creation time can be read and FileB carries a stamp equal to it.
bool SameFileTime(const QString& FileA, const QString& FileB);

// Stamps TargetFile with SourceFile's creation time; fails silently.
void CopyFileTime(const QString& SourceFile, const QString& TargetFile);

}  // namespace larkspan
