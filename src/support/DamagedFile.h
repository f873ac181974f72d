#pragma once

#include <QDateTime>
#include <QString>

namespace larkspan {

// Renames a stored file that cannot be parsed to a free name beside it,
// "<name>.damaged-YYYYMMDD-HHMMSS" (Now, local time), with "-2", "-3"... added when that name is
// taken: the user's data is kept for a look, and the program starts afresh. The new name, or ""
// when it could not be renamed.
QString SetAsideDamaged(const QString& File, const QDateTime& Now);

}  // namespace larkspan
