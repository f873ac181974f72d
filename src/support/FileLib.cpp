#include "support/FileLib.h"

namespace larkspan {

QString AddSlash(const QString& Path) {
  return Path.endsWith(u'/') ? Path : Path + u'/';
}

}  // namespace larkspan
